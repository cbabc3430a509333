// The table of every worker kind the game's executable can run. It lives beside the entry point
// because it names workers of every layer, which the process facility must not include.
#pragma once

#include <span>

#include "core/process/worker_entry.hpp"

namespace voxmire {

std::span<const WorkerKind> game_worker_kinds();

}  // namespace voxmire
