// The block-light flood of single sources (the cost of add_source on the main thread), and a
// full rebuild of a render-distance-12 window: the main thread's copy, the worker's flood, the
// trip through the worker process, and the install on live chunks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "world/lighting/block_light.hpp"
#include "world/lighting/block_light_sources.hpp"

namespace voxmire {
namespace {

// Block ids written into the chunk bytes, where 0 is air throughout this file.
constexpr std::uint8_t STONE = 3;
constexpr std::uint8_t LAVA = 4;
constexpr std::uint8_t LAMP = 21;
constexpr std::uint8_t GRASS = 1;

// The id 256 lies outside the uint8_t range of chunk bytes, so no torch block is ever placed.
// Torches exist only as sources, both here and in the window.
const BlockLightSource TORCH{256, {8, 8, 8}, {1.2, 0.864, 0.456}, 8.0};
const BlockLightSource LAMP_SOURCE{LAMP, {8, 8, 8}, {1.0, 0.72, 0.38}, 8.0};

using ChunkArrays = std::map<ChunkCoord, ChunkBytes>;

// Inserts each chunk's array under its coordinate into the map that the flood reads.
ChunkBlocksMap lookup_of(const ChunkArrays& chunks) {
    ChunkBlocksMap lookup;
    for (const auto& [coord, blocks] : chunks) {
        lookup.insert(coord, blocks);
    }
    return lookup;
}

// Splits a world cell into its chunk coordinate and local index. chunks.at throws
// std::out_of_range for a cell outside the chunks present.
void set_block(ChunkArrays& chunks, const WorldCell& cell, std::uint8_t id) {
    const auto [lx, ly, lz] = local_of_cell(cell);
    chunks.at(chunk_of_cell(cell))[chunk_index(lx, ly, lz)] = id;
}

// 3 x 3 x 3 chunks around chunk (0, 0, 0), all air or all stone.
ChunkArrays filled_block(std::uint8_t fill) {
    // Coordinates -1 to 1 on each axis give 27 chunks, so a flood from the middle chunk can cross
    // into every neighbour.
    ChunkArrays chunks;
    for (std::int64_t x = -1; x <= 1; ++x) {
        for (std::int64_t y = -1; y <= 1; ++y) {
            for (std::int64_t z = -1; z <= 1; ++z) {
                chunks[{x, y, z}].fill(fill);
            }
        }
    }
    return chunks;
}

// A 5 x 3 x 5 room in stone with the source against its west wall, and four tunnels of 1 x 2
// cells leaving it, so the walled-source rules run.
ChunkArrays cave() {
    // The room spans x from s.x to s.x + 4, y from s.y to s.y + 2, and z from s.z - 2 to s.z + 2.
    // With s = (8, 8, 8), that is x 8 to 12 and z 6 to 10.
    ChunkArrays chunks = filled_block(STONE);
    const WorldCell s = LAMP_SOURCE.world_position;
    for (std::int64_t x = 0; x < 5; ++x) {
        for (std::int64_t y = 0; y < 3; ++y) {
            for (std::int64_t z = -2; z <= 2; ++z) {
                set_block(chunks, {s.x + x, s.y + y, s.z + z}, 0);
            }
        }
    }
    // Each tunnel runs 9 cells, d from 3 to 11, starting right beside the room. The +X tunnel runs
    // from s.x + 5 to s.x + 13, and the ±Z tunnels run along the room's middle column s.x + 2 from
    // z ±3 to ±11. With s = (8, 8, 8) the far ends are x 21 and z -3 to 19, all inside the 3 x 3 x
    // 3 block.
    for (std::int64_t d = 3; d < 12; ++d) {
        for (std::int64_t y = 0; y < 2; ++y) {
            set_block(chunks, {s.x + 2 + d, s.y + y, s.z}, 0);
            set_block(chunks, {s.x + 2, s.y + y, s.z + d}, 0);
            set_block(chunks, {s.x + 2, s.y + y, s.z - d}, 0);
        }
    }
    return chunks;
}

// The lookup and the manager are built once, outside the timing. Each iteration asks the same
// manager for a whole rebuild result over the one source.
void flood_one(benchmark::State& state, const ChunkArrays& chunks, const BlockLightSource& source) {
    const ChunkBlocksMap map = lookup_of(chunks);
    BlockLightManager manager;
    // Class template argument deduction makes this a std::vector<BlockLightSource> holding one
    // copy of source.
    const std::vector sources{source};
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.build_rebuild_result(map, sources));
    }
}

void BM_FloodTorchOpenAir(benchmark::State& state) { flood_one(state, filled_block(0), TORCH); }
void BM_FloodLampOpenAir(benchmark::State& state) { flood_one(state, filled_block(0), LAMP_SOURCE); }
void BM_FloodTorchCave(benchmark::State& state) { flood_one(state, cave(), TORCH); }
void BM_FloodLampCave(benchmark::State& state) { flood_one(state, cave(), LAMP_SOURCE); }
BENCHMARK(BM_FloodTorchOpenAir);
BENCHMARK(BM_FloodLampOpenAir);
BENCHMARK(BM_FloodTorchCave);
BENCHMARK(BM_FloodLampCave);

// Render distance 12 and vertical distance 6: 25 x 13 x 25 chunks of rolling terrain with
// 36 sources (lamps and torches on the ground, lava in pits).
constexpr int RENDER_DISTANCE = 12;
constexpr int VERTICAL_DISTANCE = 6;

// Three waves of amplitude 6, 5 and 3, floored, give heights from -14 to 14. At x = 0, z = 0 the
// sum is 0 + 5 + 0, so the height is 5.
std::int64_t terrain_height(std::int64_t x, std::int64_t z) {
    return static_cast<std::int64_t>(std::floor(6.0 * std::sin(x / 23.0) + 5.0 * std::cos(z / 17.0) +
                                                3.0 * std::sin((x + z) / 9.0)));
}

struct Window {
    std::map<ChunkCoord, Chunk> live;
    std::vector<BlockLightSource> sources;
};

Window& render_distance_window() {
    // Built once per process on first use, then shared by all four window benchmarks: 25 x 25 x 13
    // = 8,125 chunks. In each column, cells below the height are stone, the cell at the height is
    // grass, and cells above are air.
    static Window window = [] {
        Window built;
        for (std::int64_t cx = -RENDER_DISTANCE; cx <= RENDER_DISTANCE; ++cx) {
            for (std::int64_t cz = -RENDER_DISTANCE; cz <= RENDER_DISTANCE; ++cz) {
                for (std::int64_t cy = -VERTICAL_DISTANCE; cy <= VERTICAL_DISTANCE; ++cy) {
                    ChunkBytes blocks{};
                    for (int lz = 0; lz < CHUNK_SIZE; ++lz) {
                        for (int lx = 0; lx < CHUNK_SIZE; ++lx) {
                            const std::int64_t top = terrain_height(cx * CHUNK_SIZE + lx, cz * CHUNK_SIZE + lz);
                            for (int ly = 0; ly < CHUNK_SIZE; ++ly) {
                                const std::int64_t y = cy * CHUNK_SIZE + ly;
                                blocks[chunk_index(lx, ly, lz)] = y < top ? STONE : y == top ? GRASS : 0;
                            }
                        }
                    }
                    built.live.emplace(ChunkCoord{cx, cy, cz}, Chunk({cx, cy, cz}, blocks));
                }
            }
        }
        // extent = 12 * 16 - 8 = 184, so x = (i * 97) % 368 - 184 stays in [-184, 183], inside the
        // window's cells -192 to 191. For i = 5: 485 % 368 = 117, giving x = -67. z = 318 - 184 =
        // 134.
        const std::int64_t extent = RENDER_DISTANCE * CHUNK_SIZE - 8;
        for (int i = 0; i < 36; ++i) {
            const std::int64_t x = (i * 97) % (2 * extent) - extent;
            const std::int64_t z = (i * 61 + 13) % (2 * extent) - extent;
            const std::int64_t ground = terrain_height(x, z);
            const WorldCell cell{x, ground + 1, z};
            const auto [lx, ly, lz] = local_of_cell(cell);
            Chunk& chunk = built.live.at(chunk_of_cell(cell));
            // i % 3 deals 12 of each kind. A lamp is placed one cell above the ground. A torch
            // adds only a source at that cell. Lava replaces the ground cell itself and gets 4.0
            // where the others get 8.0.
            if (i % 3 == 0) {
                chunk.set_block_local(lx, ly, lz, LAMP);
                built.sources.push_back({LAMP, cell, {1.0, 0.72, 0.38}, 8.0});
            } else if (i % 3 == 1) {
                built.sources.push_back({256, cell, {1.2, 0.864, 0.456}, 8.0});
            } else {
                const WorldCell pit{x, ground, z};
                const auto [px, py, pz] = local_of_cell(pit);
                built.live.at(chunk_of_cell(pit)).set_block_local(px, py, pz, LAVA);
                built.sources.push_back({LAVA, pit, {0.94, 0.36, 0.03}, 4.0});
            }
        }
        return built;
    }();
    return window;
}

void BM_RebuildWindowCopyInput(benchmark::State& state) {
    Window& window = render_distance_window();
    const CommittedChunkMap committed(window.live);
    for (auto _ : state) {
        benchmark::DoNotOptimize(create_block_light_rebuild_input(1, 1, committed, window.sources));
    }
    // One extra, untimed call after the loop supplies the chunk count for the report.
    state.counters["chunks"] = static_cast<double>(create_block_light_rebuild_input(1, 1, committed, window.sources).chunks.size());
}
BENCHMARK(BM_RebuildWindowCopyInput)->Unit(benchmark::kMicrosecond);

void BM_RebuildWindowFlood(benchmark::State& state) {
    Window& window = render_distance_window();
    const CommittedChunkMap committed(window.live);
    // The input is copied once, outside the loop, so only the flood is timed.
    const BlockLightRebuildInput input = create_block_light_rebuild_input(1, 1, committed, window.sources);
    for (auto _ : state) {
        benchmark::DoNotOptimize(build_block_light_rebuild_result(input));
    }
    state.counters["lit_chunks"] = static_cast<double>(build_block_light_rebuild_result(input).light_by_chunk.size());
}
BENCHMARK(BM_RebuildWindowFlood)->Unit(benchmark::kMicrosecond);

void BM_RebuildWindowThroughWorkerProcess(benchmark::State& state) {
    Window& window = render_distance_window();
    const CommittedChunkMap committed(window.live);
    BlockLightRebuildScheduler scheduler;
    std::int64_t revision = 0;
    // Each request carries a new revision, and polling asks for that revision, so only this
    // request's result ends the wait. Polling sleeps 50 µs between tries.
    const auto rebuild = [&] {
        ++revision;
        scheduler.request_rebuild(create_block_light_rebuild_input(revision, 1, committed, window.sources));
        std::optional<BlockLightRebuildResult> result;
        while (!result) {
            result = scheduler.poll_completed_result(revision, 1);
            if (!result) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        benchmark::DoNotOptimize(result);
    };
    // Warm-up: the worker's first job pays for its start and its first allocations.
    rebuild();
    for (auto _ : state) {
        rebuild();
    }
    // Shuts the scheduler's worker down after the last iteration, once nothing more is requested.
    scheduler.shutdown();
}
// UseRealTime, because the flood runs in another process while this thread sleeps, so this
// thread's CPU time would leave most of the rebuild out.
BENCHMARK(BM_RebuildWindowThroughWorkerProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RebuildWindowInstall(benchmark::State& state) {
    Window& window = render_distance_window();
    const CommittedChunkMap committed(window.live);
    const BlockLightField field =
        build_block_light_rebuild_result(create_block_light_rebuild_input(1, 1, committed, window.sources)).light_by_chunk;
    BlockLightManager manager;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.apply_rebuild_result(committed, field));
        // Applying an empty field, untimed, returns the chunks to the same state before each timed
        // install, so no install starts from the previous one's light.
        state.PauseTiming();
        manager.apply_rebuild_result(committed, {});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RebuildWindowInstall)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace voxmire
