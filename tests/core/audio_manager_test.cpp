/*
 * Tests the audio manager and its pure helpers: global volume normalising and reading, the rain
 * fade, footstep channel choice, and the footstep cadence. FakeMixer stands in for the mixer
 * interface and records each request as a text line carrying the volume in force, so tests compare
 * exact call sequences. AudioManagerTest builds a logger over a temporary log file and a settings
 * store whose global volume is 150. It then builds the manager, which owns the fake.
 * AudioManagerSdlTest runs the real SdlAudioMixer on SDL's dummy driver over the game's sound
 * files, checking channels, levels, and the error that names a missing file.
 */
#include "core/audio_manager.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/atomic_file.hpp"
#include "utils/errors.hpp"
#include "core/logger.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

using Cue = FootstepCadence::Cue;

// Halves round to the even neighbour (33.5 to 34, 32.5 to 32, 99.5 to 100), then values clamp to
// 0..100; NaN and infinity throw instead of clamping.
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
    // A missing section or key gives the default 80; a stored number comes back unclamped, a
    // string with spaces around a number is parsed, and a non-numeric string or null throws.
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
    // Each frame moves by dt / fade_time of the full 0..1 range, for example (1/64) / 0.5 = 1/32,
    // and never passes the target. A fade_time of zero, below zero or NaN jumps straight to the
    // target, and a negative or NaN dt does not move.
    const Case cases[] = {
        {0.0, 0.5, 1.0 / 64.0, 0.5, 1.0 / 32.0},  // fade in by dt / fade_time
        {1.0, 0.0, 0.1, 0.5, 0.8},                // fade out
        {0.49, 0.5, 0.1, 0.5, 0.5},               // lands exactly on a closer target
        {0.2, 0.9, 0.1, 0.0, 0.9},                // no fade time: at once
        {0.2, 0.9, 0.1, -1.0, 0.9},
        {0.2, 0.9, 0.1, std::numeric_limits<double>::quiet_NaN(), 0.9},
        {0.3, 1.0, -0.5, 0.5, 0.3},               // negative dt counts as 0
        {0.3, 1.0, std::numeric_limits<double>::quiet_NaN(), 0.5, 0.3},
        {0.5, 0.5, 0.1, 3.0, 0.5},
    };
    for (const auto& entry : cases) {
        EXPECT_DOUBLE_EQ(next_rain_loop_volume(entry.current, entry.target, entry.dt, entry.fade_time), entry.expected)
            << entry.current << " -> " << entry.target << " dt " << entry.dt << " fade " << entry.fade_time;
    }
    // The target clamps strength to 0..1 and maps NaN to 0; 0.0005 is kept as it is, because
    // starting the loop is decided elsewhere.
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
    // Each expected pair is the chosen channel and the next index. The first silent channel wins;
    // when both sound, next_index is taken. The next index is always the channel not chosen.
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
    // Every frame walks; the frame's start time is recorded when the cadence cues a step, so the
    // first step is at time 0.
    FootstepCadence cadence;
    std::vector<double> times;
    const double dt = 1.0 / fps;
    // lround makes 1.2 s at 64 fps 77 frames rather than 76.8, so the last frame reaches past 1.2.
    const int frames = static_cast<int>(std::lround(seconds * fps));
    for (int frame = 0; frame < frames; ++frame) {
        if (cadence.advance(true, running, dt) == Cue::STEP) {
            times.push_back(frame * dt);
        }
    }
    return times;
}

// Walking steps every 0.5 s and running every 0.3 s.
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
    // 1/60 s is not exact in binary, so each step is accepted within 1e-9 of its multiple of the
    // interval, which here means frames 30, 60 and so on.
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
    // Worked trace. Starting to walk steps at once and sets the timer to 0.5, and 0.2 s runs it
    // down to 0.3. Running for 0.4 s overshoots: the step fires and the timer restarts at the
    // running interval, 0.3, without carrying the overshoot. Stopping fades out once and zeroes
    // the timer, and walking again steps at once even with dt 0.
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
    // One cadence for every row: each row starts from the state the previous row left.
    FootstepCadence cadence;
    for (const auto& frame : frames) {
        EXPECT_EQ(cadence.advance(frame.walking, frame.running, frame.dt), frame.cue) << frame.label;
        EXPECT_NEAR(cadence.timer, frame.timer_after, 1e-12) << frame.label;
        // was_walking always takes this frame's walking input.
        EXPECT_EQ(cadence.was_walking, frame.walking) << frame.label;
    }
}

// Records what the manager asks of the mixer; channels keep sounding until a test ends them.
class FakeMixer final : public AudioMixer {
public:
    // Channels stay playing until stop_channel runs or a test erases them from playing; fades do
    // not end them.
    explicit FakeMixer(std::filesystem::path sounds_dir) : sounds_dir_(std::move(sounds_dir)) {}

    // A SoundId is an index into loaded; names are kept relative to sounds_dir_, so tests see
    // short names such as "steps/grass1.ogg".
    SoundId load_sound(const std::filesystem::path& file) override {
        loaded.push_back(file.lexically_relative(sounds_dir_).generic_string());
        return loaded.size() - 1;
    }
    void set_sound_volume(SoundId sound, double volume) override { sound_volume[loaded[sound]] = volume; }
    void set_channel_volume(int channel, double volume) override { channel_volume[channel] = volume; }
    bool is_channel_playing(int channel) const override { return playing.contains(channel); }
    // channel_volume.at throws for a channel whose volume was never set, so the manager must set a
    // channel's volume before playing on it.
    void play_on_channel(SoundId sound, int channel, bool looped) override {
        calls.push_back((looped ? "loop " : "play ") + loaded[sound] + " on " + std::to_string(channel) + " at " +
                        std::to_string(channel_volume.at(channel)));
        playing[channel] = sound;
    }
    // The request is recorded even when refused; a refusal changes nothing, and an accepted
    // request uses up one of free_channels.
    bool play_on_free_channel(SoundId sound) override {
        calls.push_back("free " + loaded[sound] + " at " + std::to_string(sound_volume.at(loaded[sound])));
        if (free_channels == 0) {
            return false;
        }
        --free_channels;
        return true;
    }
    void stop_channel(int channel) override {
        calls.push_back("stop " + std::to_string(channel));
        playing.erase(channel);
    }
    // Only recorded: the channel still counts as playing.
    void fade_out_channel(int channel, int milliseconds) override {
        calls.push_back("fade " + std::to_string(channel) + " over " + std::to_string(milliseconds));
    }

    // Returns the calls and empties the list, so each check sees only the calls since the last
    // take.
    std::vector<std::string> take_calls() { return std::exchange(calls, {}); }

    std::vector<std::string> loaded;
    std::map<std::string, double> sound_volume;
    std::map<int, double> channel_volume;
    std::map<int, SoundId> playing;
    std::vector<std::string> calls;
    // Free channels for one-shots; a test sets this to 0 to make every one-shot refused.
    int free_channels = 5;

private:
    std::filesystem::path sounds_dir_;
};

// A settings file holding `text`, for a store over it.
std::filesystem::path settings_file(const testing::TempDir& dir, const std::string& name, const std::string& text) {
    // The ofstream is a temporary, so it is flushed and closed at the end of the statement, before
    // the path is returned.
    const auto file = dir / name;
    std::ofstream(file) << text;
    return file;
}

class AudioManagerTest : public ::testing::Test {
protected:
    // Members initialise in declaration order (sounds_dir_, dir_, console_, logger_, settings_),
    // so the temp folder exists before the logger and the store use it. The example file path is
    // never created.
    AudioManagerTest()
        : console_(std::tmpfile()),
          logger_(dir_ / "game.log", LogLevel::Debug, console_),
          settings_(settings_file(dir_, "settings.json", R"({"sound": {"global_volume": 150}})"),
                    dir_ / "settings.json.example") {
        auto mixer = std::make_unique<FakeMixer>(sounds_dir_);
        // The raw pointer is taken before ownership moves into the manager and stays valid while
        // audio_ lives.
        mixer_ = mixer.get();
        audio_ = std::make_unique<AudioManager>(settings_, std::move(mixer), sounds_dir_, logger_);
    }
    // The manager goes first because it refers to the logger and the store; the logger shuts down
    // before the console file it was given is closed.
    ~AudioManagerTest() override {
        audio_.reset();
        logger_.shutdown();
        std::fclose(console_);
    }

    // Messages logged so far, each with its level: "[INFO] message".
    std::vector<std::string> logged() {
        // Shutting the logger down first makes the file hold every message logged so far.
        logger_.shutdown();
        std::vector<std::string> lines;
        std::ifstream in(dir_ / "game.log");
        for (std::string line; std::getline(in, line);) {
            // Keeps the text from the level bracket on, so "[time] [INFO] message" becomes "[INFO]
            // message"; the logger's banner and "=====" lines are dropped.
            const auto level_start = line.find("] [");
            if (level_start != std::string::npos && line.find("Voxmire Logger") == std::string::npos &&
                line.find("=====") == std::string::npos) {
                lines.push_back(line.substr(level_start + 2));
            }
        }
        return lines;
    }

    // "/sounds" need not exist, since the fake never opens a file.
    const std::filesystem::path sounds_dir_ = "/sounds";
    testing::TempDir dir_;
    std::FILE* console_;
    Logger logger_;
    SettingsManager settings_;
    FakeMixer* mixer_ = nullptr;
    std::unique_ptr<AudioManager> audio_;
};

TEST_F(AudioManagerTest, LoadsEverySoundUpFrontAndAppliesTheStoredVolume) {
    EXPECT_EQ(mixer_->loaded,
              (std::vector<std::string>{"grass1.ogg", "grass3.ogg", "hit2.ogg", "dead.mp3", "ambient/rain.wav",
                                        "hit-enemy.wav", "block-pickup.wav", "steps/grass1.ogg", "steps/grass2.ogg",
                                        "steps/grass3.ogg", "steps/grass4.ogg", "steps/grass5.ogg",
                                        "steps/grass6.ogg"}));
    // 150 in the settings plays at 100 %.
    EXPECT_EQ(audio_->global_volume_percent(), 100);
    // 100 % is a volume of 1.0. Only one-shot sounds get a volume of their own; footstep channels
    // 0 and 1 carry the global volume, and rain channel 2 starts at 0.
    EXPECT_EQ(audio_->global_volume(), 1.0);
    EXPECT_EQ(mixer_->sound_volume.size(), ONE_SHOT_SOUND_FILES.size());
    EXPECT_EQ(mixer_->channel_volume, (std::map<int, double>{{0, 1.0}, {1, 1.0}, {2, 0.0}}));
    EXPECT_EQ(audio_->rain_loop_volume(), 0.0);
    EXPECT_EQ(audio_->next_step_sound_index(), 0u);
    EXPECT_FALSE(audio_->was_walking());
    EXPECT_TRUE(mixer_->calls.empty());
}

TEST_F(AudioManagerTest, GlobalVolumeScalesOneShotsAndFootstepChannelsButNotTheRainLevel) {
    // Full strength, dt 0.25 and fade 0.5 move the rain level by half, from 0 to 0.5, in one
    // frame.
    audio_->update_rain(1.0, 0.25, 0.5);
    ASSERT_EQ(audio_->rain_loop_volume(), 0.5);
    const std::pair<double, int> cases[] = {{150.0, 100}, {-5.0, 0}, {33.5, 34}, {32.5, 32}, {80.0, 80}};
    for (const auto& [percent, expected] : cases) {
        audio_->set_global_volume(percent);
        EXPECT_EQ(audio_->global_volume_percent(), expected) << percent;
        const double volume = expected / 100.0;
        EXPECT_EQ(audio_->global_volume(), volume);
        for (const auto& sound : ONE_SHOT_SOUND_FILES) {
            EXPECT_EQ(mixer_->sound_volume.at(std::string(sound.file)), volume) << sound.name;
        }
        // Channel 2 stays at 0.5 for every global volume.
        EXPECT_EQ(mixer_->channel_volume, (std::map<int, double>{{0, volume}, {1, volume}, {2, 0.5}})) << percent;
    }
    // Step sounds keep their own full volume: the footstep channels carry the global volume.
    EXPECT_FALSE(mixer_->sound_volume.contains("steps/grass1.ogg"));
}

TEST_F(AudioManagerTest, ApplySettingsRereadsTheStoreOrTakesANewOne) {
    // Changing the store's data in memory is enough: apply_settings rereads it.
    settings_.data()["sound"]["global_volume"] = 25;
    audio_->apply_settings();
    EXPECT_EQ(audio_->global_volume_percent(), 25);

    SettingsManager other(settings_file(dir_, "other.json", R"({"sound": {}})"), dir_ / "settings.json.example");
    // Passing another store switches the manager to it for later calls; that store's sound section
    // has no global_volume, so the default 80 applies.
    audio_->apply_settings(&other);
    EXPECT_EQ(&audio_->settings_manager(), &other);
    EXPECT_EQ(audio_->global_volume_percent(), 80);

    other.data()["sound"]["global_volume"] = "loud";
    // Without an argument the manager now rereads other, whose "loud" throws.
    EXPECT_THROW(audio_->apply_settings(), ArgumentError);
}

TEST_F(AudioManagerTest, FootstepsCycleTheSixSoundsOverTheTwoChannels) {
    // At 50 % the recorded channel volume reads 0.500000.
    audio_->set_global_volume(50);
    std::vector<std::string> steps;
    for (int frame = 0; frame < 7; ++frame) {
        // A dt of 0.5 equals the walking interval, so every frame steps. Each step stops its
        // channel before playing on it; the first two steps take the still silent channels, and
        // later ones alternate.
        audio_->update_footsteps(true, false, 0.5);
        for (auto& call : mixer_->take_calls()) {
            steps.push_back(call);
        }
    }
    // Silent channels first; with both sounding, channel 0 and 1 take turns.
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "stop 0", "play steps/grass1.ogg on 0 at 0.500000",  //
                         "stop 1", "play steps/grass2.ogg on 1 at 0.500000",  //
                         "stop 0", "play steps/grass3.ogg on 0 at 0.500000",  //
                         "stop 1", "play steps/grass4.ogg on 1 at 0.500000",  //
                         "stop 0", "play steps/grass5.ogg on 0 at 0.500000",  //
                         "stop 1", "play steps/grass6.ogg on 1 at 0.500000",  //
                         "stop 0", "play steps/grass1.ogg on 0 at 0.500000",
                     }));
    // Seven steps over six sounds wrap the index back to 1, and channel 1 is next.
    EXPECT_EQ(audio_->next_step_sound_index(), 1u);
    EXPECT_EQ(audio_->next_footstep_channel_index(), 1);

    // Stopping fades out only the channels that still sound, once.
    mixer_->playing.erase(1);
    audio_->update_footsteps(false);
    audio_->update_footsteps(false);
    EXPECT_EQ(mixer_->take_calls(), (std::vector<std::string>{"fade 0 over 120"}));
    EXPECT_EQ(audio_->footstep_timer(), 0.0);
}

TEST_F(AudioManagerTest, RainStartsAboveTheThresholdFadesAndStops) {
    // 0.5 starts the loop at level 0.0 and reaches 0.5 after 0.25 s of frames.
    audio_->update_rain(0.5, 1.0 / 64.0, 0.5);
    // Strength 0.5 starts the loop on channel 2 at level 0 in the first frame.
    EXPECT_EQ(mixer_->take_calls(), (std::vector<std::string>{"loop ambient/rain.wav on 2 at 0.000000"}));
    // Each frame of 1/64 s adds 1/32, so the sixteenth update in all lands on 0.5.
    for (int frame = 1; frame < 15; ++frame) {
        audio_->update_rain(0.5, 1.0 / 64.0, 0.5);
        EXPECT_LT(audio_->rain_loop_volume(), 0.5);
    }
    audio_->update_rain(0.5, 1.0 / 64.0, 0.5);
    EXPECT_EQ(audio_->rain_loop_volume(), 0.5);
    EXPECT_EQ(mixer_->channel_volume.at(RAIN_CHANNEL_INDEX), 0.5);
    EXPECT_TRUE(mixer_->take_calls().empty());

    // Paused (strength 0.0): faded out within 0.5 s of frames, then the channel stops.
    for (int frame = 0; frame < 16; ++frame) {
        // Each 1/32 s frame removes 1/16, so 0.5 reaches 0 after 8 frames; the channel is stopped
        // once, and the remaining frames issue no calls.
        audio_->update_rain(0.0, 1.0 / 32.0, 0.5);
    }
    EXPECT_EQ(audio_->rain_loop_volume(), 0.0);
    EXPECT_EQ(mixer_->channel_volume.at(RAIN_CHANNEL_INDEX), 0.0);
    EXPECT_EQ(mixer_->take_calls(), (std::vector<std::string>{"stop 2"}));

    // 0.0005 is silence: the loop never starts.
    for (int frame = 0; frame < 64; ++frame) {
        // 0.0005 stays below the level at which the loop starts.
        audio_->update_rain(0.0005, 1.0 / 64.0, 0.5);
    }
    EXPECT_TRUE(mixer_->take_calls().empty());
    EXPECT_FALSE(mixer_->is_channel_playing(RAIN_CHANNEL_INDEX));
}

TEST_F(AudioManagerTest, RainLoopRestartsWhenItsChannelFallsSilent) {
    // Starts the loop and raises the level to 0.5; erasing the channel then makes it fall silent
    // as a finished loop would.
    audio_->update_rain(1.0, 0.25, 0.5);
    mixer_->playing.erase(RAIN_CHANNEL_INDEX);
    mixer_->take_calls();
    audio_->update_rain(1.0, 0.25, 0.5);
    // The silent channel is restarted at the current level of 0.5 before this frame raises the
    // level to 1.0.
    EXPECT_EQ(mixer_->take_calls(), (std::vector<std::string>{"loop ambient/rain.wav on 2 at 0.500000"}));
    EXPECT_EQ(audio_->rain_loop_volume(), 1.0);
}

TEST_F(AudioManagerTest, HandlersPlayTheirSoundsAndLog) {
    EventManager bus;
    audio_->register_handlers(bus);
    // At 40 % footsteps have started so channel 0 sounds, and the calls are cleared so only the
    // handlers' calls are compared.
    audio_->set_global_volume(40);
    audio_->update_footsteps(true, false, 0.0);
    mixer_->take_calls();

    const std::string mob_name = "Pig";
    bus.publish(BlockBrokenPayload{10.5, 64.5, -2.5, 3});
    bus.publish(BlockPlacedPayload{1.5, 2.5, 3.5, 4});
    bus.publish(PlayerTookDamagePayload{70});
    bus.publish(MobTookDamagePayload{{mob_name, 75}});
    bus.publish(StackPickupPayload{{258, 3, {1.5, 64.0, -3.25}}});
    // Dying fades footstep channel 0 over 120 ms before the death sound plays, and clears walking.
    bus.publish(PlayerDiedPayload{});

    EXPECT_EQ(mixer_->take_calls(), (std::vector<std::string>{
                                        "free grass1.ogg at 0.400000",
                                        "free grass3.ogg at 0.400000",
                                        "free hit2.ogg at 0.400000",
                                        "free hit-enemy.wav at 0.400000",
                                        "free block-pickup.wav at 0.400000",
                                        "fade 0 over 120",
                                        "free dead.mp3 at 0.400000",
                                    }));
    EXPECT_FALSE(audio_->was_walking());
    // Mob damage and stack pickup are logged without the "[Audio System]" prefix, and the pickup
    // at debug level.
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "[INFO] [Audio System] Block type 3 destroyed at (10.5, 64.5, -2.5)",
                            "[INFO] [Audio System] Block type 4 placed at (1.5, 2.5, 3.5)",
                            "[INFO] [Audio System] Player health dropped to 70",
                            "[INFO] Hit mob 'Pig': remaining HP is 75",
                            "[DEBUG] Picked up dropped stack: content_id=258 count=3 position=(1.5, 64.0, -3.25)",
                            "[INFO] [Audio System] Player died",
                        }));
}

TEST_F(AudioManagerTest, OneShotWithoutAFreeChannelIsSkipped) {
    // With no free channel the damage sound is asked for, refused and skipped without throwing;
    // the footstep channel keeps sounding.
    mixer_->free_channels = 0;
    audio_->update_footsteps(true, false, 0.0);
    mixer_->take_calls();
    EXPECT_NO_THROW(audio_->on_player_damage(PlayerTookDamagePayload{10}));
    EXPECT_EQ(mixer_->take_calls(), (std::vector<std::string>{"free hit2.ogg at 1.000000"}));
    EXPECT_TRUE(mixer_->is_channel_playing(FOOTSTEP_CHANNEL_INDEX));
}

// The real mixer on SDL's dummy audio driver, over the game's own sound files.
class AudioManagerSdlTest : public ::testing::Test {
protected:
    // Set before any test of the suite opens audio, so that SDL chooses the dummy driver.
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }

    AudioManagerSdlTest()
        : console_(std::tmpfile()),
          logger_(dir_ / "game.log", LogLevel::Debug, console_),
          settings_(settings_file(dir_, "settings.json", R"({"sound": {"global_volume": 50}})"),
                    dir_ / "settings.json.example") {}
    ~AudioManagerSdlTest() override {
        logger_.shutdown();
        std::fclose(console_);
    }

    testing::TempDir dir_;
    std::FILE* console_;
    Logger logger_;
    SettingsManager settings_;
};

TEST_F(AudioManagerSdlTest, OpensEightChannelsReservesThreeAndLoadsAllThirteenSounds) {
    // Built from the same constants the game uses; the test expects at least eight channels, three
    // of them reserved.
    auto mixer = std::make_unique<SdlAudioMixer>(MINIMUM_MIXER_CHANNELS, RESERVED_CHANNEL_COUNT);
    SdlAudioMixer& real = *mixer;
    AudioManager audio(settings_, std::move(mixer), default_sounds_dir(), logger_);
    EXPECT_GE(real.channel_count(), 8);
    EXPECT_EQ(real.reserved_channel_count(), 3);
    EXPECT_EQ(real.sound_count(), 13u);
    // At 50 % the footstep channels stand at 64, half of SDL_mixer's maximum of 128; the rain
    // channel starts at 0.
    EXPECT_EQ(real.channel_level(0), 64);
    EXPECT_EQ(real.channel_level(1), 64);
    EXPECT_EQ(real.channel_level(2), 0);

    // The dummy driver plays in real time: a step is checked right after it starts, before a
    // loaded machine lets its quarter second run out.
    audio.update_footsteps(true, true, 0.016);
    EXPECT_TRUE(real.is_channel_playing(FOOTSTEP_CHANNEL_INDEX));
    // dt 0.1 over a fade of 0.5 raises the rain level from 0 to 0.2, hence sdl_mixer_level(0.2).
    audio.update_rain(1.0, 0.1, 0.5);
    EventManager bus;
    audio.register_handlers(bus);
    // The block sound takes a free channel, which leaves the reserved rain channel playing.
    bus.publish(BlockBrokenPayload{0.5, 0.5, 0.5, 1});
    EXPECT_TRUE(real.is_channel_playing(RAIN_CHANNEL_INDEX));
    EXPECT_EQ(real.channel_level(RAIN_CHANNEL_INDEX), sdl_mixer_level(0.2));
}

TEST_F(AudioManagerSdlTest, MissingSoundFileFailsTheConstructionNamingIt) {
    const auto sounds = dir_ / "sounds";
    // The whole sound folder is copied, then one footstep file is removed, so construction fails
    // on exactly that file with its full path in the message.
    std::filesystem::copy(default_sounds_dir(), sounds, std::filesystem::copy_options::recursive);
    std::filesystem::remove(sounds / "steps" / "grass4.ogg");
    try {
        AudioManager audio(settings_, std::make_unique<SdlAudioMixer>(MINIMUM_MIXER_CHANNELS, RESERVED_CHANNEL_COUNT),
                           sounds, logger_);
        FAIL() << "constructed without a footstep sound";
    } catch (const LookupError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Sound file '" + (sounds / "steps" / "grass4.ogg").string() + "' does not exist");
    }
}

}  // namespace
}  // namespace voxmire
