// The blocky cloud layer: its static parameters, the seeded score texture (built and uploaded
// once per texture load) and the per-frame values that the renderer derives on the CPU from the
// weather and the day/night state. Coverage changes only move the density threshold, so they
// cost nothing on the GPU. All functions are pure.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "utils/color_utils.hpp"

namespace voxmire {

inline constexpr std::uint64_t DEFAULT_CLOUD_PATTERN_SEED = 32117;
inline constexpr std::uint64_t DEFAULT_CLOUD_DENSITY_SEED = DEFAULT_CLOUD_PATTERN_SEED;
inline constexpr int DEFAULT_CLOUD_PATTERN_CELL_TEXELS = 4;
inline constexpr double CLOUD_EMPTY_DENSITY_THRESHOLD = 256.0;  // above every score: no cloud
inline constexpr double CLOUD_FULL_DENSITY_THRESHOLD = 0.0;     // every score: full cover

// The renderer's cloud layer and its fallback weather (used until the scene's weather arrives).
inline constexpr int CLOUD_TEXTURE_SIZE = 128;
inline constexpr double CLOUD_LAYER_Y = 76.0;
inline constexpr double CLOUD_LAYER_THICKNESS = 3.0;
inline constexpr double CLOUD_TEXEL_WORLD_SIZE = 6.0;
inline constexpr std::array<double, 2> CLOUD_WIND_VELOCITY{0.55, 0.18};
inline constexpr double CLOUD_COVERAGE = 0.46;
inline constexpr double CLOUD_OPACITY = 0.72;
inline constexpr double CLOUD_SHADOW_STRENGTH = 0.16;
inline constexpr Rgb CLOUD_TINT{1.0, 1.0, 1.0};
inline constexpr Rgb CLOUD_DAY_COLOR{1.0, 1.0, 0.96};
inline constexpr Rgb CLOUD_NIGHT_COLOR{0.1, 0.12, 0.18};
inline constexpr Rgb CLOUD_SUNSET_COLOR{1.0, 0.62, 0.38};

struct CloudRenderParameters {
    bool enabled = false;
    int texture_size = 0;       // texels per side of the square score texture
    int texture_wrap_mask = 0;  // texture_size - 1 for a power of two, else 0
    bool texture_uses_power_of_two_wrap = false;
    double layer_y = 0.0;           // world Y of the slab's bottom
    double layer_thickness = 0.0;   // slab height in blocks
    double texel_world_size = 0.0;  // edge of the world square one texel covers
    double coverage = 0.0;          // 0..1, when the parameters were built

    bool operator==(const CloudRenderParameters&) const = default;
};

struct CloudFrameParameters {
    bool visible_layer = false;
    bool can_shadow_sun = false;
    double density_threshold = CLOUD_EMPTY_DENSITY_THRESHOLD;  // in score units 0..256
    double daylight_dimming = 0.0;
    double sky_overcast_factor = 0.0;
    double storm_sky_factor = 0.0;
    double celestial_cloud_visibility = 1.0;
    Rgb sky_day_color{};
    Rgb sky_sunset_color{};
    double sky_sunset_strength = 0.0;
    double sky_clear_night_factor = 1.0;
    Rgb render_color{};

    bool operator==(const CloudFrameParameters&) const = default;
};

// Clamps the coverage to 0..1. Fails with ArgumentError "cloud texture size must be positive.",
// "cloud layer thickness must be positive." or "cloud texel world size must be positive.",
// tested in this order.
CloudRenderParameters build_cloud_render_parameters(bool enabled, int texture_size, double layer_y,
                                                    double layer_thickness, double texel_world_size, double coverage);

// Coverage, opacity, shadow strength and sky day factor are clamped to 0..1 and the tint through
// normalize_rgb_tuple; the sunset factor and the three colours are used as given.
CloudFrameParameters build_cloud_frame_parameters(bool enabled, double coverage, double opacity, double shadow_strength,
                                                  const Rgb& tint, double sky_day_factor, double sunset_factor,
                                                  const Rgb& day_color, const Rgb& night_color,
                                                  const Rgb& sunset_color);

// texture_size x texture_size score bytes, row by row (element [i][j] at i * size + j): ranked
// smoothed noise spread evenly over 0..255 in cells of cell_texels x cell_texels texels, so a
// threshold of (1 - coverage) * 255 covers very nearly the fraction `coverage`. Fails with
// ArgumentError when cell_texels is not positive, does not divide the size, or leaves an odd
// number of cells above 1 per side (the half-resolution noise would not cover it).
std::vector<std::uint8_t> generate_blocky_cloud_score(const CloudRenderParameters& parameters,
                                                      std::uint64_t seed = DEFAULT_CLOUD_PATTERN_SEED,
                                                      int cell_texels = DEFAULT_CLOUD_PATTERN_CELL_TEXELS);

// The 0/255 cloud mask of the parameters' own coverage over the score texture of the same seed.
std::vector<std::uint8_t> generate_blocky_cloud_density(const CloudRenderParameters& parameters,
                                                        std::uint64_t seed = DEFAULT_CLOUD_DENSITY_SEED,
                                                        int cell_texels = DEFAULT_CLOUD_PATTERN_CELL_TEXELS);

}  // namespace voxmire
