// A large spill stepped at 1/60 s: fifteen water sources on a 64 x 64 stone floor with holes onto a
// lower floor, and a lava pool that meets the water. Per-call times are thread CPU time. Reports cell updates per second and the time of
// one full-budget call (64 updates), with the drop-search cache on (argument 1) and off (0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

#include "../../tests/support/fluid_grid_world.hpp"
#include "world/fluids/fluid_simulator.hpp"

namespace {

using namespace voxmire;

constexpr std::uint8_t STONE = 3;
constexpr std::uint8_t LAVA = 4;
constexpr std::uint8_t WATER = 5;
constexpr double STEP = 1.0 / 60.0;
constexpr int MAX_STEPS = 36000;

void build_spill(testing::FluidGridWorld& world, FluidSimulator& simulator) {
    world.set_write_log_enabled(false);
    world.commit_chunks({0, -1, 0}, {3, 0, 3});
    for (std::int64_t x = 0; x < 64; ++x) {
        for (std::int64_t z = 0; z < 64; ++z) {
            world.put({x, -16, z}, STONE);
            world.put({x, 0, z}, (x % 11 == 5 && z % 13 == 7) ? 0 : STONE);
        }
    }
    simulator.remember_loaded_chunks();
    for (std::int64_t x = 4; x < 64; x += 12) {
        for (std::int64_t z = 4; z < 40; z += 12) {
            world.edit({x, 1, z}, WATER);
            simulator.schedule_nearby_updates(x, 1, z, true);
        }
    }
    for (std::int64_t x = 20; x < 26; ++x) {
        for (std::int64_t z = 48; z < 54; ++z) {
            world.edit({x, 1, z}, LAVA);
            simulator.schedule_nearby_updates(x, 1, z, true);
        }
    }
}

// Thread CPU time: on a shared machine wall time would count other processes.
double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One world and one simulator for the whole run, as in the game: each iteration lays the spill
// out again (untimed) and steps it until the simulator is idle.
void BM_FluidSpill(benchmark::State& state) {
    testing::FluidGridWorld world;
    // Air chunks around the spill, so world reads search a chunk map of a play window's size.
    world.commit_chunks({-10, -2, -10}, {13, 1, 13});
    FluidSimulator simulator(world);
    simulator.set_drop_search_cache_enabled(state.range(0) != 0);
    std::uint64_t updates = 0;
    std::uint64_t full_calls = 0;
    double full_call_seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        build_spill(world, simulator);
        state.ResumeTiming();
        for (int step = 0; step < MAX_STEPS && simulator.has_pending_updates(); ++step) {
            const std::uint64_t before = simulator.cell_updates_run();
            const double start = thread_cpu_seconds();
            benchmark::DoNotOptimize(simulator.update(STEP));
            const double took = thread_cpu_seconds() - start;
            const std::uint64_t ran = simulator.cell_updates_run() - before;
            updates += ran;
            if (ran == static_cast<std::uint64_t>(DEFAULT_MAX_UPDATES_PER_FRAME)) {
                ++full_calls;
                full_call_seconds += took;
            }
        }
        if (simulator.has_pending_updates()) {
            state.SkipWithError("the spill did not settle");
            break;
        }
    }
    state.counters["cell_updates_per_s"] = benchmark::Counter(static_cast<double>(updates), benchmark::Counter::kIsRate);
    state.counters["us_per_full_call"] = full_calls == 0 ? 0.0 : full_call_seconds * 1e6 / static_cast<double>(full_calls);
    state.counters["full_calls"] = static_cast<double>(full_calls);
}

BENCHMARK(BM_FluidSpill)->ArgName("cache")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
