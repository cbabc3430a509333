// The mixer operations the sound needs, behind a small interface so that the sound's decisions
// (cadence, channel choice, fades, volumes) can be tested without an audio device, and the one
// real implementation over SDL2_mixer. Volumes are fractions 0..1 of the mixer's full level; the
// level heard is the sound's own volume times its channel's volume.
//
// Main thread only; the mixer mixes on its own audio thread, which nothing here touches.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

struct Mix_Chunk;

namespace voxmire {

class AudioMixer {
public:
    // A sound decoded by load_sound, valid for the mixer's lifetime.
    using SoundId = std::size_t;

    virtual ~AudioMixer() = default;

    // Decodes the whole file now, so that playing never opens a file. Fails naming the file
    // when it is missing or cannot be decoded.
    virtual SoundId load_sound(const std::filesystem::path& file) = 0;
    virtual void set_sound_volume(SoundId sound, double volume) = 0;
    virtual void set_channel_volume(int channel, double volume) = 0;
    // True while the channel plays, fading out included.
    virtual bool is_channel_playing(int channel) const = 0;
    // Plays once, or looped without end, on that channel, cutting off whatever it played.
    virtual void play_on_channel(SoundId sound, int channel, bool looped) = 0;
    // Plays once on a free channel that is not reserved; false (and nothing played) when every
    // such channel is busy.
    virtual bool play_on_free_channel(SoundId sound) = 0;
    virtual void stop_channel(int channel) = 0;
    virtual void fade_out_channel(int channel, int milliseconds) = 0;
};

// SDL2_mixer's level (0..MIX_MAX_VOLUME) for a volume fraction, clamped to 0..1 and rounded;
// NaN is silence.
int sdl_mixer_level(double volume);

// The audio device through SDL2_mixer. Only one may exist at a time: the library's mixer and
// channels are process-wide.
class SdlAudioMixer final : public AudioMixer {
public:
    // Opens the mixer with the library's default format (StateError with SDL's reason when it
    // cannot), makes the number of mixing channels at least `minimum_channels` (a larger
    // number is kept) and reserves channels 0 to `reserved_channels` - 1 from automatic choice.
    SdlAudioMixer(int minimum_channels, int reserved_channels);
    SdlAudioMixer(const SdlAudioMixer&) = delete;
    SdlAudioMixer& operator=(const SdlAudioMixer&) = delete;
    // Stops every channel, frees the sounds and closes the mixer.
    ~SdlAudioMixer() override;

    // Missing file: LookupError; undecodable file: StateError; both name the file.
    SoundId load_sound(const std::filesystem::path& file) override;
    void set_sound_volume(SoundId sound, double volume) override;
    void set_channel_volume(int channel, double volume) override;
    bool is_channel_playing(int channel) const override;
    void play_on_channel(SoundId sound, int channel, bool looped) override;
    bool play_on_free_channel(SoundId sound) override;
    void stop_channel(int channel) override;
    void fade_out_channel(int channel, int milliseconds) override;

    int channel_count() const;
    int reserved_channel_count() const { return reserved_channels_; }
    std::size_t sound_count() const { return sounds_.size(); }
    // The sound's own level and the channel's level as SDL2_mixer holds them (0..128).
    int sound_level(SoundId sound) const;
    int channel_level(int channel) const;

private:
    Mix_Chunk* sound(SoundId id) const;

    int reserved_channels_ = 0;
    std::vector<Mix_Chunk*> sounds_;
};

}  // namespace voxmire
