// The fresh-process side of the start-up window benchmark: a worker kind of the benchmark binary
// that loads the first window of a new world once, as a fresh game process does, and answers
// with the load's wall time and the minor page faults the main thread took during it.
#pragma once

#include <string_view>

namespace voxmire {

class WorkerChannel;

namespace bench {

inline constexpr std::string_view STARTUP_WINDOW_CHILD_KIND = "bench-startup-window";

int run_startup_window_child(WorkerChannel& channel);

}  // namespace bench
}  // namespace voxmire
