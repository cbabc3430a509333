#include "core/audio_manager.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/errors.hpp"

namespace voxmire {
namespace {

using Cue = FootstepCadence::Cue;

TEST(GlobalVolumeTest, PercentageIsRoundedHalfToEvenAndClamped) {
    const std::pair<double, int> cases[] = {
        {80.0, 80}, {150.0, 100}, {-5.0, 0}, {33.5, 34}, {32.5, 32}, {99.5, 100}, {0.4, 0}, {100.0, 100},
    };
    for (const auto& [percent, expected] : cases) {
        EXPECT_EQ(normalize_global_volume_percent(percent), expected) << percent;
    }
    EXPECT_THROW(normalize_global_volume_percent(std::numeric_limits<double>::quiet_NaN()), ArgumentError);
    EXPECT_THROW(normalize_global_volume_percent(std::numeric_limits<double>::infinity()), ArgumentError);
}

TEST(GlobalVolumeTest, SettingIsReadFromTheSoundSection) {
    using nlohmann::ordered_json;
    EXPECT_EQ(global_volume_setting(ordered_json::object()), 80.0);
    EXPECT_EQ(global_volume_setting(ordered_json{{"sound", ordered_json::object()}}), 80.0);
    EXPECT_EQ(global_volume_setting(ordered_json{{"sound", {{"global_volume", 150}}}}), 150.0);
    EXPECT_EQ(global_volume_setting(ordered_json{{"sound", {{"global_volume", 33.5}}}}), 33.5);
    EXPECT_EQ(global_volume_setting(ordered_json{{"sound", {{"global_volume", " 55 "}}}}), 55.0);
    EXPECT_THROW(global_volume_setting(ordered_json{{"sound", {{"global_volume", "loud"}}}}), ArgumentError);
    EXPECT_THROW(global_volume_setting(ordered_json{{"sound", {{"global_volume", nullptr}}}}), ArgumentError);
}

TEST(RainFadeTest, LevelMovesTowardTheTargetByTheFrameShare) {
    struct Case {
        double current, target, dt, fade_time, expected;
    };
    const Case cases[] = {
        {0.0, 0.5, 1.0 / 64.0, 0.5, 1.0 / 32.0},  // fade in by dt / fade_time
        {1.0, 0.0, 0.1, 0.5, 0.8},                // fade out
        {0.49, 0.5, 0.1, 0.5, 0.5},               // lands exactly on a closer target
        {0.2, 0.9, 0.1, 0.0, 0.9},                // no fade time: at once
        {0.2, 0.9, 0.1, -1.0, 0.9},
        {0.3, 1.0, -0.5, 0.5, 0.3},               // negative dt counts as 0
        {0.3, 1.0, std::numeric_limits<double>::quiet_NaN(), 0.5, 0.3},
        {0.5, 0.5, 0.1, 3.0, 0.5},
    };
    for (const auto& entry : cases) {
        EXPECT_DOUBLE_EQ(next_rain_loop_volume(entry.current, entry.target, entry.dt, entry.fade_time), entry.expected)
            << entry.current << " -> " << entry.target << " dt " << entry.dt << " fade " << entry.fade_time;
    }
    EXPECT_EQ(rain_target_volume(1.5), 1.0);
    EXPECT_EQ(rain_target_volume(-0.2), 0.0);
    EXPECT_EQ(rain_target_volume(0.0005), 0.0005);
    EXPECT_EQ(rain_target_volume(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST(FootstepChannelTest, FirstSilentChannelElseTheNextOneInTurn) {
    struct Case {
        bool first_sounding, second_sounding;
        int next_index;
        FootstepChannelChoice expected;
    };
    const Case cases[] = {
        {false, false, 1, {0, 1}},
        {true, false, 0, {1, 0}},
        {false, true, 1, {0, 1}},
        {true, true, 0, {0, 1}},
        {true, true, 1, {1, 0}},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(choose_footstep_channel({entry.first_sounding, entry.second_sounding}, entry.next_index),
                  entry.expected)
            << entry.first_sounding << entry.second_sounding << entry.next_index;
    }
}

// Frame times at which a step sounds while walking (or running) for `seconds` at `fps`.
std::vector<double> step_times(bool running, double seconds, double fps) {
    FootstepCadence cadence;
    std::vector<double> times;
    const double dt = 1.0 / fps;
    const int frames = static_cast<int>(std::lround(seconds * fps));
    for (int frame = 0; frame < frames; ++frame) {
        if (cadence.advance(true, running, dt) == Cue::STEP) {
            times.push_back(frame * dt);
        }
    }
    return times;
}

TEST(FootstepCadenceTest, WalkingAndRunningIntervals) {
    // 1/64 s frames make the walking times exact.
    EXPECT_EQ(step_times(false, 1.2, 64.0), (std::vector<double>{0.0, 0.5, 1.0}));
    // At 60 frames per second the frame times do not add up exactly; the steps still come on
    // the frames of their times, without drifting a frame later per step.
    const struct {
        bool running;
        double seconds;
        std::vector<double> expected;
    } cases[] = {
        {false, 1.2, {0.0, 0.5, 1.0}},
        {true, 1.1, {0.0, 0.3, 0.6, 0.9}},
    };
    for (const auto& entry : cases) {
        const auto times = step_times(entry.running, entry.seconds, 60.0);
        ASSERT_EQ(times.size(), entry.expected.size()) << "running " << entry.running;
        for (std::size_t index = 0; index < times.size(); ++index) {
            EXPECT_NEAR(times[index], entry.expected[index], 1e-9) << "step " << index;
        }
    }
}

TEST(FootstepCadenceTest, StartingAndStoppingWalking) {
    struct Frame {
        const char* label;
        bool walking;
        bool running;
        double dt;
        Cue cue;
        double timer_after;
    };
    const Frame frames[] = {
        {"idle stays idle", false, false, 0.1, Cue::NONE, 0.0},
        {"walking starts: a step at once", true, false, 0.1, Cue::STEP, 0.5},
        {"timer runs down", true, false, 0.2, Cue::NONE, 0.3},
        {"a negative dt counts as 0", true, false, -1.0, Cue::NONE, 0.3},
        {"timer never goes below 0", true, true, 0.4, Cue::STEP, 0.3},
        {"stopping fades out", false, false, 0.1, Cue::FADE_OUT, 0.0},
        {"stopped stays quiet", false, false, 0.1, Cue::NONE, 0.0},
        {"walking again steps at once", true, false, 0.0, Cue::STEP, 0.5},
        {"one frame not walking", false, false, 0.0, Cue::FADE_OUT, 0.0},
        {"steps at once whatever the timer held", true, true, 0.0, Cue::STEP, 0.3},
    };
    FootstepCadence cadence;
    for (const auto& frame : frames) {
        EXPECT_EQ(cadence.advance(frame.walking, frame.running, frame.dt), frame.cue) << frame.label;
        EXPECT_NEAR(cadence.timer, frame.timer_after, 1e-12) << frame.label;
        EXPECT_EQ(cadence.was_walking, frame.walking) << frame.label;
    }
}

}  // namespace
}  // namespace voxmire
