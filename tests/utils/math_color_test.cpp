/*
 * Unit tests for the scalar math helpers (unit clamping, interpolation, smoothstep, vector
 * normalization, disk cosine) and for the RGB color helpers, checking exact results on edge inputs
 * such as NaN, reversed or equal edges, zero vectors and wrong-length colors. Each color helper
 * must reject a too-short input with the same ArgumentError message.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "utils/errors.hpp"
#include "utils/color_utils.hpp"
#include "utils/math_utils.hpp"

namespace voxmire {

TEST(MathUtilsTest, ClampMixSmoothstep) {
    // NaN is clamped to 1.0, not to 0.0, and does not pass through as NaN.
    EXPECT_EQ(clamp_unit_interval(std::numeric_limits<double>::quiet_NaN()), 1.0);
    EXPECT_EQ(clamp_unit_interval(-2.0), 0.0);
    EXPECT_EQ(clamp_unit_interval(0.25), 0.25);
    EXPECT_EQ(clamp_unit_interval(7.0), 1.0);

    // The blend factor is clamped before use, so t = -1 gives the start value and t = 5 the end
    // value.
    EXPECT_EQ(mix(2.0, 4.0, -1.0), 2.0);
    EXPECT_EQ(mix(2.0, 4.0, 5.0), 4.0);
    EXPECT_EQ(mix(-3.0, 9.0, 0.5), 3.0);

    // Equal edges act as a step: x at the edge gives 1, and x just below it gives 0.
    EXPECT_EQ(smoothstep(1.0, 1.0, 1.0), 1.0);
    EXPECT_EQ(smoothstep(1.0, 1.0, 0.999), 0.0);
    EXPECT_EQ(smoothstep(0.0, 1.0, 0.5), 0.5);
    EXPECT_EQ(smoothstep(0.0, 1.0, -1.0), 0.0);
    EXPECT_EQ(smoothstep(1.0, 0.0, 0.0), 1.0);  // reversed edges fall
    EXPECT_EQ(smoothstep(1.0, 0.0, 1.0), 0.0);
}

TEST(MathUtilsTest, NormalizedVectorAndDisk) {
    const std::vector<double> zero{0.0, 0.0, 0.0};
    // A zero vector cannot be normalized, so the default comes back: (0, 1, 0) unless another is
    // passed.
    EXPECT_EQ(normalized_vector3_or_default(zero), (Vec3{0.0, 1.0, 0.0}));
    EXPECT_EQ(normalized_vector3_or_default(zero, {1.0, 0.0, 0.0}), (Vec3{1.0, 0.0, 0.0}));
    // Components past the third are ignored: (3, 0, 4) has length 5, giving (0.6, 0, 0.8).
    const std::vector<double> longer{3.0, 0.0, 4.0, 100.0};
    EXPECT_EQ(normalized_vector3_or_default(longer), (Vec3{0.6, 0.0, 0.8}));
    const std::vector<double> shorter{1.0, 2.0};
    EXPECT_THROW(normalized_vector3_or_default(shorter), ArgumentError);

    EXPECT_EQ(disk_cos_radius(0.0), 1.0);
    // The argument is halved and read as degrees, so 7 gives cos(3.5°).
    EXPECT_EQ(disk_cos_radius(7.0), std::cos(3.5 * std::numbers::pi / 180.0));
}

TEST(ColorUtilsTest, HelpersAndWrongLength) {
    const std::vector<double> two{1.0, 2.0};
    const std::vector<double> three{1.0, 2.0, 3.0};
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { normalize_rgb_tuple(two); },
             [&] { mix_rgb_color(two, three, 0.5); },
             [&] { mix_rgb_color(three, two, 0.5); },
             [&] { scale_rgb_color(two, 2.0); },
             [&] { normalize_rgb_color(two); },
         }) {
        try {
            call();
            FAIL() << "expected an argument error";
        } catch (const ArgumentError& error) {
            EXPECT_STREQ(error.what(), "color must contain exactly 3 RGB values.");
        }
    }

    // Here extra values are dropped and the first three are clamped into [0, 1].
    const std::vector<double> four{-0.5, 0.5, 1.5, 9.0};
    EXPECT_EQ(normalize_rgb_tuple(four), (Rgb{0.0, 0.5, 1.0}));
    const std::vector<double> end{3.0, 2.0, 1.0};
    EXPECT_EQ(mix_rgb_color(three, end, 2.0), (Rgb{3.0, 2.0, 1.0}));
    EXPECT_EQ(mix_rgb_color(three, end, 0.5), (Rgb{2.0, 2.0, 2.0}));
    EXPECT_EQ(scale_rgb_color(three, 2.0), (Rgb{2.0, 4.0, 6.0}));

    // The 0–255 triple is divided by 255, so 128 becomes about 0.502, while the unit-range triple
    // below passes through unchanged.
    const std::vector<double> bytes{255.0, 128.0, 0.0};
    const Rgb32 scaled = normalize_rgb_color(bytes);
    EXPECT_EQ(scaled[0], 1.0F);
    EXPECT_NEAR(scaled[1], 0.502F, 1e-3);
    EXPECT_EQ(scaled[2], 0.0F);
    const std::vector<double> unit{1.0, 0.5, 0.0};
    EXPECT_EQ(normalize_rgb_color(unit), (Rgb32{1.0F, 0.5F, 0.0F}));
}

}  // namespace voxmire
