// What the backend needs to drive "coarse_distance_field.comp": the program's stage numbers and
// tile size, the layout of its results, and the work-group grid of each stage. The program fills
// the high nibble of every coarse mask byte and the sun distances of water-only cells; the
// backend owns the two transform textures and places the barriers.
#pragma once

#include <array>
#include <cstdint>

#include "core/rendering/voxel_summaries/coarse_voxel_mask.hpp"

namespace voxmire {

inline constexpr int COARSE_DISTANCE_SHIFT = 4;
inline constexpr int COARSE_DISTANCE_TILE_SIZE = 128;
inline constexpr int COARSE_DISTANCE_TILE_HALO = COARSE_DISTANCE_MAX;
// Bits of a texel of the first transform texture (the ray tracer's sun shadow distances).
inline constexpr int COARSE_SUN_POSITIVE_Z_DISTANCE_SHIFT = 0;
inline constexpr int COARSE_SUN_NEGATIVE_Z_DISTANCE_SHIFT = 4;

enum class CoarseDistanceStage : int { X = 0, Y = 1, Z = 2 };
inline constexpr std::array<CoarseDistanceStage, 3> COARSE_DISTANCE_STAGES = {
    CoarseDistanceStage::X, CoarseDistanceStage::Y, CoarseDistanceStage::Z};

// Work groups of one stage for a coarse ring of `size`: tiles along the stage's axis, then the
// two other axes in X, Y, Z order.
constexpr std::array<std::uint32_t, 3> coarse_distance_dispatch_groups(CoarseDistanceStage stage,
                                                                       std::array<int, 3> size) {
    const int axis = static_cast<int>(stage);
    const int first_other = axis == 0 ? 1 : 0;
    const int second_other = axis == 2 ? 1 : 2;
    return {static_cast<std::uint32_t>((size[axis] + COARSE_DISTANCE_TILE_SIZE - 1) / COARSE_DISTANCE_TILE_SIZE),
            static_cast<std::uint32_t>(size[first_other]), static_cast<std::uint32_t>(size[second_other])};
}

}  // namespace voxmire
