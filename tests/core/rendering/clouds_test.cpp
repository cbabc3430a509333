// Golden values come from tools/golden_world_randomness.py, written from the algorithm.
#include "core/rendering/clouds.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cfenv>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "utils/errors.hpp"
#include "support/error_message.hpp"
#include "support/rounding_mode.hpp"

namespace voxmire {
namespace {

// Day, night and sunset sky colours passed as the palette to every frame build below.
constexpr Rgb DAY{1.0, 1.0, 0.96};
constexpr Rgb NIGHT{0.1, 0.12, 0.18};
constexpr Rgb SUNSET{1.0, 0.62, 0.38};

// One-shot SHA-256 through OpenSSL, written as lowercase hex with the high nibble of each byte
// first.
std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int k = 0; k < length; ++k) {
        static constexpr char DIGITS[] = "0123456789abcdef";
        hex += DIGITS[digest[k] >> 4];
        hex += DIGITS[digest[k] & 15];
    }
    return hex;
}

CloudRenderParameters renderer_layer(double coverage = 0.46) {
    // Going by the error cases below, the positions give 128 texels, a thickness of 3 and a texel
    // world size of 6.
    return build_cloud_render_parameters(true, 128, 76.0, 3.0, 6.0, coverage);
}

// Fixed order of 16 fields, so a whole frame compares against one golden array; the order must
// match the expected arrays.
std::array<double, 16> flatten(const CloudFrameParameters& f) {
    return {f.density_threshold,          f.daylight_dimming,    f.sky_overcast_factor, f.storm_sky_factor,
            f.celestial_cloud_visibility, f.sky_day_color[0],    f.sky_day_color[1],    f.sky_day_color[2],
            f.sky_sunset_color[0],        f.sky_sunset_color[1], f.sky_sunset_color[2], f.sky_sunset_strength,
            f.sky_clear_night_factor,     f.render_color[0],     f.render_color[1],     f.render_color[2]};
}

TEST(CloudsTest, ScoreTextureMatchesReference) {
    const std::vector<std::uint8_t> texture = generate_blocky_cloud_score(renderer_layer());
    ASSERT_EQ(texture.size(), 128U * 128U);
    // The hash pins every byte of the texture; the checks below give readable failures for its
    // structure.
    EXPECT_EQ(sha256_hex(texture), "464d816d9945c48b0ddf0b4dacedd1badc0aca489c7ec332af62d988a6836769");
    // One value per four columns: the first row holds 32 cells, each four texels wide.
    const std::vector<std::uint8_t> first_row{221, 195, 160, 173, 179, 203, 244, 232, 45,  51, 141,
                                              142, 208, 190, 156, 113, 160, 162, 99,  115, 35, 44,
                                              54,  69,  21,  5,   6,   30,  216, 228, 251, 250};
    for (std::size_t col = 0; col < 128; ++col) {
        EXPECT_EQ(texture[col], first_row[col / 4]) << col;
        // Row 3 repeats row 0, so each cell covers four rows as well.
        EXPECT_EQ(texture[3 * 128 + col], first_row[col / 4]) << col;
    }
    // Histogram of one texel per cell over all 32 x 32 = 1024 cells; spread evenly over 256 values
    // that is 4 each.
    std::array<int, 256> cells{};
    for (std::size_t i = 0; i < 32; ++i) {
        for (std::size_t j = 0; j < 32; ++j) {
            ++cells[texture[(i * 4) * 128 + j * 4]];
        }
    }
    for (int value = 0; value < 256; ++value) {
        // These four values are allowed to be one off, between 3 and 5; every other value must
        // appear exactly 4 times.
        const bool odd_one = value == 0 || value == 85 || value == 170 || value == 255;
        if (!odd_one) {
            EXPECT_EQ(cells[static_cast<std::size_t>(value)], 4) << value;
        }
        EXPECT_GE(cells[static_cast<std::size_t>(value)], 3);
        EXPECT_LE(cells[static_cast<std::size_t>(value)], 5);
    }
}

TEST(CloudsTest, ScoreTextureDoesNotFollowTheThreadsRoundingMode) {
    const std::vector<std::uint8_t> upward =
        testing::computed_in_rounding_mode(FE_UPWARD, [] { return generate_blocky_cloud_score(renderer_layer()); });
    EXPECT_EQ(upward, generate_blocky_cloud_score(renderer_layer()));
}

TEST(CloudsTest, SmallTexturesMatchReference) {
    const CloudRenderParameters eight = build_cloud_render_parameters(true, 8, 0.0, 1.0, 1.0, 0.5);
    const std::vector<std::uint8_t> expected{
        153, 153, 102, 102, 238, 238, 255, 255, 153, 153, 102, 102, 238, 238, 255, 255, 51,  51,  85,  85, 204, 204,
        221, 221, 51,  51,  85,  85,  204, 204, 221, 221, 34,  34,  0,   0,   136, 136, 170, 170, 34,  34, 0,   0,
        136, 136, 170, 170, 68,  68,  17,  17,  119, 119, 187, 187, 68,  68,  17,  17,  119, 119, 187, 187};
    // With an 8-texel texture and 2-texel cells, each value fills a 2 x 2 block, giving 4 x 4
    // distinct cells.
    EXPECT_EQ(generate_blocky_cloud_score(eight, 7, 2), expected);
    const CloudRenderParameters three = build_cloud_render_parameters(true, 3, 0.0, 1.0, 1.0, 0.5);
    // A 3-texel texture with 3-texel cells is a single cell, scored 255.
    EXPECT_EQ(generate_blocky_cloud_score(three, 7, 3), std::vector<std::uint8_t>(9, 255));
}

TEST(CloudsTest, DensityMaskFollowsCoverage) {
    const std::vector<std::uint8_t> scores = generate_blocky_cloud_score(renderer_layer());
    const std::vector<std::uint8_t> mask = generate_blocky_cloud_density(renderer_layer(0.46));
    std::size_t covered = 0;
    for (std::size_t k = 0; k < mask.size(); ++k) {
        // The threshold for coverage 0.46 is 137.7, so a byte score covers exactly when it is 138
        // or more.
        ASSERT_EQ(mask[k], scores[k] >= 138 ? 255 : 0) << k;
        covered += mask[k] == 255 ? 1 : 0;
    }
    EXPECT_NEAR(static_cast<double>(covered) / static_cast<double>(mask.size()), 0.46, 0.01);
    // Coverage 0 masks nothing and coverage 1 masks everything.
    EXPECT_EQ(generate_blocky_cloud_density(renderer_layer(0.0)), std::vector<std::uint8_t>(128 * 128, 0));
    EXPECT_EQ(generate_blocky_cloud_density(renderer_layer(1.0)), std::vector<std::uint8_t>(128 * 128, 255));
}

TEST(CloudsTest, RenderParametersAndErrors) {
    // Coverage is clamped into 0..1: 1.7 becomes 1.0 here and -1.0 becomes 0.0 below.
    const CloudRenderParameters layer = renderer_layer(1.7);
    EXPECT_EQ(layer.texture_wrap_mask, 127);
    EXPECT_TRUE(layer.texture_uses_power_of_two_wrap);
    EXPECT_EQ(layer.coverage, 1.0);
    const CloudRenderParameters odd = build_cloud_render_parameters(false, 96, 76.0, 3.0, 6.0, -1.0);
    // 96 is not a power of two, so no wrap mask is built and the flag is cleared.
    EXPECT_EQ(odd.texture_wrap_mask, 0);
    EXPECT_FALSE(odd.texture_uses_power_of_two_wrap);
    EXPECT_EQ(odd.coverage, 0.0);

    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // Each call breaks exactly one rule and must fail with that rule's message: 130 is not
    // divisible by 4, and 12 / 4 gives 3 cells, an odd count.
    const std::vector<Case> cases{
        {[] { build_cloud_render_parameters(true, 0, 0.0, 0.0, 0.0, 0.5); }, "cloud texture size must be positive."},
        {[] { build_cloud_render_parameters(true, 8, 0.0, 0.0, 0.0, 0.5); }, "cloud layer thickness must be positive."},
        {[] { build_cloud_render_parameters(true, 8, 0.0, 1.0, 0.0, 0.5); },
         "cloud texel world size must be positive."},
        {[] { generate_blocky_cloud_score(renderer_layer(), 1, 0); }, "cloud pattern cell texels must be positive."},
        {[] { generate_blocky_cloud_score(build_cloud_render_parameters(true, 130, 0.0, 1.0, 1.0, 0.5), 1, 4); },
         "cloud texture size must be divisible by cloud pattern cell texels."},
        {[] { generate_blocky_cloud_score(build_cloud_render_parameters(true, 12, 0.0, 1.0, 1.0, 0.5), 1, 4); },
         "cloud texture size must hold an even number of cloud pattern cells."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testing::error_message_of<ArgumentError>(c.call), c.message);
    }
}

TEST(CloudsTest, FrameParametersMatchReference) {
    struct Case {
        double coverage;
        double opacity;
        double shadow;
        Rgb tint;
        double sky_day;
        double sunset;
        std::array<double, 16> expected;
    };
    // Hex float literals fix the exact bits, so the comparison is exact; the first value of each
    // row is the threshold, which matches 255 × (1 − coverage): 137.7 at 0.46, 2.55 at 0.99, 51 at
    // 0.8.
    const std::vector<Case> cases{
        {0.46,
         0.72,
         0.16,
         {1.0, 1.0, 1.0},
         1.0,
         0.0,
         {0x1.1366666666667p+7, 0x1.3660e51d25ab7p-10, 0x0.0p+0, 0x0.0p+0, 0x1.0000000000000p+0, 0x1.eb851eb851eb8p-2,
          0x1.5c28f5c28f5c3p-1, 0x1.0000000000000p+0, 0x1.0000000000000p+0, 0x1.999999999999ap-2, 0x1.999999999999ap-4,
          0x0.0p+0, 0x1.0000000000000p+0, 0x1.0000000000000p+0, 0x1.0000000000000p+0, 0x1.eb851eb851eb8p-1}},
        {0.99,
         0.68,
         0.42,
         {0.34, 0.35, 0.41},
         0.7,
         0.3,
         {0x1.466666666666cp+1, 0x1.6666666666666p-1, 0x1.0000000000000p+0, 0x1.fd2d234eb9a17p-1, 0x1.47ae147ae147bp-4,
          0x1.d7359c99ff1a3p-2, 0x1.001cea1b922ccp-1, 0x1.1497cb6340414p-1, 0x1.ae88234f90611p-2, 0x1.a42dc890272a0p-2,
          0x1.c2c930601a1c1p-2, 0x1.3333333333333p-4, 0x0.0p+0, 0x1.1059ec4f32316p-3, 0x1.1a52672e82057p-3,
          0x1.4691651e5d580p-3}},
        {0.8,
         0.84,
         0.24,
         {0.74, 0.76, 0.78},
         0.15625,
         1.0,
         {0x1.97ffffffffffep+5, 0x1.f5c28f5c28f5fp-4, 0x1.f1a9fbe76c8b6p-1, 0x0.0p+0, 0x1.b13165d3996eep-4,
          0x1.f57928e0c9d9dp-2, 0x1.167caea747d80p-1, 0x1.2efb2aae29738p-1, 0x1.072b020c49ba5p-1, 0x1.df45e0b4e11dcp-2,
          0x1.e09fe86833c61p-2, 0x1.113404ea4a8bfp-2, 0x1.cac083126e940p-6, 0x1.60eb7ced91687p-3, 0x1.492e04189374cp-3,
          0x1.79772474538f0p-3}},
        {1.5,
         2.0,
         -1.0,
         {1.2, 0.5, -0.5},
         2.0,
         0.5,
         {0x0.0p+0, 0x1.0000000000000p+0, 0x1.0000000000000p+0, 0x1.cc49ba5e353f6p-2, 0x1.47ae147ae147bp-4,
          0x1.e7f38c5436b90p-2, 0x1.0b463497b7415p-1, 0x1.1fc115df6555cp-1, 0x1.db2d4d4024b34p-2, 0x1.c5a9a8049667cp-2,
          0x1.d91bc55864452p-2, 0x1.0000000000000p-3, 0x0.0p+0, 0x1.82fe0ac7da1edp-1, 0x1.81f8a4c1ebc84p-2, 0x0.0p+0}},
    };
    for (const Case& c : cases) {
        const CloudFrameParameters frame = build_cloud_frame_parameters(true, c.coverage, c.opacity, c.shadow, c.tint,
                                                                        c.sky_day, c.sunset, DAY, NIGHT, SUNSET);
        EXPECT_EQ(flatten(frame), c.expected) << c.coverage;
    }
}

TEST(CloudsTest, VisibilityThresholdsAndStorm) {
    const Rgb white{1.0, 1.0, 1.0};
    const CloudFrameParameters clear =
        build_cloud_frame_parameters(true, 0.0, 0.7, 0.3, white, 1.0, 0.0, DAY, NIGHT, SUNSET);
    EXPECT_FALSE(clear.visible_layer);
    EXPECT_FALSE(clear.can_shadow_sun);
    // With no coverage the layer is hidden, casts no sun shadow and gets the empty threshold.
    EXPECT_EQ(clear.density_threshold, CLOUD_EMPTY_DENSITY_THRESHOLD);
    const CloudFrameParameters clear_glass =
        build_cloud_frame_parameters(true, 0.5, 0.0, 0.3, white, 1.0, 0.0, DAY, NIGHT, SUNSET);
    // Any coverage at zero opacity still leaves the layer invisible.
    EXPECT_FALSE(clear_glass.visible_layer);
    const CloudFrameParameters full =
        build_cloud_frame_parameters(true, 1.0, 0.7, 0.0, white, 1.0, 0.0, DAY, NIGHT, SUNSET);
    EXPECT_TRUE(full.visible_layer);
    // A shadow strength of 0 stops sun shadowing even for a fully covered sky.
    EXPECT_FALSE(full.can_shadow_sun);
    EXPECT_EQ(full.density_threshold, CLOUD_FULL_DENSITY_THRESHOLD);
    EXPECT_EQ(full.storm_sky_factor, 0.0);
    // The first argument false hides the layer whatever the weather.
    EXPECT_FALSE(build_cloud_frame_parameters(false, 1.0, 1.0, 1.0, white, 1.0, 0.0, DAY, NIGHT, SUNSET).visible_layer);
    EXPECT_NEAR(
        build_cloud_frame_parameters(true, 0.46, 1.0, 1.0, white, 1.0, 0.0, DAY, NIGHT, SUNSET).density_threshold,
        137.7, 1e-9);

    const Rgb storm{0.34, 0.35, 0.41};
    const CloudFrameParameters night =
        build_cloud_frame_parameters(true, 0.99, 0.68, 0.42, storm, 0.0, 0.8, DAY, NIGHT, SUNSET);
    const double scale = night.render_color[0] / (NIGHT[0] * storm[0]);
    EXPECT_NEAR(scale, 0.55, 0.01);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(night.render_color[k], NIGHT[k] * storm[k] * scale);
    }
}

}  // namespace
}  // namespace voxmire
