/*
 * Checks that PerformanceMetrics turns the render frames and physics steps recorded over a window
 * into rates and averages once update() finds the interval has passed, and that
 * format_performance_snapshot prints them in fixed-width columns. Time comes from the fixture's
 * now, so each test sets how long a window lasts by advancing it.
 */
#include "core/metrics/performance_metrics.hpp"

#include <gtest/gtest.h>

namespace voxmire {
namespace {

struct PerformanceMetricsTest : ::testing::Test {
    double now = 100.0;
    // The clock lambda reads now at each call, and the window's interval is one second.
    PerformanceMetrics metrics{1.0, [this] { return now; }};
};

TEST_F(PerformanceMetricsTest, SnapshotCoversTheWholeWindowAndPrintsAligned) {
    for (int frame = 0; frame < 500; ++frame) {
        metrics.record_render_frame(0.008);
        metrics.record_physics_step(0.002);
        metrics.record_physics_step(0.002);
    }
    // 500 frames over 8 s give 500 / 8 = 62.5 render FPS. The 1000 steps give 125 physics FPS and
    // 1000 / 500 = 2 steps a frame.
    now += 8.0;
    const PerformanceSnapshot& snapshot = metrics.update();
    EXPECT_DOUBLE_EQ(snapshot.render_fps, 62.5);
    EXPECT_DOUBLE_EQ(snapshot.physics_fps, 125.0);
    EXPECT_DOUBLE_EQ(snapshot.average_physics_steps_per_frame, 2.0);
    EXPECT_EQ(format_performance_snapshot(snapshot),
              "Performance Snapshot\n- Render FPS      :   62.5\n- Physics FPS     :  125.0\n"
              "- Avg Render Time :   8.00 ms\n- Avg Physics Step:   2.00 ms\n- Physics/Frame   :   2.00");
}

TEST_F(PerformanceMetricsTest, UpdateWithinTheIntervalKeepsTheStoredSnapshotAndTheWindow) {
    metrics.record_render_frame(0.01);
    now += 0.5;
    // At 0.5 s the interval has not passed, so update() returns the stored default snapshot and
    // keeps the frame in the window.
    EXPECT_EQ(metrics.update(), PerformanceSnapshot{});
    EXPECT_EQ(format_performance_snapshot(metrics.update()),
              "Performance Snapshot\n- Render FPS      :    0.0\n- Physics FPS     :    0.0\n"
              "- Avg Render Time :   0.00 ms\n- Avg Physics Step:   0.00 ms\n- Physics/Frame   :   0.00");
    metrics.record_render_frame(0.03);
    now += 0.5;
    const PerformanceSnapshot first = metrics.update();
    EXPECT_DOUBLE_EQ(first.render_fps, 2.0);
    EXPECT_DOUBLE_EQ(first.average_render_ms, 20.0);
    // The window restarted: a later update only sees what came after.
    now += 2.0;
    EXPECT_EQ(metrics.update(), PerformanceSnapshot{});
}

TEST_F(PerformanceMetricsTest, NegativeTimesCountAsZeroButStillCount) {
    // Clamped to zero, the frames average (0 + 4) / 2 = 2 ms. The one step still counts, giving 1
    // FPS and 1 / 2 = 0.5 steps a frame.
    metrics.record_render_frame(-1.0);
    metrics.record_render_frame(0.004);
    metrics.record_physics_step(-0.5);
    now += 1.0;
    const PerformanceSnapshot& snapshot = metrics.update();
    EXPECT_DOUBLE_EQ(snapshot.render_fps, 2.0);
    EXPECT_DOUBLE_EQ(snapshot.average_render_ms, 2.0);
    EXPECT_DOUBLE_EQ(snapshot.physics_fps, 1.0);
    EXPECT_DOUBLE_EQ(snapshot.average_physics_step_ms, 0.0);
    EXPECT_DOUBLE_EQ(snapshot.average_physics_steps_per_frame, 0.5);
}

TEST(PerformanceSnapshotText, WiderValuesAreWrittenWhole) {
    PerformanceSnapshot snapshot;
    snapshot.render_fps = 1234567.25;
    snapshot.average_render_ms = 123456.789;
    const std::string text = format_performance_snapshot(snapshot);
    // Values wider than the column push it out rather than being cut, and each keeps its row's
    // number of decimals.
    EXPECT_NE(text.find("- Render FPS      : 1234567.2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("- Avg Render Time : 123456.79 ms\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace voxmire
