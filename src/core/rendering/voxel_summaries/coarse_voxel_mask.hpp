// The coarse category mask that lets the GPU ray tracer skip empty space: one byte per cube of
// coarse_scale^3 voxels, the OR of the categories of the blocks inside. A mask may overstate
// (a stray bit costs a finer step) but never understate (a missing bit makes rays skip voxels).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "world/block_registry.hpp"
#include "world/chunk_coord.hpp"

namespace voxmire {

inline constexpr std::uint8_t COARSE_MASK_SOLID_BLOCKER = 1;  // blocks rays
inline constexpr std::uint8_t COARSE_MASK_WATER = 2;
inline constexpr std::uint8_t COARSE_MASK_LAVA = 4;
inline constexpr std::uint8_t COARSE_MASK_CUTOUT = 8;  // cross-plane blocks
inline constexpr std::uint8_t COARSE_MASK_ANY_VOXEL = 15;
// The GPU copy keeps an empty-space distance 0 to 15 in the high four bits; CPU code that reads
// a GPU-side byte masks it with COARSE_MASK_ANY_VOXEL.
inline constexpr int COARSE_DISTANCE_MAX = 15;

// Category of every block id; ids without a row block rays.
inline constexpr std::array<std::uint8_t, MAX_BLOCK_ID + 1> COARSE_CATEGORY_BY_BLOCK_ID = [] {
    std::array<std::uint8_t, MAX_BLOCK_ID + 1> table{};
    table.fill(COARSE_MASK_SOLID_BLOCKER);
    table[EMPTY_BLOCK_ID] = 0;
    table[block_id(BlockType::WATER)] = COARSE_MASK_WATER;
    table[block_id(BlockType::LAVA)] = COARSE_MASK_LAVA;
    for (const BlockDefinition& definition : BLOCK_DEFINITIONS) {
        if (definition.render_model == BLOCK_RENDER_MODEL_CROSS_PLANE) {
            table[block_id(definition.block_id)] = COARSE_MASK_CUTOUT;
        }
    }
    return table;
}();

// A three-dimensional byte array [x, y, z] stored X fastest.
class CoarseVoxelMask {
public:
    // ArgumentError when the byte count does not match the shape.
    CoarseVoxelMask(std::array<int, 3> shape, std::vector<std::uint8_t> bytes);

    const std::array<int, 3>& shape() const { return shape_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::uint8_t at(int x, int y, int z) const {
        return bytes_[static_cast<std::size_t>(x + shape_[0] * (y + shape_[1] * z))];
    }

    friend bool operator==(const CoarseVoxelMask&, const CoarseVoxelMask&) = default;

private:
    std::array<int, 3> shape_;
    std::vector<std::uint8_t> bytes_;
};

// The mask of any block array [x, y, z] (X fastest) whose every axis is a multiple of the
// scale: scale 1 on the ids 0 to 255 gives the category table itself. ArgumentError for a scale
// of 0 or less, an axis the scale does not divide, or a byte count that does not match shape.
CoarseVoxelMask build_coarse_voxel_mask(std::span<const std::uint8_t> blocks, std::array<int, 3> shape,
                                        int coarse_scale);
CoarseVoxelMask build_coarse_voxel_mask(const ChunkBytes& blocks, int coarse_scale);

// Checks that a chunk's mask fits the scale, in this order: scale above 0, chunk edge divisible
// by the scale, mask shape (N/s, N/s, N/s); returns N/s. The summary name only enters the
// ArgumentError messages.
int validated_coarse_mask_size(const CoarseVoxelMask& mask, int coarse_scale, std::string_view summary_name);

// The 32-bit signed minimum: nothing is occupied. Lower than every valid world Y, so a maximum
// over several chunks or columns ignores empty ones; the GPU programs compare against it.
inline constexpr std::int32_t EMPTY_SUMMARY_Y = std::numeric_limits<std::int32_t>::min();

// A summary's world Y as the GPU stores it: values beyond the 32-bit range saturate upwards or
// to just above the sentinel, so an entry never understates and never reads as empty.
constexpr std::int32_t summary_world_y(std::int64_t chunk_y, int local_y) {
    // Clamp the chunk first: chunk_y * CHUNK_SIZE must not overflow 64 bits either.
    constexpr std::int64_t chunk_limit = std::int64_t{1} << 32;
    const std::int64_t world_y = std::clamp(chunk_y, -chunk_limit, chunk_limit) * CHUNK_SIZE + local_y;
    if (world_y > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return world_y <= EMPTY_SUMMARY_Y ? EMPTY_SUMMARY_Y + 1 : static_cast<std::int32_t>(world_y);
}

// The top local row of coarse layer `coarse_y`, never above the chunk.
constexpr int coarse_layer_top_local_y(int coarse_y, int coarse_scale) {
    const int top = (coarse_y + 1) * coarse_scale - 1;
    return top < CHUNK_SIZE - 1 ? top : CHUNK_SIZE - 1;
}

}  // namespace voxmire
