/*
 * Puts the mixer interface on top of SDL2_mixer. The constructor starts the audio subsystem, opens
 * the device, makes sure there are enough channels and reserves the lowest ones. load_sound
 * decodes each file into a chunk stored in `sounds_`, and a chunk's index there is its SoundId.
 * The remaining methods pass chunks and channel numbers straight to the library, and
 * sdl_mixer_level turns volume fractions into library levels. The destructor undoes construction
 * in reverse order.
 */
#include "core/audio_mixer.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <SDL.h>
#include <SDL_mixer.h>
#include <fmt/format.h>

#include "utils/errors.hpp"
#include "utils/numeric.hpp"
#include "utils/text_format.hpp"

namespace voxmire {

namespace {

// Short enough that a footstep follows the frame that asked for it.
constexpr int MIXER_CHUNK_SAMPLES = 1024;

}  // namespace

// Example with MIX_MAX_VOLUME at 128: 0.3 gives 38.4, which rounds to 38. 0.5 gives exactly 64.
// 1.7 is clamped to 1 and gives 128.
int sdl_mixer_level(double volume) {
    // std::clamp lets NaN through, and converting it to int is undefined.
    const double clamped = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    return static_cast<int>(round_half_even(clamped * MIX_MAX_VOLUME));
}

SdlAudioMixer::SdlAudioMixer(int minimum_channels, int reserved_channels) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        throw StateError(fmt::format("Could not start the audio system: {}", SDL_GetError()));
    }
    // Decoders load on first use otherwise; a missing one then shows as a file that cannot be
    // decoded, which names the file.
    Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3);
    // A throwing constructor gets no destructor call, so a failed open must undo Mix_Init and the
    // subsystem start itself before it throws.
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, MIXER_CHUNK_SAMPLES) != 0) {
        const std::string reason = Mix_GetError();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw StateError(fmt::format("Could not open the audio mixer: {}", reason));
    }
    // Passing -1 only reads the current count, so the count is only ever raised, never lowered.
    if (Mix_AllocateChannels(-1) < minimum_channels) {
        Mix_AllocateChannels(minimum_channels);
    }
    // Stores the number of channels the library actually reserved, which may differ from the
    // number asked for.
    reserved_channels_ = Mix_ReserveChannels(reserved_channels);
}

SdlAudioMixer::~SdlAudioMixer() {
    // Halting first means no channel is still playing a chunk when that chunk is freed.
    Mix_HaltChannel(-1);
    for (Mix_Chunk* chunk : sounds_) {
        Mix_FreeChunk(chunk);
    }
    Mix_ReserveChannels(0);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

AudioMixer::SoundId SdlAudioMixer::load_sound(const std::filesystem::path& file) {
    std::error_code error;
    // The error_code overload makes an unreadable path count as missing instead of throwing a
    // filesystem error.
    if (!std::filesystem::is_regular_file(file, error)) {
        throw LookupError(fmt::format("Sound file {} does not exist", repr_text(file.string())));
    }
    SDL_RWops* source = SDL_RWFromFile(file.string().c_str(), "rb");
    if (source == nullptr) {
        throw StateError(fmt::format("Sound file {} could not be opened: {}", repr_text(file.string()), SDL_GetError()));
    }
    // Closed here rather than by the loader, which leaks the source of a file it cannot decode.
    Mix_Chunk* chunk = Mix_LoadWAV_RW(source, 0);
    // The reason is read before the close, so the message that gets reported is the loader's.
    const std::string reason = chunk == nullptr ? Mix_GetError() : "";
    SDL_RWclose(source);
    if (chunk == nullptr) {
        throw StateError(fmt::format("Sound file {} could not be decoded: {}", repr_text(file.string()), reason));
    }
    sounds_.push_back(chunk);
    // Chunks are only ever appended, so an id stays valid and never points to another sound.
    return sounds_.size() - 1;
}

Mix_Chunk* SdlAudioMixer::sound(SoundId id) const {
    // at() throws std::out_of_range for an id this mixer never returned.
    return sounds_.at(id);
}

void SdlAudioMixer::set_sound_volume(SoundId sound_id, double volume) {
    Mix_VolumeChunk(sound(sound_id), sdl_mixer_level(volume));
}

void SdlAudioMixer::set_channel_volume(int channel, double volume) {
    Mix_Volume(channel, sdl_mixer_level(volume));
}

bool SdlAudioMixer::is_channel_playing(int channel) const {
    return Mix_Playing(channel) != 0;
}

void SdlAudioMixer::play_on_channel(SoundId sound_id, int channel, bool looped) {
    // A loop count of -1 makes the library repeat the sound until the channel is stopped.
    Mix_PlayChannel(channel, sound(sound_id), looped ? -1 : 0);
}

bool SdlAudioMixer::play_on_free_channel(SoundId sound_id) {
    // Channel -1 lets the library pick a free channel that is not reserved; it returns -1 when
    // there is none.
    return Mix_PlayChannel(-1, sound(sound_id), 0) >= 0;
}

void SdlAudioMixer::stop_channel(int channel) {
    Mix_HaltChannel(channel);
}

void SdlAudioMixer::fade_out_channel(int channel, int milliseconds) {
    Mix_FadeOutChannel(channel, milliseconds);
}

int SdlAudioMixer::channel_count() const {
    // A request of -1 reads the count without changing it.
    return Mix_AllocateChannels(-1);
}

int SdlAudioMixer::sound_level(SoundId sound_id) const {
    // A volume of -1 only reads the level, for both chunks and channels.
    return Mix_VolumeChunk(sound(sound_id), -1);
}

int SdlAudioMixer::channel_level(int channel) const {
    return Mix_Volume(channel, -1);
}

}  // namespace voxmire
