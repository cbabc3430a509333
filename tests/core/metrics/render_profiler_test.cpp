/*
 * Checks that RenderProfiler sums per-frame CPU stage times, and GPU times separately, over a
 * window. It averages them in milliseconds when update() finds the interval has passed, and
 * format_render_profile_snapshot prints a fixed set of rows. GPU averages divide only by the
 * frames that reported GPU timing, and the GPU rows appear only when such frames exist. Time comes
 * from the fixture's now.
 */
#include "core/metrics/render_profiler.hpp"

#include <gtest/gtest.h>

namespace voxmire {
namespace {

// Each CPU stage gets a different multiple of seconds, so a value printed under the wrong label
// would show the wrong number. The GPU times stay fixed at 4 ms and 1 ms.
RenderProfileFrame frame_with_cpu(double seconds, bool gpu) {
    return RenderProfileFrame{
        .cpu_total_seconds = seconds * 8.0,
        .cpu_scene_pack_seconds = seconds,
        .cpu_scene_upload_seconds = seconds * 2.0,
        .cpu_hud_upload_seconds = seconds * 3.0,
        .cpu_uniform_seconds = seconds * 4.0,
        .cpu_raytrace_submit_seconds = seconds * 5.0,
        .cpu_composite_submit_seconds = seconds * 6.0,
        .cpu_present_seconds = seconds * 7.0,
        .gpu_raytrace_seconds = 0.004,
        .gpu_composite_seconds = 0.001,
        .gpu_timing_available = gpu,
    };
}

struct RenderProfilerTest : ::testing::Test {
    double now = 5.0;
    RenderProfiler profiler{1.0, [this] { return now; }};
};

TEST_F(RenderProfilerTest, ZeroProfileBeforeTheIntervalPrintsOnlySamples) {
    profiler.record_frame(frame_with_cpu(0.001, true));
    // 0.999 s is just short of the one-second interval, so nothing is averaged yet. A zero-frame
    // snapshot prints only its header and Samples row.
    now += 0.999;
    EXPECT_EQ(profiler.update(), RenderProfileSnapshot{});
    EXPECT_EQ(format_render_profile_snapshot(profiler.update()), "Renderer Profile\n- Samples          :      0");
}

TEST_F(RenderProfilerTest, FramesWithoutGpuTimingPrintTheNineCpuRowsOnly) {
    profiler.record_frame(frame_with_cpu(0.001, false));
    profiler.record_frame(frame_with_cpu(0.003, false));
    // The two frames average 0.002 s, so CPU Total is 8 × 2 = 16 ms and each stage shows its own
    // multiple of 2 ms.
    now += 1.0;
    EXPECT_EQ(format_render_profile_snapshot(profiler.update()),
              "Renderer Profile\n"
              "- Samples          :      2\n"
              "- CPU Total        :  16.00 ms\n"
              "- CPU Scene Pack   :   2.00 ms\n"
              "- CPU Scene Upload :   4.00 ms\n"
              "- CPU HUD Upload   :   6.00 ms\n"
              "- CPU Uniforms     :   8.00 ms\n"
              "- CPU Ray Submit   :  10.00 ms\n"
              "- CPU Quad Submit  :  12.00 ms\n"
              "- CPU Present      :  14.00 ms");
}

TEST_F(RenderProfilerTest, GpuAveragesDivideByTheFramesWithGpuTiming) {
    for (int frame = 0; frame < 500; ++frame) {
        RenderProfileFrame record = frame_with_cpu(0.001, frame < 400);
        // Frames without GPU timing must not add their GPU values.
        if (frame >= 400) {
            record.gpu_raytrace_seconds = 1.0;
        }
        profiler.record_frame(record);
    }
    // Averaged over the 400 GPU frames, raytrace is 400 × 4 ms / 400 = 4 ms. Dividing by all 500
    // frames would give 3.2 ms, and adding the 1-second values would give far more.
    now += 1.5;
    const RenderProfileSnapshot& snapshot = profiler.update();
    EXPECT_EQ(snapshot.frame_count, 500);
    EXPECT_EQ(snapshot.gpu_frame_count, 400);
    EXPECT_NEAR(snapshot.average_cpu_scene_pack_ms, 1.0, 1e-9);
    EXPECT_NEAR(snapshot.average_gpu_raytrace_ms, 4.0, 1e-9);
    EXPECT_NEAR(snapshot.average_gpu_composite_ms, 1.0, 1e-9);
    const std::string text = format_render_profile_snapshot(snapshot);
    EXPECT_NE(text.find("\n- CPU Present      :   7.00 ms\n- GPU Samples      :    400\n"
                        "- GPU Raytrace     :   4.00 ms\n- GPU Composite    :   1.00 ms"),
              std::string::npos)
        << text;
    // The sums restarted with the window.
    now += 1.0;
    EXPECT_EQ(profiler.update(), RenderProfileSnapshot{});
}

TEST_F(RenderProfilerTest, NegativeTimesCountAsZeroButStillCountTheFrame) {
    // The negative times become 0, so CPU total averages (0 + 2) / 2 = 1 ms and GPU raytrace does
    // the same. Both frames still count toward the frame count and the GPU frame count.
    profiler.record_frame(RenderProfileFrame{.cpu_total_seconds = -4.0, .gpu_raytrace_seconds = -1.0,
                                             .gpu_timing_available = true});
    profiler.record_frame(RenderProfileFrame{.cpu_total_seconds = 0.002, .gpu_raytrace_seconds = 0.002,
                                             .gpu_timing_available = true});
    now += 1.0;
    const RenderProfileSnapshot& snapshot = profiler.update();
    EXPECT_EQ(snapshot.frame_count, 2);
    EXPECT_EQ(snapshot.gpu_frame_count, 2);
    EXPECT_DOUBLE_EQ(snapshot.average_cpu_total_ms, 1.0);
    EXPECT_DOUBLE_EQ(snapshot.average_gpu_raytrace_ms, 1.0);
}

TEST(RenderProfileSnapshotText, WiderValuesAreWrittenWhole) {
    // 99999.999 rounds to 100000.00 at two decimals, and counts wider than the column are printed
    // in full.
    const RenderProfileSnapshot snapshot{.frame_count = 12345678,
                                         .gpu_frame_count = 1234567,
                                         .average_cpu_total_ms = 1234.567,
                                         .average_gpu_raytrace_ms = 99999.999};
    const std::string text = format_render_profile_snapshot(snapshot);
    for (const char* row : {"\n- Samples          : 12345678\n", "\n- CPU Total        : 1234.57 ms\n",
                            "\n- GPU Samples      : 1234567\n", "\n- GPU Raytrace     : 100000.00 ms\n"}) {
        EXPECT_NE(text.find(row), std::string::npos) << row << text;
    }
}

}  // namespace
}  // namespace voxmire
