// The highest occupied world Y of every X/Z column of one chunk: exact per voxel column from the
// blocks, and per coarse column from the coarse mask (raised to the top of the highest occupied
// coarse cube). Arrays are indexed [x, z] with X fastest, the GPU upload order; they may
// overstate, never understate.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/rendering/voxel_summaries/coarse_voxel_mask.hpp"
#include "world/chunk_coord.hpp"

namespace voxmire {

inline constexpr std::int32_t EMPTY_COLUMN_TOP_Y = EMPTY_SUMMARY_Y;

// Entry x + 16 * z.
using ChunkColumnTops = std::array<std::int32_t, CHUNK_SIZE * CHUNK_SIZE>;

ChunkColumnTops build_chunk_column_top_y(const ChunkBytes& blocks, std::int64_t chunk_y);

// (N/s) x (N/s) entries, cx + (N/s) * cz. ArgumentError for a bad scale or a mask of the wrong
// shape.
std::vector<std::int32_t> build_chunk_coarse_column_top_y_from_coarse_mask(const CoarseVoxelMask& coarse_voxel_mask,
                                                                           std::int64_t chunk_y, int coarse_scale);

}  // namespace voxmire
