// The benchmark runner's entry, with the same worker hand-off and allocator set-up as the game's.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/memory_reuse.hpp"
#include "app/game_worker_kinds.hpp"
#include "app/first_frame_child.hpp"
#include "world/startup_window_child.hpp"

int main(int argc, char** argv) {
    voxmire::keep_freed_memory_for_reuse();
    std::vector<voxmire::WorkerKind> kinds(voxmire::game_worker_kinds().begin(), voxmire::game_worker_kinds().end());
    kinds.push_back({voxmire::bench::STARTUP_WINDOW_CHILD_KIND, voxmire::bench::run_startup_window_child});
    if (const auto worker_status = voxmire::run_worker_if_requested(argc, argv, kinds)) {
        return *worker_status;
    }
    // Everything measured here, the game's own starts included, runs with the game's allocator.
    voxmire::relaunch_with_large_pages(argv);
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
