// Generation throughput. A start-up window of render distance 12 is 625 chunk columns; each
// column job asks for chunk Y -4..7 around the surface. Every iteration takes another column of
// a 25 x 25 window so that plains, forest and ocean all count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "world/world_generator.hpp"

namespace {

constexpr std::int64_t WINDOW_EDGE = 25;

struct WindowWalk {
    std::int64_t index = 0;

    std::pair<std::int64_t, std::int64_t> next() {
        const std::int64_t cell = index++ % (WINDOW_EDGE * WINDOW_EDGE);
        return {cell % WINDOW_EDGE - WINDOW_EDGE / 2, cell / WINDOW_EDGE - WINDOW_EDGE / 2};
    }
};

}  // namespace

static void BM_GenerateVerticalChunkColumnPayload(benchmark::State& state) {
    const voxmire::WorldGenerator generator(1337);
    std::vector<std::int64_t> chunk_ys;
    for (std::int64_t y = -4; y <= 7; ++y) {
        chunk_ys.push_back(y);
    }
    WindowWalk walk;
    for (auto _ : state) {
        const auto [chunk_x, chunk_z] = walk.next();
        benchmark::DoNotOptimize(generator.generate_vertical_chunk_column_payload(chunk_x, chunk_z, chunk_ys));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items = chunk columns, Y -4..7");
}
BENCHMARK(BM_GenerateVerticalChunkColumnPayload);

static void BM_BuildTerrainColumnData(benchmark::State& state) {
    const voxmire::WorldGenerator generator(1337);
    WindowWalk walk;
    for (auto _ : state) {
        const auto [chunk_x, chunk_z] = walk.next();
        benchmark::DoNotOptimize(generator.terrain().build_column_data(chunk_x, chunk_z));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildTerrainColumnData);

static void BM_CollectTreeAnchors(benchmark::State& state) {
    const voxmire::WorldGenerator generator(1337);
    WindowWalk walk;
    for (auto _ : state) {
        const auto [chunk_x, chunk_z] = walk.next();
        benchmark::DoNotOptimize(generator.trees().collect_tree_anchors(chunk_x, chunk_z));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CollectTreeAnchors);

static void BM_GenerateChunk(benchmark::State& state) {
    const voxmire::WorldGenerator generator(1337);
    WindowWalk walk;
    for (auto _ : state) {
        const auto [chunk_x, chunk_z] = walk.next();
        benchmark::DoNotOptimize(generator.generate_chunk({chunk_x, 0, chunk_z}));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GenerateChunk);
