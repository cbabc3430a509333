// The world generator: terrain plus trees, for single chunks or whole vertical chunk columns,
// with the chunks that can only hold air split off so they are neither built nor sent, and the
// single-column queries (biome, surface height) that the rest of the game asks.
//
// Built once in the main process and once in every generation worker process, always with the
// world seed. Every path gives a chunk exactly the same blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"
#include "core/rendering/voxel_summaries/coarse_voxel_mask.hpp"
#include "world/chunk.hpp"
#include "world/chunk_coord.hpp"
#include "world/generators/terrain_generator.hpp"
#include "world/generators/tree_generator.hpp"
#include "world/lighting/sky_light_transmission.hpp"

namespace voxmire {

// Block arrays by chunk coordinate, in the order they were requested.
using ChunkBlocksByCoord = std::vector<std::pair<ChunkCoord, ChunkBytes>>;

// Renderer and sky-light summaries that a generation worker computes beside a chunk's blocks, so
// that the main thread need not scan them again. Arrays are X fastest.
struct GeneratedChunkUploadSummaries {
    std::optional<int> coarse_voxel_scale;  // the coarse cell edge the mask was built for
    std::optional<CoarseVoxelMask> coarse_voxel_mask;
    ChunkColumnTops sky_column_top_y{};  // EMPTY_COLUMN_TOP_Y where a column is empty
    std::optional<std::int32_t> highest_occupied_y;  // absent when the renderer does not use it
    bool transmits_any_sky_light = false;
    bool fully_transmits_sky_light = false;
    SkyLightBlockerTops sky_light_blocker_top_local_y{};
    bool has_transmission_below_sky_blocker = false;

    friend bool operator==(const GeneratedChunkUploadSummaries&, const GeneratedChunkUploadSummaries&) = default;
};

// One generated X/Z chunk column.
struct GeneratedVerticalChunkColumn {
    // Every requested chunk that may hold a block, in request order.
    ChunkBlocksByCoord blocks_by_coord;
    // Requested chunks known to be all air, in request order; sent without an array.
    std::vector<ChunkCoord> empty_coords;
    // Absent: sent without summaries. Otherwise the summaries of the arrays, in their order.
    std::optional<std::vector<std::pair<ChunkCoord, GeneratedChunkUploadSummaries>>> upload_summaries_by_coord;

    friend bool operator==(const GeneratedVerticalChunkColumn&, const GeneratedVerticalChunkColumn&) = default;
};

// One byte per block id that answers, with one lookup per cell, everything the generated-chunk
// summaries ask: bits 0 to 3 the id's coarse category, bit 4 whether it stops sky light (an id
// without a definition stops it). A cell is occupied when its byte is not 0.
inline constexpr std::uint8_t GENERATED_SUMMARY_SKY_BLOCKER = 16;
inline constexpr std::array<std::uint8_t, MAX_BLOCK_ID + 1> GENERATED_SUMMARY_FLAGS_BY_BLOCK_ID = [] {
    std::array<std::uint8_t, MAX_BLOCK_ID + 1> flags{};
    for (std::size_t id = 0; id < flags.size(); ++id) {
        flags[id] = static_cast<std::uint8_t>(COARSE_CATEGORY_BY_BLOCK_ID[id] |
                                              (SKY_LIGHT_PASSES_BY_BLOCK_ID[id] ? 0 : GENERATED_SUMMARY_SKY_BLOCKER));
    }
    return flags;
}();

// The summaries of one generated chunk, from one pass over its cells: the coarse mask at
// `coarse_voxel_scale` when one is given, the exact column tops, the highest occupied Y when
// enabled (from the mask when there is one, else exact), and the sky-light transmission values.
// Equal to what build_coarse_voxel_mask, build_chunk_column_top_y, the highest-Y builders and
// sky_light_vertical_summary_for_blocks give. ArgumentError for a coarse scale that is not
// positive or does not divide the chunk edge.
GeneratedChunkUploadSummaries build_generated_chunk_upload_summaries(const ChunkBytes& blocks, const ChunkCoord& coord,
                                                                     std::optional<int> coarse_voxel_scale,
                                                                     bool highest_occupied_y_enabled);

// Any number of threads may generate with one instance at once: its results depend on the seed
// alone, and its one cache (the column data of the columns the single-chunk path built last,
// so that a column generated one chunk at a time builds them once) is shared under a lock. Not
// copyable or movable, because its tree generator refers to its terrain.
class WorldGenerator : public ChunkBlockGenerator {
public:
    explicit WorldGenerator(std::int64_t seed = 1337, TerrainLevels levels = {});
    WorldGenerator(const WorldGenerator&) = delete;
    WorldGenerator& operator=(const WorldGenerator&) = delete;

    std::int64_t seed() const { return seed_; }
    const TerrainGenerator& terrain() const { return terrain_; }
    const TreeGenerator& trees() const { return trees_; }
    int sea_level() const { return terrain_.sea_level(); }
    int dirt_depth() const { return terrain_.dirt_depth(); }
    int base_height() const { return terrain_.base_height(); }

    // One chunk: terrain, then the trees that reach it; the column's terrain data and tree
    // anchors come from the cache when a chunk of the same column was generated recently.
    ChunkBytes generate_chunk(const ChunkCoord& coord) const override;

    // The requested chunks of column (chunk_x, chunk_z), column data and trees computed once.
    // A chunk whose lowest world Y lies above the sea level, above the column's highest surface
    // plus the tallest tree and above the reach of every tree that can enter the column is
    // listed in empty_coords without an array. No upload summaries.
    GeneratedVerticalChunkColumn generate_vertical_chunk_column_payload(std::int64_t chunk_x, std::int64_t chunk_z,
                                                                        std::span<const std::int64_t> chunk_ys) const;
    // As the payload, with every empty chunk expanded to an array of air; request order.
    ChunkBlocksByCoord generate_vertical_chunk_column(std::int64_t chunk_x, std::int64_t chunk_z,
                                                      std::span<const std::int64_t> chunk_ys) const;

    BiomeType get_biome_at(std::int64_t world_x, std::int64_t world_z) const;
    TerrainColumn get_column_data(std::int64_t world_x, std::int64_t world_z) const;
    std::int32_t get_surface_height(std::int64_t world_x, std::int64_t world_z) const;

private:
    // What every chunk of one X/Z column is generated from.
    struct ColumnInputs {
        std::int64_t chunk_x = 0;
        std::int64_t chunk_z = 0;
        TerrainColumnData terrain;
        std::vector<TreeAnchor> anchors;
    };
    std::shared_ptr<const ColumnInputs> column_inputs(std::int64_t chunk_x, std::int64_t chunk_z) const;

    std::int64_t seed_;
    TerrainGenerator terrain_;
    TreeGenerator trees_;

    mutable std::mutex column_cache_mutex_;
    mutable std::deque<std::shared_ptr<const ColumnInputs>> column_cache_;  // most recent first
};

}  // namespace voxmire
