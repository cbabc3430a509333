// The pending-window column-top preparation for a vertical one-step move at render distance 30,
// vertical distance 8 (62 x 18 x 62 ring slots, every one holding a chunk), the preparation running
// one step per call (a deadline that has always passed), as a frame with a spent budget would.
// Counters: the longest single step (one group of four X slots, or one serialisation) and the
// total over all steps, in milliseconds, beside the creation of the record that the first call
// also does. As in the renderer, the arrays are allocated once (with the voxel window) and each
// publication takes them over and gives them back. The target for the longest step is under 1 ms.
// On a loaded machine a step's wall time includes time spent preempted, so the longest step's
// processor time is given too.
//
// Two worlds: rough ground (a chunk's column tops lie in its own height range, the layers below
// the ground are full, the air above empty but for sparse trees), and unordered tops (every slot
// holds arbitrary values, so no slot can be skipped: the bound for a step).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>
#include <utility>
#include <vector>

#include "core/rendering/pending_column_top_preparation.hpp"
#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"

namespace voxmire {
namespace {

constexpr std::array<std::int64_t, 3> VERTICAL_MOVE_SLOTS{62, 18, 62};
constexpr int VERTICAL_MOVE_CHUNK = 16;
constexpr int VERTICAL_MOVE_COARSE = 4;

struct VerticalMoveSlots {
    ColumnTopSlotTable coarse;
    ColumnTopSlotTable sky;

    VerticalMoveSlots() {
        const auto count =
            static_cast<std::size_t>(VERTICAL_MOVE_SLOTS[0] * VERTICAL_MOVE_SLOTS[1] * VERTICAL_MOVE_SLOTS[2]);
        coarse.assign(count);
        sky.assign(count);
    }
    std::size_t index(std::int64_t sx, std::int64_t sy, std::int64_t sz) const {
        return static_cast<std::size_t>(sx + VERTICAL_MOVE_SLOTS[0] * (sy + VERTICAL_MOVE_SLOTS[1] * sz));
    }
    ColumnTopSlotSummaries summaries() const {
        return {coarse.view(VERTICAL_MOVE_SLOTS, VERTICAL_MOVE_COARSE),
                sky.view(VERTICAL_MOVE_SLOTS, VERTICAL_MOVE_CHUNK)};
    }
};

// Ground between about 40 and 165 that rises and falls by up to 40 blocks across a chunk, a tree
// on one column in forty; the window's 18 layers start at chunk Y -4 and sit in the ring one slot
// on, as after a one-step move.
VerticalMoveSlots rough_ground_slots() {
    VerticalMoveSlots slots;
    std::mt19937 random(3);
    constexpr int n = VERTICAL_MOVE_CHUNK;
    constexpr int coarse_cells = n / VERTICAL_MOVE_COARSE;
    const std::int64_t layers = VERTICAL_MOVE_SLOTS[1];
    std::vector<std::int32_t> ground(static_cast<std::size_t>(n * n));
    std::vector<std::int32_t> sky(ground.size());
    std::vector<std::int32_t> coarse(static_cast<std::size_t>(coarse_cells * coarse_cells));
    for (std::int64_t sz = 0; sz < VERTICAL_MOVE_SLOTS[2]; ++sz) {
        for (std::int64_t sx = 0; sx < VERTICAL_MOVE_SLOTS[0]; ++sx) {
            for (int z = 0; z < n; ++z) {
                for (int x = 0; x < n; ++x) {
                    const double wx = static_cast<double>(sx * n + x);
                    const double wz = static_cast<double>(sz * n + z);
                    const double height = 100.0 + 40.0 * std::sin(wx / 23.0) * std::cos(wz / 31.0) +
                                          20.0 * std::sin((wx + wz) / 7.0) + static_cast<double>(random() % 6);
                    const int tree = random() % 40 == 0 ? 6 : 0;
                    ground[static_cast<std::size_t>(x + n * z)] = static_cast<std::int32_t>(height) + tree;
                }
            }
            for (std::int64_t layer = 0; layer < layers; ++layer) {
                const auto bottom = static_cast<std::int32_t>(n * (layer - 4));
                for (std::size_t i = 0; i < ground.size(); ++i) {
                    sky[i] = ground[i] < bottom ? EMPTY_COLUMN_TOP_Y : std::min(ground[i], bottom + n - 1);
                }
                // A coarse column's top is the top of its highest occupied coarse cube.
                for (int cz = 0; cz < coarse_cells; ++cz) {
                    for (int cx = 0; cx < coarse_cells; ++cx) {
                        std::int32_t top = EMPTY_COLUMN_TOP_Y;
                        for (int z = 0; z < VERTICAL_MOVE_COARSE; ++z) {
                            for (int x = 0; x < VERTICAL_MOVE_COARSE; ++x) {
                                const int column = cx * VERTICAL_MOVE_COARSE + x + n * (cz * VERTICAL_MOVE_COARSE + z);
                                top = std::max(top, sky[static_cast<std::size_t>(column)]);
                            }
                        }
                        coarse[static_cast<std::size_t>(cx + coarse_cells * cz)] =
                            top == EMPTY_COLUMN_TOP_Y
                                ? top
                                : bottom + (top - bottom) / VERTICAL_MOVE_COARSE * VERTICAL_MOVE_COARSE +
                                      VERTICAL_MOVE_COARSE - 1;
                    }
                }
                const std::size_t slot = slots.index(sx, (layer + 1) % layers, sz);
                slots.sky.set(slot, sky);
                slots.coarse.set(slot, coarse);
            }
        }
    }
    return slots;
}

VerticalMoveSlots unordered_top_slots() {
    VerticalMoveSlots slots;
    std::mt19937 random(3);
    std::vector<std::int32_t> coarse(static_cast<std::size_t>(VERTICAL_MOVE_COARSE * VERTICAL_MOVE_COARSE));
    std::vector<std::int32_t> sky(static_cast<std::size_t>(VERTICAL_MOVE_CHUNK * VERTICAL_MOVE_CHUNK));
    for (std::size_t i = 0; i < slots.sky.tiles().size(); ++i) {
        for (auto& top : coarse) {
            top = static_cast<std::int32_t>(random() % 256);
        }
        for (auto& top : sky) {
            top = static_cast<std::int32_t>(random() % 256);
        }
        slots.coarse.set(i, coarse);
        slots.sky.set(i, sky);
    }
    return slots;
}

void run_vertical_move_preparation(benchmark::State& state, const VerticalMoveSlots& slots) {
    const ColumnTopSlotSummaries summaries = slots.summaries();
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

void BM_PendingColumnTopPreparationVerticalMove(benchmark::State& state) {
    run_vertical_move_preparation(state, rough_ground_slots());
}
BENCHMARK(BM_PendingColumnTopPreparationVerticalMove)->Unit(benchmark::kMillisecond);

void BM_PendingColumnTopPreparationVerticalMoveUnorderedTops(benchmark::State& state) {
    run_vertical_move_preparation(state, unordered_top_slots());
}
BENCHMARK(BM_PendingColumnTopPreparationVerticalMoveUnorderedTops)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace voxmire
