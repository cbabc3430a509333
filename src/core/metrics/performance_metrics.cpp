/*
 * Counts rendered frames and fixed steps, with their summed durations, over a window. Once update
 * finds the window at least one sample interval old, it turns these into a snapshot of rates and
 * averages and starts a new window at that clock reading. Between windows, update returns the
 * stored snapshot unchanged.
 */
#include "core/metrics/performance_metrics.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace voxmire {

std::string format_performance_snapshot(const PerformanceSnapshot& snapshot) {
    return fmt::format(
        "Performance Snapshot\n"
        "- Render FPS      : {:6.1f}\n"
        "- Physics FPS     : {:6.1f}\n"
        "- Avg Render Time : {:6.2f} ms\n"
        "- Avg Physics Step: {:6.2f} ms\n"
        "- Physics/Frame   : {:6.2f}",
        snapshot.render_fps, snapshot.physics_fps, snapshot.average_render_ms,
        snapshot.average_physics_step_ms, snapshot.average_physics_steps_per_frame);
}

PerformanceMetrics::PerformanceMetrics(double sample_interval_seconds, MonotonicClock clock)
    : sample_interval_seconds_(sample_interval_seconds), clock_(std::move(clock)) {
    // The first window starts at construction, so the first snapshot comes one interval later;
    // until then every value is zero.
    reset_window(clock_());
}

void PerformanceMetrics::record_render_frame(double render_seconds) {
    ++render_frame_count_;
    render_seconds_sum_ += std::max(0.0, render_seconds);
}

void PerformanceMetrics::record_physics_step(double physics_seconds) {
    ++physics_step_count_;
    physics_seconds_sum_ += std::max(0.0, physics_seconds);
}

const PerformanceSnapshot& PerformanceMetrics::update() {
    const double now = clock_();
    const double elapsed = now - sample_started_at_;
    if (elapsed < sample_interval_seconds_) {
        return snapshot_;
    }
    const auto frames = static_cast<double>(render_frame_count_);
    const auto steps = static_cast<double>(physics_step_count_);
    PerformanceSnapshot next;
    // Guards a zero sample interval, where elapsed can be 0.0 and the division would give infinity
    // or NaN.
    if (elapsed > 0.0) {
        next.render_fps = frames / elapsed;
        next.physics_fps = steps / elapsed;
    }
    if (render_frame_count_ > 0) {
        next.average_render_ms = render_seconds_sum_ / frames * 1000.0;
        // For example, 120 frames and 60 steps in 1.0 s give 120 render fps, 60 physics fps and
        // 0.5 steps per frame.
        next.average_physics_steps_per_frame = steps / frames;
    }
    if (physics_step_count_ > 0) {
        next.average_physics_step_ms = physics_seconds_sum_ / steps * 1000.0;
    }
    snapshot_ = next;
    reset_window(now);
    return snapshot_;
}

void PerformanceMetrics::reset_window(double now) {
    sample_started_at_ = now;
    render_frame_count_ = 0;
    physics_step_count_ = 0;
    render_seconds_sum_ = 0.0;
    physics_seconds_sum_ = 0.0;
}

}  // namespace voxmire
