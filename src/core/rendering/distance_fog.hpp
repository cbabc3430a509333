// The distance-fog range, which follows the horizontal render distance.
#pragma once

namespace voxmire {

inline constexpr double FOG_END_RENDER_DISTANCE_FACTOR = 0.9;
inline constexpr double FOG_START_TO_END_FACTOR = 0.65;

struct DistanceFogParameters {
    double start = 0.0;  // blocks from the camera
    double end = 0.0;

    bool operator==(const DistanceFogParameters&) const = default;
};

// end = max(0, render distance * chunk size) * 0.9; start = end * 0.65.
DistanceFogParameters distance_fog_parameters_for_render_window(int render_distance, int chunk_size);

}  // namespace voxmire
