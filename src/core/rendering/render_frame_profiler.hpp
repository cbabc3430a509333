// The renderer's frame profiling: whether it is on, the GPU pass timer queries, and the
// RenderProfileFrame the last profiled frame published. RendererBase owns one and times the
// steps of its profiled frame path with it. Main thread only, with the renderer's context current.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/metrics/gpu_pass_timer.hpp"
#include "core/metrics/render_timing.hpp"

namespace voxmire {

class RenderFrameProfiler {
public:
    RenderFrameProfiler() = default;
    RenderFrameProfiler(const RenderFrameProfiler&) = delete;
    RenderFrameProfiler& operator=(const RenderFrameProfiler&) = delete;

    // Creates the timer queries on the current context; the last profile is all zero.
    void start(bool enabled, std::unique_ptr<TimerQueryApi> timer_api);
    // Deletes the timer queries; the owner calls it while the context is still current.
    void release() { gpu_passes_.reset(); }

    bool enabled() const { return enabled_; }
    // Switching off makes the last profile all zero.
    void set_enabled(bool enabled);
    const RenderProfileFrame& last_profile() const { return last_profile_; }
    // Drops the queries of an old window size.
    void reset_gpu_queries() { gpu_passes_->reset(); }

    // At the start of a profiled frame: the previous profiled frame's GPU pass times.
    std::map<std::string, double> collect_gpu_timings() { return gpu_passes_->collect_finished(); }
    // Times the GPU work submitted while the scope lives as the pass `name`.
    [[nodiscard]] GpuPassProfiler::Scope measure_gpu_pass(const std::string& name) { return gpu_passes_->measure(name); }
    // Hands this frame's queries on to the next one and publishes the frame's profile: total time
    // from `timings.started_at` to now, the CPU buckets, and the "raytrace" and "composite" times.
    const RenderProfileFrame& finish_frame(const RenderFrameTimings& timings,
                                           const std::map<std::string, double>& gpu_timings);

private:
    bool enabled_ = false;
    std::unique_ptr<GpuPassProfiler> gpu_passes_;
    RenderProfileFrame last_profile_;
};

}  // namespace voxmire
