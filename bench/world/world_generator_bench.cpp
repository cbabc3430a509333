// Generation throughput. A start-up window of render distance 12 is 625 chunk columns; each
// column job asks for chunk Y -4..7 around the surface. Every iteration takes the next column of
// a 25 x 25 window around the origin, so plains, forest and ocean all count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "world/world_generator.hpp"

namespace {

using voxmire::WorldGenerator;

constexpr std::int64_t WINDOW_EDGE = 25;

// Items processed = chunk columns.
template <typename Generate>
void generate_over_window(benchmark::State& state, Generate generate) {
    const WorldGenerator generator(1337);
    std::int64_t index = 0;
    for (auto _ : state) {
        const std::int64_t cell = index++ % (WINDOW_EDGE * WINDOW_EDGE);
        benchmark::DoNotOptimize(
            generate(generator, cell % WINDOW_EDGE - WINDOW_EDGE / 2, cell / WINDOW_EDGE - WINDOW_EDGE / 2));
    }
    state.SetItemsProcessed(state.iterations());
}

const std::vector<std::int64_t> SURFACE_CHUNK_YS{-4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7};

}  // namespace

static void BM_GenerateVerticalChunkColumnPayload(benchmark::State& state) {
    generate_over_window(state, [](const WorldGenerator& generator, std::int64_t x, std::int64_t z) {
        return generator.generate_vertical_chunk_column_payload(x, z, SURFACE_CHUNK_YS);
    });
}
BENCHMARK(BM_GenerateVerticalChunkColumnPayload);

static void BM_BuildTerrainColumnData(benchmark::State& state) {
    generate_over_window(state, [](const WorldGenerator& generator, std::int64_t x, std::int64_t z) {
        return generator.terrain().build_column_data(x, z);
    });
}
BENCHMARK(BM_BuildTerrainColumnData);

static void BM_CollectTreeAnchors(benchmark::State& state) {
    generate_over_window(state, [](const WorldGenerator& generator, std::int64_t x, std::int64_t z) {
        return generator.trees().collect_tree_anchors(x, z);
    });
}
BENCHMARK(BM_CollectTreeAnchors);

// One chunk with its own column data and trees: the chunk-by-chunk start-up path.
static void BM_GenerateSingleChunk(benchmark::State& state) {
    generate_over_window(state, [](const WorldGenerator& generator, std::int64_t x, std::int64_t z) {
        return generator.generate_chunk({x, 0, z});
    });
}
BENCHMARK(BM_GenerateSingleChunk);

// A window generated one chunk at a time (the path of a single loader without worker
// processes) against the column path, both per chunk: each iteration is one column's chunks.
static void BM_GenerateWindowColumnPathPerChunk(benchmark::State& state) {
    generate_over_window(state, [](const WorldGenerator& generator, std::int64_t x, std::int64_t z) {
        return generator.generate_vertical_chunk_column(x, z, SURFACE_CHUNK_YS);
    });
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(SURFACE_CHUNK_YS.size()));
}
BENCHMARK(BM_GenerateWindowColumnPathPerChunk);

static void BM_GenerateWindowChunkByChunk(benchmark::State& state) {
    generate_over_window(state, [](const WorldGenerator& generator, std::int64_t x, std::int64_t z) {
        std::vector<voxmire::ChunkBytes> chunks;
        for (const std::int64_t y : SURFACE_CHUNK_YS) {
            chunks.push_back(generator.generate_chunk({x, y, z}));
        }
        return chunks;
    });
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(SURFACE_CHUNK_YS.size()));
}
BENCHMARK(BM_GenerateWindowChunkByChunk);
