// RGB triple helpers. Each takes the first three components of a sequence and fails with
// ArgumentError "color must contain exactly 3 RGB values." when fewer are given.
#pragma once

#include <array>
#include <span>

namespace voxmire {

using Rgb = std::array<double, 3>;
using Rgb32 = std::array<float, 3>;

// Each component clamped to 0..1 (no division by 255).
Rgb normalize_rgb_tuple(std::span<const double> color);
// Per-channel mix with a clamped factor; channels are not clamped.
Rgb mix_rgb_color(std::span<const double> start, std::span<const double> end, double factor);
// Each component times the scale, unclamped.
Rgb scale_rgb_color(std::span<const double> color, double scale);
// 32-bit floats; divided by 255 when the largest exceeds 1, then clamped to 0..1.
Rgb32 normalize_rgb_color(std::span<const double> color);

}  // namespace voxmire
