// The program's entry point.
#include <SDL.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/memory_reuse.hpp"
#include "app/command_line.hpp"
#include "app/game_loop_state.hpp"
#include "core/engine.hpp"
#include "utils/errors.hpp"
#include "core/logger.hpp"
#include "app/game_worker_kinds.hpp"
#include "app/preview_world.hpp"
#include "core/renderer_settings.hpp"
#include "core/rendering/platform.hpp"
#include "core/rendering/renderer_factory.hpp"
#include "core/screenshots.hpp"
#include "core/settings_manager.hpp"
#include "utils/constants.hpp"

namespace {

// Where the preview camera looks from: just before noon, two blocks above the spawn column,
// looking along the terrain.
constexpr double PREVIEW_DAY_FRACTION = 0.96;
constexpr double PREVIEW_CAMERA_HEIGHT = 2.0;
constexpr double PREVIEW_CAMERA_PITCH_DEGREES = -10.0;

// The game window on the ray-traced generated world of the settings' seed and render distance,
// with its hot keys (F12 saves a screenshot) and mouse capture. Replaced by the assembled game.
void run_game_window() {
    voxmire::configure_platform_opengl();
    voxmire::Engine engine({.width = voxmire::INITIAL_WIDTH,
                            .height = voxmire::INITIAL_HEIGHT,
                            .title = std::string(voxmire::TITLE),
                            .fullscreen = false,
                            .windowed_size = std::nullopt});
    voxmire::GameLoopState loop_state;
    voxmire::log_info("Starting game");
    const voxmire::SettingsManager& settings = voxmire::game_settings();
    const voxmire::RendererSettings renderer_settings =
        voxmire::RendererSettings::from_game_settings(settings).with_defer_full_shader_compile(true);
    const auto window_pixels = [&engine] {
        return voxmire::PixelSize{engine.screen_size().width, engine.screen_size().height};
    };
    const std::unique_ptr<voxmire::RendererBase> renderer =
        voxmire::create_renderer(voxmire::current_platform(), window_pixels(), renderer_settings);
    const auto [render_distance, vertical_render_distance] = voxmire::RendererBase::_normalize_render_distances(
        renderer_settings.render_distance, renderer_settings.vertical_render_distance);
    const voxmire::PreviewWorld world =
        voxmire::build_preview_world(settings.world_seed(), render_distance, vertical_render_distance);
    voxmire::upload_preview_world(*renderer, world);
    voxmire::PreviewScene scene(world, PREVIEW_DAY_FRACTION);
    const voxmire::CameraView camera =
        voxmire::preview_camera(world, PREVIEW_CAMERA_HEIGHT, 0.0, PREVIEW_CAMERA_PITCH_DEGREES);
    engine.reset_frame_clock();
    while (engine.is_running) {
        scene.advance(engine.tick());
        engine.handle_events();
        if (loop_state.toggle_game_menu_if_requested(engine.pause_menu_requested)) {
            engine.set_mouse_capture(loop_state.should_capture_mouse());
        }
        if (engine.was_resized) {
            renderer->resize(window_pixels());
            engine.was_resized = false;
        }
        std::optional<std::filesystem::path> screenshot;
        if (engine.screenshot_requested) {
            screenshot = voxmire::next_screenshot_path();
            engine.screenshot_requested = false;
        }
        renderer->render(scene, camera, nullptr, screenshot);
    }
}

// Through the log when it exists (it writes to standard error too); a log that could not be
// created must not be tried again here, so the error then goes to standard error alone.
void report_fatal_error(const std::exception& error) {
    const std::string description = voxmire::describe_exception(error);
    if (voxmire::Logger* logger = voxmire::Logger::existing()) {
        logger->error(description);
    } else {
        std::fprintf(stderr, "%s\n", description.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    voxmire::keep_freed_memory_for_reuse();
    // A worker process of our own executable goes to the worker machinery before anything else.
    if (const auto worker_status = voxmire::run_worker_if_requested(argc, argv, voxmire::game_worker_kinds())) {
        return *worker_status;
    }
    // The options take effect once the renderer and the profilers exist; parsing them first
    // answers --help and refuses what is not an option without touching any file.
    voxmire::parse_command_line(argc, argv);
    // The settings file is created when missing and loaded before the game starts; a file that
    // does not load ends the program with its error, untouched.
    try {
        voxmire::game_settings();
    } catch (const std::exception& error) {
        report_fatal_error(error);
        return 1;
    }
    int status = 0;
    try {
        // The log opens before any window, where the title screen's first line will open it, so
        // an unusable log folder is what gets reported.
        voxmire::Logger::instance();
        run_game_window();
    } catch (const std::exception& error) {
        report_fatal_error(error);
        status = 1;
    }
    if (voxmire::Logger* logger = voxmire::Logger::existing()) {
        logger->shutdown();
    }
    SDL_Quit();
    return status;
}
