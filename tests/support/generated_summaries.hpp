// Reference summaries of a chunk composed from the separate builders (coarse mask, column tops,
// highest occupied Y, sky-light transmission), the chunk's own view of the same values, and the
// block fixtures that the summary tests share.
#pragma once

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"
#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"
#include "core/rendering/voxel_summaries/coarse_voxel_mask.hpp"
#include "support/test_block_ids.hpp"
#include "world/chunk.hpp"
#include "world/lighting/sky_light_transmission.hpp"
#include "world/world_generator.hpp"

namespace voxmire::testing {

// Builds the reference summaries by calling each builder on its own. The coarse scale and mask are
// set only when a scale is given. Column tops and the sky-light fields are always filled. Highest
// occupied Y is filled only when enabled: from the coarse mask if there is a scale, otherwise from
// the blocks.
inline GeneratedChunkUploadSummaries composed_generated_summaries(const ChunkBytes& blocks, const ChunkCoord& coord,
                                                                  std::optional<int> coarse_voxel_scale,
                                                                  bool highest_occupied_y_enabled) {
    GeneratedChunkUploadSummaries summaries;
    if (coarse_voxel_scale) {
        summaries.coarse_voxel_scale = coarse_voxel_scale;
        summaries.coarse_voxel_mask = build_coarse_voxel_mask(blocks, *coarse_voxel_scale);
    }
    summaries.sky_column_top_y = build_chunk_column_top_y(blocks, coord.y);
    if (highest_occupied_y_enabled) {
        // The mask is dereferenced under the same condition that set it just above, so it is
        // always present on that branch.
        summaries.highest_occupied_y =
            coarse_voxel_scale ? build_chunk_highest_occupied_y_from_coarse_mask(*summaries.coarse_voxel_mask, coord.y,
                                                                                  *coarse_voxel_scale)
                               : build_chunk_highest_occupied_y(blocks, coord.y);
    }
    // One call on the blocks yields all four sky-light transmission fields copied below.
    const SkyLightVerticalSummary transmission = sky_light_vertical_summary_for_blocks(blocks);
    summaries.transmits_any_sky_light = transmission.transmits_any;
    summaries.fully_transmits_sky_light = transmission.transmits_all;
    summaries.sky_light_blocker_top_local_y = transmission.blocker_tops;
    summaries.has_transmission_below_sky_blocker = transmission.cavity_below_blocker;
    return summaries;
}

// What a chunk holds for the same settings; a summary the chunk lacks stays absent.
inline GeneratedChunkUploadSummaries summaries_held_by(Chunk& chunk, std::optional<int> coarse_voxel_scale,
                                                       bool highest_occupied_y_enabled) {
    // Mirrors the reference layout field for field, so the two can be compared whole.
    GeneratedChunkUploadSummaries summaries;
    if (coarse_voxel_scale) {
        // The scale is recorded even when the chunk has no mask cached at that scale. A comparison
        // then fails on the mask alone.
        summaries.coarse_voxel_scale = coarse_voxel_scale;
        if (const CoarseVoxelMask* mask = chunk.get_cached_coarse_voxel_mask(*coarse_voxel_scale)) {
            summaries.coarse_voxel_mask = *mask;
        }
    }
    if (const ChunkColumnTops* tops = chunk.get_cached_sky_column_top_y()) {
        summaries.sky_column_top_y = *tops;
    }
    if (highest_occupied_y_enabled) {
        // The cached value is narrowed to int32 to match the reference field.
        if (const auto highest = chunk.get_cached_highest_occupied_y()) {
            summaries.highest_occupied_y = static_cast<std::int32_t>(*highest);
        }
    }
    // Sky-light transmission is read unconditionally; unlike the cached summaries it is never left
    // absent.
    const auto [transmits_any, transmits_all] = chunk.get_sky_light_transmission();
    summaries.transmits_any_sky_light = transmits_any;
    summaries.fully_transmits_sky_light = transmits_all;
    summaries.sky_light_blocker_top_local_y = chunk.get_sky_light_blocker_top_local_y();
    summaries.has_transmission_below_sky_blocker = chunk.has_transmission_below_sky_blocker();
    return summaries;
}

// Blocks are value-initialised, so a fixture starts as all zero bytes until filled.
struct BlockFixture {
    std::string name;
    ChunkBytes blocks{};
};

// Fills the half-open Y range [from_y, to_y) across every x and z. For example, 0 and 6 fill
// layers 0 through 5.
inline void fill_layers(ChunkBytes& blocks, int from_y, int to_y, std::uint8_t id) {
    for (int z = 0; z < CHUNK_SIZE; ++z) {
        for (int y = from_y; y < to_y; ++y) {
            for (int x = 0; x < CHUNK_SIZE; ++x) {
                blocks[chunk_index(x, y, z)] = id;
            }
        }
    }
}

// Hand-made chunks: all air, stone under a water layer, a solid top layer over air, a lava
// pocket, a cross-plane plant on stone, every id 0 to 255.
inline std::vector<BlockFixture> hand_made_block_fixtures() {
    std::vector<BlockFixture> fixtures;
    fixtures.push_back({"all air", {}});
    // Stone on layers 0–5 and water on 6–8, with one block at (3, 4, 7) inside the stone reset to
    // AIR.
    BlockFixture stone_water{"stone with water", {}};
    fill_layers(stone_water.blocks, 0, 6, STONE);
    fill_layers(stone_water.blocks, 6, 9, WATER);
    stone_water.blocks[chunk_index(3, 4, 7)] = AIR;
    fixtures.push_back(stone_water);
    BlockFixture solid_top{"solid top layer over air", {}};
    // Only the top layer, CHUNK_SIZE - 1, is filled.
    fill_layers(solid_top.blocks, CHUNK_SIZE - 1, CHUNK_SIZE, STONE);
    fixtures.push_back(solid_top);
    BlockFixture lava{"lava", {}};
    fill_layers(lava.blocks, 0, 2, STONE);
    // Two adjacent lava blocks rest directly on the two-layer stone floor.
    lava.blocks[chunk_index(5, 2, 9)] = LAVA;
    lava.blocks[chunk_index(6, 2, 9)] = LAVA;
    fixtures.push_back(lava);
    BlockFixture plant{"cross-plane plant", {}};
    fill_layers(plant.blocks, 0, 3, STONE);
    plant.blocks[chunk_index(2, 3, 13)] = TALL_GRASS;
    // The second plant sits at x = 15, z = 0, away from the first.
    plant.blocks[chunk_index(15, 3, 0)] = TALL_GRASS;
    fixtures.push_back(plant);
    BlockFixture every_id{"every id 0 to 255", {}};
    for (std::size_t i = 0; i < CHUNK_VOLUME; ++i) {
        // 7 is odd and so coprime with 256. Any 256 consecutive indices therefore give each value
        // 0–255 exactly once; for example, i = 37 gives 259 % 256 = 3.
        every_id.blocks[i] = static_cast<std::uint8_t>((i * 7) % 256);
    }
    fixtures.push_back(every_id);
    return fixtures;
}

// The surface chunk of the first column (walking east from the origin) whose centre has the
// biome.
inline ChunkCoord surface_chunk_of_biome(const WorldGenerator& generator, BiomeType biome) {
    // Scans chunk columns cx = 0 to 4095 along +x, sampling at world x = cx * CHUNK_SIZE + 8 and
    // world z = 8.
    for (std::int64_t cx = 0; cx < 4096; ++cx) {
        const std::int64_t world_x = cx * CHUNK_SIZE + 8;
        if (generator.get_biome_at(world_x, 8) == biome) {
            const std::int64_t surface = generator.get_surface_height(world_x, 8);
            // floor_div rounds toward negative infinity, so a negative surface height lands in the
            // chunk below zero rather than in chunk 0. The returned z is chunk 0, which holds the
            // sampled z = 8 only if CHUNK_SIZE exceeds 8.
            return {cx, floor_div<std::int64_t>(surface, CHUNK_SIZE), 0};
        }
    }
    // Reached only when none of the 4096 sampled columns has the biome.
    throw std::runtime_error("no column of the biome");
}

}  // namespace voxmire::testing
