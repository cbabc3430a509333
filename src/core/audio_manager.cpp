/*
 * Plays the game's sounds through an AudioMixer and keeps them at the settings' global volume. The
 * constructor loads the one-shot and step sounds and assigns consecutive footstep channels, then
 * applies the settings, which set the volume of those sounds and channels. Event handlers on the
 * EventManager play a one-shot sound and write a log line. update_footsteps and update_rain take
 * the elapsed time of a step and drive the walking cadence and the looping rain channel. Free
 * helper functions hold the arithmetic (volume parsing, fade steps, channel choice, step timing),
 * and AudioManager applies their results to the mixer.
 */
#include "core/audio_manager.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/errors.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "utils/numeric.hpp"
#include "utils/text_format.hpp"
#include "utils/value_conversion.hpp"

namespace voxmire {

namespace {

// "(10.5, 64.5, -2.5)": each value in the one float text form.
std::string point_text(double x, double y, double z) {
    return fmt::format("({}, {}, {})", format_float(x), format_float(y), format_float(z));
}

}  // namespace

std::filesystem::path default_sounds_dir() {
    return resource_path("assets", "sounds");
}

// A missing "sound" section or volume key gives the default. A present value that to_float cannot
// turn into a number throws ArgumentError, and the value is not clamped here.
double global_volume_setting(const nlohmann::ordered_json& settings_data) {
    const std::string section_key(to_text(SettingsKey::SOUND));
    const std::string volume_key(to_text(SettingsKey::GLOBAL_VOLUME));
    if (!settings_data.is_object() || !settings_data.contains(section_key)) {
        return static_cast<double>(DEFAULT_GLOBAL_VOLUME_PERCENT);
    }
    const auto& section = settings_data[section_key];
    if (!section.is_object() || !section.contains(volume_key)) {
        return static_cast<double>(DEFAULT_GLOBAL_VOLUME_PERCENT);
    }
    const auto& value = section[volume_key];
    const auto volume = to_float(value);
    if (!volume) {
        throw ArgumentError(fmt::format("Global volume {} is not a number", value.dump()));
    }
    return *volume;
}

// The value is rounded, then kept within 0 to 100: 150 becomes 100 and -3 becomes 0. NaN or an
// infinity throws instead.
int normalize_global_volume_percent(double volume_percent) {
    if (!std::isfinite(volume_percent)) {
        throw ArgumentError(fmt::format("Global volume {} is not a number", format_float(volume_percent)));
    }
    return static_cast<int>(std::clamp(round_half_even(volume_percent), 0.0, 100.0));
}

// The level moves toward the target by at most dt / fade_time. For example, current 0.2, target
// 1.0, dt 0.5 and fade 2 give a step of 0.25, so the result is 0.45. A negative or non-finite dt
// gives no change unless the level is already at the target.
double next_rain_loop_volume(double current, double target, double dt, double fade_time) {
    const double step_time = std::isfinite(dt) ? std::max(dt, 0.0) : 0.0;
    // A fade time that is not a positive number (NaN included) means no fade; a NaN change would
    // leave the level NaN for good and the loop could never stop.
    const double max_change = fade_time > 0.0 ? step_time / fade_time : 1.0;
    const double difference = target - current;
    if (std::abs(difference) <= max_change) {
        return target;
    }
    return current + std::copysign(max_change, difference);
}

// NaN or an infinity means no rain; other strengths are kept within 0 to 1.
double rain_target_volume(double rain_strength) {
    return std::isfinite(rain_strength) ? std::clamp(rain_strength, 0.0, 1.0) : 0.0;
}

// Takes the silent channel with the lowest offset and leaves the round-robin index as it was. Only
// when every channel is sounding does it take the indexed one and advance the index, wrapping to 0
// after the last.
FootstepChannelChoice choose_footstep_channel(std::array<bool, FOOTSTEP_CHANNEL_COUNT> sounding,
                                              int next_channel_index) {
    for (int offset = 0; offset < FOOTSTEP_CHANNEL_COUNT; ++offset) {
        if (!sounding[static_cast<std::size_t>(offset)]) {
            return {offset, next_channel_index};
        }
    }
    return {next_channel_index, (next_channel_index + 1) % FOOTSTEP_CHANNEL_COUNT};
}

FootstepCadence::Cue FootstepCadence::advance(bool is_walking, bool is_running, double dt) {
    // FADE_OUT comes only on the first call after walking stops. The timer is reset, so the next
    // walk steps at once.
    if (!is_walking) {
        const bool stopped = was_walking;
        was_walking = false;
        timer = 0.0;
        return stopped ? Cue::FADE_OUT : Cue::NONE;
    }
    const bool first_step = !was_walking;
    was_walking = true;
    const double step_time = std::isfinite(dt) ? std::max(dt, 0.0) : 0.0;
    // A negative or non-finite dt counts as no time, and the timer never goes below 0.
    timer = std::max(timer - step_time, 0.0);
    // A timer within the tolerance counts as due, so a frame that arrives slightly early still
    // plays the step.
    if (!first_step && timer > FOOTSTEP_TIMER_TOLERANCE_SECONDS) {
        return Cue::NONE;
    }
    // The interval is picked when a step plays, so switching between walking and running takes
    // effect from the next step.
    timer = is_running ? RUN_FOOTSTEP_INTERVAL_SECONDS : WALK_FOOTSTEP_INTERVAL_SECONDS;
    return Cue::STEP;
}

// Delegates with an SDL mixer that reserves channels, the default sounds folder and the shared
// logger.
AudioManager::AudioManager(SettingsManager& settings_manager)
    : AudioManager(settings_manager, std::make_unique<SdlAudioMixer>(MINIMUM_MIXER_CHANNELS, RESERVED_CHANNEL_COUNT),
                   default_sounds_dir(), Logger::instance()) {}

AudioManager::AudioManager(SettingsManager& settings_manager, std::unique_ptr<AudioMixer> mixer,
                           const std::filesystem::path& sounds_dir, Logger& logger)
    : settings_manager_(&settings_manager), mixer_(std::move(mixer)), logger_(logger) {
    // sounds_ follows the order of ONE_SHOT_SOUND_FILES, and step_sounds_ the order of
    // STEP_SOUND_FILENAMES.
    for (std::size_t index = 0; index < ONE_SHOT_SOUND_FILES.size(); ++index) {
        sounds_[index] = mixer_->load_sound(sounds_dir / ONE_SHOT_SOUND_FILES[index].file);
    }
    for (std::size_t index = 0; index < STEP_SOUND_FILENAMES.size(); ++index) {
        step_sounds_[index] = mixer_->load_sound(sounds_dir / STEP_SOUND_SUBDIR / STEP_SOUND_FILENAMES[index]);
    }
    // The footstep channels are consecutive, starting at FOOTSTEP_CHANNEL_INDEX.
    for (int offset = 0; offset < FOOTSTEP_CHANNEL_COUNT; ++offset) {
        footstep_channels_[static_cast<std::size_t>(offset)] = FOOTSTEP_CHANNEL_INDEX + offset;
    }
    // Runs last because setting the volume touches the sounds and footstep channels filled in
    // above.
    apply_settings(settings_manager_);
}

AudioManager::~AudioManager() = default;

void AudioManager::register_handlers(EventManager& bus) {
    // Each handler captures this, so the bus must not deliver these events after the manager is
    // destroyed.
    bus.subscribe<BlockBrokenPayload>([this](const BlockBrokenPayload& payload) { on_block_broken(payload); });
    bus.subscribe<BlockPlacedPayload>([this](const BlockPlacedPayload& payload) { on_block_placed(payload); });
    bus.subscribe<PlayerTookDamagePayload>([this](const PlayerTookDamagePayload& payload) { on_player_damage(payload); });
    bus.subscribe<PlayerDiedPayload>([this](const PlayerDiedPayload& payload) { on_player_dead(payload); });
    bus.subscribe<MobTookDamagePayload>([this](const MobTookDamagePayload& payload) { on_mob_damage(payload); });
    bus.subscribe<StackPickupPayload>([this](const StackPickupPayload& payload) { on_stack_pickup(payload); });
}

void AudioManager::apply_settings(SettingsManager* settings_manager) {
    // Null keeps the current settings manager; the volume is re-read either way. A non-numeric
    // value throws before any volume changes.
    if (settings_manager != nullptr) {
        settings_manager_ = settings_manager;
    }
    set_global_volume(global_volume_setting(settings_manager_->data()));
}

void AudioManager::set_global_volume(double volume_percent) {
    global_volume_percent_ = normalize_global_volume_percent(volume_percent);
    // For example, 75 percent gives a factor of 0.75 for every sound and footstep channel.
    global_volume_ = global_volume_percent_ / 100.0;
    for (const AudioMixer::SoundId sound : sounds_) {
        mixer_->set_sound_volume(sound, global_volume_);
    }
    for (const int channel : footstep_channels_) {
        mixer_->set_channel_volume(channel, global_volume_);
    }
    // The rain channel is set to its current fade level, rain_loop_volume_, not to the global
    // factor.
    mixer_->set_channel_volume(rain_channel_, rain_loop_volume_);
}

void AudioManager::update_footsteps(bool is_walking, bool is_running, double dt) {
    switch (cadence_.advance(is_walking, is_running, dt)) {
        case FootstepCadence::Cue::NONE:
            return;
        case FootstepCadence::Cue::FADE_OUT:
            for (const int channel : footstep_channels_) {
                if (mixer_->is_channel_playing(channel)) {
                    mixer_->fade_out_channel(channel, FOOTSTEP_FADEOUT_MS);
                }
            }
            return;
        case FootstepCadence::Cue::STEP:
            play_next_step();
            return;
    }
}

void AudioManager::play_next_step() {
    const AudioMixer::SoundId step = step_sounds_[next_step_sound_index_];
    // Step sounds play in turn, wrapping back to the first.
    next_step_sound_index_ = (next_step_sound_index_ + 1) % step_sounds_.size();

    std::array<bool, FOOTSTEP_CHANNEL_COUNT> sounding{};
    for (std::size_t offset = 0; offset < sounding.size(); ++offset) {
        sounding[offset] = mixer_->is_channel_playing(footstep_channels_[offset]);
    }
    const FootstepChannelChoice choice = choose_footstep_channel(sounding, next_footstep_channel_index_);
    next_footstep_channel_index_ = choice.next_channel_index;

    const int channel = footstep_channels_[static_cast<std::size_t>(choice.channel_offset)];
    // Stopping first cuts a step still sounding on a reused channel. The volume is set again
    // because a fade-out may have changed the channel's level.
    mixer_->stop_channel(channel);
    mixer_->set_channel_volume(channel, global_volume_);
    mixer_->play_on_channel(step, channel, false);
}

void AudioManager::update_rain(double rain_strength, double dt, double fade_time) {
    const double target = rain_target_volume(rain_strength);
    const AudioMixer::SoundId rain = sound_id(OneShotSound::RAIN);
    // A silent rain channel starts looping at the current level (0 after a stop) before the fade
    // step, so it fades in rather than jumping.
    if (target > RAIN_VOLUME_EPSILON && !mixer_->is_channel_playing(rain_channel_)) {
        mixer_->set_channel_volume(rain_channel_, rain_loop_volume_);
        mixer_->play_on_channel(rain, rain_channel_, true);
    }
    rain_loop_volume_ = next_rain_loop_volume(rain_loop_volume_, target, dt, fade_time);
    mixer_->set_channel_volume(rain_channel_, rain_loop_volume_);
    // The loop stops only when both the target and the current level are at or below the epsilon.
    // The level is set to 0 so the next start fades in from silence.
    if (target <= RAIN_VOLUME_EPSILON && rain_loop_volume_ <= RAIN_VOLUME_EPSILON &&
        mixer_->is_channel_playing(rain_channel_)) {
        rain_loop_volume_ = 0.0;
        mixer_->set_channel_volume(rain_channel_, 0.0);
        mixer_->stop_channel(rain_channel_);
    }
}

void AudioManager::play_one_shot(OneShotSound sound) {
    const AudioMixer::SoundId id = sound_id(sound);
    // Each sound's volume is set again on every play.
    mixer_->set_sound_volume(id, global_volume_);
    // With every unreserved channel busy the sound is skipped; footsteps and rain keep theirs.
    mixer_->play_on_free_channel(id);
}

void AudioManager::on_block_broken(const BlockBrokenPayload& payload) {
    play_one_shot(OneShotSound::BREAK);
    logger_.info(fmt::format("[Audio System] Block type {} destroyed at {}", payload.block_id,
                             point_text(payload.x, payload.y, payload.z)));
}

void AudioManager::on_block_placed(const BlockPlacedPayload& payload) {
    play_one_shot(OneShotSound::PLACE);
    logger_.info(fmt::format("[Audio System] Block type {} placed at {}", payload.block_id,
                             point_text(payload.x, payload.y, payload.z)));
}

void AudioManager::on_player_damage(const PlayerTookDamagePayload& payload) {
    play_one_shot(OneShotSound::HURT);
    logger_.info(fmt::format("[Audio System] Player health dropped to {}", payload.new_health));
}

void AudioManager::on_player_dead(const PlayerDiedPayload&) {
    // Ends walking first, so steps still sounding are faded out before the death sound plays.
    update_footsteps(false);
    play_one_shot(OneShotSound::DEAD);
    logger_.info("[Audio System] Player died");
}

void AudioManager::on_mob_damage(const MobTookDamagePayload& payload) {
    play_one_shot(OneShotSound::MOB_HIT);
    logger_.info(fmt::format("Hit mob '{}': remaining HP is {}", payload.mob.name, payload.mob.health));
}

void AudioManager::on_stack_pickup(const StackPickupPayload& payload) {
    play_one_shot(OneShotSound::STACK_PICKUP);
    const auto& stack = payload.dropped_stack;
    logger_.debug(fmt::format("Picked up dropped stack: content_id={} count={} position={}", stack.content_id,
                              stack.count, point_text(stack.origin[0], stack.origin[1], stack.origin[2])));
}

}  // namespace voxmire
