#include "core/metrics/gameplay_profiler.hpp"

#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/metrics/fake_chunk_manager_view.hpp"
#include "support/python_numpy.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

using testing::FakeChunkManagerView;
using testing::TempDir;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::size_t line_count(const std::filesystem::path& path) {
    const std::string text = read_file(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

GameplayFrameSample loop_of(double total_loop_seconds) {
    GameplayFrameSample sample;
    sample.total_loop_seconds = total_loop_seconds;
    return sample;
}

struct GameplayProfilerTest : ::testing::Test {
    TempDir dir;
    double now = 50.0;
    std::filesystem::path path = dir / "nested/deeper/profile.jsonl";

    GameplayProfiler make(double spike_ms = 25.0, double interval = 1.0, LineEnd line_end = LineEnd::lf) {
        return GameplayProfiler(path, {.spike_threshold_ms = spike_ms,
                                       .sample_interval_seconds = interval,
                                       .line_end = line_end,
                                       .clock = [this] { return now; }});
    }
};

TEST_F(GameplayProfilerTest, SpikesFlushAtOnceAndHeartbeatsWaitForASpikeOrClose) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "old run\n";
    GameplayProfiler profiler = make();
    EXPECT_EQ(read_file(path), "");

    now += 0.125;
    profiler.record_frame(loop_of(0.025));  // exactly the threshold
    EXPECT_EQ(line_count(path), 1U);
    now += 0.375;
    profiler.record_frame(loop_of(0.0249));
    EXPECT_EQ(line_count(path), 1U);
    now += 0.375;  // a spike just before the heartbeat is due does not move it
    profiler.record_frame(loop_of(0.04));
    EXPECT_EQ(line_count(path), 2U);
    now += 0.125;
    profiler.record_frame(loop_of(0.001));  // heartbeat one interval after the start, buffered
    EXPECT_EQ(line_count(path), 2U);
    now += 0.5;
    profiler.record_frame(loop_of(0.001));  // the heartbeat moved: nothing due
    now += 0.25;
    profiler.record_frame(loop_of(0.030));  // flushes the buffered heartbeat too
    EXPECT_EQ(line_count(path), 4U);
    now += 0.25;
    profiler.record_frame(loop_of(0.002));
    EXPECT_EQ(line_count(path), 4U);
    profiler.close();
    profiler.close();

    std::istringstream lines(read_file(path));
    std::vector<std::string> spikes;
    for (std::string line; std::getline(lines, line);) {
        spikes.push_back(line.substr(line.find("\"spike\": ") + 9, 4));
    }
    EXPECT_EQ(spikes, (std::vector<std::string>{"true", "true", "fals", "true", "fals"}));
}

TEST_F(GameplayProfilerTest, NegativeThresholdAndIntervalCountAsZero) {
    struct Case {
        double spike_ms;
        double interval;
        const char* expected_spike;
    };
    for (const Case& c : {Case{-5.0, 100.0, "true"}, Case{1000.0, -1.0, "false"}, Case{1000.0, 0.0, "false"}}) {
        GameplayProfiler profiler = make(c.spike_ms, c.interval);
        EXPECT_EQ(profiler.spike_threshold_ms(), std::max(0.0, c.spike_ms));
        for (int frame = 0; frame < 3; ++frame) {
            profiler.record_frame(loop_of(0.0));
        }
        profiler.close();
        const std::string text = read_file(path);
        EXPECT_EQ(line_count(path), 3U) << c.spike_ms << " " << c.interval;
        EXPECT_NE(text.find(std::string("\"spike\": ") + c.expected_spike), std::string::npos);
    }
}

TEST_F(GameplayProfilerTest, LineEndIsChosenByTheCaller) {
    for (const auto& [line_end, expected] : {std::pair{LineEnd::lf, "}\n"}, std::pair{LineEnd::crlf, "}\r\n"}}) {
        GameplayProfiler profiler = make(0.0, 1.0, line_end);
        profiler.record_frame(loop_of(0.0));
        profiler.close();
        const std::string text = read_file(path);
        ASSERT_GE(text.size(), 3U);
        EXPECT_EQ(text.substr(text.rfind('}')), expected);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    }
}

TEST_F(GameplayProfilerTest, AFolderThatCannotBeCreatedFailsTheConstructor) {
    std::ofstream(dir / "file") << "x";
    path = dir / "file/profile.jsonl";
    EXPECT_THROW(make(), std::filesystem::filesystem_error);
}

TEST(GameplayProfileFrameTest, MissingSourcesGiveZeros) {
    GameplayFrameSample sample;
    sample.frame_index = 7;
    EXPECT_EQ(build_gameplay_profile_frame(sample, 1.5, false),
              (GameplayProfileFrame{.frame_index = 7, .elapsed_seconds = 1.5}));

    // A chunk manager without a pending window or a pool reads its zeros; odd negative sizes
    // are clamped while the update profile is copied as stored.
    FakeChunkManagerView manager;
    manager.committed = 12;
    manager.upload_queue = -3;
    manager.profile.chunk_coord_ms = -0.5;
    sample.chunk_manager = &manager;
    const GameplayProfileFrame frame = build_gameplay_profile_frame(sample, 0.0, true);
    EXPECT_EQ(frame.committed_chunks, 12);
    EXPECT_EQ(frame.upload_queue_size, 0);
    EXPECT_EQ(frame.pending_window_chunks, 0);
    EXPECT_EQ(frame.process_generation_pending_jobs, 0);
    EXPECT_EQ(frame.chunk_coord_ms, -0.5);
    EXPECT_EQ(frame.chunk_update_total_ms, -0.5);
}

// The same values json.dumps(record, sort_keys=True) is given: the line must read back to
// them and be written again byte for byte.
TEST(GameplayProfileFrameTest, LineEqualsPythonJsonDumpsSorted) {
    GameplayFrameSample sample;
    sample.frame_index = 1234;
    sample.frame_time_seconds = 0.016;
    sample.total_loop_seconds = 0.025;
    sample.event_seconds = -0.001;  // written as 0.0
    sample.menu_seconds = 1e-08;    // 1e-05 ms
    sample.gameplay_seconds = 1e13; // 1e+16 ms
    sample.fixed_steps = 3;
    sample.camera_x = 0.1F;
    sample.camera_y = -25.5F;
    sample.camera_pitch = -89.0;
    sample.render_width = 1280;
    sample.scene_update_profile = SceneProfileTotals{.mob_update_seconds = 0.0021, .block_light_rebuild_deferred = true};
    sample.render_profile = RenderProfileFrame{.cpu_total_seconds = 0.012, .gpu_timing_available = true};
    FakeChunkManagerView manager;
    manager.committed = 8125;
    manager.profile.commit_upload_ms = -2.25;
    manager.profile.commit_uploaded_chunks = 64;
    sample.chunk_manager = &manager;

    GameplayProfileFrame frame = build_gameplay_profile_frame(sample, 3.75, true);
    frame.gpu_composite_ms = std::numeric_limits<double>::quiet_NaN();
    const std::string line = format_gameplay_profile_line(frame);

    for (const char* piece : {"{\"active_mob_count\": 0, ", "\"camera_x\": 0.10000000149011612, ",
                              "\"camera_y\": -25.5, ", "\"chunk_commit_upload_ms\": -2.25, ", "\"event_ms\": 0.0, ",
                              "\"menu_ms\": 1e-05, ", "\"gameplay_ms\": 1e+16, ", "\"frame_time_ms\": 16.0, ",
                              "\"fixed_steps\": 3, ", "\"gpu_composite_ms\": null, ", "\"event\": \"frame\", ",
                              "\"spike\": true, ", "\"visual_sync_ms\": 0.0}"}) {
        EXPECT_NE(line.find(piece), std::string::npos) << piece << "\n" << line;
    }

    TempDir dir;
    std::ofstream(dir / "line.json", std::ios::binary) << line;
    const auto result = testing::run_python(dir.path(), R"(
import json, sys
line = open(sys.argv[1], encoding="utf-8").read()
record = json.loads(line)
assert len(record) == 99, len(record)
assert type(record["fixed_steps"]) is int and type(record["frame_time_ms"]) is float
assert type(record["spike"]) is bool and record["gpu_composite_ms"] is None
out = json.dumps(record, sort_keys=True)
if out != line:
    print(out)
    sys.exit(1)
)",
                                            {(dir / "line.json").string()});
    EXPECT_EQ(result.exit_code, 0) << result.output;
}

}  // namespace
}  // namespace voxmire
