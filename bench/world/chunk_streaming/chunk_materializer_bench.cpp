// Materialisation per chunk on each path, and the one-pass generated-chunk summaries against
// the separate builders they replace. Fixtures are generated surface chunks of seed 1337 (a
// mix of ground, water and trees) and one all-air chunk.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"
#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"
#include "world/chunk_streaming/chunk_materialization/chunk_materializer.hpp"

namespace {

using namespace voxmire;

// One coarse scale serves the fixtures' summaries, every materializer and the composed builders,
// so the summaries handed in were built for the same scale the materializer uses.
constexpr int COARSE_SCALE = 4;

// The blocks are generated once, and the summaries are built from them ahead of time, as a
// generation worker would hand them over with the chunk.
struct Fixture {
    ChunkCoord coord;
    ChunkBytes blocks;
    GeneratedChunkUploadSummaries summaries;
};

// A function-local static, so the seed-1337 generator is built on the first call and then shared
// by every benchmark.
const WorldGenerator& generator() {
    static const WorldGenerator instance(1337);
    return instance;
}

// There are 8 x values times 3 y levels, giving 24 chunks. z is x * 3, so x = -4 gives z = -12,
// and the chunks lie along a diagonal.
const std::vector<Fixture>& surface_chunks() {
    static const std::vector<Fixture> fixtures = [] {
        std::vector<Fixture> result;
        for (std::int64_t x = -4; x < 4; ++x) {
            for (const std::int64_t y : {-1, 0, 1}) {
                const ChunkCoord coord{x, y, x * 3};
                const ChunkBytes blocks = generator().generate_chunk(coord);
                result.push_back({coord, blocks, build_generated_chunk_upload_summaries(blocks, coord, COARSE_SCALE, true)});
            }
        }
        return result;
    }();
    return fixtures;
}

template <typename Body>
void over_fixtures(benchmark::State& state, Body body) {
    // This first call generates all fixtures before the timed loop starts, so generation is not
    // part of any figure.
    const std::vector<Fixture>& fixtures = surface_chunks();
    std::size_t index = 0;
    for (auto _ : state) {
        // The fixtures are used round-robin: iteration 25 wraps back to fixture 0.
        body(fixtures[index++ % fixtures.size()]);
    }
    // One chunk is materialised or summarised per iteration.
    state.SetItemsProcessed(state.iterations());
}

// Builds the same fields that the one-pass builder fills, one builder at a time.
GeneratedChunkUploadSummaries composed_summaries(const ChunkBytes& blocks, const ChunkCoord& coord) {
    GeneratedChunkUploadSummaries summaries;
    summaries.coarse_voxel_scale = COARSE_SCALE;
    summaries.coarse_voxel_mask = build_coarse_voxel_mask(blocks, COARSE_SCALE);
    summaries.sky_column_top_y = build_chunk_column_top_y(blocks, coord.y);
    // This reads the coarse mask built just above, so the mask has to be assigned first.
    summaries.highest_occupied_y =
        build_chunk_highest_occupied_y_from_coarse_mask(*summaries.coarse_voxel_mask, coord.y, COARSE_SCALE);
    // A single call supplies all four sky-light fields.
    const SkyLightVerticalSummary transmission = sky_light_vertical_summary_for_blocks(blocks);
    summaries.transmits_any_sky_light = transmission.transmits_any;
    summaries.fully_transmits_sky_light = transmission.transmits_all;
    summaries.sky_light_blocker_top_local_y = transmission.blocker_tops;
    summaries.has_transmission_below_sky_blocker = transmission.cavity_below_blocker;
    return summaries;
}

}  // namespace

static void BM_MaterializeSnapshot(benchmark::State& state) {
    const ChunkMaterializer materializer(generator(), COARSE_SCALE, true);
    over_fixtures(state, [&](const Fixture& fixture) {
        // The snapshot carries the fixture's blocks and an empty third field.
        benchmark::DoNotOptimize(materializer.create_chunk_from_snapshot({fixture.coord, fixture.blocks, {}}));
    });
}
BENCHMARK(BM_MaterializeSnapshot);

static void BM_MaterializeGeneratedWithWorkerSummaries(benchmark::State& state) {
    const ChunkMaterializer materializer(generator(), COARSE_SCALE, true);
    over_fixtures(state, [&](const Fixture& fixture) {
        // This differs from the next benchmark only in passing the precomputed summaries.
        benchmark::DoNotOptimize(
            materializer.create_chunk_from_generated_blocks(fixture.coord, fixture.blocks, &fixture.summaries));
    });
}
BENCHMARK(BM_MaterializeGeneratedWithWorkerSummaries);

static void BM_MaterializeGeneratedWithoutSummaries(benchmark::State& state) {
    const ChunkMaterializer materializer(generator(), COARSE_SCALE, true);
    over_fixtures(state, [&](const Fixture& fixture) {
        benchmark::DoNotOptimize(materializer.create_chunk_from_generated_blocks(fixture.coord, fixture.blocks));
    });
}
BENCHMARK(BM_MaterializeGeneratedWithoutSummaries);

static void BM_MaterializeEmptyGenerated(benchmark::State& state) {
    const ChunkMaterializer materializer(generator(), COARSE_SCALE, true);
    for (auto _ : state) {
        // The same coordinate is used in every iteration; no fixture is involved.
        benchmark::DoNotOptimize(materializer.create_empty_generated_chunk({0, 9, 0}));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MaterializeEmptyGenerated);

static void BM_GeneratedSummariesOnePass(benchmark::State& state) {
    over_fixtures(state, [](const Fixture& fixture) {
        // Arguments match those used to build the fixtures, so this times the exact work that
        // produced fixture.summaries.
        benchmark::DoNotOptimize(build_generated_chunk_upload_summaries(fixture.blocks, fixture.coord, COARSE_SCALE, true));
    });
}
BENCHMARK(BM_GeneratedSummariesOnePass);

static void BM_GeneratedSummariesComposedBuilders(benchmark::State& state) {
    over_fixtures(state, [](const Fixture& fixture) {
        benchmark::DoNotOptimize(composed_summaries(fixture.blocks, fixture.coord));
    });
}
BENCHMARK(BM_GeneratedSummariesComposedBuilders);
