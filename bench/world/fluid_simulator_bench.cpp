// A large spill stepped at 1/60 s: fifteen water sources on a 64 x 64 stone floor with holes onto a
// lower floor, and a lava pool that meets the water. Once through the tests' sparse grid world and
// once through the real committed voxel world of a headless chunk manager (recording renderer,
// saves to a temporary folder), whose writes also mark chunks for saving, repair sky light and
// queue render updates. Per-call times are thread CPU time. Reports cell updates per second and
// the time of one full-budget call (64 updates), with the drop-search cache on (argument 1) and
// off (0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <memory>

#include "support/fluid_grid_world.hpp"
#include "support/recording_renderer.hpp"
#include "support/temp_dir.hpp"
#include "world/chunk_manager.hpp"
#include "world/fluids/committed_fluid_world.hpp"
#include "world/fluids/fluid_simulator.hpp"
#include "world/voxel_world.hpp"
#include "world/world_save_manager.hpp"

namespace {

using namespace voxmire;

constexpr std::uint8_t STONE = 3;
constexpr std::uint8_t LAVA = 4;
constexpr std::uint8_t WATER = 5;
constexpr double STEP = 1.0 / 60.0;
constexpr int MAX_STEPS = 36000;
// Air chunks around the spill, so world reads search a chunk map of a play window's size.
constexpr ChunkCoord WINDOW_LOW{-10, -2, -10};
constexpr ChunkCoord WINDOW_HIGH{13, 1, 13};
// The chunks the spill is laid out in, emptied before every run.
constexpr ChunkCoord SPILL_LOW{0, -1, 0};
constexpr ChunkCoord SPILL_HIGH{3, 0, 3};

class GridSpillWorld {
public:
    GridSpillWorld() {
        world_.set_write_log_enabled(false);
        world_.commit_chunks(WINDOW_LOW, WINDOW_HIGH);
    }
    FluidWorld& fluid_world() { return world_; }
    void empty_spill_chunks() { world_.commit_chunks(SPILL_LOW, SPILL_HIGH); }
    void put(const WorldCell& cell, std::uint8_t block) { world_.put(cell, block); }
    void edit(const WorldCell& cell, std::uint8_t block) { world_.edit(cell, block); }

private:
    testing::FluidGridWorld world_;
};

// Committed chunks placed by hand, as the streaming window would leave them.
class CommittedSpillWorld {
public:
    CommittedSpillWorld() {
        ChunkCoordSet window;
        for_each_chunk(WINDOW_LOW, WINDOW_HIGH, [&](const ChunkCoord& coord) {
            manager_.committed_chunks()[coord] = std::make_shared<Chunk>(coord);
            window.insert(coord);
        });
        manager_.set_committed_chunk_window(window);
        manager_.set_committed_window_center_chunk_coord(ChunkCoord{0, 0, 0});
    }
    FluidWorld& fluid_world() { return fluid_world_; }
    void empty_spill_chunks() {
        for_each_chunk(SPILL_LOW, SPILL_HIGH, [&](const ChunkCoord& coord) {
            manager_.committed_chunks()[coord] = std::make_shared<Chunk>(coord);
        });
    }
    void put(const WorldCell& cell, std::uint8_t block) {
        const auto [lx, ly, lz] = local_of_cell(cell);
        manager_.committed_chunks().at(chunk_of_cell(cell))->set_block_local(lx, ly, lz, block, 0);
    }
    void edit(const WorldCell& cell, std::uint8_t block) {
        world_.set_block_at(static_cast<double>(cell.x), static_cast<double>(cell.y), static_cast<double>(cell.z),
                            block);
    }

private:
    template <typename Visit>
    static void for_each_chunk(const ChunkCoord& low, const ChunkCoord& high, Visit visit) {
        for (std::int64_t x = low.x; x <= high.x; ++x) {
            for (std::int64_t y = low.y; y <= high.y; ++y) {
                for (std::int64_t z = low.z; z <= high.z; ++z) {
                    visit(ChunkCoord{x, y, z});
                }
            }
        }
    }

    testing::TempDir dir_;
    WorldSaveManager save_manager_{"spill", CHUNK_SIZE, dir_.path()};
    testing::RecordingRenderer renderer_{1, 1};
    ChunkManager manager_{renderer_, CHUNK_SIZE, RenderDistances::from_chunks(1, 1), 1, 7, &save_manager_};
    CommittedVoxelWorld world_{manager_};
    CommittedFluidWorld fluid_world_{world_};
};

template <typename SpillWorld>
void build_spill(SpillWorld& world, FluidSimulator& simulator) {
    world.empty_spill_chunks();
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
template <typename SpillWorld>
void BM_FluidSpill(benchmark::State& state) {
    SpillWorld world;
    FluidSimulator simulator(world.fluid_world());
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

BENCHMARK_TEMPLATE(BM_FluidSpill, GridSpillWorld)
    ->ArgName("cache")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE(BM_FluidSpill, CommittedSpillWorld)
    ->ArgName("cache")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
