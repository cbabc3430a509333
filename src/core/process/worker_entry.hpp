// The hand-off of a fresh worker process of the game's own executable. `main` (the game's and
// the test runner's) calls run_worker_if_requested first thing, before settings, logging, SDL
// or the command line exist.
#pragma once

#include <optional>
#include <string_view>

namespace voxmire {

// The private first argument that marks a worker process; never shown to users.
inline constexpr std::string_view WORKER_PROCESS_ARGUMENT = "--voxmire-worker-process";

// The worker's exit status when argv starts a worker process, nothing otherwise.
std::optional<int> run_worker_if_requested(int argc, char** argv);

}  // namespace voxmire
