/*
 * Builds a RuntimeSettingsRequest from the settings store and the command line, and applies one to
 * a running session. capture_runtime_settings_request gets the renderer settings from
 * build_runtime_renderer_settings and reads the global volume from the raw settings data itself.
 * apply_runtime_settings_to_session then pushes the request into the renderer, the scene, the
 * sound and the player's camera, and saves the world first when the render distances move.
 */
#include "app/runtime_settings.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "app/game_session_interfaces.hpp"
#include "app/runtime_options.hpp"
#include "core/logger.hpp"
#include "core/render_distances.hpp"
#include "core/settings_manager.hpp"
#include "entities/camera.hpp"
#include "utils/errors.hpp"
#include "utils/value_conversion.hpp"

namespace voxmire {
namespace {

// Each missing level falls back to DEFAULT_GLOBAL_VOLUME_PERCENT: data that is not an object, no
// "sound" object, or no "global_volume" key. Only a present value that to_whole_number rejects
// throws. No range is enforced here, so 150 comes back as 150.
std::int64_t requested_global_volume_percent(const nlohmann::ordered_json& settings_data) {
    if (!settings_data.is_object()) {
        return DEFAULT_GLOBAL_VOLUME_PERCENT;
    }
    const auto sound = settings_data.find("sound");
    if (sound == settings_data.end() || !sound->is_object()) {
        return DEFAULT_GLOBAL_VOLUME_PERCENT;
    }
    const auto volume = sound->find("global_volume");
    if (volume == sound->end()) {
        return DEFAULT_GLOBAL_VOLUME_PERCENT;
    }
    if (const std::optional<std::int64_t> whole = to_whole_number(*volume)) {
        return *whole;
    }
    throw ArgumentError("Expected whole number value for sound.global_volume");
}

}  // namespace

RendererSettings build_runtime_renderer_settings(const SettingsManager& settings_manager,
                                                 const RuntimeOptions& runtime_options, int chunk_size) {
    // Either flag alone turns profiling on. For example, a --profile-output path with
    // show_render_profile false still gives true.
    const bool profiling = runtime_options.show_render_profile || runtime_options.profile_output.has_value();
    return RendererSettings::from_game_settings(settings_manager, chunk_size, profiling, runtime_options.hud_enabled);
}

RuntimeSettingsRequest capture_runtime_settings_request(const SettingsManager& settings_manager,
                                                        const RuntimeOptions& runtime_options, int chunk_size) {
    return {build_runtime_renderer_settings(settings_manager, runtime_options, chunk_size),
            settings_manager.mouse_sensitivity(), requested_global_volume_percent(settings_manager.data())};
}

RendererSettings apply_runtime_settings_to_session(GameRenderer& renderer, GameScene& scene, GamePlayer& player,
                                                   GameSound& sound, const RuntimeSettingsRequest& runtime_settings,
                                                   const LoadingProgressCallback& on_loading_progress) {
    const RendererSettings& settings = runtime_settings.renderer_settings;
    const RenderDistances distances =
        RenderDistances::from_chunks(settings.render_distance, settings.vertical_render_distance);
    // Both the renderer and the scene are asked, so a mismatch in either one counts as a change
    // and triggers the save.
    const bool distances_changed = !renderer.render_distances_match(distances) || !scene.render_distances_match(distances);
    if (distances_changed) {
        // Every edited chunk reaches the disk before the chunk window is rebuilt.
        scene.save_world(true);
    }
    // The save above runs before any setting is touched, so a throwing save leaves the renderer,
    // scene, sound and camera as they were. Reconfiguration below is called whether or not the
    // distances changed.
    renderer.apply_runtime_settings(settings);
    scene.reconfigure_render_distances(distances, on_loading_progress);
    // The whole percent is passed on as a double without clamping.
    sound.set_global_volume(static_cast<double>(runtime_settings.global_volume_percent));
    Camera& camera = player.camera();
    camera.set_mouse_sensitivity(runtime_settings.mouse_sensitivity);
    camera.set_field_of_view(static_cast<double>(settings.field_of_view));
    log_info("Applied runtime settings: " + to_text(settings));
    return settings;
}

}  // namespace voxmire
