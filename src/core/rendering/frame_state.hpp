// One frame's view of the world for the ray-trace programs: the immutable RendererFrameState
// that both backends choose their programs from and write as uniforms, the program pair of one
// ray-trace mode, the fluid texture animation tables, and the uniform lists (names with their
// GLSL types) that the programs declare. Pure data and functions; FrameUniformBuilder builds the
// record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/shader_compiler/uniform_value.hpp"

namespace voxmire {

class ShaderProgram;

struct RendererFrameState {
    std::array<double, 3> camera_pos{};
    std::array<double, 3> camera_front{};
    std::array<double, 3> camera_right{};
    std::array<double, 3> camera_up{};
    std::int64_t camera_block_id = -1;
    int camera_underwater = 0;
    int camera_in_lava = 0;
    std::int64_t num_spheres = 0;
    std::int64_t num_boxes = 0;
    std::int64_t num_lights = 0;
    double world_time = 0.0;
    std::array<double, 4> fluid_texture_offsets{};
    std::array<double, 2> still_water_texture_offset{};
    double rain_time = 0.0;
    double rain_strength = 0.0;
    std::array<double, 3> sun_direction{};
    double sun_disk_cos_radius = 0.0;
    std::array<double, 3> sun_color{};
    double sun_intensity = 0.0;
    std::array<double, 3> moon_direction{};
    double moon_disk_cos_radius = 0.0;
    std::array<double, 3> moon_color{};
    double moon_intensity = 0.0;
    std::array<double, 3> ambient_light{};
    double sky_day_factor = 0.0;
    double sunset_factor = 0.0;
    std::array<double, 2> cloud_wind_offset{};
    double cloud_opacity = 0.0;
    double cloud_shadow_strength = 0.0;
    bool cloud_visible_layer = false;
    bool cloud_can_shadow_sun = false;
    double cloud_density_threshold = 0.0;
    double cloud_daylight_dimming = 0.0;
    double sky_overcast_factor = 0.0;
    double celestial_cloud_visibility = 0.0;
    std::array<double, 3> sky_day_color{};
    std::array<double, 3> sky_sunset_color{};
    double sky_sunset_strength = 0.0;
    double sky_clear_night_factor = 0.0;
    std::array<double, 3> cloud_render_color{};
    // ABSENT_SELECTION_CELL when nothing is selected (a real (-1, -1, -1) is sent as it is).
    std::array<std::int64_t, 3> selected_block{};
    std::array<std::int64_t, 3> breaking_block{};
    std::int64_t breaking_stage = -1;
    std::int64_t num_viewmodel_oriented_boxes = 0;
    std::int64_t num_placed_item_bvh_nodes = 0;
    std::int64_t num_dropped_stack_bvh_nodes = 0;
    std::int64_t num_dropped_stack_shadow_casters = 0;
    std::array<double, 4> viewmodel_local_light{};
    bool viewmodel_has_direct_sky = false;

    bool operator==(const RendererFrameState&) const = default;
};

// The final-pass and adaptive-centre programs of one ray-trace mode; the vertex arrays are the
// fragment backend's fullscreen quads (0 where unused). The programs are not owned.
struct RaytraceProgramSelection {
    ShaderProgram* final_program = nullptr;
    ShaderProgram* adaptive_center_program = nullptr;
    unsigned int final_vao = 0;
    unsigned int adaptive_center_vao = 0;

    bool operator==(const RaytraceProgramSelection&) const = default;
};

// --- Fluid rendering ---

inline constexpr double FLUID_RENDER_LEVEL_HEIGHT = 1.0 / 9.0;
inline constexpr double FLUID_RENDER_SURFACE_EPSILON = 0.0001;
inline constexpr int FLUID_TEXTURE_ANIMATION_PHASES = 10;
inline constexpr double FLOWING_FLUID_PHASES_PER_SECOND = 10.0;
inline constexpr double STILL_WATER_PHASES_PER_SECOND = 0.5;
// One sixteenth of sin(phase x 36 degrees).
inline constexpr std::array<double, FLUID_TEXTURE_ANIMATION_PHASES> FLUID_LATERAL_TEXTURE_OFFSETS{
    0.0, 0.03673657826827957, 0.0594410322684471, 0.0594410322684471, 0.03673657826827957,
    0.0, -0.03673657826827957, -0.0594410322684471, -0.0594410322684471, -0.03673657826827957,
};

// 1.0 for a falling state, else min(state, 8) times 1/9 (the product the shaders form).
double fluid_render_height_for_state(int state);
// Water (u, v) then lava (u, v) for world seconds t (negative as 0).
std::array<double, 4> fluid_texture_offsets_for_world_time(double world_seconds);
std::array<double, 2> still_water_texture_offset_for_world_time(double world_seconds);

// --- Uniform lists (the programs' interface) ---

enum class UniformGlslType { BOOL, INT, FLOAT, VEC2, VEC3, VEC4, IVEC3, UVEC4 };

struct UniformDeclaration {
    std::string_view name;
    UniformGlslType type;
};

// Written once to every variant when programs are set up, in this order (the fallback cloud
// uniforms follow them, see FALLBACK_CLOUD_UNIFORMS).
inline constexpr std::array<UniformDeclaration, 20> STATIC_RAYTRACE_UNIFORMS{{
    {"water_block_id", UniformGlslType::INT},
    {"underwater_tint", UniformGlslType::VEC3},
    {"underwater_fog_density", UniformGlslType::FLOAT},
    {"lava_block_id", UniformGlslType::INT},
    {"lava_tint", UniformGlslType::VEC3},
    {"lava_fog_density", UniformGlslType::FLOAT},
    {"fluid_texture_offsets", UniformGlslType::VEC4},
    {"still_water_texture_offset", UniformGlslType::VEC2},
    {"cross_plane_block_mask_words_0", UniformGlslType::UVEC4},
    {"cross_plane_block_mask_words_1", UniformGlslType::UVEC4},
    {"show_grid", UniformGlslType::BOOL},
    {"rain_time", UniformGlslType::FLOAT},
    {"rain_strength", UniformGlslType::FLOAT},
    {"clouds_enabled", UniformGlslType::BOOL},
    {"cloud_texture_size", UniformGlslType::INT},
    {"cloud_texture_wrap_mask", UniformGlslType::INT},
    {"cloud_texture_uses_power_of_two_wrap", UniformGlslType::BOOL},
    {"cloud_layer_y", UniformGlslType::FLOAT},
    {"cloud_layer_thickness", UniformGlslType::FLOAT},
    {"cloud_texel_world_size", UniformGlslType::FLOAT},
}};

inline constexpr std::array<UniformDeclaration, 14> FALLBACK_CLOUD_UNIFORMS{{
    {"cloud_wind_offset", UniformGlslType::VEC2},
    {"cloud_opacity", UniformGlslType::FLOAT},
    {"cloud_shadow_strength", UniformGlslType::FLOAT},
    {"cloud_visible_layer", UniformGlslType::BOOL},
    {"cloud_can_shadow_sun", UniformGlslType::BOOL},
    {"cloud_density_threshold", UniformGlslType::FLOAT},
    {"cloud_daylight_dimming", UniformGlslType::FLOAT},
    {"cloud_render_color", UniformGlslType::VEC3},
    {"sky_overcast_factor", UniformGlslType::FLOAT},
    {"sky_clear_night_factor", UniformGlslType::FLOAT},
    {"sky_day_color", UniformGlslType::VEC3},
    {"sky_sunset_color", UniformGlslType::VEC3},
    {"sky_sunset_strength", UniformGlslType::FLOAT},
    {"celestial_cloud_visibility", UniformGlslType::FLOAT},
}};

inline constexpr std::array<UniformDeclaration, 46> PER_FRAME_RAYTRACE_UNIFORMS{{
    {"cam_pos", UniformGlslType::VEC3},
    {"cam_dir", UniformGlslType::VEC3},
    {"cam_right", UniformGlslType::VEC3},
    {"cam_up", UniformGlslType::VEC3},
    {"viewmodel_local_light", UniformGlslType::VEC4},
    {"viewmodel_has_direct_sky", UniformGlslType::BOOL},
    {"camera_underwater", UniformGlslType::INT},
    {"camera_in_lava", UniformGlslType::INT},
    {"fluid_texture_offsets", UniformGlslType::VEC4},
    {"still_water_texture_offset", UniformGlslType::VEC2},
    {"num_spheres", UniformGlslType::INT},
    {"num_boxes", UniformGlslType::INT},
    {"num_viewmodel_oriented_boxes", UniformGlslType::INT},
    {"num_placed_item_bvh_nodes", UniformGlslType::INT},
    {"num_dropped_stack_bvh_nodes", UniformGlslType::INT},
    {"num_dropped_stack_shadow_casters", UniformGlslType::INT},
    {"num_lights", UniformGlslType::INT},
    {"rain_time", UniformGlslType::FLOAT},
    {"rain_strength", UniformGlslType::FLOAT},
    {"sun_direction", UniformGlslType::VEC3},
    {"sun_disk_cos_radius", UniformGlslType::FLOAT},
    {"sun_color", UniformGlslType::VEC3},
    {"sun_intensity", UniformGlslType::FLOAT},
    {"moon_direction", UniformGlslType::VEC3},
    {"moon_disk_cos_radius", UniformGlslType::FLOAT},
    {"moon_color", UniformGlslType::VEC3},
    {"moon_intensity", UniformGlslType::FLOAT},
    {"ambient_light", UniformGlslType::VEC3},
    {"sky_day_factor", UniformGlslType::FLOAT},
    {"sky_overcast_factor", UniformGlslType::FLOAT},
    {"sky_clear_night_factor", UniformGlslType::FLOAT},
    {"sky_day_color", UniformGlslType::VEC3},
    {"sky_sunset_color", UniformGlslType::VEC3},
    {"sky_sunset_strength", UniformGlslType::FLOAT},
    {"celestial_cloud_visibility", UniformGlslType::FLOAT},
    {"cloud_wind_offset", UniformGlslType::VEC2},
    {"cloud_opacity", UniformGlslType::FLOAT},
    {"cloud_shadow_strength", UniformGlslType::FLOAT},
    {"cloud_visible_layer", UniformGlslType::BOOL},
    {"cloud_can_shadow_sun", UniformGlslType::BOOL},
    {"cloud_density_threshold", UniformGlslType::FLOAT},
    {"cloud_daylight_dimming", UniformGlslType::FLOAT},
    {"cloud_render_color", UniformGlslType::VEC3},
    {"selected_block", UniformGlslType::IVEC3},
    {"breaking_block", UniformGlslType::IVEC3},
    {"breaking_stage", UniformGlslType::INT},
}};

// The per-frame values in the order of PER_FRAME_RAYTRACE_UNIFORMS; the camera's right and up
// vectors are scaled by the camera plane scale unless it is exactly 1.0.
std::vector<std::pair<std::string_view, UniformValue>> per_frame_raytrace_uniform_values(
    const RendererFrameState& frame_state, double camera_plane_scale);

}  // namespace voxmire
