// The program's entry point.
#include <cstdio>

#include "core/logger.hpp"
#include "core/process/worker_entry.hpp"

int main(int argc, char** argv) {
    // A worker process of our own executable goes to the worker machinery before anything else.
    if (const auto worker_status = voxmire::run_worker_if_requested(argc, argv, voxmire::game_worker_kinds())) {
        return *worker_status;
    }
    voxmire::log_info("Showing title screen");
    std::puts("Voxmire is not playable yet: the game window and the world come in later steps.");
    voxmire::Logger::instance().shutdown();
    return 0;
}
