/*
 * Holds the last published frame profile and a GpuPassProfiler for GPU pass times. start creates
 * the pass profiler. set_enabled, reset_gpu_queries, collect_gpu_timings, measure_gpu_pass and
 * finish_frame all dereference it, so they need start to have run first and release not to have
 * run since.
 */
#include "core/rendering/render_frame_profiler.hpp"

#include <utility>

#include "utils/monotonic_clock.hpp"

namespace voxmire {

void RenderFrameProfiler::start(bool enabled, std::unique_ptr<TimerQueryApi> timer_api) {
    last_profile_ = RenderProfileFrame{};
    enabled_ = enabled;
    // The pass profiler is recreated, so any one from an earlier start is destroyed with its
    // queries.
    gpu_passes_ = std::make_unique<GpuPassProfiler>(enabled_, std::move(timer_api));
}

void RenderFrameProfiler::set_enabled(bool enabled) {
    enabled_ = enabled;
    gpu_passes_->set_enabled(enabled);
    if (!enabled) {
        last_profile_ = RenderProfileFrame{};
    }
}

const RenderProfileFrame& RenderFrameProfiler::finish_frame(const RenderFrameTimings& timings,
                                                            const std::map<std::string, double>& gpu_timings) {
    // Commits first so this frame's queries are handed on before the profile is built.
    gpu_passes_->commit_frame();
    const auto raytrace = gpu_timings.find("raytrace");
    const auto composite = gpu_timings.find("composite");
    RenderProfileFrame frame;
    frame.cpu_total_seconds = steady_clock_seconds() - timings.started_at;
    frame.cpu_scene_pack_seconds = timings.cpu_scene_pack_seconds;
    frame.cpu_scene_upload_seconds = timings.cpu_scene_upload_seconds;
    frame.cpu_hud_upload_seconds = timings.cpu_hud_upload_seconds;
    frame.cpu_uniform_seconds = timings.cpu_uniform_seconds;
    frame.cpu_raytrace_submit_seconds = timings.cpu_raytrace_submit_seconds;
    frame.cpu_composite_submit_seconds = timings.cpu_composite_submit_seconds;
    frame.cpu_present_seconds = timings.cpu_present_seconds;
    frame.gpu_raytrace_seconds = raytrace != gpu_timings.end() ? raytrace->second : 0.0;
    frame.gpu_composite_seconds = composite != gpu_timings.end() ? composite->second : 0.0;
    // A missing pass time reads as 0. Availability is true when either pass reported a time.
    frame.gpu_timing_available = raytrace != gpu_timings.end() || composite != gpu_timings.end();
    last_profile_ = frame;
    return last_profile_;
}

}  // namespace voxmire
