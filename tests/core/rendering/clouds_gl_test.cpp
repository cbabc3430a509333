// The cloud layer through the shading probe: the seeded score texture of the game at the cloud
// unit with the layer geometry and frame values that the CPU code derives from a weather, and a
// small hand-made texture of six texels a side (not a power of two) for the side-wall walk and
// the wrap of negative texels.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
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

// Absolute tolerance for each colour channel; the probe returns single-precision values, so
// blended colours are compared within this bound rather than exactly.
constexpr float TOLERANCE = 2e-5F;
constexpr Color CLOUDS_SKY{0.3F, 0.5F, 0.9F};
// Sky colour handed to CLOUD_LAYER cases as their first vector; wherever no cloud is drawn, the
// answer must come back as exactly this colour.
constexpr std::array<float, 4> SKY4{CLOUDS_SKY[0], CLOUDS_SKY[1], CLOUDS_SKY[2], 0.0F};
// Heights of the slab's bottom and top that the cases place points against; 77 and 77.5 lie
// between them, 40 and 20 below, 99 and 120 above.
constexpr float SLAB_BOTTOM = 76.0F;
constexpr float SLAB_TOP = 79.0F;

// Normalises in double and only then narrows to float, so the direction has unit length up to
// float rounding; w is always zero.
std::array<float, 4> dir4(double x, double y, double z) {
    const double length = std::sqrt(x * x + y * y + z * z);
    return {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length), 0.0F};
}

// Positions and directions share the probe's four-float slot with w left at zero.
std::array<float, 4> point4(float x, float y, float z) { return {x, y, z, 0.0F}; }

// Drops the fourth channel so layer answers compare as three-channel colours.
Color cloud_rgb(const std::array<float, 4>& value) { return {value[0], value[1], value[2]}; }

// Checks every channel separately so a failure names which of red, green or blue is off.
void expect_cloud_color(const Color& actual, const Color& expected, const char* what) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(actual[k], expected[k], TOLERANCE) << what << " channel " << k;
    }
}

// The sky under a cloud of this shade seen with this alpha.
Color clouded(const Color& render_color, float shade, float alpha) {
    Color result{};
    for (int k = 0; k < 3; ++k) {
        // Linear blend from sky towards the shaded cloud colour, e.g. sky 0.3, render 1, shade
        // 0.76, alpha 0.5 gives 0.3 + (0.76 - 0.3) * 0.5 = 0.53; alpha 0 leaves the sky unchanged.
        result[k] = CLOUDS_SKY[k] + (render_color[k] * shade - CLOUDS_SKY[k]) * alpha;
    }
    return result;
}

// Members are built in declaration order, so context_ exists before probe_ is constructed from the
// compute source and is destroyed after it.
class CloudsGlTest : public ::testing::Test {
protected:
    CloudsGlTest() : probe_("shading_probe.comp") {}

    // The game's layer and score texture for a weather of this coverage at noon.
    testing::ShadingFrame use_game_clouds(double coverage) {
        // The frame's uniforms are applied to the probe first, so later set_* calls in a test
        // override single values of this state.
        const auto frame = testing::make_shading_frame(0.0, testing::cloud_weather(coverage));
        testing::apply_shading_frame(probe_, frame);
        // Kept on the CPU so tests can look up the expected score of any texel the shader reads.
        scores_ = generate_blocky_cloud_score(frame.layer);
        // Assigning a new upload destroys the previous ProbeTexture held in texture_.
        texture_ = testing::upload_cloud_scores(scores_, frame.layer.texture_size);
        return frame;
    }

    // A 6 x 6 texture with one world unit per texel, cloud where `cloudy` lists a texel.
    void use_small_texture(const std::vector<std::array<int, 2>>& cloudy) {
        // Loads the game frame first so every other uniform is set, then replaces only the
        // texture, its size uniforms, the texel size and the threshold.
        use_game_clouds(0.46);
        std::vector<std::uint8_t> scores(SMALL * SMALL, 0);
        for (const auto& texel : cloudy) {
            // Row-major with texel[0] as x and texel[1] as z, e.g. (3, 2) lands at index 2 * 6 + 3
            // = 15.
            scores[static_cast<std::size_t>(texel[1] * SMALL + texel[0])] = 255;
        }
        texture_ = testing::upload_cloud_scores(scores, SMALL);
        testing::set_cloud_texture_uniforms(probe_, SMALL);
        probe_.set_float("cloud_texel_world_size", 1.0F);
        // Threshold 128 sits between the two bytes used, so 255 texels are cloud and 0 texels are
        // clear.
        probe_.set_float("cloud_density_threshold", 128.0F);
    }

    std::vector<testing::ShadingAnswer> run(const std::vector<ShadingCase>& cases) {
        return testing::run_shading_cases(probe_, cases);
    }

    // Six is not a power of two, so no bit mask can wrap texel indices and the wrap must use a
    // true modulo.
    static constexpr int SMALL = 6;
    testing::HiddenGlContext context_;
    testing::ShaderProbe probe_;
    std::vector<std::uint8_t> scores_;
    std::unique_ptr<testing::ProbeTexture> texture_;
};

TEST_F(CloudsGlTest, SlabIsSeenOnlyFromBelowOrInsideAndShadowsOnlyBelowIt) {
    const auto frame = use_game_clouds(1.0);  // threshold 0: every texel is cloud
    ASSERT_EQ(frame.clouds.density_threshold, 0.0);
    const Color render{static_cast<float>(frame.clouds.render_color[0]),
                       static_cast<float>(frame.clouds.render_color[1]),
                       static_cast<float>(frame.clouds.render_color[2])};
    const auto opacity = static_cast<float>(frame.weather.cloud_opacity());
    const auto strength = static_cast<float>(frame.weather.cloud_shadow_strength());
    // Tilted slightly off vertical so the ray crosses texel boundaries instead of running straight
    // up one column.
    const std::array<float, 4> up = dir4(0.1, 1.0, 0.2);
    const auto answers = run({
        {ShadingOp::CLOUD_SLAB, point4(5.0F, SLAB_TOP, 5.0F), up},
        {ShadingOp::CLOUD_LAYER, SKY4, point4(5.0F, SLAB_TOP + 20.0F, 5.0F), up},
        {ShadingOp::CLOUD_SLAB, point4(5.0F, 77.5F, 5.0F), up},
        {ShadingOp::CLOUD_LAYER, SKY4, point4(5.0F, 77.5F, 5.0F), up},
        {ShadingOp::CLOUD_SLAB, point4(5.0F, 20.0F, 5.0F), up},
        {ShadingOp::CLOUD_SUN, point4(5.0F, SLAB_TOP, 5.0F), up},
        {ShadingOp::CLOUD_SUN, point4(5.0F, 120.0F, 5.0F), up},
        {ShadingOp::CLOUD_SUN, point4(5.0F, 77.0F, 5.0F), up},
        {ShadingOp::CLOUD_SUN, point4(5.0F, 40.0F, 5.0F), up},
        {ShadingOp::CLOUD_SUN, point4(5.0F, 40.0F, 5.0F), dir4(1.0, 0.015, 0.0)},
    });
    // For CLOUD_SLAB, first[0] is the hit flag and first[2] the shade; a camera at the very top
    // looking up meets no cloud.
    EXPECT_EQ(answers[0].first[0], 0.0F) << "camera at the slab top";
    expect_cloud_color(cloud_rgb(answers[1].first), CLOUDS_SKY, "camera above the slab");
    EXPECT_EQ(answers[2].first[0], 1.0F) << "camera inside the slab";
    EXPECT_FLOAT_EQ(answers[2].first[2], 0.76F);
    expect_cloud_color(cloud_rgb(answers[3].first), clouded(render, 0.76F, opacity), "underside from inside");
    EXPECT_EQ(answers[4].first[0], 1.0F) << "camera below the slab";
    EXPECT_FLOAT_EQ(answers[4].first[2], 0.76F);
    EXPECT_EQ(answers[5].first[0], 1.0F) << "surface at the slab top";
    EXPECT_EQ(answers[6].first[0], 1.0F) << "surface above the slab";
    EXPECT_EQ(answers[7].first[0], 1.0F) << "surface inside the slab";
    // Only a surface below the slab is shadowed, dimmed by the weather's shadow strength.
    EXPECT_FLOAT_EQ(answers[8].first[0], 1.0F - strength) << "surface below a cloud";
    // A sun direction only 0.015 above horizontal casts no cloud shadow, matching the low end of
    // the horizon fade tested next.
    EXPECT_EQ(answers[9].first[0], 1.0F) << "sun at 0.015 above the horizontal";
}

TEST_F(CloudsGlTest, RaysNearTheHorizonFadeInBetween0015And010) {
    const auto frame = use_game_clouds(1.0);
    const Color render{static_cast<float>(frame.clouds.render_color[0]),
                       static_cast<float>(frame.clouds.render_color[1]),
                       static_cast<float>(frame.clouds.render_color[2])};
    const auto opacity = static_cast<float>(frame.weather.cloud_opacity());
    auto layer = [&](float dir_y) {
        // Horizontal part chosen so the direction keeps unit length for every dir_y.
        const float horizontal = std::sqrt(1.0F - dir_y * dir_y);
        return ShadingCase{ShadingOp::CLOUD_LAYER, SKY4, point4(5.0F, 70.0F, 5.0F), {horizontal, dir_y, 0.0F, 0.0F}};
    };
    // The camera at height 70 is under the slab; 0.01 and 0.015 fall at or below the fade start,
    // 0.10 and 0.5 at or above its end.
    const auto answers = run({layer(0.01F), layer(0.015F), layer(0.0575F), layer(0.10F), layer(0.5F)});
    expect_cloud_color(cloud_rgb(answers[0].first), CLOUDS_SKY, "below 0.015");
    expect_cloud_color(cloud_rgb(answers[1].first), CLOUDS_SKY, "at 0.015");
    // smoothstep(0.015, 0.10, 0.0575) is 0.5, the midpoint.
    expect_cloud_color(cloud_rgb(answers[2].first), clouded(render, 0.76F, 0.5F * opacity), "half faded");
    expect_cloud_color(cloud_rgb(answers[3].first), clouded(render, 0.76F, opacity), "at 0.10");
    expect_cloud_color(cloud_rgb(answers[4].first), clouded(render, 0.76F, opacity), "steep");
}

TEST_F(CloudsGlTest, ThresholdDecidesCoverOverTheGameTextureWithWindAndSwitches) {
    const auto frame = use_game_clouds(0.46);
    const float texel_size = static_cast<float>(frame.layer.texel_world_size);
    const int size = frame.layer.texture_size;
    probe_.set_vec2("cloud_wind_offset", {12.0F, -6.0F});  // two texels along x, minus one along z
    std::vector<ShadingCase> cases;
    std::vector<std::array<int, 2>> texels;
    // Sample texels span x in -100..99 and z in -60..119, so negative texels and wrap-around are
    // both exercised.
    for (int i = 0; i < 64; ++i) {
        const int x = (i * 37) % 200 - 100;
        const int z = (i * 53) % 180 - 60;
        // Points sit at texel centres, away from borders where rounding could pick a neighbour.
        cases.push_back({ShadingOp::CLOUD_DENSITY, {(static_cast<float>(x) + 0.5F) * texel_size,
                                                    (static_cast<float>(z) + 0.5F) * texel_size, 0.0F, 0.0F}});
        // Expected texel after the wind shift; the double modulo folds negatives into range, e.g.
        // x = -100 with a size of 128 gives -98 % 128 = -98, then (-98 + 128) % 128 = 30.
        texels.push_back({((x + 2) % size + size) % size, ((z - 1) % size + size) % size});
    }
    auto answers = run(cases);
    int cloudy = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto [tx, tz] = texels[i];
        // A texel counts as cloud when its score is at least the threshold.
        const bool expected = scores_[static_cast<std::size_t>(tz * size + tx)] >= frame.clouds.density_threshold;
        EXPECT_EQ(answers[i].first[0], expected ? 1.0F : 0.0F) << "texel " << tx << ", " << tz;
        EXPECT_EQ(answers[i].first[1], static_cast<float>(tx));
        EXPECT_EQ(answers[i].first[2], static_cast<float>(tz));
        cloudy += expected ? 1 : 0;
    }
    // Requiring both cloudy and clear samples keeps the comparison from passing on a uniform
    // texture.
    EXPECT_GT(cloudy, 0);
    EXPECT_LT(cloudy, 64);

    const std::array<float, 4> up = dir4(0.2, 1.0, 0.1);
    const ShadingCase look_up{ShadingOp::CLOUD_LAYER, SKY4, point4(3.0F, 60.0F, 7.0F), up};
    // 256 exceeds every byte score, so nothing is cloud; 0 is reached by every byte, so everything
    // is.
    probe_.set_float("cloud_density_threshold", 256.0F);
    answers = run({cases[0], cases[1], look_up});
    EXPECT_EQ(answers[0].first[0] + answers[1].first[0], 0.0F) << "threshold 256";
    expect_cloud_color(cloud_rgb(answers[2].first), CLOUDS_SKY, "threshold 256");
    probe_.set_float("cloud_density_threshold", 0.0F);
    answers = run({cases[0], cases[1], look_up});
    EXPECT_EQ(answers[0].first[0] + answers[1].first[0], 2.0F) << "threshold 0";

    // The graphics switch, the layer flag and a camera inside a liquid each hide the layer.
    for (const char* name : {"clouds_enabled", "cloud_visible_layer", "camera_underwater", "camera_in_lava"}) {
        // The two cloud flags hide the layer when cleared, the two camera flags when set; each is
        // restored before the next so it is tested alone.
        const bool hides_when_set = std::string_view(name).starts_with("camera");
        probe_.set_int(name, hides_when_set ? 1 : 0);
        expect_cloud_color(cloud_rgb(run({look_up})[0].first), CLOUDS_SKY, name);
        probe_.set_int(name, hides_when_set ? 0 : 1);
    }
    // With every flag restored the layer shows again, so the sky seen above came from the flags.
    EXPECT_NE(cloud_rgb(run({look_up})[0].first), CLOUDS_SKY);
}

TEST_F(CloudsGlTest, SideWallsAreWalkedPastTheEntryTexelAndCornersStepBothAxes) {
    // Row z = 0: cloud at x = 3. Corner of (2, 2): side neighbours (3, 2) and (2, 3) cloudy, the
    // diagonal (3, 3) clear. Corner of (4, 4): only the diagonal (5, 5) cloudy.
    use_small_texture({{3, 0}, {3, 2}, {2, 3}, {5, 5}});
    // From inside the slab, two units across per unit up: the top is reached at x + 4.
    const auto across = run({{ShadingOp::CLOUD_SLAB, point4(0.5F, 77.0F, 0.5F), dir4(2.0, 1.0, 0.0)},
                             {ShadingOp::CLOUD_SLAB, point4(0.5F, 77.0F, 0.5F), dir4(0.5, 1.0, 0.0)}});
    // The ray runs from x 0.5 to 4.5, crossing into columns 1, 2 and 3 of row 0; column 3 is
    // cloud, and 0.86 is the shade of this side-wall hit against 0.76 for the underside.
    EXPECT_EQ(across[0].first[0], 1.0F) << "side wall three texels on";
    EXPECT_FLOAT_EQ(across[0].first[2], 0.86F);
    // The steeper ray leaves the top at x 1.5, so only columns 0 and 1 are read, both clear.
    EXPECT_EQ(across[1].first[0], 0.0F) << "the walk stops at the exit column";

    // Equal x and z from equal x and z (so the two crossings are the same number) cross the
    // texel corner exactly; the segment ends .75 past it, before any further crossing.
    const std::array<float, 4> diagonal = dir4(1.5, 2.0, 1.5);
    const auto corner = run({{ShadingOp::CLOUD_SLAB, point4(2.25F, 77.0F, 2.25F), diagonal},
                             {ShadingOp::CLOUD_SLAB, point4(4.25F, 77.0F, 4.25F), diagonal}});
    // From (2.25, 2.25) the segment ends at (3.75, 3.75), so the walk goes from (2, 2) straight to
    // (3, 3).
    EXPECT_EQ(corner[0].first[0], 0.0F) << "no side neighbour of the corner is read";
    // From (4.25, 4.25) the walk reaches (5, 5), the only cloudy texel on the way.
    EXPECT_EQ(corner[1].first[0], 1.0F) << "the diagonal texel is read";
    EXPECT_FLOAT_EQ(corner[1].first[2], 0.86F);
}

TEST_F(CloudsGlTest, NegativeTexelsWrapIntoRangeForANonPowerOfTwoSize) {
    use_small_texture({{5, 4}});
    // With one world unit per texel, -0.5 lies in texel -1, which wraps to 5, and -7.5 in texel
    // -8, which wraps to 4: the cloudy (5, 4).
    const auto answers = run({{ShadingOp::CLOUD_DENSITY, {-0.5F, -7.5F, 0.0F, 0.0F}},
                              {ShadingOp::CLOUD_DENSITY, {-1.5F, -7.5F, 0.0F, 0.0F}},
                              {ShadingOp::CLOUD_DENSITY, {11.5F, 16.5F, 0.0F, 0.0F}}});
    EXPECT_EQ(answers[0].first, (std::array<float, 4>{1.0F, 5.0F, 4.0F, 0.0F}));
    // -1.5 lies in texel -2, which wraps to 4, giving the clear (4, 4).
    EXPECT_EQ(answers[1].first, (std::array<float, 4>{0.0F, 4.0F, 4.0F, 0.0F}));
    // 11.5 and 16.5 lie in texels 11 and 16, which give 11 mod 6 = 5 and 16 mod 6 = 4, the same
    // cloudy texel from the positive side.
    EXPECT_EQ(answers[2].first, (std::array<float, 4>{1.0F, 5.0F, 4.0F, 0.0F}));
}

}  // namespace
}  // namespace voxmire
