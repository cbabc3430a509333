/*
 * Checks GameplayProfiler end to end through a fixture whose clock returns a field the tests move
 * by hand. Spike frames reach the file at once, heartbeat frames wait for a spike, a spill or
 * close, and only whole lines ever appear. Other tests cover clamping of a negative threshold or
 * interval, the caller's line ending, a constructor that throws when its folder cannot be made,
 * and the two free helpers that build and format one frame. The last test requires the file to
 * equal, byte for byte, what a Python reference script writes from a hex-float description of the
 * same four frames.
 */
#include "core/metrics/gameplay_profiler.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/metrics/fake_chunk_manager_view.hpp"
#include "support/python_numpy.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

using testing::FakeChunkManagerView;
using testing::TempDir;

// Opens in binary mode so a \r\n line end reaches the test unchanged, and reads the whole file
// into one string by iterating over its stream buffer.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Counts newline characters, so a last line without its line end is not counted; the spill test
// relies on this to notice a line written in part.
std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Builds a sample with only the loop time set; the spike tests compare it as milliseconds with the
// threshold, so 0.025 seconds against a 25 ms threshold is a spike and 0.0249 is not.
GameplayFrameSample loop_of(double total_loop_seconds) {
    GameplayFrameSample sample;
    sample.total_loop_seconds = total_loop_seconds;
    return sample;
}

// Shares one temporary folder and one clock per test; the clock lambda captures this, so each
// profiler reads the current value of now and must not outlive the fixture.
struct GameplayProfilerTest : ::testing::Test {
    TempDir dir;
    double now = 50.0;
    // Declared after dir so dir exists when the path is built; the two nested folders do not exist
    // yet, so profilers made here have to create them.
    std::filesystem::path path = dir / "nested/deeper/profile.jsonl";

    // The defaults give a 25 ms threshold, a one-second heartbeat interval and \n line ends; tests
    // pass other values to reach the edge cases.
    GameplayProfiler::Options options(double spike_ms = 25.0, double interval = 1.0, LineEnd line_end = LineEnd::lf) {
        return {.spike_threshold_ms = spike_ms,
                .sample_interval_seconds = interval,
                .line_end = line_end,
                .clock = [this] { return now; }};
    }
    GameplayProfiler make(double spike_ms = 25.0, double interval = 1.0, LineEnd line_end = LineEnd::lf) {
        return GameplayProfiler(path, options(spike_ms, interval, line_end));
    }
};

// Traces one timeline from 50.0: spikes at 50.125 and 50.875 are written at once, the heartbeat
// due at 51.0 is held, the next falls due at 52.0, the spike at 51.75 first writes the held
// heartbeat, and close writes the last, giving true, true, false, true, false.
TEST_F(GameplayProfilerTest, SpikesGoOutAtOnceAndHeartbeatsWaitForASpikeOrClose) {
    std::filesystem::create_directories(path.parent_path());
    // Leaves an earlier run's line in the file; the empty read just after construction shows the
    // profiler truncates it rather than appending.
    std::ofstream(path) << "old run\n";
    GameplayProfiler profiler = make();
    EXPECT_EQ(read_file(path), "");

    now += 0.125;
    profiler.record_frame(loop_of(0.025));  // exactly the threshold
    EXPECT_EQ(line_count(read_file(path)), 1U);
    now += 0.375;
    // 24.9 ms is under the threshold and no heartbeat is due at 50.5, so this frame never reaches
    // the file.
    profiler.record_frame(loop_of(0.0249));
    now += 0.375;  // a spike just before the heartbeat is due does not move it
    profiler.record_frame(loop_of(0.04));
    const std::string two_spikes = read_file(path);
    EXPECT_EQ(line_count(two_spikes), 2U);
    now += 0.125;
    profiler.record_frame(loop_of(0.001));  // heartbeat one interval after the start, held back
    EXPECT_EQ(read_file(path), two_spikes);
    now += 0.5;
    profiler.record_frame(loop_of(0.001));  // the heartbeat moved: nothing due
    now += 0.25;
    profiler.record_frame(loop_of(0.030));  // writes the held-back heartbeat before itself
    EXPECT_EQ(line_count(read_file(path)), 4U);
    now += 0.25;
    profiler.record_frame(loop_of(0.002));  // heartbeat
    EXPECT_EQ(line_count(read_file(path)), 4U);
    profiler.close();
    // A second close must leave the file as the first one did, which the five-line parse below
    // checks.
    profiler.close();

    std::istringstream lines(read_file(path));
    std::vector<std::string> spikes;
    for (std::string line; std::getline(lines, line);) {
        // Dumping the parsed spike member gives the text true or false, so the comparison also
        // requires a JSON boolean rather than a string or number.
        spikes.push_back(nlohmann::json::parse(line).at("spike").dump());
    }
    EXPECT_EQ(spikes, (std::vector<std::string>{"true", "true", "false", "true", "false"}));
}

// With a 1000 ms threshold no frame is a spike and a zero interval makes every frame a heartbeat,
// so all 200 lines are held; some must spill while recording goes on, each spill ending on a line
// end, and the destructor alone must write the rest.
TEST_F(GameplayProfilerTest, HeldBackLinesSpillOnlyWholeAndTheDestructorWritesTheRest) {
    constexpr std::size_t frames = 200;  // far more than the held-back room
    std::size_t written_midway = 0;
    {
        GameplayProfiler profiler = make(1000.0, 0.0);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            profiler.record_frame(loop_of(0.0));
            const std::string text = read_file(path);
            // ASSERT stops the test at the first frame whose file ends mid-line, naming that
            // frame.
            ASSERT_TRUE(text.empty() || text.back() == '\n') << "a line reached the file in part at frame " << frame;
            written_midway = line_count(text);
        }
        EXPECT_GT(written_midway, 0U);
        EXPECT_LT(written_midway, frames);
    }
    EXPECT_EQ(line_count(read_file(path)), frames);
}

// Each case builds a new profiler on the same path, which truncates the file, so each case sees
// only its own three lines.
TEST_F(GameplayProfilerTest, NegativeThresholdAndIntervalCountAsZero) {
    struct Case {
        double spike_ms;
        double interval;
        const char* expected_spike;
    };
    // A threshold of -5 becomes 0, so a 0 ms frame reaches it and is a spike; an interval of -1 or
    // 0 becomes 0, so every frame is a heartbeat and all three are written by close.
    for (const Case& c : {Case{-5.0, 100.0, "true"}, Case{1000.0, -1.0, "false"}, Case{1000.0, 0.0, "false"}}) {
        GameplayProfiler profiler = make(c.spike_ms, c.interval);
        EXPECT_EQ(profiler.spike_threshold_ms(), std::max(0.0, c.spike_ms));
        EXPECT_EQ(profiler.sample_interval_seconds(), std::max(0.0, c.interval));
        for (int frame = 0; frame < 3; ++frame) {
            profiler.record_frame(loop_of(0.0));
        }
        profiler.close();
        const std::string text = read_file(path);
        EXPECT_EQ(line_count(text), 3U) << c.spike_ms << " " << c.interval;
        EXPECT_NE(text.find(std::string("\"spike\": ") + c.expected_spike), std::string::npos);
    }
}

// A zero threshold makes both zero-length frames spikes, written at once; each case checks that
// the text after the last brace is exactly the chosen line end and that \r appears once per line
// only for crlf.
TEST_F(GameplayProfilerTest, LineEndIsChosenByTheCaller) {
    for (const auto& [line_end, expected] : {std::pair{LineEnd::lf, "}\n"}, std::pair{LineEnd::crlf, "}\r\n"}}) {
        GameplayProfiler profiler = make(0.0, 1.0, line_end);
        profiler.record_frame(loop_of(0.0));
        profiler.record_frame(loop_of(0.0));
        profiler.close();
        const std::string text = read_file(path);
        ASSERT_GE(text.size(), 3U);
        EXPECT_EQ(text.substr(text.rfind('}')), expected);
        EXPECT_EQ(line_count(text), 2U);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), line_end == LineEnd::crlf ? 2 : 0);
    }
}

// A plain file sits where the profile's folder should be, so creating that folder fails and the
// constructor is expected to throw filesystem_error instead of returning a profiler with no file.
TEST_F(GameplayProfilerTest, AFolderThatCannotBeCreatedFailsTheConstructor) {
    std::ofstream(dir / "file") << "x";
    path = dir / "file/profile.jsonl";
    EXPECT_THROW(make(), std::filesystem::filesystem_error);
}

// With no chunk manager and no render profile, the built frame equals a default one except for the
// frame index and the elapsed seconds passed in.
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
    // With only chunk_coord_ms set, the total comes out at that same -0.5, so negative timings
    // enter the total unclamped.
    EXPECT_EQ(frame.chunk_update_total_ms, -0.5);
}

// Formats a default frame with two non-finite members: keys come out sorted by name, zero floats
// are written 0.0, NaN and negative infinity both become null, and the line parses back to an
// object of 99 members.
TEST(GameplayProfileFrameTest, NonFiniteFloatsAreNullAndMembersRunByName) {
    GameplayProfileFrame frame;
    frame.gpu_composite_ms = std::numeric_limits<double>::quiet_NaN();
    frame.camera_yaw = -std::numeric_limits<double>::infinity();
    const std::string line = format_gameplay_profile_line(frame);
    EXPECT_TRUE(line.starts_with("{\"active_mob_count\": 0, \"cached_chunks\": 0, ")) << line;
    EXPECT_TRUE(line.ends_with(", \"visual_sync_ms\": 0.0}")) << line;
    EXPECT_NE(line.find("\"gpu_composite_ms\": null, "), std::string::npos);
    EXPECT_NE(line.find("\"camera_yaw\": null, "), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(line).size(), 99U);
}

// The reference reads every float as hexadecimal text, so it sees exactly the test's values.
std::string hex(double value) { return fmt::format("{:a}", value); }

using ProfileMember = std::variant<double ChunkManagerUpdateProfile::*, std::int64_t ChunkManagerUpdateProfile::*>;

// Pairs a member's name, stringified by the preprocessor, with a pointer to it; the variant lets
// one table hold both double and int64 members.
#define PROFILE_MEMBER(name) std::pair<const char*, ProfileMember>{#name, &ChunkManagerUpdateProfile::name}

// Table order sets each member's index in varied_update_profile, and the names become keys of the
// last_update_profile object in cases.json.
const std::vector<std::pair<const char*, ProfileMember>> update_profile_members{
    PROFILE_MEMBER(save_results_before_ms),
    PROFILE_MEMBER(chunk_coord_ms),
    PROFILE_MEMBER(request_pending_window_ms),
    PROFILE_MEMBER(request_cache_staged_ms),
    PROFILE_MEMBER(request_clear_staged_ms),
    PROFILE_MEMBER(request_cancel_loads_ms),
    PROFILE_MEMBER(request_build_window_ms),
    PROFILE_MEMBER(request_queue_missing_ms),
    PROFILE_MEMBER(request_immediate_commit_ms),
    PROFILE_MEMBER(request_target_chunks),
    PROFILE_MEMBER(request_missing_chunks),
    PROFILE_MEMBER(request_cached_chunks),
    PROFILE_MEMBER(queue_process_ms),
    PROFILE_MEMBER(preupload_pending_chunks_ms),
    PROFILE_MEMBER(preuploaded_pending_chunks),
    PROFILE_MEMBER(pending_window_completion_prepare_ms),
    PROFILE_MEMBER(sky_light_prepare_ms),
    PROFILE_MEMBER(commit_pending_window_ms),
    PROFILE_MEMBER(commit_preupload_validation_ms),
    PROFILE_MEMBER(commit_window_diff_ms),
    PROFILE_MEMBER(commit_sky_light_apply_ms),
    PROFILE_MEMBER(commit_upload_ms),
    PROFILE_MEMBER(commit_staged_publish_ms),
    PROFILE_MEMBER(commit_bounds_publish_ms),
    PROFILE_MEMBER(commit_renderer_complete_ms),
    PROFILE_MEMBER(commit_finish_ms),
    PROFILE_MEMBER(commit_delta_publish_ms),
    PROFILE_MEMBER(commit_cache_removed_ms),
    PROFILE_MEMBER(commit_cleanup_ms),
    PROFILE_MEMBER(commit_entering_chunks),
    PROFILE_MEMBER(commit_removed_chunks),
    PROFILE_MEMBER(commit_uploaded_chunks),
    PROFILE_MEMBER(snapshot_queue_ms),
    PROFILE_MEMBER(save_results_after_ms),
};

#undef PROFILE_MEMBER

// Every member set to a distinct value, odd fractions and negative ones among them.
ChunkManagerUpdateProfile varied_update_profile(double scale) {
    ChunkManagerUpdateProfile profile;
    // index runs from 1 in table order; every fifth member is negated, and each value is scale
    // times the index over 3, so with scale 0.7 member 2 gets about 0.4667 and member 5 about
    // -1.1667.
    int index = 0;
    for (const auto& [name, member] : update_profile_members) {
        ++index;
        std::visit(
            [&](auto pointer) {
                using Value = std::remove_reference_t<decltype(profile.*pointer)>;
                // static_cast truncates toward zero for int64 members, so they lose the fraction
                // while double members keep it.
                profile.*pointer = static_cast<Value>(scale * (index % 5 == 0 ? -index : index) / 3.0);
            },
            member);
    }
    return profile;
}

// Describes the fake's raw fields, negatives unclamped, so any clamping in the expected output is
// done by the reference script itself; doubles go out as hex text and int64 values as JSON
// numbers.
nlohmann::json describe_manager(const FakeChunkManagerView& manager) {
    nlohmann::json profile = nlohmann::json::object();
    for (const auto& [name, member] : update_profile_members) {
        std::visit(
            [&](auto pointer) {
                // Chosen at compile time per variant alternative, so double members pass through
                // hex while int64 members stay integers.
                if constexpr (std::is_same_v<decltype(pointer), double ChunkManagerUpdateProfile::*>) {
                    profile[name] = hex(manager.profile.*pointer);
                } else {
                    profile[name] = manager.profile.*pointer;
                }
            },
            member);
    }
    return {{"committed_chunk_count", manager.committed},
            {"staged_chunk_count", manager.staged},
            {"cached_chunk_count", manager.cached},
            {"pending_window_chunk_count", manager.pending_window},
            {"pending_worker_chunk_count", manager.pending_worker},
            {"in_flight_worker_chunk_count", manager.in_flight_worker},
            {"load_queue_size", manager.load_queue},
            {"process_generation_pending_jobs", manager.pool_pending},
            {"upload_queue_size", manager.upload_queue},
            {"chunks_needing_save_count", manager.needing_save},
            {"last_update_profile", profile}};
}

nlohmann::json describe_render(const RenderProfileFrame& render) {
    return {{"cpu_total_seconds", hex(render.cpu_total_seconds)},
            {"cpu_scene_pack_seconds", hex(render.cpu_scene_pack_seconds)},
            {"cpu_scene_upload_seconds", hex(render.cpu_scene_upload_seconds)},
            {"cpu_hud_upload_seconds", hex(render.cpu_hud_upload_seconds)},
            {"cpu_uniform_seconds", hex(render.cpu_uniform_seconds)},
            {"cpu_raytrace_submit_seconds", hex(render.cpu_raytrace_submit_seconds)},
            {"cpu_composite_submit_seconds", hex(render.cpu_composite_submit_seconds)},
            {"cpu_present_seconds", hex(render.cpu_present_seconds)},
            {"gpu_raytrace_seconds", hex(render.gpu_raytrace_seconds)},
            {"gpu_composite_seconds", hex(render.gpu_composite_seconds)},
            {"gpu_timing_available", render.gpu_timing_available}};
}

// The camera's coordinates as the game holds them (double here, single precision in the
// sample) and everything else the loop measured.
struct ReferenceFrame {
    double now;
    GameplayFrameSample sample;
    // Kept in double; the test narrows it to float for the profiler, while the description hands
    // the reference the double, which it must narrow the same way to match.
    double camera[3];
    // Empty means the sample carries no chunk manager and the description writes null.
    std::optional<FakeChunkManagerView> manager;
};

nlohmann::json describe_scene(const SceneUpdateProfile& scene) {
    return {{"chunk_update_seconds", hex(scene.chunk_update_seconds)},
            {"fluid_window_sync_seconds", hex(scene.fluid_window_sync_seconds)},
            {"block_light_source_sync_seconds", hex(scene.block_light_source_sync_seconds)},
            {"block_light_window_queue_seconds", hex(scene.block_light_window_queue_seconds)},
            {"block_light_rebuild_poll_seconds", hex(scene.block_light_rebuild_poll_seconds)},
            {"dropped_stacks_seconds", hex(scene.dropped_stacks_seconds)},
            {"fluid_light_preserve_seconds", hex(scene.fluid_light_preserve_seconds)},
            {"fluid_update_seconds", hex(scene.fluid_update_seconds)},
            {"fluid_light_sync_seconds", hex(scene.fluid_light_sync_seconds)},
            {"mob_select_seconds", hex(scene.mob_select_seconds)},
            {"mob_update_seconds", hex(scene.mob_update_seconds)},
            {"mob_collision_seconds", hex(scene.mob_collision_seconds)},
            {"renderable_sync_seconds", hex(scene.renderable_sync_seconds)},
            {"block_light_rebuild_pending", scene.block_light_rebuild_pending},
            {"block_light_rebuild_deferred", scene.block_light_rebuild_deferred}};
}

// Builds the reference's view of one frame; the camera position comes from the double array, not
// from the sample's float fields, which the test fills only just before recording.
nlohmann::json describe_frame(const ReferenceFrame& frame) {
    const GameplayFrameSample& s = frame.sample;
    nlohmann::json sample{{"frame_index", s.frame_index},
                          {"frame_time_seconds", hex(s.frame_time_seconds)},
                          {"total_loop_seconds", hex(s.total_loop_seconds)},
                          {"event_seconds", hex(s.event_seconds)},
                          {"menu_seconds", hex(s.menu_seconds)},
                          {"gameplay_seconds", hex(s.gameplay_seconds)},
                          {"physics_seconds", hex(s.physics_seconds)},
                          {"player_update_seconds", hex(s.player_update_seconds)},
                          {"scene_update_seconds", hex(s.scene_update_seconds)},
                          {"scene_profile", describe_scene(s.scene_profile)},
                          {"fixed_steps", s.fixed_steps},
                          {"visual_sync_seconds", hex(s.visual_sync_seconds)},
                          {"hud_seconds", hex(s.hud_seconds)},
                          {"render_seconds", hex(s.render_seconds)},
                          {"total_mob_count", s.total_mob_count},
                          {"active_mob_count", s.active_mob_count},
                          {"rendered_mob_count", s.rendered_mob_count},
                          {"scene_box_count", s.scene_box_count},
                          {"scene_oriented_box_count", s.scene_oriented_box_count},
                          {"camera_x", hex(frame.camera[0])},
                          {"camera_y", hex(frame.camera[1])},
                          {"camera_z", hex(frame.camera[2])},
                          {"camera_yaw", hex(s.camera_yaw)},
                          {"camera_pitch", hex(s.camera_pitch)},
                          {"render_width", s.render_width},
                          {"render_height", s.render_height}};
    // A missing chunk manager or render profile becomes JSON null, the case frame 0 exercises.
    return {{"now", hex(frame.now)},
            {"sample", sample},
            {"chunk_manager", frame.manager ? describe_manager(*frame.manager) : nlohmann::json()},
            {"render_profile", s.render_profile ? describe_render(*s.render_profile) : nlohmann::json()}};
}

// Four frames, recorded in order with rising clock values: an all-default frame, the float-form
// edge cases, a fully populated frame and very large values.
std::vector<ReferenceFrame> reference_frames() {
    std::vector<ReferenceFrame> frames(4);

    // Nothing measured and no source: zeros everywhere.
    frames[0].now = 50.0;

    // The float forms: 16.0, 1e-05, 1e+16, negative sections written 0.0, a spike at exactly
    // 25.0 ms, a single-precision camera widened, negative sizes clamped and negative chunk
    // timings kept.
    ReferenceFrame& forms = frames[1];
    // The elapsed time from the start at 50.0 is 1/3 s, a fraction with no finite decimal form.
    forms.now = 50.0 + 1.0 / 3.0;
    forms.sample.frame_index = 1234;
    // In milliseconds these give 16.0, a spike at exactly 25 ms, event time -1 ms which is written
    // 0.0, 1e-05, 1e+16 and a negative zero for physics.
    forms.sample.frame_time_seconds = 0.016;
    forms.sample.total_loop_seconds = 0.025;
    forms.sample.event_seconds = -0.001;
    forms.sample.menu_seconds = 1e-08;
    forms.sample.gameplay_seconds = 1e13;
    forms.sample.physics_seconds = -0.0;
    forms.sample.fixed_steps = 3;
    forms.sample.scene_profile.mob_update_seconds = -0.5;
    forms.sample.scene_profile.fluid_update_seconds = 1e13;
    forms.sample.scene_profile.block_light_rebuild_deferred = true;
    // 0.1 narrowed to float and widened back is 0.10000000149011612, one of the forms checked at
    // the end.
    forms.camera[0] = 0.1;
    forms.camera[1] = -25.5;
    forms.camera[2] = 123456.789;
    forms.sample.camera_yaw = -90.0;
    forms.sample.camera_pitch = 89.0;
    forms.sample.render_width = 1280;
    forms.sample.render_height = 720;
    forms.sample.render_profile = RenderProfileFrame{.cpu_total_seconds = 0.012,
                                                     .cpu_present_seconds = -0.5,
                                                     .gpu_raytrace_seconds = 0.0043,
                                                     .gpu_timing_available = true};
    forms.manager.emplace();
    forms.manager->committed = 8125;
    // Written as upload_queue_size 0, while the -2.25 below stays -2.25 under the key
    // chunk_commit_upload_ms.
    forms.manager->upload_queue = -3;
    forms.manager->profile.commit_upload_ms = -2.25;
    forms.manager->profile.commit_uploaded_chunks = 64;

    // Every source member distinct and the ordinary odd fractions of real timings.
    ReferenceFrame& varied = frames[2];
    varied.now = 50.0 + 7.1;
    // 2^40 needs more than 32 bits, so the frame index must travel as a full 64-bit integer.
    varied.sample = GameplayFrameSample{.frame_index = 1LL << 40,
                                        .frame_time_seconds = 0.0166667,
                                        .total_loop_seconds = 0.0249999,
                                        .event_seconds = 0.00012,
                                        .menu_seconds = 3.3e-05,
                                        .gameplay_seconds = 0.0071,
                                        .physics_seconds = 0.0063,
                                        .player_update_seconds = 0.0011,
                                        .scene_update_seconds = 0.0052,
                                        // Every member distinct, one flag raised.
                                        .scene_profile = SceneUpdateProfile{.chunk_update_seconds = 0.00131,
                                                                            .fluid_window_sync_seconds = 7e-06,
                                                                            .block_light_source_sync_seconds = 1.1e-05,
                                                                            .block_light_window_queue_seconds = 2.3e-05,
                                                                            .block_light_rebuild_poll_seconds = 3e-06,
                                                                            .dropped_stacks_seconds = 0.000217,
                                                                            .fluid_light_preserve_seconds = 0.0,
                                                                            .fluid_update_seconds = 0.000891,
                                                                            .fluid_light_sync_seconds = 4.7e-05,
                                                                            .mob_select_seconds = 1.9e-05,
                                                                            .mob_update_seconds = 0.000333,
                                                                            .mob_collision_seconds = 6.1e-05,
                                                                            .renderable_sync_seconds = 0.000102,
                                                                            .block_light_rebuild_pending = true,
                                                                            .block_light_rebuild_deferred = false},
                                        .fixed_steps = 1,
                                        .visual_sync_seconds = 2e-06,
                                        .hud_seconds = 0.0009,
                                        .render_seconds = 0.0104,
                                        .total_mob_count = 40,
                                        .active_mob_count = 12,
                                        .rendered_mob_count = 5,
                                        .scene_box_count = 307,
                                        .scene_oriented_box_count = 18,
                                        .camera_yaw = 359.99,
                                        .camera_pitch = -12.345678901234567,
                                        .render_width = 3840,
                                        .render_height = 2160,
                                        .render_profile = RenderProfileFrame{
                                            .cpu_total_seconds = 0.0101,
                                            .cpu_scene_pack_seconds = 0.0003,
                                            .cpu_scene_upload_seconds = 0.0017,
                                            .cpu_hud_upload_seconds = 0.00041,
                                            .cpu_uniform_seconds = 0.00007,
                                            .cpu_raytrace_submit_seconds = 0.0002,
                                            .cpu_composite_submit_seconds = 0.00011,
                                            .cpu_present_seconds = 0.0071,
                                            .gpu_raytrace_seconds = 0.0088,
                                            .gpu_composite_seconds = 0.00095,
                                            .gpu_timing_available = false}};
    // A large negative with a fraction float cannot hold, a tiny value far below one, and 2/3;
    // each is narrowed to float before recording.
    varied.camera[0] = -1e7 - 0.3;
    varied.camera[1] = 1e-30;
    varied.camera[2] = 2.0 / 3.0;
    varied.manager.emplace();
    varied.manager->committed = 8125;
    varied.manager->staged = 17;
    varied.manager->cached = 250;
    varied.manager->pending_window = 8125;
    varied.manager->pending_worker = 301;
    varied.manager->in_flight_worker = 8;
    varied.manager->load_queue = 44;
    varied.manager->pool_pending = 3;
    varied.manager->upload_queue = 1234567;
    varied.manager->needing_save = 9;
    // Scale 0.7 makes each update-profile member a distinct value, with every fifth one negative.
    varied.manager->profile = varied_update_profile(0.7);

    // Huge values on both sides of the exponent switch.
    ReferenceFrame& huge = frames[3];
    // A clock one 365-day year past the start, so elapsed seconds are 31,536,000.
    huge.now = 50.0 + 86400.0 * 365.0;
    huge.sample.frame_time_seconds = 9999999999999.998;
    huge.sample.total_loop_seconds = 1e14;
    huge.sample.hud_seconds = 1.0000000000000002e-07;
    // 3.4e38 is just under the largest finite float, so narrowing it stays finite.
    huge.camera[0] = 3.4e38;
    huge.sample.camera_pitch = 1e16;
    huge.manager.emplace();
    // Scale 1e13 pushes the update-profile values up to about 1.13e14 for the 34th member.
    huge.manager->profile = varied_update_profile(1e13);
    return frames;
}

// With a zero interval every frame becomes a line; the cases file records the start time, the
// threshold and each frame's inputs, from which the Python reference writes its own lines.
TEST_F(GameplayProfilerTest, LinesEqualTheReferenceJsonDumps) {
    const std::vector<ReferenceFrame> frames = reference_frames();
    nlohmann::json cases{{"started_at", hex(now)}, {"spike_threshold_ms", hex(25.0)}, {"frames", nlohmann::json::array()}};
    {
        GameplayProfiler profiler = make(25.0, 0.0);
        for (const ReferenceFrame& frame : frames) {
            GameplayFrameSample sample = frame.sample;
            sample.camera_x = static_cast<float>(frame.camera[0]);
            sample.camera_y = static_cast<float>(frame.camera[1]);
            sample.camera_z = static_cast<float>(frame.camera[2]);
            // Points into the const frames vector, which is not modified and lives until the test
            // ends, so the pointer is valid during record_frame.
            sample.chunk_manager = frame.manager ? &*frame.manager : nullptr;
            // Set before record_frame so the clock reads this frame's time.
            now = frame.now;
            profiler.record_frame(sample);
            cases["frames"].push_back(describe_frame(frame));
        }
        // Closing writes any held-back lines before the file is read below.
        profiler.close();
    }
    std::ofstream(dir / "cases.json") << cases.dump();

    const auto result = testing::run_python(dir.path(), read_file(VOXMIRE_TOOLS_DIR "/gameplay_profile_reference.py"),
                                            {(dir / "cases.json").string(), (dir / "expected.jsonl").string()});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const std::string expected = read_file(dir / "expected.jsonl");
    const std::string actual = read_file(path);
    EXPECT_EQ(line_count(expected), frames.size());
    std::istringstream expected_lines(expected);
    std::istringstream actual_lines(actual);
    // Compares line by line first so a mismatch reports the single differing line.
    for (std::string want, got; std::getline(expected_lines, want);) {
        std::getline(actual_lines, got);
        EXPECT_EQ(got, want);
    }
    // The whole-text comparison also catches extra lines or a different line ending.
    EXPECT_EQ(actual, expected);
    // The forms the table was built to reach.
    for (const char* piece : {"\"frame_time_ms\": 16.0, ", "\"menu_ms\": 1e-05, ", "\"gameplay_ms\": 1e+16, ",
                              "\"event_ms\": 0.0, ", "\"camera_x\": 0.10000000149011612, ",
                              "\"chunk_commit_upload_ms\": -2.25, ", "\"spike\": true, ", "\"upload_queue_size\": 0, "}) {
        // Each piece includes the trailing separator, so a match also shows the member is not the
        // line's last.
        EXPECT_NE(actual.find(piece), std::string::npos) << piece;
    }
}

}  // namespace
}  // namespace voxmire
