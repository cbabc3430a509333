// The medium views through the shading probe, with the renderer's own tints and fog densities:
// expected values are the exponential fog of the view distance worked by hand.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/gl_context.hpp"
#include "support/shading_frame.hpp"

namespace voxmire {
namespace {

using testing::ShadingCase;
using testing::ShadingOp;

using Color = std::array<float, 3>;

constexpr Color SCENE{0.5F, 0.6F, 0.7F};
constexpr Color UNDERWATER_TINT{0.12F, 0.4F, 0.48F};
constexpr Color LAVA_TINT{0.95F, 0.28F, 0.05F};

Color blend(float darken, const Color& tint, float fog, float light = 1.0F) {
    Color result{};
    for (int k = 0; k < 3; ++k) {
        const float scene = SCENE[k] * darken * light;
        result[k] = scene + (tint[k] * light - scene) * fog;
    }
    return result;
}

class ViewEffectsGlTest : public ::testing::Test {
protected:
    ViewEffectsGlTest() : probe_("shading_probe.comp") {
        testing::apply_shading_frame(probe_, testing::make_shading_frame(0.0, WeatherState()));
    }

    std::vector<Color> run(ShadingOp op, const std::vector<float>& distances) {
        std::vector<ShadingCase> cases;
        for (const float distance : distances) {
            cases.push_back({op, {SCENE[0], SCENE[1], SCENE[2], distance}});
        }
        std::vector<Color> colours;
        for (const auto& answer : testing::run_shading_cases(probe_, cases)) {
            colours.push_back({answer.first[0], answer.first[1], answer.first[2]});
        }
        return colours;
    }

    testing::HiddenGlContext context_;
    testing::ShaderProbe probe_;
};

TEST_F(ViewEffectsGlTest, UnderwaterFogReachesItsCapNear288AndNightDarkensTo18Percent) {
    // Density 0.08: fog 1 - exp(-1.6) = 0.7981035 at 20; 1 - exp(-2.304) = 0.9001 at 28.8,
    // capped at 0.90, as at 64 (the sky) and beyond (clamped to 64).
    const std::vector<float> distances{-5.0F, 0.0F, 20.0F, 28.8F, 64.0F, 1e30F};
    const std::vector<float> fog{0.0F, 0.0F, 0.7981035F, 0.90F, 0.90F, 0.90F};
    probe_.set_float("sky_day_factor", 1.0F);
    const auto day = run(ShadingOp::UNDERWATER, distances);
    probe_.set_float("sky_day_factor", 0.0F);
    const auto night = run(ShadingOp::UNDERWATER, distances);
    for (std::size_t i = 0; i < distances.size(); ++i) {
        const Color expected = blend(0.72F, UNDERWATER_TINT, fog[i]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(day[i][k], expected[k], 2e-6F) << "day at " << distances[i];
            EXPECT_NEAR(night[i][k], expected[k] * 0.18F, 2e-6F) << "night at " << distances[i];
        }
    }
}

TEST_F(ViewEffectsGlTest, LavaFogCapsAt096) {
    // Density 0.28: 1 - exp(-1.4) = 0.7534030 at 5, 1 - exp(-2.8) = 0.9391899 at 10, above the
    // cap from there on: 1 - exp(-6.72) at 24 and beyond.
    const std::vector<float> distances{0.0F, 5.0F, 10.0F, 24.0F, 500.0F};
    const std::vector<float> fog{0.0F, 0.7534030F, 0.9391899F, 0.96F, 0.96F};
    const auto colours = run(ShadingOp::LAVA, distances);
    for (std::size_t i = 0; i < distances.size(); ++i) {
        const Color expected = blend(0.45F, LAVA_TINT, fog[i]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(colours[i][k], expected[k], 2e-6F) << "lava at " << distances[i];
        }
    }
}

}  // namespace
}  // namespace voxmire
