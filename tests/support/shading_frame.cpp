/*
 * Builds the sky, weather and cloud state for shading probes from the game's CPU functions and
 * writes it into a probe's uniforms. make_shading_frame derives a day/night state first, because
 * the cloud frame parameters take its sky-day and sunset factors. apply_shading_frame then narrows
 * every double to the float that GLSL uniforms hold. run_shading_cases packs ShadingCase values
 * into six-slot records, runs the probe and unpacks the two answer slots. The cloud score texture
 * and the marker cube map are bound at fixed units, 7 and 2, which a probe must sample.
 */
#include "support/shading_frame.hpp"

#include <string>

#include "core/rendering/distance_fog.hpp"
#include "core/rendering/frame_state.hpp"

namespace voxmire::testing {
namespace {

// Narrows the double-precision vectors of the CPU state to the single-precision vec3 that the
// uniforms take.
std::array<float, 3> to_float3(const std::array<double, 3>& value) {
    return {static_cast<float>(value[0]), static_cast<float>(value[1]), static_cast<float>(value[2])};
}

}  // namespace

ShadingFrame make_shading_frame(double time, const WeatherState& weather) {
    // The empty braces leave layer and clouds default-constructed until the two calls below fill
    // them, and clouds reads frame.day, which is already set here.
    ShadingFrame frame{day_night_state_at(time, DAY_LENGTH_SECONDS), weather, {}, {}};
    // Layer geometry comes from the renderer's CLOUD_* constants, and the layer's coverage follows
    // the weather.
    frame.layer = build_cloud_render_parameters(true, CLOUD_TEXTURE_SIZE, CLOUD_LAYER_Y, CLOUD_LAYER_THICKNESS,
                                                CLOUD_TEXEL_WORLD_SIZE, weather.cloud_coverage());
    frame.clouds = build_cloud_frame_parameters(true, weather.cloud_coverage(), weather.cloud_opacity(),
                                                weather.cloud_shadow_strength(), weather.cloud_tint(),
                                                frame.day.sky_day_factor, frame.day.sunset_factor,
                                                CLOUD_DAY_COLOR, CLOUD_NIGHT_COLOR, CLOUD_SUNSET_COLOR);
    return frame;
}

// The weather profile and tint are the defaults; the {0.0, 0.0} and 0.0 arguments are the zero
// wind and zero rain the header promises.
WeatherState cloud_weather(double coverage, double opacity, double shadow_strength) {
    return WeatherState(coverage, opacity, shadow_strength, DEFAULT_CLOUD_TINT, {0.0, 0.0}, 0.0,
                        std::string(DEFAULT_WEATHER_PROFILE));
}

void apply_shading_frame(ShaderProbe& probe, const ShadingFrame& frame) {
    const DayNightState& day = frame.day;
    const CloudFrameParameters& clouds = frame.clouds;
    probe.set_vec3("sun_direction", to_float3(day.sun.direction));
    probe.set_float("sun_disk_cos_radius", static_cast<float>(day.sun.disk_cos_radius));
    probe.set_vec3("sun_color", to_float3(day.sun.color));
    probe.set_float("sun_intensity", static_cast<float>(day.sun.intensity));
    probe.set_vec3("moon_direction", to_float3(day.moon.direction));
    probe.set_float("moon_disk_cos_radius", static_cast<float>(day.moon.disk_cos_radius));
    probe.set_vec3("moon_color", to_float3(day.moon.color));
    probe.set_float("moon_intensity", static_cast<float>(day.moon.intensity));
    probe.set_vec3("ambient_light", to_float3(day.ambient_light));
    probe.set_float("sky_day_factor", static_cast<float>(day.sky_day_factor));
    // The overcast, clear-night and sky colour terms come from the cloud frame parameters, not
    // from the day state, so they follow the weather's coverage.
    probe.set_float("sky_overcast_factor", static_cast<float>(clouds.sky_overcast_factor));
    probe.set_float("sky_clear_night_factor", static_cast<float>(clouds.sky_clear_night_factor));
    probe.set_vec3("sky_day_color", to_float3(clouds.sky_day_color));
    probe.set_vec3("sky_sunset_color", to_float3(clouds.sky_sunset_color));
    probe.set_float("sky_sunset_strength", static_cast<float>(clouds.sky_sunset_strength));
    probe.set_float("celestial_cloud_visibility", static_cast<float>(clouds.celestial_cloud_visibility));

    probe.set_int("clouds_enabled", frame.layer.enabled ? 1 : 0);
    // Goes through the helper so that the wrap mask and its flag always agree with the layer's
    // texture size.
    set_cloud_texture_uniforms(probe, frame.layer.texture_size);
    probe.set_float("cloud_layer_y", static_cast<float>(frame.layer.layer_y));
    probe.set_float("cloud_layer_thickness", static_cast<float>(frame.layer.layer_thickness));
    probe.set_float("cloud_texel_world_size", static_cast<float>(frame.layer.texel_world_size));
    // A zero wind offset keeps cloud texel lookups a function of world x and z alone, so
    // CLOUD_DENSITY cases can predict the texel.
    probe.set_vec2("cloud_wind_offset", {0.0F, 0.0F});
    probe.set_float("cloud_opacity", static_cast<float>(frame.weather.cloud_opacity()));
    probe.set_float("cloud_shadow_strength", static_cast<float>(frame.weather.cloud_shadow_strength()));
    probe.set_int("cloud_visible_layer", clouds.visible_layer ? 1 : 0);
    probe.set_int("cloud_can_shadow_sun", clouds.can_shadow_sun ? 1 : 0);
    probe.set_float("cloud_density_threshold", static_cast<float>(clouds.density_threshold));
    probe.set_float("cloud_daylight_dimming", static_cast<float>(clouds.daylight_dimming));
    probe.set_vec3("cloud_render_color", to_float3(clouds.render_color));

    // Both liquid flags are off, but the tints and densities are still set, so probes that call
    // the UNDERWATER and LAVA ops directly see the game's values.
    probe.set_int("camera_underwater", 0);
    probe.set_int("camera_in_lava", 0);
    probe.set_vec3("underwater_tint", to_float3(UNDERWATER_TINT));
    probe.set_float("underwater_fog_density", static_cast<float>(UNDERWATER_FOG_DENSITY));
    probe.set_vec3("lava_tint", to_float3(LAVA_TINT));
    probe.set_float("lava_fog_density", static_cast<float>(LAVA_FOG_DENSITY));
    probe.set_float("distance_fog_start", 1000.0F);
    probe.set_float("distance_fog_end", 2000.0F);
    probe.set_float("rain_strength", static_cast<float>(frame.weather.rain_strength()));
    // Animated inputs away from their start, so that code that drops them differs from code that
    // uses them.
    probe.set_float("rain_time", static_cast<float>(ANIMATION_WORLD_SECONDS));
    // The fluid offsets come as four doubles and the still-water offset as two; both are computed
    // for the same world time as rain_time.
    const auto fluid = fluid_texture_offsets_for_world_time(ANIMATION_WORLD_SECONDS);
    probe.set_vec4("fluid_texture_offsets", {static_cast<float>(fluid[0]), static_cast<float>(fluid[1]),
                                             static_cast<float>(fluid[2]), static_cast<float>(fluid[3])});
    const auto still = still_water_texture_offset_for_world_time(ANIMATION_WORLD_SECONDS);
    probe.set_vec2("still_water_texture_offset", {static_cast<float>(still[0]), static_cast<float>(still[1])});
    probe.set_int("viewmodel_has_direct_sky", 1);
}

std::unique_ptr<ProbeTexture> upload_cloud_scores(const std::vector<std::uint8_t>& scores, int size) {
    // R8UI with RED_INTEGER stores one unsigned byte per texel, so `scores` must hold at least
    // size * size bytes; the depth of 0 selects a 2D texture at unit 7.
    return std::make_unique<ProbeTexture>(GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, std::array<int, 3>{size, size, 0},
                                          scores.data(), 7);
}

void set_cloud_texture_uniforms(ShaderProbe& probe, int size) {
    // size & (size - 1) clears the lowest set bit: 64 & 63 = 0 gives mask 63 and flag 1, while 48
    // & 47 = 32 gives mask 0 and flag 0; size > 0 rules out 0 and negative sizes.
    const bool power_of_two = size > 0 && (size & (size - 1)) == 0;
    probe.set_int("cloud_texture_size", size);
    probe.set_int("cloud_texture_wrap_mask", power_of_two ? size - 1 : 0);
    probe.set_int("cloud_texture_uses_power_of_two_wrap", power_of_two ? 1 : 0);
}

std::vector<ShadingAnswer> run_shading_cases(ShaderProbe& probe, std::span<const ShadingCase> cases) {
    // Each case takes six slots: slot 0 holds the op, slots 1 to 3 hold operands a, b and c, and
    // slots 4 and 5 receive the two answers.
    constexpr std::size_t SLOTS = 6;
    // Every slot starts zeroed, so an op that writes no second answer reads back zeros in
    // `second`.
    std::vector<ProbeSlot> slots(cases.size() * SLOTS, ProbeSlot{});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ShadingCase& c = cases[i];
        // The op number sits in x of slot 0, and y to w stay zero.
        slots[i * SLOTS] = probe_ints(static_cast<std::int32_t>(c.op));
        slots[i * SLOTS + 1] = probe_floats(c.a[0], c.a[1], c.a[2], c.a[3]);
        slots[i * SLOTS + 2] = probe_floats(c.b[0], c.b[1], c.b[2], c.b[3]);
        slots[i * SLOTS + 3] = probe_floats(c.c[0], c.c[1], c.c[2], c.c[3]);
    }
    // The case count passed is cases.size(), not the slot count, so the probe sees one invocation
    // per six-slot record.
    const auto result = probe.run(slots, cases.size());
    std::vector<ShadingAnswer> answers(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (std::size_t k = 0; k < 4; ++k) {
            // Answer words are reinterpreted as floats bit for bit, matching how probe_floats
            // packed the inputs.
            answers[i].first[k] = probe_float(result[i * SLOTS + 4][k]);
            answers[i].second[k] = probe_float(result[i * SLOTS + 5][k]);
        }
    }
    return answers;
}

MarkerCubeMap::MarkerCubeMap() {
    glGenTextures(1, &texture_);
    // Unit 2 is made active before the bind, so the cube map stays bound at the sky unit after
    // unit 0 is restored.
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture_);
    // Alpha is 255, so every face is opaque.
    const std::array<std::uint8_t, 4> texel{NIGHT_SKY_MARKER[0], NIGHT_SKY_MARKER[1], NIGHT_SKY_MARKER[2], 255};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // POSITIVE_X + face walks the six face targets in order: +X, -X, +Y, -Y, +Z, -Z.
    for (GLenum face = 0; face < 6; ++face) {
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     texel.data());
    }
    // Linear filtering over 1 x 1 faces still returns the single texel, so every direction reads
    // NIGHT_SKY_MARKER, which equals NIGHT_SKY_MARKER_COLOR once normalised.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 0);
    glActiveTexture(GL_TEXTURE0);
}

MarkerCubeMap::~MarkerCubeMap() { glDeleteTextures(1, &texture_); }

}  // namespace voxmire::testing
