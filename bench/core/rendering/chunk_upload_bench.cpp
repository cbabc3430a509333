// Chunk upload throughput into the GPU voxel volume of the test backend on a real OpenGL
// context: a whole R = 4, V = 2 window of generated terrain in one batch, a one-step move's
// entering slab, the same window again unchanged, and a light-only change of 20 chunks. Items
// are chunks; each measured step ends with glFinish so the GPU copy counts. New chunk objects
// (with the summaries materialisation attaches) are made outside the timed region.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <map>
#include <memory>
#include <vector>

#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"
#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"
#include "core/rendering/voxel_summaries/coarse_voxel_mask.hpp"
#include "support/gl_test_renderer.hpp"
#include "world/chunk.hpp"
#include "world/world_generator.hpp"

namespace voxmire {
namespace {

using Chunks = std::vector<std::shared_ptr<Chunk>>;
// Used for both the renderer's settings and the extent of the generated terrain.
constexpr int RENDER_DISTANCE = 4;
constexpr int VERTICAL_RENDER_DISTANCE = 2;
// The surface lies near world Y 0 to 30 (sea level 0): the window holds ground, surface and sky.
constexpr std::int64_t CENTER_Y = 0;

// Block arrays of the window plus the entering slab at x = R + 1, generated once.
const std::map<ChunkCoord, ChunkBytes>& terrain() {
    // Generated on the first call and kept for the whole process. Each benchmark reaches this
    // first during untimed set-up.
    static const std::map<ChunkCoord, ChunkBytes> blocks = [] {
        const WorldGenerator generator(1337);
        std::map<ChunkCoord, ChunkBytes> result;
        // 9 z by 5 y by 10 x gives 450 chunks: the 405-chunk window plus a 45-chunk slab.
        for (std::int64_t z = -RENDER_DISTANCE; z <= RENDER_DISTANCE; ++z) {
            for (std::int64_t y = CENTER_Y - VERTICAL_RENDER_DISTANCE; y <= CENTER_Y + VERTICAL_RENDER_DISTANCE; ++y) {
                for (std::int64_t x = -RENDER_DISTANCE; x <= RENDER_DISTANCE + 1; ++x) {
                    result[{x, y, z}] = generator.generate_chunk({x, y, z});
                }
            }
        }
        return result;
    }();
    return blocks;
}

// Builds a new Chunk on every call, carrying the coarse mask, highest occupied Y and column tops
// that the renderer reads.
std::shared_ptr<Chunk> materialized_chunk(const ChunkCoord& coord) {
    const ChunkBytes& blocks = terrain().at(coord);
    auto chunk = std::make_shared<Chunk>(coord, blocks);
    const CoarseVoxelMask mask = build_coarse_voxel_mask(blocks, RendererBase::COARSE_SCALE);
    chunk->set_highest_occupied_y(build_chunk_highest_occupied_y_from_coarse_mask(mask, coord.y, RendererBase::COARSE_SCALE));
    chunk->set_coarse_voxel_mask(RendererBase::COARSE_SCALE, mask);
    chunk->set_sky_column_top_y(build_chunk_column_top_y(blocks, coord.y));
    return chunk;
}

// Follows the map's coordinate order, so the same filter always returns chunks in the same order.
Chunks chunks_where(bool (*keep)(const ChunkCoord&)) {
    Chunks chunks;
    for (const auto& [coord, blocks] : terrain()) {
        if (keep(coord)) {
            chunks.push_back(materialized_chunk(coord));
        }
    }
    return chunks;
}

// Only x needs testing, because every generated y and z already lies inside the window.
bool in_window(const ChunkCoord& coord) { return coord.x <= RENDER_DISTANCE; }
bool in_entering_slab(const ChunkCoord& coord) { return coord.x == RENDER_DISTANCE + 1; }

std::unique_ptr<testing::GlTestRenderer> window_renderer() {
    RendererSettings settings;
    settings.render_distance = RENDER_DISTANCE;
    settings.vertical_render_distance = VERTICAL_RENDER_DISTANCE;
    // A small 64 x 48 target, since only the upload is measured.
    return std::make_unique<testing::GlTestRenderer>(PixelSize{64, 48}, settings);
}

// Returns what upload_chunks reports. glFinish makes the GPU copy finish inside the timed region.
std::size_t upload_in_batch(RendererBase& renderer, const Chunks& chunks) {
    renderer.begin_chunk_upload_batch();
    const std::size_t written = renderer.upload_chunks(chunks);
    renderer.end_chunk_upload_batch();
    glFinish();
    return written;
}

void BM_ChunkUploadWholeWindow(benchmark::State& state) {
    auto renderer = window_renderer();
    std::size_t chunks_uploaded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Chunks window = chunks_where(in_window);
        state.ResumeTiming();
        // Clearing first makes every chunk new to the volume on each iteration.
        renderer->clear_voxel_volume();
        // Only the last iteration's count remains.
        state.counters["written"] = static_cast<double>(upload_in_batch(*renderer, window));
        chunks_uploaded += window.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(chunks_uploaded));
}
BENCHMARK(BM_ChunkUploadWholeWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChunkUploadEnteringSlab(benchmark::State& state) {
    auto renderer = window_renderer();
    // The whole window is uploaded once, untimed. Each iteration then uploads new objects for the
    // same 45 slab coordinates.
    upload_in_batch(*renderer, chunks_where(in_window));
    std::size_t chunks_uploaded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Chunks slab = chunks_where(in_entering_slab);
        state.ResumeTiming();
        benchmark::DoNotOptimize(upload_in_batch(*renderer, slab));
        chunks_uploaded += slab.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(chunks_uploaded));
}
BENCHMARK(BM_ChunkUploadEnteringSlab)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChunkUploadUnchangedWindow(benchmark::State& state) {
    auto renderer = window_renderer();
    const Chunks window = chunks_where(in_window);
    // The same chunk objects are uploaded again, so the loop measures the path for chunks that
    // have not changed.
    upload_in_batch(*renderer, window);
    for (auto _ : state) {
        benchmark::DoNotOptimize(upload_in_batch(*renderer, window));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * window.size()));
}
BENCHMARK(BM_ChunkUploadUnchangedWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChunkUploadBlockLightOnly(benchmark::State& state) {
    auto renderer = window_renderer();
    const Chunks window = chunks_where(in_window);
    upload_in_batch(*renderer, window);
    // The first 20 chunks in coordinate order, the same ones on every iteration.
    const Chunks changed(window.begin(), window.begin() + 20);
    std::uint8_t level = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto light = std::make_shared<ChunkBytes>();
        // Each iteration gets a new light array with a different level, so every upload carries a
        // change. The level skips 0 on wrap: 255 becomes 0, then 1.
        light->fill(++level == 0 ? ++level : level);
        for (const auto& chunk : changed) {
            chunk->set_block_light(light);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(upload_in_batch(*renderer, changed));
    }
    // Items are iterations times 20.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * changed.size()));
}
BENCHMARK(BM_ChunkUploadBlockLightOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace voxmire
