// The pending-window column-top preparation for a vertical one-step move at render distance 30,
// vertical distance 8: every ring slot holds a chunk's column tops (the worst case), and the
// preparation runs one step per call (a deadline that has always passed), as a frame with a
// spent budget would. Counters: the longest single step (one group of four X slots, or one
// serialisation) and the total over all steps, in milliseconds, beside the creation of the record
// that the first call also does. As in the renderer, the arrays are allocated once (with the voxel
// window) and each publication takes them over and gives them back. The target for the longest
// step is under 1 ms. On a loaded machine a step's wall time includes time spent preempted, so the
// longest step's processor time is given too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>
#include <utility>
#include <vector>

#include "core/rendering/pending_column_top_preparation.hpp"

namespace voxmire {
namespace {

struct VerticalMoveSlots {
    std::array<std::int64_t, 3> slots{62, 18, 62};
    std::vector<std::vector<std::int32_t>> coarse;
    std::vector<std::vector<std::int32_t>> sky;

    VerticalMoveSlots() {
        std::mt19937 random(3);
        const auto count = static_cast<std::size_t>(slots[0] * slots[1] * slots[2]);
        coarse.resize(count);
        sky.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            coarse[i].resize(16);
            sky[i].resize(256);
            for (auto& top : coarse[i]) {
                top = static_cast<std::int32_t>(random() % 256);
            }
            for (auto& top : sky[i]) {
                top = static_cast<std::int32_t>(random() % 256);
            }
        }
    }
};

void BM_PendingColumnTopPreparationVerticalMove(benchmark::State& state) {
    const VerticalMoveSlots slots;
    const ColumnTopSlotSummaries summaries{{slots.coarse, slots.slots, 4}, {slots.sky, slots.slots, 16}};
    PendingColumnTopStorage storage = allocate_pending_column_top_storage(summaries);
    double start_ms = 0.0;
    double longest_ms = 0.0;
    double longest_cpu_ms = 0.0;
    double longest_group_ms = 0.0;
    double longest_serialisation_ms = 0.0;
    double total_ms = 0.0;
    int steps = 0;
    for (auto _ : state) {
        const auto created = std::chrono::steady_clock::now();
        PendingColumnTopPreparation preparation =
            start_pending_column_top_preparation(1, summaries, std::move(storage));
        start_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - created).count();
        longest_ms = longest_cpu_ms = longest_group_ms = longest_serialisation_ms = 0.0;
        total_ms = 0.0;
        steps = 0;
        bool done = false;
        while (!done) {
            const std::clock_t cpu_start = std::clock();
            const auto start = std::chrono::steady_clock::now();
            done = advance_pending_column_top_preparation(preparation, summaries, [] { return true; });
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
            longest_ms = std::max(longest_ms, ms);
            longest_cpu_ms = std::max(longest_cpu_ms, cpu_ms);
            (preparation.column_top_y_bytes ? longest_serialisation_ms : longest_group_ms) =
                std::max(preparation.column_top_y_bytes ? longest_serialisation_ms : longest_group_ms, ms);
            total_ms += ms;
            ++steps;
        }
        benchmark::DoNotOptimize(preparation.sky_column_top_y_bytes->data());
        storage = release_pending_column_top_storage(std::move(preparation));
    }
    state.counters["longest_step_ms"] = longest_ms;
    state.counters["longest_step_cpu_ms"] = longest_cpu_ms;
    state.counters["total_ms"] = total_ms;
    state.counters["steps"] = steps;
    state.counters["record_ms"] = start_ms;
    state.counters["longest_group_ms"] = longest_group_ms;
    state.counters["longest_serialisation_ms"] = longest_serialisation_ms;
}
BENCHMARK(BM_PendingColumnTopPreparationVerticalMove)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace voxmire
