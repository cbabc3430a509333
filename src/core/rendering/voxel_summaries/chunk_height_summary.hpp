// The highest occupied world Y of one chunk, exact from its blocks or conservative from its
// coarse mask. Water, lava and cross-plane blocks count as occupied; the result may overstate,
// never understate.
#pragma once

#include <cstdint>

#include "core/rendering/voxel_summaries/coarse_voxel_mask.hpp"
#include "world/chunk_coord.hpp"

namespace voxmire {

inline constexpr std::int32_t EMPTY_HIGHEST_OCCUPIED_Y = EMPTY_SUMMARY_Y;

std::int32_t build_chunk_highest_occupied_y(const ChunkBytes& blocks, std::int64_t chunk_y);

// The top row of the highest non-empty coarse layer (up to scale - 1 rows above the exact
// value). ArgumentError for a bad scale or a mask of the wrong shape.
std::int32_t build_chunk_highest_occupied_y_from_coarse_mask(const CoarseVoxelMask& coarse_voxel_mask,
                                                             std::int64_t chunk_y, int coarse_scale);

}  // namespace voxmire
