/*
 * Converts the first three values of a span into an RGB triple and clamps, mixes, scales or
 * normalises it; every function goes through rgb_tuple, which throws ArgumentError for fewer than
 * three values and ignores any beyond the third.
 */
#include "utils/color_utils.hpp"

#include <algorithm>

#include "utils/errors.hpp"
#include "utils/math_utils.hpp"

namespace voxmire {
namespace {

Rgb rgb_tuple(std::span<const double> color) {
    if (color.size() < 3) {
        throw ArgumentError("color must contain exactly 3 RGB values.");
    }
    return {color[0], color[1], color[2]};
}

}  // namespace

Rgb normalize_rgb_tuple(std::span<const double> color) {
    const Rgb rgb = rgb_tuple(color);
    return {clamp_unit_interval(rgb[0]), clamp_unit_interval(rgb[1]), clamp_unit_interval(rgb[2])};
}

Rgb mix_rgb_color(std::span<const double> start, std::span<const double> end, double factor) {
    const Rgb a = rgb_tuple(start);
    const Rgb b = rgb_tuple(end);
    return {mix(a[0], b[0], factor), mix(a[1], b[1], factor), mix(a[2], b[2], factor)};
}

Rgb scale_rgb_color(std::span<const double> color, double scale) {
    const Rgb rgb = rgb_tuple(color);
    return {rgb[0] * scale, rgb[1] * scale, rgb[2] * scale};
}

Rgb32 normalize_rgb_color(std::span<const double> color) {
    const Rgb rgb = rgb_tuple(color);
    Rgb32 out{static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2])};
    // Values above 1 are read as 0..255: (255, 128, 0) becomes about (1.0, 0.502, 0.0); the test
    // uses the largest channel, so all three are divided together.
    if (std::max({out[0], out[1], out[2]}) > 1.0F) {
        for (float& channel : out) {
            channel = channel / 255.0F;
        }
    }
    for (float& channel : out) {
        channel = std::clamp(channel, 0.0F, 1.0F);
    }
    return out;
}

}  // namespace voxmire
