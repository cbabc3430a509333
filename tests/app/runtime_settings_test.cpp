/*
 * Checks how runtime settings are read from the settings store into a RuntimeSettingsRequest and
 * then applied to a running session. Capturing combines the store with command-line options and
 * the chunk size. The apply step works through the fake renderer, scene, player and sound, which
 * log each call in order. A changed render distance saves the world first and reloads the scene
 * afterwards. Invalid distances or a failed save stop the apply before any setting changes.
 */
#include "app/runtime_settings.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/runtime_options.hpp"
#include "support/fake_game_session.hpp"
#include "support/log_capture.hpp"
#include "support/settings_store.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

// The stored distances of 3 and 2 differ, and antialiasing is set, so the captured renderer
// settings have several non-default values.
constexpr const char* RUNTIME_SETTINGS_FILE = R"({
  "graphics": {"quality": "custom", "render_distance": 3, "vertical_render_distance": 2, "antialiasing_samples": 2},
  "controls": {"mouse_sensitivity": 0.25, "field_of_view": 100},
  "sound": {"global_volume": 40}
})";

// Builds a request with a fixed mouse sensitivity of 0.3 and the given distances, field of view
// and volume. Passing std::nullopt as vertical leaves the vertical distance unset.
RuntimeSettingsRequest session_request(double render_distance, std::optional<double> vertical, int field_of_view,
                                       std::int64_t volume) {
    RuntimeSettingsRequest request;
    request.renderer_settings.render_distance = render_distance;
    request.renderer_settings.vertical_render_distance = vertical;
    request.renderer_settings.field_of_view = field_of_view;
    request.mouse_sensitivity = 0.3;
    request.global_volume_percent = volume;
    return request;
}

TEST(RuntimeSettingsRequestTest, CapturesRendererSettingsSensitivityAndVolumeFromTheStore) {
    testing::TestSettingsStore settings(RUNTIME_SETTINGS_FILE);
    RuntimeOptions options;
    options.hud_enabled = false;
    const RuntimeSettingsRequest plain = capture_runtime_settings_request(settings.store(), options, 16);
    // With the HUD disabled and no profiling options, the captured renderer settings equal
    // from_game_settings with both flags false, and full shader compilation is not deferred.
    EXPECT_EQ(plain.renderer_settings, RendererSettings::from_game_settings(settings.store(), 16, false, false));
    EXPECT_EQ(plain.renderer_settings.render_distance, 3.0);
    EXPECT_FALSE(plain.renderer_settings.defer_full_shader_compile);
    EXPECT_EQ(plain.mouse_sensitivity, 0.25);
    EXPECT_EQ(plain.global_volume_percent, 40);

    RuntimeOptions render_profile;
    render_profile.show_render_profile = true;
    // Either show_render_profile or a profile output path turns profiling on. The HUD keeps its
    // default of enabled, and the chunk size passed in (32) is carried through.
    EXPECT_TRUE(build_runtime_renderer_settings(settings.store(), render_profile, 16).profiling_enabled);
    RuntimeOptions profile_output;
    profile_output.profile_output = "profile.jsonl";
    const RendererSettings profiled = build_runtime_renderer_settings(settings.store(), profile_output, 32);
    EXPECT_TRUE(profiled.profiling_enabled);
    EXPECT_TRUE(profiled.hud_enabled);
    EXPECT_EQ(profiled.chunk_size, 32);
}

TEST(RuntimeSettingsRequestTest, VolumeDefaultsTo80AndMustBeAWholeNumber) {
    testing::TestSettingsStore settings(RUNTIME_SETTINGS_FILE);
    settings.store().data().erase("sound");
    // Whether the sound section is missing or only the key is missing, the volume falls back to
    // 80.
    EXPECT_EQ(capture_runtime_settings_request(settings.store(), {}, 16).global_volume_percent, 80);
    settings.store().data()["sound"] = nlohmann::ordered_json::object();
    EXPECT_EQ(capture_runtime_settings_request(settings.store(), {}, 16).global_volume_percent, 80);
    settings.store().data()["sound"]["global_volume"] = 55.9;
    // A fractional volume is accepted and truncated: 55.9 becomes 55.
    EXPECT_EQ(capture_runtime_settings_request(settings.store(), {}, 16).global_volume_percent, 55);
    // A non-numeric volume fails the whole capture with ArgumentError, naming the
    // sound.global_volume path in the message.
    settings.store().data()["sound"]["global_volume"] = "loud";
    try {
        capture_runtime_settings_request(settings.store(), {}, 16);
        FAIL() << "no error";
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "Expected whole number value for sound.global_volume");
    }
}

class ApplyRuntimeSettingsTest : public ::testing::Test {
protected:
    RendererSettings apply(const RuntimeSettingsRequest& request) {
        return apply_runtime_settings_to_session(session_.renderer, session_.scene, session_.player, session_.sound,
                                                 request, [this](const LoadingProgress&, bool) { ++frames_; });
    }

    testing::FakeGameSession session_;
    int frames_ = 0;
};

TEST_F(ApplyRuntimeSettingsTest, ADistanceChangeSavesWithAFullFlushBeforeRendererAndScene) {
    const RuntimeSettingsRequest request = session_request(3.7, std::nullopt, 100, 40);
    std::string logged;
    logged = testing::capture_log_output([&] { EXPECT_EQ(apply(request), request.renderer_settings); });

    // The world is saved and flushed first, then the renderer, then the scene. Volume comes last,
    // so a failing save leaves every setting unchanged.
    EXPECT_EQ(session_.log.calls,
              (std::vector<std::string>{"scene.save_world(wait)", "renderer.apply_runtime_settings",
                                        "scene.reconfigure_render_distances", "sound.set_global_volume"}));
    // 3.7 is truncated to 3 chunks, and the unset vertical distance takes the same value of 3.
    EXPECT_EQ(session_.scene.render_distance, 3);
    EXPECT_EQ(session_.scene.vertical_render_distance, 3);
    EXPECT_EQ(session_.scene.window_reloads, 1);
    EXPECT_EQ(frames_, 1);
    EXPECT_EQ(session_.sound.volumes, (std::vector<double>{40.0}));
    EXPECT_EQ(session_.player.view_camera.mouse_sensitivity(), 0.3);
    EXPECT_EQ(session_.player.view_camera.field_of_view(), 100.0);
    EXPECT_NE(logged.find("[INFO] Applied runtime settings: " + to_text(request.renderer_settings)), std::string::npos)
        << logged;
}

TEST_F(ApplyRuntimeSettingsTest, EitherSideReportingOtherDistancesCountsAsAChange) {
    // The renderer reports a vertical distance of 2 while the request is for 1 (unset, so it
    // follows the horizontal value). That difference on the renderer side alone is enough to save
    // and reload.
    session_.renderer.vertical_render_distance = 2;
    apply(session_request(1.0, std::nullopt, 90, 80));
    EXPECT_EQ(session_.log.count("scene.save_world(wait)"), 1);

    session_.log.calls.clear();
    session_.renderer.vertical_render_distance = 1;
    // This time only the scene reports a different vertical distance, and it too triggers the
    // save.
    session_.scene.vertical_render_distance = 2;
    apply(session_request(1.0, 1.0, 90, 80));
    EXPECT_EQ(session_.log.count("scene.save_world(wait)"), 1);
}

TEST_F(ApplyRuntimeSettingsTest, VolumeAndFieldOfViewAloneSaveAndReloadNothing) {
    // A distance of 1 matches what both fakes already report, so nothing is saved or reloaded and
    // no loading frame is drawn. Volume and field of view are still applied, and the renderer
    // still receives the settings once.
    apply(session_request(1.0, 1.0, 75, 10));
    EXPECT_EQ(session_.log.index_of("scene.save_world(wait)"), -1);
    EXPECT_EQ(session_.log.index_of("scene.save_world"), -1);
    EXPECT_EQ(session_.scene.window_reloads, 0);
    EXPECT_EQ(frames_, 0);
    EXPECT_EQ(session_.sound.volumes, (std::vector<double>{10.0}));
    EXPECT_EQ(session_.player.view_camera.field_of_view(), 75.0);
    ASSERT_EQ(session_.renderer.applied_settings.size(), 1U);
    EXPECT_EQ(session_.renderer.applied_settings[0].field_of_view, 75);
}

// A settings file may hold 1e300 chunks; the apply refuses it before saving or changing anything.
TEST_F(ApplyRuntimeSettingsTest, AnUnrepresentableDistanceIsRefusedBeforeAnyStep) {
    // Neither 1e300 chunks nor a negative vertical distance is accepted, and the empty log shows
    // no step ran.
    EXPECT_THROW(apply(session_request(1e300, std::nullopt, 90, 80)), ArgumentError);
    EXPECT_THROW(apply(session_request(2.0, -3.0, 90, 80)), ArgumentError);
    EXPECT_TRUE(session_.log.calls.empty());
}

TEST_F(ApplyRuntimeSettingsTest, AFailedSaveStopsBeforeAnySettingChanges) {
    // The hook throws before the save call is logged, so the log stays empty if nothing else runs.
    session_.log.before_call = [](std::string_view call) {
        if (call == "scene.save_world(wait)") {
            throw SaveLoadError("disk full");
        }
    };
    EXPECT_THROW(apply(session_request(4.0, std::nullopt, 100, 40)), SaveLoadError);
    EXPECT_TRUE(session_.log.calls.empty());
    // The camera keeps its starting field of view of 90 because the apply stopped at the failed
    // save.
    EXPECT_EQ(session_.player.view_camera.field_of_view(), 90.0);
}

TEST_F(ApplyRuntimeSettingsTest, NegativeDistancesAreRefusedBeforeAnything) {
    // A negative horizontal distance is refused the same way, before any call is made.
    EXPECT_THROW(apply(session_request(-1.0, std::nullopt, 90, 80)), ArgumentError);
    EXPECT_TRUE(session_.log.calls.empty());
}

}  // namespace
}  // namespace voxmire
