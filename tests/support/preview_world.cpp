/*
 * Generates a window of chunks around a land column, lights it, and serves it to the renderer both
 * as uploaded chunks and as a scene to query. build_preview_world spreads generation and
 * column-top summaries over worker threads. It then materializes every chunk on the calling thread
 * and applies sky light and then block light over the whole window. upload_preview_world sends
 * that map to a renderer as one batch and then sets the bounds computed alongside it. PreviewScene
 * keeps a reference to the world and answers block and fluid lookups from the same chunk map, so
 * the world must outlive every scene built over it.
 */
#include "support/preview_world.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "core/rendering/renderer_base.hpp"
#include "utils/array_identity.hpp"
#include "utils/numeric.hpp"
#include "world/chunk_streaming/chunk_materialization/chunk_materializer.hpp"
#include "world/lighting/block_light.hpp"
#include "world/lighting/block_light_sources.hpp"
#include "world/lighting/sky_light.hpp"
#include "world/block_registry.hpp"
#include "world/world_generator.hpp"

namespace voxmire {
namespace {

// The first column at (8 + 16 k, 8) whose surface stands above the sea.
std::int64_t preview_land_column_x(const WorldGenerator& generator) {
    // Columns are tried outward from x = 8 along z = 8: k = 0 gives 8 for both signs, then 24, -8,
    // 40, -24 and so on, up to k = 255. A column qualifies only if its surface is more than one
    // block above sea level.
    for (std::int64_t k = 0; k < 256; ++k) {
        for (const std::int64_t sign : {1, -1}) {
            const std::int64_t x = 8 + sign * 16 * k;
            if (generator.get_surface_height(x, 8) > generator.sea_level() + 1) {
                return x;
            }
        }
    }
    // If none of the 511 distinct columns qualifies, the centre falls back to x = 8, whose surface
    // may be at or below the sea.
    return 8;
}

// Both the pointer map and the coordinate set come from the same map, so sky light is built and
// applied over exactly the window's chunks. Block light is then rebuilt from the light sources the
// index finds in those committed chunks.
void light_preview_chunks(std::map<ChunkCoord, std::shared_ptr<Chunk>>& chunks) {
    ChunkPointerMap pointers;
    ChunkCoordSet coords;
    for (const auto& [coord, chunk] : chunks) {
        pointers[coord] = chunk.get();
        coords.insert(coord);
    }
    const ChunkMapView view(pointers);
    apply_chunk_window_sky_light(view, coords, build_chunk_window_sky_light(view, coords));
    const CommittedChunkMap committed(chunks);
    BlockLightSourceIndex sources;
    sources.sync_committed_chunks(committed);
    BlockLightManager().rebuild(committed, sources.iter_sources_affecting_chunks(committed));
}

}  // namespace

PreviewWorld build_preview_world(std::int64_t seed, int render_distance, int vertical_render_distance) {
    const WorldGenerator generator(seed);
    const ChunkMaterializer materializer(generator, RendererBase::COARSE_SCALE,
                                         RendererBase::USES_HIGHEST_OCCUPIED_Y_ACCELERATION);
    PreviewWorld world;
    world.center_x = preview_land_column_x(generator);
    world.center_z = 8;
    world.surface_y = generator.get_surface_height(world.center_x, world.center_z);
    // floor_div rounds toward negative infinity, so negative coordinates land in the right chunk.
    // With a chunk size of 16, x = -8 falls in chunk -1, not 0.
    const ChunkCoord center{floor_div(world.center_x, std::int64_t{CHUNK_SIZE}), floor_div(world.surface_y, std::int64_t{CHUNK_SIZE}),
                            floor_div(world.center_z, std::int64_t{CHUNK_SIZE})};
    const std::array<std::int64_t, 3> reach{render_distance, vertical_render_distance, render_distance};
    const std::array<std::int64_t, 3> center_chunk{center.x, center.y, center.z};
    for (int axis = 0; axis < 3; ++axis) {
        // Bounds are whole chunks, with the minimum inclusive and the maximum exclusive. With
        // centre chunk 3, reach 2 and size 16, they are 16 and 96, which spans five chunks.
        world.min_voxel[axis] = (center_chunk[axis] - reach[axis]) * CHUNK_SIZE;
        world.max_voxel[axis] = (center_chunk[axis] + reach[axis] + 1) * CHUNK_SIZE;
    }
    std::vector<ChunkCoord> coords;
    // Coordinates are listed with z outermost and x innermost. Index i of blocks and summaries
    // always refers to coords[i].
    for (std::int64_t z = center.z - render_distance; z <= center.z + render_distance; ++z) {
        for (std::int64_t y = center.y - vertical_render_distance; y <= center.y + vertical_render_distance; ++y) {
            for (std::int64_t x = center.x - render_distance; x <= center.x + render_distance; ++x) {
                coords.push_back({x, y, z});
            }
        }
    }
    // Generation is the slow part of a large window and the generator serves threads at once.
    std::vector<ChunkBytes> blocks(coords.size());
    std::vector<GeneratedChunkUploadSummaries> summaries(coords.size());
    // hardware_concurrency may report 0, which is clamped to 1, and there are never more threads
    // than chunks. The inner max keeps the upper clamp bound at least 1 when the window is empty.
    const std::size_t thread_count =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(coords.size(), 1));
    {
        // The jthreads join when this block ends, so every slot of blocks and summaries is filled
        // before the materializing loop reads them.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < thread_count; ++t) {
            threads.emplace_back([&, t] {
                // Thread t takes indices t, t + T, t + 2T and so on. Each index is therefore
                // written by exactly one thread, and the two vectors need no lock.
                for (std::size_t i = t; i < coords.size(); i += thread_count) {
                    blocks[i] = generator.generate_chunk(coords[i]);
                    summaries[i] = build_generated_chunk_upload_summaries(
                        blocks[i], coords[i], RendererBase::COARSE_SCALE,
                        RendererBase::USES_HIGHEST_OCCUPIED_Y_ACCELERATION);
                }
            });
        }
    }
    for (std::size_t i = 0; i < coords.size(); ++i) {
        // Materialization runs serially after generation, and each chunk gets a pointer to its own
        // precomputed summaries.
        world.chunks[coords[i]] = materializer.create_chunk_from_generated_blocks(coords[i], blocks[i], &summaries[i]);
    }
    // Lighting runs only once every chunk of the window exists in the map.
    light_preview_chunks(world.chunks);
    return world;
}

void upload_preview_world(RendererBase& renderer, const PreviewWorld& world) {
    std::vector<std::shared_ptr<Chunk>> chunks;
    chunks.reserve(world.chunks.size());
    for (const auto& [coord, chunk] : world.chunks) {
        chunks.push_back(chunk);
    }
    renderer.begin_chunk_upload_batch();
    renderer.upload_chunks(chunks);
    renderer.end_chunk_upload_batch();
    // Bounds are set after the batch ends; they span the full window of (2r + 1) and (2v + 1)
    // chunks.
    renderer.set_loaded_world_bounds(world.min_voxel, world.max_voxel);
}

CameraView preview_camera(const PreviewWorld& world, double height, double yaw_degrees, double pitch_degrees) {
    const double yaw = yaw_degrees * std::numbers::pi / 180.0;
    const double pitch = pitch_degrees * std::numbers::pi / 180.0;
    CameraView camera;
    // The camera stands at the centre of the column's cell (+0.5), with its eye 1 above the top
    // block plus `height`.
    camera.position = {static_cast<double>(world.center_x) + 0.5, static_cast<double>(world.surface_y) + 1.0 + height,
                       static_cast<double>(world.center_z) + 0.5};
    // At yaw 0 and pitch 0, front is (0, 0, -1); at yaw 90 it is (1, 0, 0). A positive pitch
    // raises front's Y, so the camera looks up.
    camera.front = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
    camera.right = {std::cos(yaw), 0.0, std::sin(yaw)};
    // up equals right cross front, so the three vectors are orthonormal. At pitch 0, up is (0, 1,
    // 0).
    camera.up = {-std::sin(yaw) * std::sin(pitch), std::cos(pitch), std::cos(yaw) * std::sin(pitch)};
    return camera;
}

PreviewScene::PreviewScene(const PreviewWorld& world, double day_fraction)
    : world_(world),
      serial_(next_array_identity()),
      empty_bvh_(empty_oriented_box_bvh()),
      day_night_(day_night_state_at(day_fraction * DAY_LENGTH_SECONDS, DAY_LENGTH_SECONDS)) {}

std::int64_t PreviewScene::get_block_at(const Vec3& position) const {
    const WorldCell cell{static_cast<std::int64_t>(std::floor(position[0])),
                         static_cast<std::int64_t>(std::floor(position[1])),
                         static_cast<std::int64_t>(std::floor(position[2]))};
    // Cells below y = -128 report stone whether or not a chunk is loaded there.
    if (cell.y < -128) {
        return block_id(BlockType::STONE);
    }
    const auto location = get_committed_chunk_location(cell);
    // Cells outside the loaded chunks report -1.
    return location ? location->chunk->get_block_local(location->local[0], location->local[1], location->local[2]) : -1;
}

int PreviewScene::get_fluid_state_at_grid(const WorldCell& cell) const {
    const auto location = get_committed_chunk_location(cell);
    // Cells outside the loaded chunks report fluid state 0.
    return location ? location->chunk->get_fluid_state_local(location->local[0], location->local[1], location->local[2])
                    : 0;
}

std::optional<RenderChunkLocation> PreviewScene::get_committed_chunk_location(const WorldCell& cell) const {
    const ChunkCoord coord = chunk_of_cell(cell);
    const auto found = world_.chunks.find(coord);
    if (found == world_.chunks.end()) {
        return std::nullopt;
    }
    // The chunk pointer is borrowed from the world's shared_ptr map and stays valid only while
    // that world lives.
    return RenderChunkLocation{found->second.get(), coord, local_of_cell(cell)};
}

}  // namespace voxmire
