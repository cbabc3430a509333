// The rain layer through the shading probe: the hash worked in single precision as the shader
// computes it, the bounds of the walk along the camera ray, the open-sky rule under a roof of
// column tops, the dashes' fall with rain time, and the screen blend with its clamp.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "support/gl_context.hpp"
#include "support/shading_frame.hpp"

namespace voxmire {
namespace {

using testing::ShadingCase;
using testing::ShadingOp;

using Color = std::array<float, 3>;

// x and z sit off the block centres, and y = 64 lies below the roof at 100.
constexpr std::array<float, 3> CAMERA{0.3F, 64.0F, 0.7F};
constexpr int ROOF_EDGE = 64;
// Column top used for every column of the roof window, 36 blocks above the camera.
constexpr int ROOF_Y = 100;
// Streak colour that the screen blend applies. It is checked against RAIN_APPLY.
constexpr std::array<float, 3> RAIN_COLOR{0.38F, 0.66F, 0.98F};

std::array<float, 4> rain_dir4(double x, double y, double z) {
    const double length = std::sqrt(x * x + y * y + z * z);
    // Normalised in double, then rounded to float, with w = 0.
    return {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length), 0.0F};
}

// w carries the view distance, that is, the distance to the first surface along the ray. 1e30
// stands for no surface.
std::array<float, 4> camera_at(float view_distance) { return {CAMERA[0], CAMERA[1], CAMERA[2], view_distance}; }

Color rain_rgb(const std::array<float, 4>& value) { return {value[0], value[1], value[2]}; }

// A fan of camera directions around the horizon, some rising, some falling.
std::vector<std::array<float, 4>> ray_fan() {
    std::vector<std::array<float, 4>> directions;
    for (int i = 0; i < 1024; ++i) {
        // Yaw steps 0.0137 of a turn per ray. (i * 37) % 101 scatters the pitches over -0.6..0.6
        // radians so that neighbouring rays differ in pitch.
        const double yaw = i * 0.0137 * 6.283185307179586;
        const double pitch = -0.6 + 1.2 * ((i * 37) % 101) / 100.0;
        directions.push_back(rain_dir4(std::cos(pitch) * std::cos(yaw), std::sin(pitch), std::cos(pitch) * std::sin(yaw)));
    }
    return directions;
}

class RainGlTest : public ::testing::Test {
protected:
    RainGlTest() : probe_("shading_probe.comp") {
        // Weather at 0.9 cloud so rain can fall. Rain time and strength are fixed so each test
        // starts from the same streaks.
        auto frame = testing::make_shading_frame(0.0, testing::cloud_weather(0.9));
        testing::apply_shading_frame(probe_, frame);
        probe_.set_float("rain_time", 37.25F);
        probe_.set_float("rain_strength", 1.0F);
        // The lowest int as the highest occupied y keeps any column from roofing the camera until
        // build_roof raises it.
        probe_.set_int("loaded_max_occupied_y", std::numeric_limits<std::int32_t>::min());
    }

    // A loaded window of 64 x 64 columns around the camera whose every column top is at 100.
    void build_roof() {
        const std::vector<std::int32_t> tops(ROOF_EDGE * ROOF_EDGE, ROOF_Y);
        // One 32-bit integer per column holding its top y, uploaded as a 64 x 64 texture.
        roof_ = std::make_unique<testing::ProbeTexture>(GL_R32I, GL_RED_INTEGER, GL_INT,
                                                        std::array<int, 3>{ROOF_EDGE, ROOF_EDGE, 0}, tops.data(), 8);
        // The loaded window spans x and z from -32 to 32 around the camera and y from 0 to 128,
        // and the sky texture maps it from origin (0, 0).
        probe_.set_ivec3("loaded_min_voxel", {-ROOF_EDGE / 2, 0, -ROOF_EDGE / 2});
        probe_.set_ivec3("loaded_max_voxel", {ROOF_EDGE / 2, 128, ROOF_EDGE / 2});
        probe_.set_ivec2("sky_gpu_origin", {0, 0});
        probe_.set_ivec2("sky_gpu_size", {ROOF_EDGE, ROOF_EDGE});
        probe_.set_int("loaded_max_occupied_y", ROOF_Y);
    }

    std::vector<testing::ShadingAnswer> run(const std::vector<ShadingCase>& cases) {
        return testing::run_shading_cases(probe_, cases);
    }

    // Each answer carries the rain alpha in first[0] and the number of cells walked in first[1].
    std::vector<testing::ShadingAnswer> fan_alphas(float view_distance) {
        std::vector<ShadingCase> cases;
        for (const auto& dir : ray_fan()) {
            cases.push_back({ShadingOp::RAIN_ALPHA, camera_at(view_distance), dir});
        }
        return run(cases);
    }

    testing::HiddenGlContext context_;
    testing::ShaderProbe probe_;
    std::unique_ptr<testing::ProbeTexture> roof_;
};

TEST_F(RainGlTest, HashEqualsTheFormulaWorkedInSinglePrecision) {
    // fract(p x (123.34, 456.21)), plus dot(p, p + 45.32) on both components, fract(x y); the
    // fract of a product near 1000 keeps about three decimals of a float.
    struct Row {
        std::array<float, 2> point;
        float hash;
    };
    const std::array<Row, 6> rows{{
        {{0.0F, 0.0F}, 0.0F},
        {{1.0F, 2.0F}, 0.0075684F},
        {{0.5F, 0.25F}, 0.9382324F},
        {{-3.0F, 7.0F}, 0.3256836F},
        {{2.0F, -1.0F}, 0.2983398F},
        {{3.0F, 5.0F}, 0.3169651F},
    }};
    std::vector<ShadingCase> cases;
    for (const Row& row : rows) {
        // The point goes in x and y of the first vector. z and w are unused by the hash.
        cases.push_back({ShadingOp::RAIN_HASH, {row.point[0], row.point[1], 0.0F, 0.0F}});
    }
    const auto answers = run(cases);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NEAR(answers[i].first[0], rows[i].hash, 2e-3F) << rows[i].point[0] << ", " << rows[i].point[1];
    }
}

TEST_F(RainGlTest, RainFallsOnlyBetweenHalfABlockAnd44AndBeforeTheFirstSurface) {
    const auto unlimited = fan_alphas(1e30F);
    // A surface at 44.01 gives the same alpha as no surface, so the walk ends by 44 blocks.
    const auto at_limit = fan_alphas(44.01F);
    // A surface 0.51 away leaves no rain, so nothing is gathered within the first half block.
    const auto near_hit = fan_alphas(0.51F);
    const auto close_hit = fan_alphas(6.0F);
    int raining = 0;
    int cut_by_surface = 0;
    for (std::size_t i = 0; i < unlimited.size(); ++i) {
        EXPECT_EQ(unlimited[i].first[0], at_limit[i].first[0]) << "ray " << i;
        EXPECT_EQ(near_hit[i].first[0], 0.0F) << "ray " << i;
        EXPECT_GE(unlimited[i].first[0], 0.0F);
        // Alpha stays within 0..0.2 for every ray, and the walk never passes 26 cells.
        EXPECT_LE(unlimited[i].first[0], 0.2F);
        EXPECT_LE(unlimited[i].first[1], 26.0F);
        // A nearer surface can only remove streaks, never add them. The small tolerance allows for
        // float rounding.
        EXPECT_LE(close_hit[i].first[0], unlimited[i].first[0] + 1e-6F);
        raining += unlimited[i].first[0] > 0.0F ? 1 : 0;
        cut_by_surface += close_hit[i].first[0] < unlimited[i].first[0] ? 1 : 0;
    }
    EXPECT_GT(raining, 10);
    EXPECT_GT(cut_by_surface, 0);
}

// The dashes fall 8.5 blocks per second of rain time: a second later, a camera 8.5 blocks lower
// sees the very same streaks, while the same camera sees them moved.
TEST_F(RainGlTest, DashesFallEightAndAHalfBlocksPerSecondOfRainTime) {
    const auto alphas_at = [&](float rain_time, float camera_y) {
        // The uniform persists, so each call leaves rain_time set for the calls after it.
        probe_.set_float("rain_time", rain_time);
        std::vector<ShadingCase> cases;
        for (const auto& dir : ray_fan()) {
            cases.push_back({ShadingOp::RAIN_ALPHA, {CAMERA[0], camera_y, CAMERA[2], 1e30F}, dir});
        }
        return run(cases);
    };
    const auto now = alphas_at(37.25F, CAMERA[1]);
    const auto later_lower = alphas_at(38.25F, CAMERA[1] - 8.5F);
    const auto later = alphas_at(38.25F, CAMERA[1]);
    int moved = 0;
    int raining = 0;
    for (std::size_t i = 0; i < now.size(); ++i) {
        // A camera that drops 8.5 with the dashes sees the same alphas, within the hash tolerance.
        EXPECT_NEAR(later_lower[i].first[0], now[i].first[0], 2e-3F) << "ray " << i;
        moved += std::abs(later[i].first[0] - now[i].first[0]) > 0.01F ? 1 : 0;
        raining += now[i].first[0] > 0.0F ? 1 : 0;
    }
    EXPECT_GT(raining, 10);
    // At least a quarter of the raining rays change by more than 0.01 when only time moves.
    EXPECT_GT(moved, raining / 4);
}

TEST_F(RainGlTest, RoofKeepsItDryAndEveryWalkEndsWithin26Cells) {
    build_roof();
    // With every column top at 100 over the whole window, no fan ray sees open sky.
    for (const auto& answer : fan_alphas(1e30F)) {
        EXPECT_EQ(answer.first[0], 0.0F);
    }
    struct Row {
        const char* name;
        std::array<float, 4> dir;
        float cells;
    };
    // Rays with a horizontal part walk the full 26 cells. Straight or nearly vertical rays stay in
    // one column and end after a single cell.
    const std::array<Row, 5> rows{{
        {"diagonal", rain_dir4(1.0, 0.0, 1.0), 26.0F},
        {"along -x", rain_dir4(-1.0, 0.1, 0.0), 26.0F},
        {"straight up", {0.0F, 1.0F, 0.0F, 0.0F}, 1.0F},
        {"straight down", {0.0F, -1.0F, 0.0F, 0.0F}, 1.0F},
        {"nearly down", rain_dir4(5e-5, -1.0, 5e-5), 1.0F},
    }};
    std::vector<ShadingCase> cases;
    for (const Row& row : rows) {
        cases.push_back({ShadingOp::RAIN_ALPHA, camera_at(1e30F), row.dir});
    }
    const auto answers = run(cases);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(answers[i].first[1], rows[i].cells) << rows[i].name;
    }
}

TEST_F(RainGlTest, BlendIsAScreenOverTheSampleClampedWhileItRains) {
    const auto alphas = fan_alphas(1e30F);
    std::size_t wet = 0;
    // Picks the first ray whose alpha exceeds 0.05, so the blend changes the colour visibly.
    while (wet < alphas.size() && alphas[wet].first[0] <= 0.05F) {
        ++wet;
    }
    ASSERT_LT(wet, alphas.size());
    const auto fan = ray_fan();
    const std::array<float, 4> colour{0.2F, 0.4F, 0.6F, 0.0F};
    const std::array<float, 4> bright{1.5F, -0.25F, 0.5F, 0.0F};
    probe_.set_float("rain_strength", 0.7F);
    auto answers = run({{ShadingOp::RAIN_APPLY, camera_at(1e30F), fan[wet], colour}});
    float a = alphas[wet].first[0] * 0.7F;
    // Alpha scaled by strength is pulled 15% towards the nearest eighth. For example, a = 0.1
    // gives floor(1.3) / 8 = 0.125, so a becomes 0.1 + 0.025 * 0.15 = 0.10375.
    a += (std::floor(a * 8.0F + 0.5F) / 8.0F - a) * 0.15F;
    for (int k = 0; k < 3; ++k) {
        // Screen blend: 1 - (1 - colour) * (1 - rain colour * alpha).
        EXPECT_NEAR(answers[0].first[k], 1.0F - (1.0F - colour[k]) * (1.0F - RAIN_COLOR[k] * a), 1e-5F);
    }

    // Under a roof no streak falls, yet every channel is clamped to 0..1 while it rains.
    build_roof();
    answers = run({{ShadingOp::RAIN_APPLY, camera_at(1e30F), fan[wet], bright}});
    // Under the roof the alpha is 0, so only the 0..1 clamp acts: 1.5 becomes 1, -0.25 becomes 0,
    // and 0.5 stays 0.5.
    EXPECT_EQ(rain_rgb(answers[0].first), (Color{1.0F, 0.0F, 0.5F}));

    // No rain, under water or in lava: the colour is left as it is, unclamped.
    for (const char* setting : {"rain_strength", "camera_underwater", "camera_in_lava"}) {
        // All three settings are reset on each pass, so only the one named by setting is off the
        // raining default.
        probe_.set_float("rain_strength", 1.0F);
        probe_.set_int("camera_underwater", 0);
        probe_.set_int("camera_in_lava", 0);
        if (std::string_view(setting) == "rain_strength") {
            probe_.set_float(setting, 0.0F);
        } else {
            probe_.set_int(setting, 1);
        }
        answers = run({{ShadingOp::RAIN_APPLY, camera_at(1e30F), fan[wet], bright}});
        EXPECT_EQ(rain_rgb(answers[0].first), (Color{1.5F, -0.25F, 0.5F})) << setting;
    }
}

}  // namespace
}  // namespace voxmire
