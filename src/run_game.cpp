// The program's entry point.
#include <SDL.h>

#include <cstdio>
#include <exception>
#include <string>

#include "core/memory_reuse.hpp"
#include "app/command_line.hpp"
#include "app/game_main.hpp"
#include "utils/errors.hpp"
#include "core/logger.hpp"
#include "app/game_worker_kinds.hpp"
#include "core/settings_manager.hpp"

namespace {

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
    // Before any thread, file or window: a relaunch replaces this process image.
    voxmire::relaunch_with_large_pages(argv);
    // The options take effect once the renderer and the profilers exist; parsing them first
    // answers --help and refuses what is not an option without touching any file.
    const voxmire::RuntimeOptions options = voxmire::parse_command_line(argc, argv);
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
        voxmire::run_game_main(options);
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
