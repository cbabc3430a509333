/*
 * Drives the real SDL2_mixer-backed SdlAudioMixer on SDL's dummy audio driver, so decoding,
 * channel allocation and mixing all run without a sound device. The tests check the channel count
 * the mixer opens and how a failed audio start is reported. They also load every game sound,
 * reject missing or corrupt files, keep reserved channels out of free-channel playback and map
 * volumes to mixer levels. Each test builds its own mixer, and the suite sets the driver variable
 * once before any of them.
 */
#include "core/audio_mixer.hpp"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/audio_manager.hpp"
#include "utils/errors.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

// The real SDL2_mixer path on SDL's dummy audio driver: no device, but real decoding, channels
// and mixing.
class SdlAudioMixerTest : public ::testing::Test {
protected:
    // Overwriting (third argument 1) replaces any driver already in the environment; SDL reads
    // this variable when its audio subsystem starts, so it must be set before any mixer is
    // constructed.
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(SdlAudioMixerTest, OpensAtLeastTheAskedChannelsAndKeepsALargerNumber) {
    {
        // 12 is above the library's default of 8 channels, so the asked number is opened as is.
        SdlAudioMixer mixer(12, 3);
        EXPECT_EQ(mixer.channel_count(), 12);
        EXPECT_EQ(mixer.reserved_channel_count(), 3);
    }
    // The library opens 8 channels; asking for fewer keeps them.
    SdlAudioMixer mixer(4, 3);
    EXPECT_EQ(mixer.channel_count(), 8);
}

TEST_F(SdlAudioMixerTest, AudioSystemThatCannotStartFailsTheConstruction) {
    // The environment is process-wide, so the dummy driver is put back further down; otherwise
    // every later test would fail to start audio.
    setenv("SDL_AUDIODRIVER", "voxmire-missing-driver", 1);
    try {
        SdlAudioMixer mixer(MINIMUM_MIXER_CHANNELS, RESERVED_CHANNEL_COUNT);
        ADD_FAILURE() << "a mixer opened without an audio driver";
    } catch (const StateError& error) {
        // rfind with start position 0 can only match at the beginning, so comparing with 0 is a
        // prefix check that ignores the appended library message.
        EXPECT_EQ(std::string(error.what()).rfind("Could not start the audio system: ", 0), 0u) << error.what();
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Nothing of the failed attempt is left behind.
    SdlAudioMixer mixer(MINIMUM_MIXER_CHANNELS, RESERVED_CHANNEL_COUNT);
    EXPECT_EQ(mixer.channel_count(), MINIMUM_MIXER_CHANNELS);
}

TEST_F(SdlAudioMixerTest, DecodesEveryGameSound) {
    SdlAudioMixer mixer(MINIMUM_MIXER_CHANNELS, RESERVED_CHANNEL_COUNT);
    for (const auto& sound : ONE_SHOT_SOUND_FILES) {
        EXPECT_NO_THROW(mixer.load_sound(default_sounds_dir() / sound.file)) << sound.name;
    }
    for (const auto& file : STEP_SOUND_FILENAMES) {
        EXPECT_NO_THROW(mixer.load_sound(default_sounds_dir() / STEP_SOUND_SUBDIR / file)) << file;
    }
    // The expected total covers the one-shot and the step sounds together.
    EXPECT_EQ(mixer.sound_count(), 13u);
}

TEST_F(SdlAudioMixerTest, MissingOrUndecodableFileFailsNamingIt) {
    testing::TempDir dir;
    SdlAudioMixer mixer(MINIMUM_MIXER_CHANNELS, RESERVED_CHANNEL_COUNT);
    try {
        mixer.load_sound(dir / "dead.mp3");
        FAIL() << "a missing file loaded";
    } catch (const LookupError& error) {
        EXPECT_EQ(std::string(error.what()), "Sound file '" + (dir / "dead.mp3").string() + "' does not exist");
    }
    // The temporary stream is closed at the end of this statement, so the file exists with
    // non-audio bytes before the load tries to decode it.
    std::ofstream(dir / "hit2.ogg") << "not a sound";
    try {
        mixer.load_sound(dir / "hit2.ogg");
        FAIL() << "an undecodable file loaded";
    } catch (const StateError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Sound file '" + (dir / "hit2.ogg").string() + "' could not be decoded: ", 0),
                  0u)
            << error.what();
    }
    // Neither failed load may leave a sound registered.
    EXPECT_EQ(mixer.sound_count(), 0u);
}

TEST_F(SdlAudioMixerTest, FreeChannelsNeverIncludeTheReservedOnes) {
    SdlAudioMixer mixer(MINIMUM_MIXER_CHANNELS, RESERVED_CHANNEL_COUNT);
    // The longest sound, so that none ends while the channels fill up.
    const auto rain = mixer.load_sound(default_sounds_dir() / "ambient" / "rain.wav");
    int played = 0;
    // The loop ends when play_on_free_channel returns false; the assertion stops it from running
    // forever if that never happens.
    while (mixer.play_on_free_channel(rain)) {
        ++played;
        ASSERT_LE(played, mixer.channel_count());
    }
    // Every channel except the reserved ones was taken, and the reserved indices start at 0, as
    // the check below shows.
    EXPECT_EQ(played, mixer.channel_count() - RESERVED_CHANNEL_COUNT);
    for (int channel = 0; channel < RESERVED_CHANNEL_COUNT; ++channel) {
        EXPECT_FALSE(mixer.is_channel_playing(channel)) << channel;
    }
    // A reserved channel can still be used when addressed by its index.
    mixer.play_on_channel(rain, RAIN_CHANNEL_INDEX, true);
    EXPECT_TRUE(mixer.is_channel_playing(RAIN_CHANNEL_INDEX));
    mixer.stop_channel(RAIN_CHANNEL_INDEX);
    EXPECT_FALSE(mixer.is_channel_playing(RAIN_CHANNEL_INDEX));
}

TEST_F(SdlAudioMixerTest, VolumesBecomeMixerLevels) {
    // Volumes scale onto 0 to 128: 0.8 gives 102.4 and lands on 102, and 0.5 gives 64.
    // Out-of-range values clamp to 128 or 0, and NaN also gives 0.
    EXPECT_EQ(sdl_mixer_level(0.8), 102);
    EXPECT_EQ(sdl_mixer_level(0.5), 64);
    EXPECT_EQ(sdl_mixer_level(1.5), 128);
    EXPECT_EQ(sdl_mixer_level(-0.1), 0);
    EXPECT_EQ(sdl_mixer_level(std::numeric_limits<double>::quiet_NaN()), 0);
    SdlAudioMixer mixer(MINIMUM_MIXER_CHANNELS, RESERVED_CHANNEL_COUNT);
    const auto sound = mixer.load_sound(default_sounds_dir() / "block-pickup.wav");
    mixer.set_sound_volume(sound, 0.25);
    mixer.set_channel_volume(1, 0.75);
    // 0.25 × 128 = 32 and 0.75 × 128 = 96, so per-sound and per-channel levels use the same scale.
    EXPECT_EQ(mixer.sound_level(sound), 32);
    EXPECT_EQ(mixer.channel_level(1), 96);
}

}  // namespace
}  // namespace voxmire
