// One light source of the coloured block-light field: an emissive block of a chunk or an
// emissive placed item. Immutable; the flood reads its cell, colour and range, the source index
// keeps it by cell.
#pragma once

#include <cmath>
#include <cstdint>

#include "utils/color_utils.hpp"
#include "utils/numeric.hpp"
#include "world/chunk_coord.hpp"

namespace voxmire {

// Far beyond any range that can light a window; keeps absurd ranges from overflowing a level.
inline constexpr int MAX_BLOCK_LIGHT_LEVEL = 65535;

struct BlockLightSource {
    std::int64_t content_id = 0;  // block id (1-255) or item id (256 and above)
    WorldCell world_position;
    Rgb color{0.0, 0.0, 0.0};  // may exceed 1; clamped where light is packed
    double light_range = 0.0;

    friend bool operator==(const BlockLightSource&, const BlockLightSource&) = default;
};

// The light level of a range at its source: rounded to the nearest whole number, halves to even
// (2.5 gives 2); 0 for a range that is not positive or not a number.
inline int block_light_level(double light_range) {
    const double rounded = round_half_even(light_range);
    if (!(rounded > 0.0)) {
        return 0;
    }
    return rounded >= MAX_BLOCK_LIGHT_LEVEL ? MAX_BLOCK_LIGHT_LEVEL : static_cast<int>(rounded);
}

inline int block_light_level(const BlockLightSource& source) { return block_light_level(source.light_range); }

}  // namespace voxmire
