/*
 * Derives the fog start and end distances from the render window.
 */
#include "core/rendering/distance_fog.hpp"

#include <algorithm>
#include <cstdint>

namespace voxmire {

DistanceFogParameters distance_fog_parameters_for_render_window(int render_distance, int chunk_size) {
    // Multiplying in int64 avoids int overflow. For example, 8 chunks of 16 blocks give 128, so
    // end is 115.2 and start is 74.88.
    const double visible_radius =
        std::max(0.0, static_cast<double>(std::int64_t{render_distance} * std::int64_t{chunk_size}));
    const double end = visible_radius * FOG_END_RENDER_DISTANCE_FACTOR;
    return DistanceFogParameters{end * FOG_START_TO_END_FACTOR, end};
}

}  // namespace voxmire
