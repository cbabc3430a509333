#include "world/world_generator.hpp"

#include <algorithm>

#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"
#include "utils/numeric.hpp"

namespace voxmire {
namespace {

// Columns kept for the single-chunk path: enough for every loader thread to work on a few
// columns at once, small enough that a linear search costs nothing beside a chunk.
constexpr std::size_t COLUMN_CACHE_SIZE = 16;

// The highest world Y that any block of the column can occupy: the sea, the column's own
// terrain with the tallest tree on it, and every tree that can reach into the column (a tree
// rooted just outside can stand higher than any cell of the column).
std::int64_t highest_possible_block_y(const TerrainColumnData& column_data, std::span<const TreeAnchor> anchors,
                                      int sea_level) {
    std::int64_t highest_surface = column_data.columns.front().surface_height;
    for (const TerrainColumn& column : column_data.columns) {
        highest_surface = std::max<std::int64_t>(highest_surface, column.surface_height);
    }
    std::int64_t bound =
        std::max<std::int64_t>(sea_level, highest_surface + OAK_TREE.max_height + OAK_TREE.canopy_radius);
    for (const TreeAnchor& anchor : anchors) {
        bound = std::max(bound, anchor.reach_y());
    }
    return bound;
}

}  // namespace

GeneratedChunkUploadSummaries build_generated_chunk_upload_summaries(const ChunkBytes& blocks, const ChunkCoord& coord,
                                                                     std::optional<int> coarse_voxel_scale,
                                                                     bool highest_occupied_y_enabled) {
    GeneratedChunkUploadSummaries summaries;
    if (coarse_voxel_scale) {
        summaries.coarse_voxel_scale = coarse_voxel_scale;
        summaries.coarse_voxel_mask = build_coarse_voxel_mask(blocks, *coarse_voxel_scale);
    }
    summaries.sky_column_top_y = build_chunk_column_top_y(blocks, coord.y);
    if (highest_occupied_y_enabled) {
        summaries.highest_occupied_y =
            summaries.coarse_voxel_mask
                ? build_chunk_highest_occupied_y_from_coarse_mask(*summaries.coarse_voxel_mask, coord.y,
                                                                  *coarse_voxel_scale)
                : *std::max_element(summaries.sky_column_top_y.begin(), summaries.sky_column_top_y.end());
    }
    const SkyLightVerticalSummary transmission = sky_light_vertical_summary_for_blocks(blocks);
    summaries.transmits_any_sky_light = transmission.transmits_any;
    summaries.fully_transmits_sky_light = transmission.transmits_all;
    summaries.sky_light_blocker_top_local_y = transmission.blocker_tops;
    summaries.has_transmission_below_sky_blocker = transmission.cavity_below_blocker;
    return summaries;
}

WorldGenerator::WorldGenerator(std::int64_t seed, TerrainLevels levels)
    : seed_(seed), terrain_(seed, levels), trees_(seed, terrain_) {}

ChunkBytes WorldGenerator::generate_chunk(const ChunkCoord& coord) const {
    const auto column = column_inputs(coord.x, coord.z);
    ChunkBytes blocks = terrain_.generate_chunk_from_column_data(coord.y, column->terrain);
    write_tree_anchors(blocks, coord, column->anchors);
    return blocks;
}

std::shared_ptr<const WorldGenerator::ColumnInputs> WorldGenerator::column_inputs(std::int64_t chunk_x,
                                                                                  std::int64_t chunk_z) const {
    {
        std::lock_guard lock(column_cache_mutex_);
        const auto cached = std::find_if(column_cache_.begin(), column_cache_.end(), [&](const auto& column) {
            return column->chunk_x == chunk_x && column->chunk_z == chunk_z;
        });
        if (cached != column_cache_.end()) {
            auto column = *cached;
            column_cache_.erase(cached);
            column_cache_.push_front(column);
            return column;
        }
    }
    // Built outside the lock: two threads may build one column at once, with equal results.
    auto column = std::make_shared<const ColumnInputs>(ColumnInputs{
        chunk_x, chunk_z, terrain_.build_column_data(chunk_x, chunk_z), trees_.collect_tree_anchors(chunk_x, chunk_z)});
    std::lock_guard lock(column_cache_mutex_);
    column_cache_.push_front(column);
    if (column_cache_.size() > COLUMN_CACHE_SIZE) {
        column_cache_.pop_back();
    }
    return column;
}

GeneratedVerticalChunkColumn WorldGenerator::generate_vertical_chunk_column_payload(
    std::int64_t chunk_x, std::int64_t chunk_z, std::span<const std::int64_t> chunk_ys) const {
    GeneratedVerticalChunkColumn column;
    if (chunk_ys.empty()) {
        return column;
    }
    const TerrainColumnData column_data = terrain_.build_column_data(chunk_x, chunk_z);
    const std::vector<TreeAnchor> anchors = trees_.collect_tree_anchors(chunk_x, chunk_z);
    // chunk_y * 16 > bound, without the product.
    const std::int64_t highest_solid_chunk_y =
        floor_div<std::int64_t>(highest_possible_block_y(column_data, anchors, sea_level()), CHUNK_SIZE);
    for (const std::int64_t chunk_y : chunk_ys) {
        const ChunkCoord coord{chunk_x, chunk_y, chunk_z};
        if (chunk_y > highest_solid_chunk_y) {
            column.empty_coords.push_back(coord);
            continue;
        }
        ChunkBytes& blocks =
            column.blocks_by_coord.emplace_back(coord, terrain_.generate_chunk_from_column_data(chunk_y, column_data))
                .second;
        write_tree_anchors(blocks, coord, anchors);
    }
    return column;
}

ChunkBlocksByCoord WorldGenerator::generate_vertical_chunk_column(std::int64_t chunk_x, std::int64_t chunk_z,
                                                                  std::span<const std::int64_t> chunk_ys) const {
    GeneratedVerticalChunkColumn payload = generate_vertical_chunk_column_payload(chunk_x, chunk_z, chunk_ys);
    ChunkBlocksByCoord chunks;
    chunks.reserve(chunk_ys.size());
    auto solid = payload.blocks_by_coord.begin();
    for (const std::int64_t chunk_y : chunk_ys) {
        const ChunkCoord coord{chunk_x, chunk_y, chunk_z};
        if (solid != payload.blocks_by_coord.end() && solid->first == coord) {
            chunks.push_back(std::move(*solid));
            ++solid;
        } else {
            ChunkBytes air;
            air.fill(EMPTY_BLOCK_ID);
            chunks.emplace_back(coord, air);
        }
    }
    return chunks;
}

BiomeType WorldGenerator::get_biome_at(std::int64_t world_x, std::int64_t world_z) const {
    return terrain_.get_biome_at(world_x, world_z);
}

TerrainColumn WorldGenerator::get_column_data(std::int64_t world_x, std::int64_t world_z) const {
    return terrain_.get_column_data(world_x, world_z);
}

std::int32_t WorldGenerator::get_surface_height(std::int64_t world_x, std::int64_t world_z) const {
    return terrain_.get_surface_height(world_x, world_z);
}

}  // namespace voxmire
