// The program's entry point.
#include <cstdio>

#include "core/errors.hpp"
#include "core/logger.hpp"
#include "core/process/worker_entry.hpp"
#include "core/settings_manager.hpp"

int main(int argc, char** argv) {
    // A worker process of our own executable goes to the worker machinery before anything else.
    if (const auto worker_status = voxmire::run_worker_if_requested(argc, argv, voxmire::game_worker_kinds())) {
        return *worker_status;
    }
    // The settings file is created when missing and loaded before anything else; a file that
    // does not load ends the program with its error, untouched.
    try {
        voxmire::game_settings();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", voxmire::describe_exception(error).c_str());
        return 1;
    }
    voxmire::log_info("Showing title screen");
    std::puts("Voxmire is not playable yet: the game window and the world come in later steps.");
    voxmire::Logger::instance().shutdown();
    return 0;
}
