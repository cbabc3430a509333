// The main-thread collector behind "--show-render-profile": averages of the renderer's
// per-frame CPU section times and GPU pass times over windows of at least the sample interval.
#pragma once

#include <cstdint>
#include <string>

#include "core/metrics/render_timing.hpp"
#include "utils/monotonic_clock.hpp"

namespace voxmire {

struct RenderProfileSnapshot {
    std::int64_t frame_count = 0;
    std::int64_t gpu_frame_count = 0;
    double average_cpu_total_ms = 0.0;
    double average_cpu_scene_pack_ms = 0.0;
    double average_cpu_scene_upload_ms = 0.0;
    double average_cpu_hud_upload_ms = 0.0;
    double average_cpu_uniform_ms = 0.0;
    double average_cpu_raytrace_submit_ms = 0.0;
    double average_cpu_composite_submit_ms = 0.0;
    double average_cpu_present_ms = 0.0;
    double average_gpu_raytrace_ms = 0.0;
    double average_gpu_composite_ms = 0.0;

    bool operator==(const RenderProfileSnapshot&) const = default;
};

// The "Renderer Profile" report without a trailing newline: only the "Samples" row without
// frames, the GPU rows only when some frame carried GPU timing.
std::string format_render_profile_snapshot(const RenderProfileSnapshot& snapshot);

// Main thread only: the game loop records the record every render call returns.
class RenderProfiler {
public:
    explicit RenderProfiler(double sample_interval_seconds = 1.0,
                            MonotonicClock clock = steady_clock_seconds);

    // Negative times count as 0.0; the GPU sums move only for frames with GPU timing.
    void record_frame(const RenderProfileFrame& frame);

    // The stored snapshot until the sample interval has passed; then the averages of the
    // window, CPU ones over all frames and GPU ones over the frames with GPU timing.
    const RenderProfileSnapshot& update();

    double sample_interval_seconds() const { return sample_interval_seconds_; }
    const RenderProfileSnapshot& snapshot() const { return snapshot_; }

private:
    void reset_sums(double now);

    double sample_interval_seconds_;
    MonotonicClock clock_;
    RenderProfileSnapshot snapshot_;
    double sample_started_at_ = 0.0;
    // The window's sums in seconds, laid out like the frame's fields.
    std::int64_t frame_count_ = 0;
    std::int64_t gpu_frame_count_ = 0;
    RenderProfileFrame sums_;
};

}  // namespace voxmire
