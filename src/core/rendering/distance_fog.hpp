// The distance-fog range, which follows the horizontal render distance, and the tint and fog
// density of the medium the camera is in (water, lava).
#pragma once

#include <array>

namespace voxmire {

inline constexpr std::array<double, 3> UNDERWATER_TINT{0.12, 0.4, 0.48};
inline constexpr double UNDERWATER_FOG_DENSITY = 0.08;
inline constexpr std::array<double, 3> LAVA_TINT{0.95, 0.28, 0.05};
inline constexpr double LAVA_FOG_DENSITY = 0.28;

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
