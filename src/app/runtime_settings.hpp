// What a Settings Apply changes in a running game: the request captured from the settings store
// (renderer settings built afresh, mouse sensitivity, global volume) and its application to the
// renderer, the chunk window, the sound and the camera. The shader-family controller runs the
// application once the requested family is ready; main thread only.
#pragma once

#include <cstdint>

#include "core/loading_progress.hpp"
#include "core/renderer_settings.hpp"

namespace voxmire {

class GamePlayer;
class GameRenderer;
class GameScene;
class GameSound;
class SettingsManager;
struct RuntimeOptions;

struct RuntimeSettingsRequest {
    RendererSettings renderer_settings;
    double mouse_sensitivity = 0.1;
    std::int64_t global_volume_percent = 80;

    bool operator==(const RuntimeSettingsRequest&) const = default;
};

// The store's renderer settings with the chunk size, profiling on for "--show-render-profile"
// or "--profile-output", and the command line's HUD flag. Fails as the store's graphics do.
RendererSettings build_runtime_renderer_settings(const SettingsManager& settings_manager,
                                                 const RuntimeOptions& runtime_options, int chunk_size);

// The renderer settings as above, the mouse sensitivity and "sound" / "global_volume" (80 when
// missing; ArgumentError "Expected whole number value for sound.global_volume" when it does
// not convert).
RuntimeSettingsRequest capture_runtime_settings_request(const SettingsManager& settings_manager,
                                                        const RuntimeOptions& runtime_options, int chunk_size);

// Applies the request: when the render distances change, the world is first saved with every
// chunk written (a failing save stops here, before any setting changes); then the renderer's
// settings, the chunk window's distances (reloaded behind the callback's frames when they
// changed), the global volume, the camera's sensitivity and field of view; then logs
// "Applied runtime settings: {settings}". Returns the request's renderer settings.
RendererSettings apply_runtime_settings_to_session(GameRenderer& renderer, GameScene& scene, GamePlayer& player,
                                                   GameSound& sound, const RuntimeSettingsRequest& runtime_settings,
                                                   const LoadingProgressCallback& on_loading_progress = {});

}  // namespace voxmire
