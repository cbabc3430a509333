// The game's sound: seven one-shot sounds played for the events of the event bus, a cycle of
// six footstep sounds driven by the player's walking state, and a looped rain ambience whose
// level follows the weather, all scaled by one global volume from the settings store.
//
// The game loop creates one AudioManager at the end of start-up, calls register_handlers()
// once, then each frame update_footsteps() (only while gameplay advances) and update_rain();
// a settings apply calls apply_settings(). Main thread only. The decisions (cadence, channel
// choice, rain fade, volume) are the free functions and FootstepCadence below; the manager
// turns them into mixer calls.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/audio_mixer.hpp"
#include "core/events.hpp"
#include "core/settings_manager.hpp"

namespace voxmire {

class Logger;

inline constexpr std::string_view STEP_SOUND_SUBDIR = "steps";
inline constexpr std::array<std::string_view, 6> STEP_SOUND_FILENAMES = {
    "grass1.ogg", "grass2.ogg", "grass3.ogg", "grass4.ogg", "grass5.ogg", "grass6.ogg",
};
inline constexpr int FOOTSTEP_CHANNEL_INDEX = 0;
inline constexpr int FOOTSTEP_CHANNEL_COUNT = 2;
inline constexpr int RAIN_CHANNEL_INDEX = 2;
// Channels 0 to 2 (footsteps and rain) are never chosen for one-shots, so a burst of one-shots
// cannot cut them off and stopping the footsteps never cuts off a one-shot.
inline constexpr int RESERVED_CHANNEL_COUNT = 3;
inline constexpr int MINIMUM_MIXER_CHANNELS = 8;
inline constexpr double WALK_FOOTSTEP_INTERVAL_SECONDS = 0.5;
inline constexpr double RUN_FOOTSTEP_INTERVAL_SECONDS = 0.3;
inline constexpr int FOOTSTEP_FADEOUT_MS = 120;
// A timer this close to 0 has run out: frame times such as 1/60 s do not add up exactly, and
// a timer left at 1e-17 would delay every step by a whole frame.
inline constexpr double FOOTSTEP_TIMER_TOLERANCE_SECONDS = 1e-9;
inline constexpr double RAIN_FADE_SECONDS = 3.0;
inline constexpr double RAIN_VOLUME_EPSILON = 0.001;

enum class OneShotSound { BREAK, PLACE, HURT, DEAD, RAIN, MOB_HIT, STACK_PICKUP };

struct OneShotSoundFile {
    std::string_view name;
    // Relative to the sounds folder.
    std::string_view file;
};

inline constexpr std::array<OneShotSoundFile, 7> ONE_SHOT_SOUND_FILES = {{
    {"break", "grass1.ogg"},
    {"place", "grass3.ogg"},
    {"hurt", "hit2.ogg"},
    {"dead", "dead.mp3"},
    {"rain", "ambient/rain.wav"},
    {"mob_hit", "hit-enemy.wav"},
    {"stack_pickup", "block-pickup.wav"},
}};

// The resources' "assets" / "sounds" folder.
std::filesystem::path default_sounds_dir();

// The "sound" section's "global_volume" of a settings object as a float percentage,
// DEFAULT_GLOBAL_VOLUME_PERCENT when the section or the key is missing. ArgumentError when the
// value does not convert to a finite number.
double global_volume_setting(const nlohmann::ordered_json& settings_data);

// A volume percentage rounded to the nearest whole number (halves to even) and clamped to
// 0..100. ArgumentError for a value that is not a finite number.
int normalize_global_volume_percent(double volume_percent);

// The rain loop level after one frame: moved from `current` toward `target` by at most
// dt / fade_time (the whole range at once when fade_time is 0 or less, or NaN), landing exactly
// on the target when it is closer. A negative or non-finite dt counts as 0.
double next_rain_loop_volume(double current, double target, double dt, double fade_time);

// The rain level a weather strength asks for: clamped to 0..1, a non-finite strength as 0.
double rain_target_volume(double rain_strength);

// Which footstep channel (0 or 1 of the pair) plays the next step: the first silent one, or,
// when both sound, the one at `next_channel_index`, which then moves on to the other.
struct FootstepChannelChoice {
    int channel_offset = 0;
    int next_channel_index = 0;
    bool operator==(const FootstepChannelChoice&) const = default;
};
FootstepChannelChoice choose_footstep_channel(std::array<bool, FOOTSTEP_CHANNEL_COUNT> sounding,
                                              int next_channel_index);

// The walking cadence: a step as soon as walking starts, then one each time `timer` (seconds of
// frame time, lowered by each frame's dt, never below 0) runs out; a fade-out when walking stops.
struct FootstepCadence {
    enum class Cue { NONE, STEP, FADE_OUT };

    bool was_walking = false;
    double timer = 0.0;

    Cue advance(bool is_walking, bool is_running, double dt);
};

class AudioManager {
public:
    // Over the real mixer (opened with at least MINIMUM_MIXER_CHANNELS channels, channels 0
    // to 2 reserved), the resources' sounds and the process-wide logger. Fails when the mixer
    // cannot be opened or a sound file is missing or cannot be decoded.
    explicit AudioManager(SettingsManager& settings_manager = game_settings());
    // Over an opened mixer whose channels 0 to 2 are reserved; loads every sound from
    // `sounds_dir` up front, then applies the store's volume.
    AudioManager(SettingsManager& settings_manager, std::unique_ptr<AudioMixer> mixer,
                 const std::filesystem::path& sounds_dir, Logger& logger);
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;
    ~AudioManager();

    // Subscribes the six handlers to their events, in event order. Call once: a second call
    // makes every sound play twice. The manager must outlive every later publication on `bus`.
    void register_handlers(EventManager& bus = EventManager::instance());

    // Takes the given store (keeping the current one when null) and sets the global volume from
    // its "sound" / "global_volume".
    void apply_settings(SettingsManager* settings_manager = nullptr);
    // Rounds and clamps the percentage, then gives every one-shot sound and both footstep
    // channels the new global volume and the rain channel its loop volume again.
    void set_global_volume(double volume_percent);

    // Per frame while gameplay advances, with the player's walking and running flags and the
    // clamped frame time.
    void update_footsteps(bool is_walking, bool is_running = false, double dt = 0.0);
    // Every frame, with the weather's rain strength (0.0 while paused), the frame time and the
    // time the level takes to travel the whole range 0..1.
    void update_rain(double rain_strength, double dt, double fade_time = RAIN_FADE_SECONDS);

    void on_block_broken(const BlockBrokenPayload& payload);
    void on_block_placed(const BlockPlacedPayload& payload);
    void on_player_damage(const PlayerTookDamagePayload& payload);
    void on_player_dead(const PlayerDiedPayload& payload);
    void on_mob_damage(const MobTookDamagePayload& payload);
    void on_stack_pickup(const StackPickupPayload& payload);

    const SettingsManager& settings_manager() const { return *settings_manager_; }
    int global_volume_percent() const { return global_volume_percent_; }
    double global_volume() const { return global_volume_; }
    double rain_loop_volume() const { return rain_loop_volume_; }
    std::size_t next_step_sound_index() const { return next_step_sound_index_; }
    int next_footstep_channel_index() const { return next_footstep_channel_index_; }
    double footstep_timer() const { return cadence_.timer; }
    bool was_walking() const { return cadence_.was_walking; }

private:
    void play_one_shot(OneShotSound sound);
    void play_next_step();
    AudioMixer::SoundId sound_id(OneShotSound sound) const { return sounds_[static_cast<std::size_t>(sound)]; }

    SettingsManager* settings_manager_;
    std::unique_ptr<AudioMixer> mixer_;
    Logger& logger_;
    std::array<AudioMixer::SoundId, ONE_SHOT_SOUND_FILES.size()> sounds_{};
    std::array<AudioMixer::SoundId, STEP_SOUND_FILENAMES.size()> step_sounds_{};
    std::array<int, FOOTSTEP_CHANNEL_COUNT> footstep_channels_{};
    int rain_channel_ = RAIN_CHANNEL_INDEX;
    int global_volume_percent_ = static_cast<int>(DEFAULT_GLOBAL_VOLUME_PERCENT);
    double global_volume_ = static_cast<double>(DEFAULT_GLOBAL_VOLUME_PERCENT) / 100.0;
    double rain_loop_volume_ = 0.0;
    std::size_t next_step_sound_index_ = 0;
    int next_footstep_channel_index_ = 0;
    FootstepCadence cadence_;
};

}  // namespace voxmire
