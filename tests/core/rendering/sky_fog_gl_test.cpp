// Sky colour, sun and moon disks and distance fog through the shading probe, with sky uniforms
// made by the day/night cycle and the cloud frame parameters of a weather, and a night-sky cube
// map of one marker colour so that every read of the star map shows. The start-up program's
// switches drop the disks, clouds and rain.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/gl_context.hpp"
#include "support/shading_frame.hpp"

namespace voxmire {
namespace {

using testing::ShadingCase;
using testing::ShadingOp;

using Color = std::array<float, 3>;

// Absolute per-channel tolerance: shader floats are compared with values computed in double, or
// with hand-worked constants.
constexpr float SKY_FOG_TOLERANCE = 2e-5F;

// Normalises the direction and puts 0 in w, the form the probe cases take for a ray direction.
std::array<float, 4> sky_fog_dir4(double x, double y, double z) {
    const double length = std::sqrt(x * x + y * y + z * z);
    return {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length), 0.0F};
}

// Drops the fourth component of a probe answer, leaving the colour.
Color sky_fog_rgb(const std::array<float, 4>& value) { return {value[0], value[1], value[2]}; }

Color to_color(const std::array<double, 3>& value) {
    return {static_cast<float>(value[0]), static_cast<float>(value[1]), static_cast<float>(value[2])};
}

// Checks each channel on its own, so a failure names the case and the channel that is off.
void sky_fog_expect_color(const Color& actual, const Color& expected, const char* what, float tolerance = SKY_FOG_TOLERANCE) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(actual[k], expected[k], tolerance) << what << " channel " << k;
    }
}

// Members are built in declaration order, so the hidden context exists before the probe and the
// marker cube map are made, and it outlives both on teardown.
class SkyFogGlTest : public ::testing::Test {
protected:
    SkyFogGlTest() : probe_("shading_probe.comp") {}

    void apply(const testing::ShadingFrame& frame) { testing::apply_shading_frame(probe_, frame); }

    std::vector<testing::ShadingAnswer> run(const std::vector<ShadingCase>& cases) {
        return testing::run_shading_cases(probe_, cases);
    }

    testing::HiddenGlContext context_;
    testing::ShaderProbe probe_;
    testing::MarkerCubeMap night_sky_;
};

// The sky model of the text, night (overcast grey plus the star map) to day, then sunset.
Color reference_sky_base(const testing::ShadingFrame& frame) {
    // The base colour is night = overcast grey × overcast factor, plus marker × 0.38 × clear-night
    // factor when stars show; then mix(night, day colour, day factor); then mix(that, sunset
    // colour, sunset strength). At noon, with day factor 1 and sunset strength 0, only the day
    // colour is left.
    const auto& clouds = frame.clouds;
    const double day = frame.day.sky_day_factor;
    // Stars need a clear-night factor above zero and a day factor below 1; at full day the star
    // map is not read at all.
    const bool stars = clouds.sky_clear_night_factor > 0.0 && day < 1.0;
    const std::array<double, 3> overcast_night{0.018, 0.020, 0.026};
    Color result{};
    for (int k = 0; k < 3; ++k) {
        double night = overcast_night[k] * clouds.sky_overcast_factor;
        if (stars) {
            night += testing::NIGHT_SKY_MARKER_COLOR[k] * 0.38 * clouds.sky_clear_night_factor;
        }
        const double base = night + (clouds.sky_day_color[k] - night) * day;
        result[k] = static_cast<float>(base + (clouds.sky_sunset_color[k] - base) * clouds.sky_sunset_strength);
    }
    return result;
}

// The rows cover full day, clear and overcast midnights, and two mixed sunset or dusk frames; each
// row is checked against the double-precision model above.
TEST_F(SkyFogGlTest, BaseColourBlendsNightDayAndSunsetAndReadsStarsOnlyWhenClearAndNotFullDay) {
    struct Row {
        const char* name;
        double time;
        double coverage;
    };
    const std::array<Row, 5> rows{{
        {"noon, clear", 0.0, 0.0},
        {"midnight, clear", 180.0, 0.0},
        {"midnight, overcast", 180.0, 1.0},
        {"sunset, default cover", 90.0, 0.46},
        {"dusk, light cover", 100.0, 0.3},
    }};
    // One fixed direction is enough, because the base colour is checked against a model that takes
    // no direction.
    const std::array<float, 4> dir = sky_fog_dir4(0.3, 0.5, -0.8);
    for (const Row& row : rows) {
        const auto frame = testing::make_shading_frame(row.time, testing::cloud_weather(row.coverage));
        apply(frame);
        const auto answers = run({{ShadingOp::SKY_BASE, dir}});
        sky_fog_expect_color(sky_fog_rgb(answers[0].first), reference_sky_base(frame), row.name);
    }

    // Anchors worked by hand: full day shows the day colour alone, a clear night only the star
    // map at 0.38, an overcast night the dark grey without a trace of the marker.
    const auto noon = testing::make_shading_frame(0.0, testing::cloud_weather(0.0));
    ASSERT_EQ(noon.day.sky_day_factor, 1.0);
    ASSERT_EQ(noon.clouds.sky_sunset_strength, 0.0);
    apply(noon);
    sky_fog_expect_color(sky_fog_rgb(run({{ShadingOp::SKY_BASE, dir}})[0].first), to_color(noon.clouds.sky_day_color), "noon");

    const auto clear_night = testing::make_shading_frame(180.0, testing::cloud_weather(0.0));
    ASSERT_EQ(clear_night.day.sky_day_factor, 0.0);
    ASSERT_EQ(clear_night.clouds.sky_sunset_strength, 0.0);
    apply(clear_night);
    // The expected value is the star term alone, 0.38 × marker, with no grey, so a clear sky must
    // give an overcast factor of 0.
    sky_fog_expect_color(sky_fog_rgb(run({{ShadingOp::SKY_BASE, dir}})[0].first), {0.38F, 0.190745F, 0.0953725F}, "clear night");

    apply(testing::make_shading_frame(180.0, testing::cloud_weather(1.0)));
    // Exactly the overcast grey with no marker: at full coverage the clear-night factor is 0 and
    // the overcast factor is 1.
    sky_fog_expect_color(sky_fog_rgb(run({{ShadingOp::SKY_BASE, dir}})[0].first), {0.018F, 0.020F, 0.026F}, "overcast night");

    // Twilight by hand: half day, clear, no sunset: half the stars, half the day colour.
    apply(clear_night);
    // Single uniforms are overridden after the frame is applied; the next apply call overwrites
    // them again.
    probe_.set_float("sky_day_factor", 0.5F);
    probe_.set_vec3("sky_day_color", {0.48F, 0.68F, 1.0F});
    // night (0.38, 0.190745, 0.0953725) and day (0.48, 0.68, 1.0) meet halfway: (0.38 + 0.48) / 2
    // = 0.43, and so on for each channel.
    sky_fog_expect_color(sky_fog_rgb(run({{ShadingOp::SKY_BASE, dir}})[0].first), {0.43F, 0.4353725F, 0.5476863F}, "twilight");
}

TEST_F(SkyFogGlTest, SunWinsOverTheMoonDisksSinkAtMostFourRadiiAndCloudsFadeThem) {
    const auto noon = testing::make_shading_frame(0.0, testing::cloud_weather(0.0));
    apply(noon);
    probe_.set_vec3("sky_day_color", {0.48F, 0.68F, 1.0F});
    probe_.set_vec3("sun_direction", {0.0F, 1.0F, 0.0F});
    // Sun and moon point the same way, so the up ray lies in both disks and must show the sun's
    // result.
    probe_.set_vec3("moon_direction", {0.0F, 1.0F, 0.0F});
    probe_.set_float("sun_disk_cos_radius", 0.99F);
    probe_.set_float("moon_disk_cos_radius", 0.99F);
    probe_.set_vec3("sun_color", {1.0F, 0.93F, 0.78F});
    probe_.set_float("sun_intensity", 0.5F);
    probe_.set_vec3("moon_color", {0.34F, 0.4F, 0.58F});
    probe_.set_float("moon_intensity", 0.08F);
    probe_.set_float("celestial_cloud_visibility", 1.0F);
    const std::array<float, 4> up = sky_fog_dir4(0.0, 1.0, 0.0);
    // The normalised Y of (0, 1, 0.5) is 1/√1.25 ≈ 0.894, below the 0.99 cosine radius, so this
    // ray misses both disks.
    const std::array<float, 4> beside = sky_fog_dir4(0.0, 1.0, 0.5);
    auto answers = run({{ShadingOp::SKY, up}, {ShadingOp::SKY, beside}});
    // Weight mix(0.12, 1, 0.5) = 0.56 towards max(sun x 1.2, sky) = (1.2, 1.116, 1.0).
    sky_fog_expect_color(sky_fog_rgb(answers[0].first), {0.8832F, 0.92416F, 1.0F}, "sun over moon");
    // Outside the disks the sky is the unchanged day colour, since the noon frame has no sunset
    // strength.
    sky_fog_expect_color(sky_fog_rgb(answers[1].first), {0.48F, 0.68F, 1.0F}, "outside both disks");

    // The moon alone, on the clear night sky (0.38, 0.190745, 0.0953725): weight
    // mix(0.10, 1, 0.08 / 0.16) = 0.55 towards max(moon x 1.15, sky).
    probe_.set_vec3("sun_direction", {0.0F, -1.0F, 0.0F});
    // Day factor 0, clear-night factor 1 and overcast factor 0 leave the star-only night sky. The
    // sun now points down, so only the moon disk covers the up ray. Worked example: 0.38 + (0.391
    // − 0.38) × 0.55 = 0.38605.
    probe_.set_float("sky_day_factor", 0.0F);
    probe_.set_float("sky_clear_night_factor", 1.0F);
    probe_.set_float("sky_overcast_factor", 0.0F);
    answers = run({{ShadingOp::SKY, up}});
    sky_fog_expect_color(sky_fog_rgb(answers[0].first), {0.38605F, 0.3388353F, 0.4097677F}, "moon");

    // No visibility through the clouds: the disk is gone, the sky stays.
    probe_.set_float("celestial_cloud_visibility", 0.0F);
    // SKY and SKY_BASE along the same ray must match when clouds hide the disks entirely.
    answers = run({{ShadingOp::SKY, up}, {ShadingOp::SKY_BASE, up}});
    sky_fog_expect_color(sky_fog_rgb(answers[0].first), sky_fog_rgb(answers[1].first), "clouded moon");

    // A sun 0.6 below the horizontal with cosine radius 0.99 may be seen down to
    // dir.y^2 <= 16 (1 - 0.99^2) = 0.3184: its centre (0.36) is cut off, a ray at -0.55 is not.
    probe_.set_float("celestial_cloud_visibility", 1.0F);
    probe_.set_vec3("moon_direction", {0.0F, 1.0F, 0.0F});
    // Four sine radii: √(1 − 0.99²) ≈ 0.141, and 4 × 0.141 squared gives the 0.3184 limit on
    // dir.y².
    probe_.set_vec3("sun_direction", {0.0F, -0.6F, -0.8F});
    const std::array<float, 4> centre = {0.0F, -0.6F, -0.8F, 0.0F};
    // This ray's dot product with the sun is 0.55 × 0.6 + 0.835 × 0.8 ≈ 0.998, above 0.99, so it
    // lies inside the disk while being above the sink limit.
    const std::array<float, 4> upper = sky_fog_dir4(0.0, -0.55, -std::sqrt(1.0 - 0.55 * 0.55));
    answers = run({{ShadingOp::SKY, centre}, {ShadingOp::SKY_BASE, centre}, {ShadingOp::SKY, upper},
                   {ShadingOp::SKY_BASE, upper}});
    sky_fog_expect_color(sky_fog_rgb(answers[0].first), sky_fog_rgb(answers[1].first), "sunk centre");
    const Color sky = sky_fog_rgb(answers[3].first);
    const Color drawn = sky_fog_rgb(answers[2].first);
    for (int k = 0; k < 3; ++k) {
        // The sun colour × 1.2 is (1.2, 1.116, 0.936), taken channel by channel against the sky.
        // The weight is still the 0.56 that belongs to sun intensity 0.5.
        const float bright = std::max(std::array<float, 3>{1.2F, 1.116F, 0.936F}[k], sky[k]);
        EXPECT_NEAR(drawn[k], sky[k] + (bright - sky[k]) * 0.56F, SKY_FOG_TOLERANCE) << "disk above the sink limit";
    }
}

TEST_F(SkyFogGlTest, FogIsNoneBeforeItsStartFullAtItsEndAndAStepWhenBothMeet) {
    // The frame only provides the sky uniforms for the fog colour; each row then sets its own fog
    // start and end.
    apply(testing::make_shading_frame(60.0, WeatherState()));
    const std::array<float, 4> dir = sky_fog_dir4(1.0, 0.2, 0.4);
    const Color surface{0.2F, 0.4F, 0.6F};
    auto fog_case = [&](float distance) {
        return ShadingCase{ShadingOp::FOG, {surface[0], surface[1], surface[2], distance}, dir};
    };
    struct Row {
        float start;
        float end;
        float distance;
        float visibility;
    };
    // Visibility is 1 up to the start, linear to 0 at the end ((15 − 10) / (20 − 10) gives 0.5),
    // and 0 past it. When start equals end, it steps at that distance. When start exceeds end, a
    // distance between them is fully fogged.
    const std::array<Row, 9> rows{{
        {10.0F, 20.0F, 5.0F, 1.0F},
        {10.0F, 20.0F, 10.0F, 1.0F},
        {10.0F, 20.0F, 15.0F, 0.5F},
        {10.0F, 20.0F, 20.0F, 0.0F},
        {10.0F, 20.0F, 300.0F, 0.0F},
        {20.0F, 20.0F, 19.99F, 1.0F},
        {20.0F, 20.0F, 20.0F, 0.0F},
        {20.0F, 20.0F, 20.01F, 0.0F},
        {30.0F, 20.0F, 25.0F, 0.0F},
    }};
    for (const Row& row : rows) {
        probe_.set_float("distance_fog_start", row.start);
        probe_.set_float("distance_fog_end", row.end);
        const auto answers = run({fog_case(row.distance), {ShadingOp::SKY_BASE, dir}});
        // The second output of a FOG case carries the visibility, which is compared exactly.
        EXPECT_FLOAT_EQ(answers[0].second[0], row.visibility) << row.start << ".." << row.end << " at " << row.distance;
        const Color fog = sky_fog_rgb(answers[1].first);
        Color expected{};
        for (int k = 0; k < 3; ++k) {
            // The fogged colour is mix(fog, surface, visibility), where fog is the base sky colour
            // in the view direction.
            expected[k] = fog[k] + (surface[k] - fog[k]) * row.visibility;
        }
        sky_fog_expect_color(sky_fog_rgb(answers[0].first), expected, "fogged colour");
    }
}

// The start-up program keeps the sky model and fog but has no disks, clouds or rain.
TEST(SkyFogBasicGlTest, StartupSwitchesDropDisksCloudsAndRain) {
    // The context is declared first, so it exists before the probe and the cube map are built.
    const testing::HiddenGlContext context;
    testing::ShaderProbe probe("shading_basic_probe.comp");
    const testing::MarkerCubeMap night_sky;
    const auto frame = testing::make_shading_frame(0.0, testing::cloud_weather(1.0));
    testing::apply_shading_frame(probe, frame);
    probe.set_vec3("sun_direction", {0.0F, 1.0F, 0.0F});
    probe.set_float("rain_strength", 1.0F);
    // Every one of the 16 × 16 cloud scores is at its maximum, so any cloud code left in would
    // show up in the answers.
    const auto scores = std::vector<std::uint8_t>(16 * 16, 255);
    const auto texture = testing::upload_cloud_scores(scores, 16);
    testing::set_cloud_texture_uniforms(probe, 16);
    const std::array<float, 4> up{0.0F, 1.0F, 0.0F, 0.0F};
    const std::array<float, 4> below{0.0F, 60.0F, 0.0F, 100.0F};
    const std::vector<ShadingCase> cases{
        {ShadingOp::SKY, up},
        {ShadingOp::SKY_FOR_RAY, below, up},
        {ShadingOp::SKY_BASE, up},
        {ShadingOp::CLOUD_LAYER, {0.3F, 0.4F, 0.5F, 0.0F}, below, up},
        {ShadingOp::CLOUD_SUN, {0.0F, 60.0F, 0.0F, 0.0F}, up},
        {ShadingOp::RAIN_APPLY, below, sky_fog_dir4(1.0, -0.1, 0.3), {1.5F, -0.25F, 0.5F, 0.0F}},
    };
    const auto answers = testing::run_shading_cases(probe, cases);
    const Color base = sky_fog_rgb(answers[2].first);
    // The sun points straight up along the ray, yet the sky equals the base colour: no disk is
    // drawn.
    sky_fog_expect_color(sky_fog_rgb(answers[0].first), base, "sky without the sun disk");
    // A ray from below the full cloud cover still gives the base colour.
    sky_fog_expect_color(sky_fog_rgb(answers[1].first), base, "sky without the cloud layer");
    // The cloud layer returns its input colour unchanged.
    sky_fog_expect_color(sky_fog_rgb(answers[3].first), {0.3F, 0.4F, 0.5F}, "cloud layer");
    // Sun visibility through the clouds stays exactly 1 under full cover.
    EXPECT_EQ(answers[4].first[0], 1.0F);
    // The input has a channel above 1 and one below 0, and both come back unchanged: rain leaves
    // the colour as it is, and nothing clamps it.
    sky_fog_expect_color(sky_fog_rgb(answers[5].first), {1.5F, -0.25F, 0.5F}, "no rain and no clamp");
}

}  // namespace
}  // namespace voxmire
