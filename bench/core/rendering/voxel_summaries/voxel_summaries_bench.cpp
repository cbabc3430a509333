// Summaries are built for every chunk that streaming loads or generates.
#include <benchmark/benchmark.h>

#include <random>

#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"
#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"
#include "core/rendering/voxel_summaries/coarse_voxel_mask.hpp"

namespace {

// A terrain-like chunk: stone below a wavy surface, air above.
voxmire::ChunkBytes terrain_chunk() {
    // Value-initialised, so every cell starts as 0, the air of the comment above; only cells at or
    // below each column's surface are set to 3.
    voxmire::ChunkBytes blocks{};
    // A fixed seed gives the same chunk on every run and in every benchmark that calls this.
    std::mt19937 random(3);
    for (int z = 0; z < voxmire::CHUNK_SIZE; ++z) {
        for (int x = 0; x < voxmire::CHUNK_SIZE; ++x) {
            // `random() % 5` is 0 to 4, so surfaces lie between 6 and 10; a remainder of 2 gives
            // surface 8, and the inclusive loop below fills y 0 through 8, nine cells.
            const int surface = 6 + static_cast<int>(random() % 5);
            for (int y = 0; y <= surface; ++y) {
                blocks[voxmire::chunk_index(x, y, z)] = 3;
            }
        }
    }
    return blocks;
}

}  // namespace

static void BM_CoarseVoxelMask(benchmark::State& state) {
    const voxmire::ChunkBytes blocks = terrain_chunk();
    for (auto _ : state) {
        // The mask is built here with the same arguments as the mask that the summary benchmark
        // starts from.
        benchmark::DoNotOptimize(voxmire::build_coarse_voxel_mask(blocks, 4));
    }
}
BENCHMARK(BM_CoarseVoxelMask);

static void BM_ExactColumnTops(benchmark::State& state) {
    const voxmire::ChunkBytes blocks = terrain_chunk();
    for (auto _ : state) {
        benchmark::DoNotOptimize(voxmire::build_chunk_column_top_y(blocks, 2));
    }
}
BENCHMARK(BM_ExactColumnTops);

static void BM_SummariesFromCoarseMask(benchmark::State& state) {
    // The mask is built once, outside the timed loop, so only deriving the two summaries from it
    // is measured.
    const voxmire::CoarseVoxelMask mask = voxmire::build_coarse_voxel_mask(terrain_chunk(), 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(voxmire::build_chunk_highest_occupied_y_from_coarse_mask(mask, 2, 4));
        benchmark::DoNotOptimize(voxmire::build_chunk_coarse_column_top_y_from_coarse_mask(mask, 2, 4));
    }
}
BENCHMARK(BM_SummariesFromCoarseMask);
