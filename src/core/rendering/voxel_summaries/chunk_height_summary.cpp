/*
 * Finds a chunk's highest occupied world Y by scanning layers from the top down and stopping at
 * the first non-empty one. An empty chunk yields the empty sentinel.
 */
#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"

#include <algorithm>

namespace voxmire {

std::int32_t build_chunk_highest_occupied_y(const ChunkBytes& blocks, std::int64_t chunk_y) {
    for (int y = CHUNK_SIZE - 1; y >= 0; --y) {
        for (int z = 0; z < CHUNK_SIZE; ++z) {
            // Treats the CHUNK_SIZE entries from chunk_index(0, y, z) as one contiguous X row, so
            // a whole row is checked at once.
            const auto row = blocks.begin() + static_cast<std::ptrdiff_t>(chunk_index(0, y, z));
            if (std::any_of(row, row + CHUNK_SIZE, [](std::uint8_t id) { return id != EMPTY_BLOCK_ID; })) {
                return summary_world_y(chunk_y, y);
            }
        }
    }
    return EMPTY_HIGHEST_OCCUPIED_Y;
}

std::int32_t build_chunk_highest_occupied_y_from_coarse_mask(const CoarseVoxelMask& coarse_voxel_mask,
                                                             std::int64_t chunk_y, int coarse_scale) {
    const int size = validated_coarse_mask_size(coarse_voxel_mask, coarse_scale, "highest occupied Y");
    for (int cy = size - 1; cy >= 0; --cy) {
        for (int cz = 0; cz < size; ++cz) {
            for (int cx = 0; cx < size; ++cx) {
                if (coarse_voxel_mask.at(cx, cy, cz) != 0) {
                    // The first hit lies in the highest non-empty coarse layer, and reporting that
                    // layer's top row can place the value above the real block.
                    return summary_world_y(chunk_y, coarse_layer_top_local_y(cy, coarse_scale));
                }
            }
        }
    }
    return EMPTY_HIGHEST_OCCUPIED_Y;
}

}  // namespace voxmire
