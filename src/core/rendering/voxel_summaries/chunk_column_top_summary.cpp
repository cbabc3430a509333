/*
 * Scans each X/Z column of a chunk from the top down and records the world Y of its first occupied
 * entry. It works either exactly from the block ids, or per coarse column from the coarse mask,
 * where a hit is raised to the top row of its coarse layer.
 */
#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"

namespace voxmire {

ChunkColumnTops build_chunk_column_top_y(const ChunkBytes& blocks, std::int64_t chunk_y) {
    ChunkColumnTops tops;
    for (int z = 0; z < CHUNK_SIZE; ++z) {
        for (int x = 0; x < CHUNK_SIZE; ++x) {
            std::int32_t top = EMPTY_COLUMN_TOP_Y;
            for (int y = CHUNK_SIZE - 1; y >= 0; --y) {
                if (blocks[chunk_index(x, y, z)] != EMPTY_BLOCK_ID) {
                    top = summary_world_y(chunk_y, y);
                    break;
                }
            }
            // X fastest, so column (3, 2) lands at 3 + CHUNK_SIZE * 2.
            tops[static_cast<std::size_t>(x + CHUNK_SIZE * z)] = top;
        }
    }
    return tops;
}

std::vector<std::int32_t> build_chunk_coarse_column_top_y_from_coarse_mask(const CoarseVoxelMask& coarse_voxel_mask,
                                                                           std::int64_t chunk_y, int coarse_scale) {
    const int size = validated_coarse_mask_size(coarse_voxel_mask, coarse_scale, "coarse column top Y");
    std::vector<std::int32_t> tops(static_cast<std::size_t>(size * size), EMPTY_COLUMN_TOP_Y);
    for (int cz = 0; cz < size; ++cz) {
        for (int cx = 0; cx < size; ++cx) {
            for (int cy = size - 1; cy >= 0; --cy) {
                if (coarse_voxel_mask.at(cx, cy, cz) != 0) {
                    // Example: scale 4 and coarse layer 2 give local row 11, the layer's top, so
                    // the world Y is chunk_y * CHUNK_SIZE + 11 before saturation.
                    tops[static_cast<std::size_t>(cx + size * cz)] =
                        summary_world_y(chunk_y, coarse_layer_top_local_y(cy, coarse_scale));
                    break;
                }
            }
        }
    }
    return tops;
}

}  // namespace voxmire
