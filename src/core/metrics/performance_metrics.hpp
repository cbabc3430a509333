// The main-thread performance collector behind "--show-perf": rendered frames and fixed steps
// per second with their average times, sampled over windows of at least the sample interval.
#pragma once

#include <cstdint>
#include <string>

#include "utils/monotonic_clock.hpp"

namespace voxmire {

struct PerformanceSnapshot {
    double render_fps = 0.0;
    double physics_fps = 0.0;
    double average_render_ms = 0.0;
    double average_physics_step_ms = 0.0;
    double average_physics_steps_per_frame = 0.0;

    bool operator==(const PerformanceSnapshot&) const = default;
};

// The six-line "Performance Snapshot" report, without a trailing newline.
std::string format_performance_snapshot(const PerformanceSnapshot& snapshot);

// Main thread only: the game loop records every frame and fixed step and asks for a snapshot
// when it prints the reports.
class PerformanceMetrics {
public:
    explicit PerformanceMetrics(double sample_interval_seconds = 1.0,
                                MonotonicClock clock = steady_clock_seconds);

    // Once per frame, with the time from before the screenshot check to after the render call;
    // a negative time counts as 0.0 but still counts the frame.
    void record_render_frame(double render_seconds);
    // Once per fixed step, from before the player update to after the scene update.
    void record_physics_step(double physics_seconds);

    // The stored snapshot until the sample interval has passed; then a new one covering
    // everything recorded since the window began, which restarts the window.
    const PerformanceSnapshot& update();

    double sample_interval_seconds() const { return sample_interval_seconds_; }
    const PerformanceSnapshot& snapshot() const { return snapshot_; }

private:
    void reset_window(double now);

    double sample_interval_seconds_;
    MonotonicClock clock_;
    PerformanceSnapshot snapshot_;
    double sample_started_at_ = 0.0;
    std::int64_t render_frame_count_ = 0;
    std::int64_t physics_step_count_ = 0;
    double render_seconds_sum_ = 0.0;
    double physics_seconds_sum_ = 0.0;
};

}  // namespace voxmire
