// Water surfaces through the water probes. The closest hit and the hit lighting are fixture
// stand-ins (one surface at a chosen distance along any ray, lit as half its colour) that record
// each scene query, so a test sees both the colour and the query that produced it. One probe is
// built as the underwater programs (exit shading), one as the bounded program.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/gl_context.hpp"
#include "support/shading_frame.hpp"

namespace voxmire {
namespace {

using testing::ProbeSlot;
using testing::probe_float;
using testing::probe_floats;
using testing::probe_int;
using testing::probe_ints;

using Color = std::array<float, 3>;

// The op is written as the first int of each case's slot 0 and picks which water function the
// probe evaluates.
enum WaterOp { TRANSMIT = 0, EXIT = 1, SURFACE_ALPHA = 2, SKY = 3, SKY_FOR_RAY = 4 };

// Serves both as the hit distance of an empty scene and as the query maximum reported when a
// transmitted ray has no distance limit.
constexpr float NOTHING = 1e30F;
constexpr Color BED{0.4F, 0.6F, 0.8F};
constexpr Color LIT_BED{0.2F, 0.3F, 0.4F};  // the fixture lighting halves the colour
constexpr Color SURFACE{0.1F, 0.2F, 0.3F};
// List modes travel as a float in c[1] and come back as the fourth query flag.
constexpr int LIST_FULL = 0;
constexpr int LIST_PRIMARY = 1;

// Four vec4 arguments whose meaning depends on the op; any left out stay zero through their value
// initialisers.
struct WaterCase {
    WaterOp op;
    std::array<float, 4> a{};
    std::array<float, 4> b{};
    std::array<float, 4> c{};
    std::array<float, 4> d{};
};

// Filled per case from slot 5 (colour, alpha), the second int of slot 0 (query count), slot 6
// (flags) and slot 7 (query origin and maximum t).
struct WaterAnswer {
    Color color;
    float alpha;
    int queries;
    std::array<int, 4> query_flags;  // primary, hide local player, skip water, list mode
    std::array<float, 3> query_origin;
    float query_maximum_t;
};

std::array<float, 4> with_w(const Color& c, float w = 0.0F) { return {c[0], c[1], c[2], w}; }

// Each channel is compared separately with a 2e-6 absolute tolerance, and the failure message
// names the channel.
void water_expect_color(const Color& actual, const Color& expected, const char* what) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(actual[k], expected[k], 2e-6F) << what << " channel " << k;
    }
}

class WaterProbe {
public:
    // The context member is declared before the probe, so it is built first and destroyed last.
    // The frame has full cloud weather, so any sky lookup that samples clouds differs from the
    // plain sky. Both the scores and the uploaded texture are members, so they live as long as the
    // probe.
    explicit WaterProbe(const char* root) : probe_(root) {
        frame_ = testing::make_shading_frame(0.0, testing::cloud_weather(1.0));
        testing::apply_shading_frame(probe_, frame_);
        probe_.set_int("water_block_id", 5);
        probe_.set_int("water_transmission_enabled", 1);
        scores_ = generate_blocky_cloud_score(frame_.layer);
        clouds_ = testing::upload_cloud_scores(scores_, frame_.layer.texture_size);
    }

    testing::ShaderProbe& probe() { return probe_; }

    // The scene's one surface lies at `t` along any ray (NOTHING for an empty scene).
    void set_scene(float t, const Color& colour = BED) {
        probe_.set_float("fixture_hit_t", t);
        probe_.set_vec3("fixture_hit_color", colour);
    }

    // Each case owns eight consecutive slots: 0 to 4 carry the op and the four arguments, and 5 to
    // 7 start default for outputs. Case 2, for example, uses slots 16 to 23. All cases run in a
    // single dispatch.
    std::vector<WaterAnswer> run(const std::vector<WaterCase>& cases) {
        constexpr std::size_t SLOTS = 8;
        std::vector<ProbeSlot> slots(cases.size() * SLOTS, ProbeSlot{});
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const WaterCase& c = cases[i];
            slots[i * SLOTS] = probe_ints(c.op);
            slots[i * SLOTS + 1] = probe_floats(c.a[0], c.a[1], c.a[2], c.a[3]);
            slots[i * SLOTS + 2] = probe_floats(c.b[0], c.b[1], c.b[2], c.b[3]);
            slots[i * SLOTS + 3] = probe_floats(c.c[0], c.c[1], c.c[2], c.c[3]);
            slots[i * SLOTS + 4] = probe_floats(c.d[0], c.d[1], c.d[2], c.d[3]);
        }
        const auto result = probe_.run(slots, cases.size());
        std::vector<WaterAnswer> answers;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const ProbeSlot& out = result[i * SLOTS + 5];
            const ProbeSlot& flags = result[i * SLOTS + 6];
            const ProbeSlot& query = result[i * SLOTS + 7];
            answers.push_back({{probe_float(out[0]), probe_float(out[1]), probe_float(out[2])},
                               probe_float(out[3]),
                               probe_int(result[i * SLOTS][1]),
                               {probe_int(flags[0]), probe_int(flags[1]), probe_int(flags[2]), probe_int(flags[3])},
                               {probe_float(query[0]), probe_float(query[1]), probe_float(query[2])},
                               probe_float(query[3])});
        }
        return answers;
    }

private:
    testing::HiddenGlContext context_;
    testing::ShaderProbe probe_;
    testing::ShadingFrame frame_;
    std::vector<std::uint8_t> scores_;
    std::unique_ptr<testing::ProbeTexture> clouds_;
};

// A camera below the (fully covered) cloud layer looking steeply up through a surface.
constexpr std::array<float, 4> BELOW_CLOUDS{2.0F, 64.0F, 3.0F, 0.0F};
constexpr std::array<float, 4> STEEP_UP{0.0F, 0.8F, 0.6F, 0.0F};

TEST(WaterGlTest, SurfacesComposeAt08AndUnboundedTransmissionShowsTheLitBedOrTheCloudlessSky) {
    WaterProbe water("water_probe.comp");
    water.set_scene(10.0F);
    // A top normal and a side normal both give alpha 0.8. The transmit case passes c[0] = 0, which
    // returns as a primary flag of 0, and the hit at 10 shades as half of BED.
    auto answers = water.run({
        {SURFACE_ALPHA, {}, {}, {0.0F, 1.0F, 0.0F, 0.0F}},
        {SURFACE_ALPHA, {}, {}, {-1.0F, 0.0F, 0.0F, 0.0F}},
        {TRANSMIT, BELOW_CLOUDS, STEEP_UP, {0.0F, static_cast<float>(LIST_PRIMARY), 0.0F, 0.0F}},
    });
    EXPECT_FLOAT_EQ(answers[0].alpha, 0.8F) << "top";
    EXPECT_FLOAT_EQ(answers[1].alpha, 0.8F) << "side";
    water_expect_color(answers[2].color, LIT_BED, "lit bed");
    EXPECT_EQ(answers[2].queries, 1);
    EXPECT_EQ(answers[2].query_flags, (std::array<int, 4>{0, 1, 1, LIST_PRIMARY}));
    // The unbounded program queries without a distance limit, so the reported maximum is NOTHING.
    EXPECT_EQ(answers[2].query_maximum_t, NOTHING);

    water.set_scene(NOTHING);
    // With an empty scene, the ray transmitted from below full cloud cover must match the
    // direction-only sky. The camera-position sky differs from it because that one includes the
    // clouds.
    answers = water.run({
        {TRANSMIT, BELOW_CLOUDS, STEEP_UP, {1.0F, static_cast<float>(LIST_FULL), 0.0F, 0.0F}},
        {SKY, {}, STEEP_UP},
        {SKY_FOR_RAY, BELOW_CLOUDS, STEEP_UP},
    });
    water_expect_color(answers[0].color, answers[1].color, "cloudless sky");
    EXPECT_NE(answers[0].color, answers[2].color) << "the clouds would show in the camera's sky";
    EXPECT_EQ(answers[0].query_flags, (std::array<int, 4>{1, 1, 1, LIST_FULL}));
}

TEST(WaterGlTest, ExitSurfaceIsTintedBrightenedAndBlendedByViewAngle) {
    WaterProbe water("water_probe.comp");
    water.set_scene(10.0F);
    // mix((0.2, 0.5, 1.0), tint (0.12, 0.4, 0.48), 0.2) x 1.15 = (0.2116, 0.552, 1.0304), clamped.
    const Color exit_surface{0.2116F, 0.552F, 1.0F};
    const std::array<float, 4> water_colour{0.2F, 0.5F, 1.0F, 0.0F};
    const std::array<float, 4> position{4.0F, 20.0F, -3.0F, 0.0F};
    const std::array<float, 4> up{0.0F, 1.0F, 0.0F, 0.0F};
    // The arguments are position, view direction, normal and water colour. Alpha is 0.85 - 0.25 *
    // cos(view, normal), so cosines 1, 0.6 and 0 give 0.60, 0.70 and 0.85.
    auto answers = water.run({
        {EXIT, position, up, up, water_colour},
        {EXIT, position, {0.8F, 0.6F, 0.0F, 0.0F}, up, water_colour},
        {EXIT, position, {1.0F, 0.0F, 0.0F, 0.0F}, up, water_colour},
    });
    EXPECT_FLOAT_EQ(answers[0].alpha, 0.60F) << "head-on";
    EXPECT_NEAR(answers[1].alpha, 0.85F - 0.25F * 0.6F, 1e-6F);
    EXPECT_FLOAT_EQ(answers[2].alpha, 0.85F) << "grazing";
    Color expected{};
    for (int k = 0; k < 3; ++k) {
        // At alpha 0.6 the head-on result is 0.4 of the lit bed plus 0.6 of the exit surface, per
        // channel.
        expected[k] = LIT_BED[k] * 0.4F + exit_surface[k] * 0.6F;
    }
    water_expect_color(answers[0].color, expected, "head-on exit");
    EXPECT_EQ(answers[0].query_flags, (std::array<int, 4>{1, 1, 1, LIST_FULL}));
    // The transmitted ray starts 0.01 along up from the surface point, so y goes from 20 to 20.01.
    water_expect_color(answers[0].query_origin, {4.0F, 20.01F, -3.0F}, "transmitted ray origin");

    // With transmission disabled there is no scene query, and the colour is the clamped exit
    // surface alone.
    water.probe().set_int("water_transmission_enabled", 0);
    answers = water.run({{EXIT, position, up, up, water_colour}});
    water_expect_color(answers[0].color, exit_surface, "surface alone");
    EXPECT_EQ(answers[0].queries, 0);
}

TEST(WaterGlTest, BoundedTopTransmissionFadesIntoTheSurfaceFrom16AndEndsAt24) {
    WaterProbe water("water_bounded_probe.comp");
    // c holds the primary flag, the list mode, and a top flag that is 1 for a top surface and 0
    // for a side.
    const std::array<float, 4> top{1.0F, static_cast<float>(LIST_PRIMARY), 1.0F, 0.0F};
    const std::array<float, 4> side{1.0F, static_cast<float>(LIST_PRIMARY), 0.0F, 0.0F};
    const std::array<float, 4> down{0.0F, -1.0F, 0.0F, 0.0F};
    struct Row {
        float bed_t;
        float visibility;  // 1 - smoothstep(16, 24, t), by hand
    };
    // The t = 23 row traces the formula: x = (23 - 16) / 8 = 0.875, smoothstep = x*x*(3 - 2x) =
    // 0.95703125, so visibility is 0.04296875.
    const std::array<Row, 6> rows{{
        {10.0F, 1.0F}, {16.0F, 1.0F}, {20.0F, 0.5F}, {23.0F, 0.04296875F}, {24.0F, 0.0F}, {30.0F, 0.0F},
    }};
    for (const Row& row : rows) {
        water.set_scene(row.bed_t);
        const auto answers = water.run({{TRANSMIT, BELOW_CLOUDS, down, top, with_w(SURFACE)}});
        Color expected{};
        for (int k = 0; k < 3; ++k) {
            // The colour runs from the surface colour toward the lit bed by visibility, so at 24
            // and beyond only SURFACE remains.
            expected[k] = SURFACE[k] + (LIT_BED[k] - SURFACE[k]) * row.visibility;
        }
        water_expect_color(answers[0].color, expected, "top surface");
        // Top transmission is capped at 24, the distance where visibility reaches zero, so a
        // farther bed is never queried.
        EXPECT_EQ(answers[0].query_maximum_t, 24.0F);
        EXPECT_EQ(answers[0].query_flags, (std::array<int, 4>{1, 1, 1, LIST_PRIMARY}));
    }

    // A side surface looks through without a limit or a fade, to the cloudless sky when empty.
    water.set_scene(30.0F);
    // At t = 30 a top surface would show only its own colour, but the side still shows the full
    // lit bed.
    auto answers = water.run({{TRANSMIT, BELOW_CLOUDS, STEEP_UP, side, with_w(SURFACE)}});
    water_expect_color(answers[0].color, LIT_BED, "side surface");
    EXPECT_EQ(answers[0].query_maximum_t, NOTHING);
    water.set_scene(NOTHING);
    answers = water.run({{TRANSMIT, BELOW_CLOUDS, STEEP_UP, side, with_w(SURFACE)},
                         {SKY, {}, STEEP_UP},
                         {SKY_FOR_RAY, BELOW_CLOUDS, STEEP_UP}});
    // As in the unbounded program, an empty scene behind a side shows the sky without the camera's
    // clouds.
    water_expect_color(answers[0].color, answers[1].color, "cloudless sky behind a side");
    EXPECT_NE(answers[0].color, answers[2].color);
}

}  // namespace
}  // namespace voxmire
