/*
 * Derives fluid texture animation offsets from world time and fluid render heights from fluid
 * states, and lists a RendererFrameState's values in the order of PER_FRAME_RAYTRACE_UNIFORMS for
 * upload. Water steps through the ten lateral offsets at the flowing rate, lava at a fifth of that
 * rate, and still water at its own slower rate.
 */
#include "core/rendering/frame_state.hpp"

#include <algorithm>
#include <cmath>

namespace voxmire {
namespace {

// Water repeats every 10 phases and lava every 50 (it advances once per 5 phases through 10), so
// one 50-phase counter drives both.
constexpr int COMBINED_FLUID_PHASES = 50;

// Water shifts u by the table value and slides v by a tenth per phase: phase 3 gives (0.0594...,
// -0.3).
std::array<double, 2> water_offsets(int phase) {
    return {FLUID_LATERAL_TEXTURE_OFFSETS[static_cast<std::size_t>(phase)], -static_cast<double>(phase) / 10.0};
}

std::array<double, 2> lava_offsets(int phase) {
    // Lava slides both coordinates by the same amount and adds the lateral table value to v only.
    const double slide = -static_cast<double>(phase) / 10.0;
    return {slide, FLUID_LATERAL_TEXTURE_OFFSETS[static_cast<std::size_t>(phase)] + slide};
}

// The whole number of phases since 0, without overflow for huge times.
std::int64_t phase_count(double world_seconds, double phases_per_second, std::int64_t period) {
    // Negative times clamp to 0 and the count is truncated before the modulo, so the result lies
    // in [0, period) and fits the integer cast even when the raw count would not.
    const double phases = std::trunc(std::max(0.0, world_seconds) * phases_per_second);
    return static_cast<std::int64_t>(std::fmod(phases, static_cast<double>(period)));
}

std::array<double, 3> scaled(const std::array<double, 3>& vector, double scale) {
    if (scale == 1.0) {
        return vector;
    }
    return {vector[0] * scale, vector[1] * scale, vector[2] * scale};
}

}  // namespace

double fluid_render_height_for_state(int state) {
    // Bit 128 gives the full height; otherwise the level is capped at 8, so state 5 gives 5/9
    // (about 0.556) and state 12 gives 8/9.
    if ((state & 128) != 0) {
        return 1.0;
    }
    return static_cast<double>(std::min(state, 8)) * FLUID_RENDER_LEVEL_HEIGHT;
}

std::array<double, 4> fluid_texture_offsets_for_world_time(double world_seconds) {
    // At t = 2.37 s the count is 23, so water uses phase 3 and lava phase 4, giving (0.0594, -0.3,
    // -0.4, -0.3633); at t = 5 s both return to phase 0.
    const auto phase = static_cast<int>(phase_count(world_seconds, FLOWING_FLUID_PHASES_PER_SECOND, COMBINED_FLUID_PHASES));
    const auto water = water_offsets(phase % FLUID_TEXTURE_ANIMATION_PHASES);
    const auto lava = lava_offsets((phase / 5) % FLUID_TEXTURE_ANIMATION_PHASES);
    return {water[0], water[1], lava[0], lava[1]};
}

std::array<double, 2> still_water_texture_offset_for_world_time(double world_seconds) {
    // At 0.5 phases per second the still-water phase changes every 2 seconds and wraps after 20; t
    // = 7 s gives phase 3.
    return water_offsets(
        static_cast<int>(phase_count(world_seconds, STILL_WATER_PHASES_PER_SECOND, FLUID_TEXTURE_ANIMATION_PHASES)));
}

std::vector<std::pair<std::string_view, UniformValue>> per_frame_raytrace_uniform_values(const RendererFrameState& f,
                                                                                        double camera_plane_scale) {
    // Names and order must match PER_FRAME_RAYTRACE_UNIFORMS; only the right and up vectors are
    // scaled, and the front vector is sent as it is.
    return {
        {"cam_pos", f.camera_pos},
        {"cam_dir", f.camera_front},
        {"cam_right", scaled(f.camera_right, camera_plane_scale)},
        {"cam_up", scaled(f.camera_up, camera_plane_scale)},
        {"viewmodel_local_light", f.viewmodel_local_light},
        {"viewmodel_has_direct_sky", f.viewmodel_has_direct_sky},
        {"camera_underwater", f.camera_underwater},
        {"camera_in_lava", f.camera_in_lava},
        {"fluid_texture_offsets", f.fluid_texture_offsets},
        {"still_water_texture_offset", f.still_water_texture_offset},
        {"num_spheres", f.num_spheres},
        {"num_boxes", f.num_boxes},
        {"num_viewmodel_oriented_boxes", f.num_viewmodel_oriented_boxes},
        {"num_placed_item_bvh_nodes", f.num_placed_item_bvh_nodes},
        {"num_dropped_stack_bvh_nodes", f.num_dropped_stack_bvh_nodes},
        {"num_dropped_stack_shadow_casters", f.num_dropped_stack_shadow_casters},
        {"num_lights", f.num_lights},
        {"rain_time", f.rain_time},
        {"rain_strength", f.rain_strength},
        {"sun_direction", f.sun_direction},
        {"sun_disk_cos_radius", f.sun_disk_cos_radius},
        {"sun_color", f.sun_color},
        {"sun_intensity", f.sun_intensity},
        {"moon_direction", f.moon_direction},
        {"moon_disk_cos_radius", f.moon_disk_cos_radius},
        {"moon_color", f.moon_color},
        {"moon_intensity", f.moon_intensity},
        {"ambient_light", f.ambient_light},
        {"sky_day_factor", f.sky_day_factor},
        {"sky_overcast_factor", f.sky_overcast_factor},
        {"sky_clear_night_factor", f.sky_clear_night_factor},
        {"sky_day_color", f.sky_day_color},
        {"sky_sunset_color", f.sky_sunset_color},
        {"sky_sunset_strength", f.sky_sunset_strength},
        {"celestial_cloud_visibility", f.celestial_cloud_visibility},
        {"cloud_wind_offset", f.cloud_wind_offset},
        {"cloud_opacity", f.cloud_opacity},
        {"cloud_shadow_strength", f.cloud_shadow_strength},
        {"cloud_visible_layer", f.cloud_visible_layer},
        {"cloud_can_shadow_sun", f.cloud_can_shadow_sun},
        {"cloud_density_threshold", f.cloud_density_threshold},
        {"cloud_daylight_dimming", f.cloud_daylight_dimming},
        {"cloud_render_color", f.cloud_render_color},
        {"selected_block", f.selected_block},
        {"breaking_block", f.breaking_block},
        {"breaking_stage", f.breaking_stage},
    };
}

}  // namespace voxmire
