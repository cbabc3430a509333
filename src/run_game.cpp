// The program's entry point.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <exception>
#include <string>

#include "core/memory_reuse.hpp"
#include "app/command_line.hpp"
#include "app/game_loop_state.hpp"
#include "core/engine.hpp"
#include "utils/errors.hpp"
#include "core/logger.hpp"
#include "app/game_worker_kinds.hpp"
#include "core/rendering/platform.hpp"
#include "core/settings_manager.hpp"
#include "utils/constants.hpp"

namespace {

// The game window with its hot keys and mouse capture; the world and the renderer join it later.
void run_game_window() {
    voxmire::configure_platform_opengl();
    voxmire::Engine engine({.width = voxmire::INITIAL_WIDTH,
                            .height = voxmire::INITIAL_HEIGHT,
                            .title = std::string(voxmire::TITLE),
                            .fullscreen = false,
                            .windowed_size = std::nullopt});
    voxmire::GameLoopState loop_state;
    voxmire::log_info("Starting game");
    engine.reset_frame_clock();
    while (engine.is_running) {
        engine.tick();
        engine.handle_events();
        if (loop_state.toggle_game_menu_if_requested(engine.pause_menu_requested)) {
            engine.set_mouse_capture(loop_state.should_capture_mouse());
        }
        // Nothing to resize and nothing to capture yet.
        engine.was_resized = false;
        engine.screenshot_requested = false;
        const voxmire::WindowSize size = engine.screen_size();
        glViewport(0, 0, size.width, size.height);
        glClearColor(0.45f, 0.65f, 0.9f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(engine.window().native_window());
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
