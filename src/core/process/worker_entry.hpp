// The hand-off of a fresh worker process of the game's own executable. `main` (the game's and
// the test runner's) calls run_worker_if_requested first thing, before settings, logging, SDL
// or the command line exist, with the table of worker kinds it can run. Kinds are listed in
// tables by name rather than registered by static initialisers, which a static library drops.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace voxmire {

class WorkerChannel;

// The private first argument that marks a worker process; never shown to users. The kind's
// name and the parent's process id follow it.
inline constexpr std::string_view WORKER_PROCESS_ARGUMENT = "--voxmire-worker-process";

// A worker's whole life: serves its channel and returns the process's exit status.
using WorkerEntryFunction = int (*)(WorkerChannel& channel);

struct WorkerKind {
    std::string_view name;
    WorkerEntryFunction entry;
};

// The worker's exit status when argv starts a worker process, nothing otherwise: 2 for a kind
// missing from `kinds` or malformed arguments, 1 for a worker started without its channel or
// whose entry raised, else what the entry returned.
std::optional<int> run_worker_if_requested(int argc, char** argv, std::span<const WorkerKind> kinds);

}  // namespace voxmire
