// Hit lighting through the lighting probe over a hand-built voxel window lit by the real sky-light
// build: every gate and term of the lighting with values worked by hand, the arguments of every
// shadow query, and the held light against a stand-in local player's box.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/lighting_probe.hpp"
#include "support/shading_frame.hpp"
#include "support/test_block_ids.hpp"
#include "support/voxel_traversal_fixture.hpp"

namespace voxmire {
namespace {

using testing::LightingAnswer;
using testing::LightingCase;
using testing::LightingOp;
using testing::PointLightRecord;
using testing::Float3;

constexpr int HIT_KIND_VOXEL = 1;
constexpr int HIT_KIND_WATER = 2;
constexpr int HIT_KIND_VIEWMODEL = 4;
// Default per-channel tolerance for colour checks. The oblique highlight and the noon frame widen
// it to 1e-5, and ray directions and emissive colours are checked with 0, so they must match
// exactly.
constexpr float LIGHTING_TOLERANCE = 2e-6F;

constexpr Float3 AMBIENT{0.3F, 0.35F, 0.4F};
constexpr Float3 SUN_COLOR{1.0F, 0.9F, 0.8F};
constexpr Float3 LIGHT_COLOR{1.0F, 0.5F, 0.25F};
constexpr Float3 UP{0.0F, 1.0F, 0.0F};
constexpr Float3 DOWN{0.0F, -1.0F, 0.0F};
constexpr Float3 SLANTED_SUN{0.0F, 0.6F, 0.8F};

// Open sky above: sky level 15, and the slanted sun's ray meets nothing.
constexpr Float3 OPEN{4.5F, 0.0F, 4.5F};
// Open sky too, but the slanted sun's ray meets the stone at (0, 6, 8).
constexpr Float3 SHADED{0.5F, 0.0F, 0.5F};
// A +Z face whose sun ray crosses the same stone.
constexpr Float3 SHADED_SIDE{0.5F, 0.5F, 0.0F};
// Under the corner of a roof, beside open columns: sky level 14.
constexpr Float3 ROOFED{8.5F, 3.0F, 8.5F};
// Below the window: sky level 0.
constexpr Float3 DARK{0.5F, -20.0F, 0.5F};

// Component-wise helpers for building expected colours. The scalar overload of times scales; the
// Float3 overload tints channel by channel.
Float3 plus(Float3 a, Float3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Float3 times(Float3 a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Float3 times(Float3 a, Float3 b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2]}; }

// Checks each channel separately and labels it, so a mismatch reports every wrong channel rather
// than stopping at the first.
void lighting_expect_color(const Float3& actual, const Float3& expected, const std::string& what, float tolerance = LIGHTING_TOLERANCE) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(actual[k], expected[k], tolerance) << what << " channel " << k;
    }
}

// The shadow ray the probe is expected to cast. The trailing fields default to false and 0, so
// aggregate rows such as up_to_light can give only origin, max_t and dir.
struct ExpectedQuery {
    Float3 origin;
    float max_t;
    Float3 dir;
    bool ignore_local_player = false;
    bool directional = false;
    bool suppress_water_distance = false;
    std::uint32_t shift = 0;
};

void expect_query(const testing::ShadowQuery& actual, const ExpectedQuery& expected, const std::string& what) {
    lighting_expect_color(actual.origin, expected.origin, what + " origin");
    // Directions are compared with tolerance 0: the probe must pass the light's direction through
    // unchanged, not a renormalised copy.
    lighting_expect_color(actual.dir, expected.dir, what + " direction", 0.0F);
    EXPECT_NEAR(actual.max_t, expected.max_t, 1e-5F) << what;
    EXPECT_EQ(actual.ignore_local_player, expected.ignore_local_player) << what;
    EXPECT_EQ(actual.directional, expected.directional) << what;
    EXPECT_EQ(actual.suppress_water_distance, expected.suppress_water_distance) << what;
    EXPECT_EQ(actual.sun_distance_shift, expected.shift) << what;
}

// A SHADE case viewed from 3 units above along DOWN. The defaults are an UP-facing voxel face, and
// the colour is left at the LightingCase default unless a test sets one.
LightingCase shade_at(Float3 position, Float3 normal = UP, int kind = HIT_KIND_VOXEL) {
    LightingCase c;
    c.op = LightingOp::SHADE;
    c.hit_kind = kind;
    c.position = position;
    c.normal = normal;
    c.ray_origin = plus(position, {0.0F, 3.0F, 0.0F});
    c.ray_dir = DOWN;
    return c;
}

// A SURFACE case takes has_direct_sky and sky_brightness as given instead of reading the window's
// sky level. The gates can then be driven directly, and view_dir UP puts the viewer straight
// above.
LightingCase surface_at(Float3 position, Float3 normal, bool has_direct_sky, float sky_brightness,
                        int kind = HIT_KIND_VOXEL) {
    LightingCase c;
    c.op = LightingOp::SURFACE;
    c.hit_kind = kind;
    c.position = position;
    c.normal = normal;
    c.has_direct_sky = has_direct_sky;
    c.sky_brightness = sky_brightness;
    c.view_dir = UP;
    return c;
}

// Terrain and features are off, so only these edits exist. One is a lone stone at (0, 6, 8), on
// the slanted sun's ray from SHADED (t = 10 reaches (0.5, 6, 8.5)) and from SHADED_SIDE. The other
// is a 4 x 4 slab at y = 4 over x, z 8..11, whose corner roofs ROOFED.
testing::TraversalWindowOptions lit_window() {
    testing::TraversalWindowOptions options{.center_chunk_y = 0, .inject_features = false, .generate_terrain = false};
    options.edits.push_back({{0, 6, 8}, testing::STONE, 0});
    for (int x = 8; x < 12; ++x) {
        for (int z = 8; z < 12; ++z) {
            options.edits.push_back({{x, 4, z}, testing::STONE, 0});
        }
    }
    return options;
}

class LightingGlTest : public ::testing::Test {
protected:
    // Every test starts from this baseline: clouds off, no daylight dimming, the slanted sun at
    // 0.8, shadows and direct lighting on, no viewmodel light, no occluding primitive and no point
    // lights. The window is bound before the frame so its data is in place when the frame's
    // uniforms are applied.
    explicit LightingGlTest(const char* probe_name = "lighting_probe.comp")
        : window_(lit_window()), probe_(probe_name) {
        window_.bind(probe_);
        testing::TraversalWindow::bind_cross_plane_mask(probe_);
        const auto frame = testing::make_shading_frame(0.0, testing::cloud_weather(0.0));
        testing::apply_shading_frame(probe_, frame);
        // A 128 x 128 cloud-score image that is 255 everywhere. Once a test enables clouds with
        // threshold 0, every point is under full cover.
        const std::vector<std::uint8_t> full_cover(static_cast<std::size_t>(128 * 128), 255);
        // Kept in a member so the texture lives as long as the fixture; replacing it, as the noon
        // test does, releases the previous one.
        clouds_ = testing::upload_cloud_scores(full_cover, 128);
        testing::set_cloud_texture_uniforms(probe_, 128);
        probe_.set_int("clouds_enabled", 0);
        probe_.set_vec3("ambient_light", AMBIENT);
        probe_.set_float("cloud_daylight_dimming", 0.0F);
        set_sun(SLANTED_SUN, 0.8F);
        probe_.set_vec3("sun_color", SUN_COLOR);
        probe_.set_int("direct_lighting_enabled", 1);
        probe_.set_int("light_shadows_enabled", 1);
        probe_.set_vec4("viewmodel_local_light", {0.0F, 0.0F, 0.0F, 0.0F});
        probe_.set_int("viewmodel_has_direct_sky", 0);
        set_primitive(false, false);
        set_lights({});
    }

    void set_sun(Float3 direction, float intensity) {
        probe_.set_vec3("sun_direction", direction);
        probe_.set_float("sun_intensity", intensity);
    }

    // Drives what the probe's shadow queries report. Per the expectations below, occluded makes a
    // cast query find a blocker, and is_local_player marks that blocker as the local player's box,
    // which held lights skip.
    void set_primitive(bool occluded, bool is_local_player) {
        probe_.set_int("probe_primitive_occluded", occluded ? 1 : 0);
        probe_.set_int("probe_primitive_is_local_player", is_local_player ? 1 : 0);
    }

    void set_lights(const std::vector<PointLightRecord>& lights) { lights_.set(probe_, lights); }

    std::vector<LightingAnswer> run(const std::vector<LightingCase>& cases) {
        return testing::run_lighting_cases(probe_, cases);
    }
    // Runs a single case as a batch of one and returns its only answer.
    LightingAnswer run(const LightingCase& c) { return run(std::vector<LightingCase>{c})[0]; }

    testing::TraversalWindow window_;
    testing::ShaderProbe probe_;
    testing::PointLightBuffer lights_;
    std::unique_ptr<testing::ProbeTexture> clouds_;
};

TEST_F(LightingGlTest, SkyLightCurveAndTheFrontCellLevel) {
    std::vector<LightingCase> cases;
    for (const float argument : {0.0F, 7.5F, 15.0F}) {
        LightingCase c;
        c.op = LightingOp::CURVE;
        c.argument = argument;
        cases.push_back(c);
    }
    const auto curve = run(cases);
    // Exact zero at level 0. The other points fit s / (4 - 3s) with s = level / 15: 7.5 gives 0.5
    // / 2.5 = 0.2, and 15 gives 1 / 1 = 1.
    EXPECT_EQ(curve[0].first[0], 0.0F);
    EXPECT_NEAR(curve[1].first[0], 0.2F, LIGHTING_TOLERANCE);
    EXPECT_NEAR(curve[2].first[0], 1.0F, LIGHTING_TOLERANCE);
    LightingCase half;
    half.op = LightingOp::CURVE;
    half.argument = 0.5F;
    // The second output takes the already-normalised argument: 0.5 yields 0.2, the same as level
    // 7.5 in the first output.
    EXPECT_NEAR(run(half).second[0], 0.2F, LIGHTING_TOLERANCE);

    // The level of the cell in front of the face: a floor reads the cell above it, a ceiling the
    // one below; above the window's top counts as open sky, below its floor as dark.
    struct Row {
        const char* name;
        Float3 position;
        Float3 normal;
        float level;
    };
    const std::array<Row, 5> rows{{
        {"open floor", OPEN, UP, 15.0F},
        {"under the roof's corner", ROOFED, UP, 14.0F},
        {"roof's underside", {9.5F, 4.0F, 9.5F}, DOWN, 13.0F},
        {"above the window", {4.5F, 40.0F, 4.5F}, UP, 15.0F},
        {"below the window", DARK, UP, 0.0F},
    }};
    for (const Row& row : rows) {
        LightingCase c = shade_at(row.position, row.normal);
        // The position and normal from shade_at are kept; only the operation changes, so the probe
        // reports the front cell's sky level. Levels are whole numbers held in floats, hence
        // EXPECT_EQ.
        c.op = LightingOp::SKY_LEVEL;
        EXPECT_EQ(run(c).first[0], row.level) << row.name;
    }
}

TEST_F(LightingGlTest, SunNeedsFullSkyDaylightAndAFacingCosine) {
    // Open floor, slanted sun: cosine 0.6, light 0.8 x 0.6.
    LightingCase open = shade_at(OPEN);
    open.color = {0.5F, 1.0F, 0.25F};
    LightingAnswer answer = run(open);
    // The colour multiplies the whole diffuse: (0.5, 1, 0.25) x (AMBIENT + 0.48 x SUN_COLOR).
    lighting_expect_color(answer.first, times(open.color, plus(AMBIENT, times(SUN_COLOR, 0.48F))), "open");
    ASSERT_EQ(answer.query_count, 1);
    // One sun query per open, lit face. It starts 0.001 off the face along the normal, reaches
    // 192, runs along the sun and takes the directional path.
    expect_query(answer.queries[0], {{4.5F, 0.001F, 4.5F}, 192.0F, SLANTED_SUN, false, true, false, 0}, "sun");

    // Sky level 14: ambient at brightness (14/15) / (4 - 42/15) alone, and no shadow ray.
    answer = run(shade_at(ROOFED));
    // Worked brightness: (14/15) / (4 - 3 x 14/15) = 0.9333 / 1.2 = 0.778. The sun needs sky level
    // 15, so level 14 gets ambient only.
    lighting_expect_color(answer.first, times(AMBIENT, (14.0F / 15.0F) / 1.2F), "sky level 14");
    EXPECT_EQ(answer.query_count, 0);

    set_sun(SLANTED_SUN, 0.001F);
    answer = run(shade_at(OPEN));
    lighting_expect_color(answer.first, AMBIENT, "sun intensity 0.001");
    EXPECT_EQ(answer.query_count, 0);
    set_sun(SLANTED_SUN, 0.0011F);
    // 0.0011 x 0.6 = 0.00066 of sun reaches the face. Intensity 0.001 gets nothing, so the
    // intensity gate is strict above 0.001.
    lighting_expect_color(run(shade_at(OPEN)).first, plus(AMBIENT, times(SUN_COLOR, 0.0011F * 0.6F)), "sun intensity 0.0011");

    // Cosine exactly 0.02 gets nothing, 0.021 its share; the sun straight up, a blocker in the
    // way that no shadow ray is cast to find.
    set_sun(UP, 0.8F);
    set_primitive(true, false);
    // A unit normal whose dot with the UP sun is exactly 0.02. The blocker set on the line above
    // never shows, because no query is cast.
    answer = run(shade_at(OPEN, {std::sqrt(1.0F - 0.02F * 0.02F), 0.02F, 0.0F}));
    lighting_expect_color(answer.first, AMBIENT, "cosine 0.02");
    EXPECT_EQ(answer.query_count, 0);
    answer = run(shade_at(OPEN, {std::sqrt(1.0F - 0.021F * 0.021F), 0.021F, 0.0F}));
    // The light here is 0.8 x 0.021 = 0.0168, under the 0.05 shadow threshold, so the face is lit
    // in full despite the occluder flag.
    lighting_expect_color(answer.first, plus(AMBIENT, times(SUN_COLOR, 0.8F * 0.021F)), "cosine 0.021");
    EXPECT_EQ(answer.query_count, 0);

    // The moon never lights: a bright moon and no sun leave the ambient light.
    set_sun(DOWN, 0.0F);
    // Moon direction and intensity are set, but with sun intensity 0 only ambient remains.
    probe_.set_vec3("moon_direction", UP);
    probe_.set_float("moon_intensity", 0.16F);
    lighting_expect_color(run(shade_at(OPEN)).first, AMBIENT, "moon");
}

TEST_F(LightingGlTest, SunShadowsKeepOnePercentSpareWeakLightAndGateTheCloudShadow) {
    // The stone at (0, 6, 8) lies on the slanted sun's ray from both shaded points.
    LightingAnswer answer = run(shade_at(SHADED));
    // A blocked sun keeps 1 %: 0.48 x 0.01 = 0.0048 of SUN_COLOR.
    lighting_expect_color(answer.first, plus(AMBIENT, times(SUN_COLOR, 0.48F * 0.01F)), "blocked");
    EXPECT_EQ(answer.query_count, 1);

    // Light 0.0625 x 0.8 = 0.05 exactly is never shadowed; 0.06 is.
    const LightingCase side = shade_at(SHADED_SIDE, {0.0F, 0.0F, 1.0F});
    set_sun(SLANTED_SUN, 0.0625F);
    answer = run(side);
    // At 0.05 no query is cast and the face takes the full 0.05, so the shadow threshold is
    // strict.
    lighting_expect_color(answer.first, plus(AMBIENT, times(SUN_COLOR, 0.05F)), "light 0.05");
    EXPECT_EQ(answer.query_count, 0);
    set_sun(SLANTED_SUN, 0.075F);
    answer = run(side);
    lighting_expect_color(answer.first, plus(AMBIENT, times(SUN_COLOR, 0.06F * 0.01F)), "light 0.06");
    EXPECT_EQ(answer.query_count, 1);

    set_sun(SLANTED_SUN, 0.8F);
    // With light shadows off, the stone on the ray no longer dims SHADED and no query is issued.
    probe_.set_int("light_shadows_enabled", 0);
    answer = run(shade_at(SHADED));
    lighting_expect_color(answer.first, plus(AMBIENT, times(SUN_COLOR, 0.48F)), "shadows off");
    EXPECT_EQ(answer.query_count, 0);
    probe_.set_int("light_shadows_enabled", 1);

    // Full cloud cover at strength 0.5 halves the sun where it arrives, never where it is blocked.
    probe_.set_int("clouds_enabled", 1);
    probe_.set_int("cloud_visible_layer", 1);
    probe_.set_int("cloud_can_shadow_sun", 1);
    probe_.set_float("cloud_density_threshold", 0.0F);
    probe_.set_float("cloud_shadow_strength", 0.5F);
    lighting_expect_color(run(shade_at(OPEN)).first, plus(AMBIENT, times(SUN_COLOR, 0.48F * 0.5F)), "cloud shadow");
    // The blocked point keeps 0.48 x 0.01, not half of it: the cloud factor is not applied on top
    // of the sun-shadow floor.
    lighting_expect_color(run(shade_at(SHADED)).first, plus(AMBIENT, times(SUN_COLOR, 0.48F * 0.01F)), "blocked, clouds");
    probe_.set_int("clouds_enabled", 0);

    // Cloud dimming 0.5: ambient x mix(1, 0.60, 0.5), sun base x mix(1, 0.45, 0.5).
    probe_.set_float("cloud_daylight_dimming", 0.5F);
    // Dimming 0.5 gives ambient x (1 + (0.60 - 1) x 0.5) = 0.8 and sun base 0.8 x (1 + (0.45 - 1)
    // x 0.5) = 0.8 x 0.725 = 0.58, times the cosine 0.6.
    lighting_expect_color(run(shade_at(OPEN)).first, plus(times(AMBIENT, 0.8F), times(SUN_COLOR, 0.8F * 0.725F * 0.6F)),
                 "dimming");
}

TEST_F(LightingGlTest, SunShadowQueriesTakeTheDirectionalPathWhenTheSunIsUp) {
    struct Row {
        const char* name;
        Float3 sun;
        Float3 normal;
        ExpectedQuery query;
    };
    // Per these rows, the query is directional only for suns with x = 0 and y > 0. The shift is 0
    // only for the +Z and zenith suns. A sun below the horizon onto a ceiling starts the ray 0.001
    // below the face and sets suppress_water_distance.
    const std::array<Row, 5> rows{{
        {"rising towards +Z", SLANTED_SUN, UP, {{4.5F, 0.001F, 4.5F}, 192.0F, SLANTED_SUN, false, true, false, 0}},
        {"rising towards -Z",
         {0.0F, 0.6F, -0.8F},
         UP,
         {{4.5F, 0.001F, 4.5F}, 192.0F, {0.0F, 0.6F, -0.8F}, false, true, false, 4}},
        {"zenith", UP, UP, {{4.5F, 0.001F, 4.5F}, 192.0F, UP, false, true, false, 0}},
        {"off the plane x = 0",
         {0.6F, 0.8F, 0.0F},
         UP,
         {{4.5F, 0.001F, 4.5F}, 192.0F, {0.6F, 0.8F, 0.0F}, false, false, false, 4}},
        {"below the horizon onto a ceiling",
         {0.0F, -0.6F, 0.8F},
         DOWN,
         {{4.5F, -0.001F, 4.5F}, 192.0F, {0.0F, -0.6F, 0.8F}, false, false, true, 4}},
    }};
    for (const Row& row : rows) {
        set_sun(row.sun, 0.8F);
        // has_direct_sky true and brightness 1 pass the sky gate whatever the window holds. The
        // DOWN normal of the last row gives that row's sun a cosine of 0.6.
        const LightingAnswer answer = run(surface_at(OPEN, row.normal, true, 1.0F));
        ASSERT_EQ(answer.query_count, 1) << row.name;
        expect_query(answer.queries[0], row.query, row.name);
    }
}

TEST_F(LightingGlTest, PointLightsFallOffWithRangeAndCastShortenedShadowRays) {
    // Sun intensity 0, so every colour below comes from point lights alone.
    set_sun(SLANTED_SUN, 0.0F);
    // The light sits straight above OPEN at y = 4, so the ray from the 0.001 offset reaches it at
    // 4.
    const ExpectedQuery up_to_light{{4.5F, 0.001F, 4.5F}, 4.0F, UP};
    struct Row {
        const char* name;
        PointLightRecord light;
        bool occluder;
        bool occluder_is_local_player;
        float contribution;
        int queries;
        float max_t;
        bool ignore_local_player;
    };
    // Each record is ((position, range), (colour, radius)). The rows trace the expectations.
    // Distance 4 in range 8 gives (1 - 4/8)^2 = 0.25. At its range the light gives nothing and
    // casts no ray, and range 0 means no falloff. A source radius shortens the ray to 4 - 3.5 =
    // 0.5 and skips it once the radius reaches 4. A negative radius marks a held light: -1 keeps
    // 4, and -3 gives radius 2 and max_t 2. Held lights pass the local player's box; other lights
    // are blocked by it.
    const std::array<Row, 10> rows{{
        {"range 8 at 4: (1 - 0.5)^2", {{4.5F, 4.0F, 4.5F, 8.0F}, {1.0F, 0.5F, 0.25F, 0.0F}}, false, false, 0.25F, 1,
         4.0F, false},
        {"exactly at its range", {{4.5F, 4.0F, 4.5F, 4.0F}, {1.0F, 0.5F, 0.25F, 0.0F}}, false, false, 0.0F, 0, 0.0F,
         false},
        {"range 0: no falloff", {{4.5F, 4.0F, 4.5F, 0.0F}, {1.0F, 0.5F, 0.25F, 0.0F}}, false, false, 1.0F, 1, 4.0F,
         false},
        {"blocked", {{4.5F, 4.0F, 4.5F, 8.0F}, {1.0F, 0.5F, 0.25F, 0.0F}}, true, false, 0.25F * 0.01F, 1, 4.0F,
         false},
        {"source radius 4 covers the distance", {{4.5F, 4.0F, 4.5F, 8.0F}, {1.0F, 0.5F, 0.25F, 4.0F}}, true, false,
         0.25F, 0, 0.0F, false},
        {"source radius 3.5", {{4.5F, 4.0F, 4.5F, 8.0F}, {1.0F, 0.5F, 0.25F, 3.5F}}, true, false, 0.25F * 0.01F, 1,
         0.5F, false},
        {"held light past the local player's box", {{4.5F, 4.0F, 4.5F, 8.0F}, {1.0F, 0.5F, 0.25F, -1.0F}}, true,
         true, 0.25F, 1, 4.0F, true},
        {"held light of radius 2", {{4.5F, 4.0F, 4.5F, 8.0F}, {1.0F, 0.5F, 0.25F, -3.0F}}, true, true, 0.25F, 1,
         2.0F, true},
        {"lamp behind the local player's box", {{4.5F, 4.0F, 4.5F, 8.0F}, {1.0F, 0.5F, 0.25F, 0.0F}}, true, true,
         0.25F * 0.01F, 1, 4.0F, false},
        {"level with the face: cosine 0", {{9.5F, 0.0F, 4.5F, 0.0F}, {1.0F, 0.5F, 0.25F, 0.0F}}, false, false, 0.0F,
         0, 0.0F, false},
    }};
    for (const Row& row : rows) {
        set_lights({row.light});
        set_primitive(row.occluder, row.occluder_is_local_player);
        const LightingAnswer answer = run(shade_at(OPEN));
        // Each light here is straight above the UP face, so its cosine is 1 and the contribution
        // is falloff x LIGHT_COLOR.
        lighting_expect_color(answer.first, plus(AMBIENT, times(LIGHT_COLOR, row.contribution)), row.name);
        ASSERT_EQ(answer.query_count, row.queries) << row.name;
        if (row.queries == 1) {
            ExpectedQuery query = up_to_light;
            query.max_t = row.max_t;
            query.ignore_local_player = row.ignore_local_player;
            expect_query(answer.queries[0], query, row.name);
        }
    }

    // A light below a ceiling face: the shadow ray descends. Two lights add in list order.
    set_primitive(false, false);
    // Range 0 below a DOWN face gives the full colour. The ray leaves 0.001 below the face, heads
    // DOWN, and sets suppress_water_distance but not directional.
    set_lights({{{4.5F, -4.0F, 4.5F, 0.0F}, {1.0F, 0.5F, 0.25F, 0.0F}}});
    LightingAnswer answer = run(shade_at(OPEN, DOWN));
    lighting_expect_color(answer.first, plus(AMBIENT, LIGHT_COLOR), "below");
    ASSERT_EQ(answer.query_count, 1);
    expect_query(answer.queries[0], {{4.5F, -0.001F, 4.5F}, 4.0F, DOWN, false, false, true, 0}, "below");

    // The second light at y = 2 with range 0 adds its full (0, 0.5, 1). Queries come back in list
    // order, with max_t 4 and then 2.
    set_lights({{{4.5F, 4.0F, 4.5F, 8.0F}, {1.0F, 0.5F, 0.25F, 0.0F}}, {{4.5F, 2.0F, 4.5F, 0.0F}, {0.0F, 0.5F, 1.0F, 0.0F}}});
    answer = run(shade_at(OPEN));
    lighting_expect_color(answer.first, plus(plus(AMBIENT, times(LIGHT_COLOR, 0.25F)), {0.0F, 0.5F, 1.0F}), "two lights");
    ASSERT_EQ(answer.query_count, 2);
    EXPECT_NEAR(answer.queries[0].max_t, 4.0F, 1e-5F);
    EXPECT_NEAR(answer.queries[1].max_t, 2.0F, 1e-5F);
}

TEST_F(LightingGlTest, ViewmodelEmissiveAndDirectLightingOff) {
    // The viewmodel below the window (whose own front cell is dark) takes the frame's light:
    // block light (0.5, 0.25, 0) at sky 0.5 (brightness 0.2), the sun straight up at 0.8.
    set_sun(UP, 0.8F);
    // Block light (0.5, 0.25, 0) with sky value 0.5, which the curve turns into brightness 0.2.
    probe_.set_vec4("viewmodel_local_light", {0.5F, 0.25F, 0.0F, 0.5F});
    probe_.set_int("viewmodel_has_direct_sky", 1);
    LightingAnswer answer = run(shade_at(DARK, UP, HIT_KIND_VIEWMODEL));
    // 0.2 x ambient + 0.8 x sun = (0.86, 0.79, 0.72); block light (0.2, 0.1, 0) fills the rest.
    lighting_expect_color(answer.first, {0.86F + 0.2F * 0.14F, 0.79F + 0.1F * 0.21F, 0.72F}, "viewmodel in the sun");
    EXPECT_EQ(answer.query_count, 1);
    probe_.set_int("viewmodel_has_direct_sky", 0);
    answer = run(shade_at(DARK, UP, HIT_KIND_VIEWMODEL));
    // Without direct sky there is no sun and no query: 0.2 x AMBIENT = (0.06, 0.07, 0.08), topped
    // up by the block light over the larger headroom.
    lighting_expect_color(answer.first, {0.06F + 0.2F * 0.94F, 0.07F + 0.1F * 0.93F, 0.08F}, "viewmodel without direct sky");
    EXPECT_EQ(answer.query_count, 0);
    // Any other hit there reads its own dark cell and its own (absent) block light.
    lighting_expect_color(run(shade_at(DARK)).first, {0.0F, 0.0F, 0.0F}, "voxel in the dark");

    LightingCase emissive = shade_at(OPEN);
    emissive.emissive = true;
    emissive.color = {2.0F, 0.5F, 0.1F};
    answer = run(emissive);
    // Emissive colour comes back exactly, unlit, with no shadow ray, though OPEN faces the sun.
    lighting_expect_color(answer.first, emissive.color, "emissive", 0.0F);
    EXPECT_EQ(answer.query_count, 0);

    probe_.set_int("direct_lighting_enabled", 0);
    set_lights({{{4.5F, 4.0F, 4.5F, 0.0F}, {1.0F, 1.0F, 1.0F, 0.0F}}});
    LightingCase off = shade_at(OPEN);
    off.color = {0.5F, 1.0F, 0.25F};
    off.block_light = {1.0F, 1.0F, 1.0F};
    answer = run(off);
    // With direct lighting off, the point light and the block light (1, 1, 1) both drop out,
    // leaving colour x AMBIENT.
    lighting_expect_color(answer.first, times(off.color, AMBIENT), "direct lighting off");
    EXPECT_EQ(answer.query_count, 0);
    off.position = ROOFED;
    // The sky-brightness scaling of ambient still applies with direct lighting off: 14/15 / 1.2 at
    // ROOFED.
    lighting_expect_color(run(off).first, times(times(off.color, AMBIENT), (14.0F / 15.0F) / 1.2F), "off, sky level 14");
}

TEST_F(LightingGlTest, BlockLightFillsTheDiffuseHeadroom) {
    // White ambient and no direct sky, so the diffuse before block light equals sky_brightness in
    // every channel.
    probe_.set_vec3("ambient_light", {1.0F, 1.0F, 1.0F});
    struct Row {
        const char* name;
        float sky_brightness;
        Float3 block_light;
        Float3 diffuse;
    };
    // Rows show block light scaled by the curve of its brightest channel, and whiter when
    // brighter. (1, 0, 0) becomes (1, 0.9, 0.9); (0.5, 0.25, 0) becomes (0.2, 0.1, 0). It is added
    // times 1 - diffuse, so 0.5 + 0.5 x (1, 0.9, 0.9) = (1, 0.95, 0.95). A diffuse of 1.5 is
    // clamped to 1 before the headroom.
    const std::array<Row, 5> rows{{
        {"brightest 1: brightness 1, 90 % white", 0.0F, {1.0F, 0.0F, 0.0F}, {1.0F, 0.9F, 0.9F}},
        {"brightest 0.5: brightness 0.2, pure tint", 0.0F, {0.5F, 0.25F, 0.0F}, {0.2F, 0.1F, 0.0F}},
        {"onto a diffuse of 1", 1.0F, {1.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F}},
        {"onto a diffuse of 0.5", 0.5F, {1.0F, 0.0F, 0.0F}, {1.0F, 0.95F, 0.95F}},
        {"over-bright diffuse clamped first", 1.5F, {0.5F, 0.25F, 0.0F}, {1.0F, 1.0F, 1.0F}},
    }};
    for (const Row& row : rows) {
        LightingCase c = surface_at(OPEN, UP, false, row.sky_brightness);
        c.block_light = row.block_light;
        lighting_expect_color(run(c).first, row.diffuse, row.name);
    }
    // Without block light nothing is clamped.
    lighting_expect_color(run(surface_at(OPEN, UP, false, 1.5F)).first, {1.5F, 1.5F, 1.5F}, "no block light");
}

TEST_F(LightingGlTest, HighlightOnlyOnOpenWaterTops) {
    set_sun(UP, 0.8F);
    const Float3 sun_diffuse = plus(AMBIENT, times(SUN_COLOR, 0.8F));
    LightingAnswer answer = run(surface_at(OPEN, UP, true, 1.0F, HIT_KIND_WATER));
    lighting_expect_color(answer.first, sun_diffuse, "water top diffuse");
    // The water-top highlight is 0.28 x sun light: 0.28 x 0.8 x SUN_COLOR with the viewer along
    // the normal.
    lighting_expect_color(answer.second, times(SUN_COLOR, 0.28F * 0.8F), "water top highlight");
    lighting_expect_color(run(surface_at(OPEN, UP, true, 1.0F, HIT_KIND_VOXEL)).second, {}, "voxel top");
    const float half_y = 0.5F;
    const Float3 steep{std::sqrt(1.0F - half_y * half_y), half_y, 0.0F};
    // A water face with normal Y 0.5 gets no highlight, nor does a voxel top.
    lighting_expect_color(run(surface_at(OPEN, steep, true, 1.0F, HIT_KIND_WATER)).second, {}, "water with normal Y 0.5");

    // Viewed from (0.6, 0.8, 0): half vector (0.6, 1.8, 0) / sqrt(3.6), cosine 1.8 / sqrt(3.6).
    LightingCase oblique = surface_at(OPEN, UP, true, 1.0F, HIT_KIND_WATER);
    oblique.view_dir = {0.6F, 0.8F, 0.0F};
    const float cosine = 1.8F / std::sqrt(3.6F);
    // Worked: sun UP plus view (0.6, 0.8, 0) is (0.6, 1.8, 0), of length sqrt(3.6). Its cosine
    // with the normal is 1.8 / sqrt(3.6) = 0.949, raised to the 48th power.
    lighting_expect_color(run(oblique).second, times(SUN_COLOR, 0.28F * 0.8F * std::pow(cosine, 48.0F)), "oblique", 1e-5F);

    // The highlight of a blocked sun keeps its 1 %; a point light's carries its falloff.
    set_primitive(true, false);
    answer = run(surface_at(OPEN, UP, true, 1.0F, HIT_KIND_WATER));
    // The highlight follows the sun's shadow factor, keeping the same 1 % when blocked.
    lighting_expect_color(answer.second, times(SUN_COLOR, 0.28F * 0.8F * 0.01F), "blocked highlight");
    set_primitive(false, false);
    set_sun(UP, 0.0F);
    set_lights({{{4.5F, 4.0F, 4.5F, 8.0F}, {1.0F, 0.5F, 0.25F, 0.0F}}});
    // The range-8 light at distance 4 carries its falloff 0.25 into the highlight: 0.28 x 0.25 x
    // LIGHT_COLOR.
    lighting_expect_color(run(surface_at(OPEN, UP, true, 1.0F, HIT_KIND_WATER)).second, times(LIGHT_COLOR, 0.28F * 0.25F),
                 "point light highlight");

    // Shading adds the highlight after the colour multiplies the diffuse.
    set_lights({});
    set_sun(UP, 0.8F);
    LightingCase water = shade_at(OPEN, UP, HIT_KIND_WATER);
    water.color = {0.5F, 0.5F, 0.5F};
    // The highlight is added after the colour multiplies the diffuse, so grey water keeps a
    // full-strength sun highlight.
    lighting_expect_color(run(water).first, plus(times(sun_diffuse, 0.5F), times(SUN_COLOR, 0.28F * 0.8F)), "shaded water");
}

TEST_F(LightingGlTest, NoonOfTheDayCycleLightsAnOpenFloor) {
    // A day-cycle frame with cloud weather 0.46. Its blocky cloud scores replace the full-cover
    // texture, and the unique_ptr frees the old one.
    const auto frame = testing::make_shading_frame(0.0, testing::cloud_weather(0.46));
    testing::apply_shading_frame(probe_, frame);
    const auto scores = generate_blocky_cloud_score(frame.layer);
    clouds_ = testing::upload_cloud_scores(scores, frame.layer.texture_size);
    const Float3 ambient{static_cast<float>(frame.day.ambient_light[0]), static_cast<float>(frame.day.ambient_light[1]),
                       static_cast<float>(frame.day.ambient_light[2])};
    probe_.set_vec3("ambient_light", ambient);
    // Cloud shadow off, so that the sun's share is the formula's alone.
    probe_.set_int("cloud_can_shadow_sun", 0);
    const auto& sun = frame.day.sun;
    ASSERT_GT(sun.direction[1], 0.0);
    const Float3 sun_direction{static_cast<float>(sun.direction[0]), static_cast<float>(sun.direction[1]),
                             static_cast<float>(sun.direction[2])};
    const float dimming = static_cast<float>(frame.clouds.daylight_dimming);
    // Same mixes as the dimming case: sun base = intensity x mix(1, 0.45, dimming), ambient x
    // mix(1, 0.60, dimming).
    const float base = static_cast<float>(sun.intensity) * (1.0F + (0.45F - 1.0F) * dimming);
    const Float3 sun_color{static_cast<float>(sun.color[0]), static_cast<float>(sun.color[1]),
                         static_cast<float>(sun.color[2])};
    // The UP normal makes the sun cosine the sun direction's Y, and the assert above keeps it
    // positive.
    const Float3 expected = plus(times(ambient, 1.0F + (0.60F - 1.0F) * dimming),
                               times(sun_color, base * std::max(sun_direction[1], 0.0F)));
    const LightingAnswer answer = run(shade_at(OPEN));
    lighting_expect_color(answer.first, expected, "noon", 1e-5F);
    // A shadow ray is expected exactly when the light exceeds the 0.05 threshold seen in the
    // shadow tests.
    EXPECT_EQ(answer.query_count, base * sun_direction[1] > 0.05F ? 1 : 0);
}

class LightingBasicGlTest : public LightingGlTest {
protected:
    // Same baseline, but this probe program lights without the sun.
    LightingBasicGlTest() : LightingGlTest("lighting_basic_probe.comp") {}
};

TEST_F(LightingBasicGlTest, StartUpProgramHasNoSunButKeepsPointLights) {
    set_sun(UP, 0.8F);
    LightingAnswer answer = run(shade_at(OPEN));
    // The sun set at 0.8 straight up adds nothing and casts no ray.
    lighting_expect_color(answer.first, AMBIENT, "no sun");
    EXPECT_EQ(answer.query_count, 0);
    set_lights({{{4.5F, 4.0F, 4.5F, 0.0F}, {1.0F, 0.5F, 0.25F, 0.0F}}});
    answer = run(shade_at(OPEN));
    // Range 0 straight above gives the full LIGHT_COLOR, still with its one shadow query.
    lighting_expect_color(answer.first, plus(AMBIENT, LIGHT_COLOR), "point light");
    EXPECT_EQ(answer.query_count, 1);
}

}  // namespace
}  // namespace voxmire
