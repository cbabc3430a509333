#include "core/process/worker_entry.hpp"

#include <cstdio>

namespace voxmire {

std::optional<int> run_worker_if_requested(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]) != WORKER_PROCESS_ARGUMENT) {
        return std::nullopt;
    }
    std::fputs("Unknown worker process kind.\n", stderr);
    return 2;
}

}  // namespace voxmire
