// The benchmark runner's entry, with the same worker hand-off as the game's.
#include <benchmark/benchmark.h>

#include "core/memory_reuse.hpp"
#include "app/game_worker_kinds.hpp"
#include "app/first_frame_child.hpp"

int main(int argc, char** argv) {
    voxmire::keep_freed_memory_for_reuse();
    if (const auto worker_status = voxmire::run_worker_if_requested(argc, argv, voxmire::game_worker_kinds())) {
        return *worker_status;
    }
    if (const auto child_status = voxmire::bench::run_first_frame_child_if_requested(argc, argv)) {
        return *child_status;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
