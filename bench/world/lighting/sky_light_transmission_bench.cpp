// The vertical summary is computed for every generated chunk and after every block edit.
#include <benchmark/benchmark.h>

#include "world/lighting/sky_light_transmission.hpp"

static void BM_SkyLightVerticalSummaryMixed(benchmark::State& state) {
    voxmire::ChunkBytes blocks{};
    for (int z = 0; z < voxmire::CHUNK_SIZE; ++z) {
        for (int x = 0; x < voxmire::CHUNK_SIZE; ++x) {
            // Each column is filled from y 0 with 8 + (x + z) % 4 blocks of id 3, so column tops
            // step between 8 and 11 blocks; for x 1, z 2 the column holds y 0 to 10.
            for (int y = 0; y < 8 + (x + z) % 4; ++y) {
                blocks[voxmire::chunk_index(x, y, z)] = 3;
            }
        }
    }
    for (auto _ : state) {
        const auto summary = voxmire::sky_light_vertical_summary_for_blocks(blocks);
        benchmark::DoNotOptimize(summary);
        // The direct light build from the summary's blocker tops is timed in the same loop.
        benchmark::DoNotOptimize(voxmire::build_open_top_direct_sky_light(summary.blocker_tops));
    }
}
BENCHMARK(BM_SkyLightVerticalSummaryMixed);
