/*
 * Turns the scene, camera and payload into one RendererFrameState and writes the ray-trace
 * uniforms through the backend listener. upload_frame_uniforms builds the state, lets the listener
 * pick the program variant from it, then writes the per-frame values to that variant;
 * upload_static_uniforms writes the fixed values and the fallback cloud weather to all variants.
 * The builder keeps the running cloud wind offset with its last world time, and a latched
 * sky-column-top flag, so both carry across frames. Fluid and light lookups are bounded by the
 * loaded voxel window of the GPU volume.
 */
#include "core/rendering/frame_uniform_builder.hpp"

#include <algorithm>
#include <cmath>

#include "core/rendering/distance_fog.hpp"
#include "core/rendering/gpu_voxel_volume.hpp"
#include "core/rendering/render_scene_view.hpp"
#include "core/rendering/scene_uploads.hpp"
#include "entities/geometry.hpp"
#include "utils/numeric.hpp"
#include "world/block_registry.hpp"
#include "world/chunk.hpp"

namespace voxmire {
namespace {

constexpr std::int64_t WATER_ID = block_id(BlockType::WATER);
constexpr std::int64_t LAVA_ID = block_id(BlockType::LAVA);
constexpr int OPEN_SKY_LEVEL = 15;
// The emissive flag of an oriented box record (colour group, fourth float).
constexpr std::size_t ORIENTED_BOX_EMISSIVE_FLOAT = 19;

// Floor rather than truncation, so -0.3 maps to cell -1, the cell that actually contains the
// point.
std::int64_t floor_to_cell(double value) { return static_cast<std::int64_t>(std::floor(value)); }

std::array<std::int64_t, 3> selection_cell(const std::optional<WorldCell>& cell) {
    if (!cell) {
        return {ABSENT_SELECTION_CELL[0], ABSENT_SELECTION_CELL[1], ABSENT_SELECTION_CELL[2]};
    }
    return {cell->x, cell->y, cell->z};
}

// Copies four consecutive words of the compile-time cross-plane mask; callers take words 0-3 and
// 4-7 for the two uvec4 uniforms.
std::array<std::int64_t, 4> mask_words(std::size_t first) {
    constexpr auto mask = build_cross_plane_block_mask();
    return {mask[first], mask[first + 1], mask[first + 2], mask[first + 3]};
}

}  // namespace

// --- Frame state ---

FrameStateCounts FrameStateCounts::of(const RenderScenePayload& payload) {
    // Counts for hierarchies the payload lacks stay at their defaults.
    FrameStateCounts counts;
    counts.viewmodel_oriented_boxes = static_cast<std::int64_t>(payload.num_viewmodel_oriented_boxes);
    if (payload.placed_item_bvh) {
        counts.placed_item_bvh_nodes = static_cast<std::int64_t>(payload.placed_item_bvh->node_count());
    }
    if (payload.dropped_stack_bvh) {
        counts.dropped_stack_bvh_nodes = static_cast<std::int64_t>(payload.dropped_stack_bvh->node_count());
        counts.dropped_stack_shadow_casters =
            static_cast<std::int64_t>(payload.dropped_stack_bvh->shadow_caster_count());
    }
    return counts;
}

RendererFrameState FrameUniformBuilder::build_frame_state(
    const RenderSceneView& scene, const CameraView& camera,
    std::optional<std::span<const std::shared_ptr<OrientedBox>>> oriented_boxes,
    const std::optional<WeatherState>& weather_override, const FrameStateCounts& counts, bool clouds_enabled) {
    // Boxes and weather passed in replace the scene's own; the boxes matter only for the held-item
    // emissive check below.
    const auto boxes = oriented_boxes ? *oriented_boxes : scene.oriented_boxes();
    const WeatherState weather = weather_override ? *weather_override : scene.weather_state();
    const Vec3& position = camera.position;

    RendererFrameState state;
    state.camera_pos = position;
    state.camera_front = camera.front;
    state.camera_right = camera.right;
    state.camera_up = camera.up;
    state.camera_block_id = scene.get_block_at(position);
    // Standing in a water or lava cell is not enough: the camera must be below that cell's
    // rendered surface to set the underwater or in-lava flag.
    if (state.camera_block_id == WATER_ID) {
        state.camera_underwater = camera_is_below_rendered_fluid_surface(scene, position) ? 1 : 0;
    } else if (state.camera_block_id == LAVA_ID) {
        state.camera_in_lava = camera_is_below_rendered_fluid_surface(scene, position) ? 1 : 0;
    }
    state.num_spheres = static_cast<std::int64_t>(scene.spheres().size());
    state.num_boxes = static_cast<std::int64_t>(scene.boxes().size());
    state.num_lights = static_cast<std::int64_t>(scene.lights().size());

    const DayNightState day = scene.day_night_state();
    state.world_time = scene.world_elapsed_seconds();
    state.fluid_texture_offsets = fluid_texture_offsets_for_world_time(state.world_time);
    state.still_water_texture_offset = still_water_texture_offset_for_world_time(state.world_time);
    state.rain_time = state.world_time;
    state.rain_strength = weather.rain_strength();
    state.sun_direction = day.sun.direction;
    state.sun_disk_cos_radius = day.sun.disk_cos_radius;
    state.sun_color = day.sun.color;
    state.sun_intensity = day.sun.intensity;
    state.moon_direction = day.moon.direction;
    state.moon_disk_cos_radius = day.moon.disk_cos_radius;
    state.moon_color = day.moon.color;
    state.moon_intensity = day.moon.intensity;
    state.ambient_light = day.ambient_light;
    state.sky_day_factor = day.sky_day_factor;
    state.sunset_factor = day.sunset_factor;

    // This advances the builder's wind state, so each call moves the clouds by the time since the
    // previous call.
    state.cloud_wind_offset = update_cloud_wind_offset(state.world_time, weather.wind_velocity());
    state.cloud_opacity = weather.cloud_opacity();
    state.cloud_shadow_strength = weather.cloud_shadow_strength();
    // The current sky's day and sunset factors feed the cloud colours here, unlike the fallback
    // values, which use full day without sunset.
    const CloudFrameParameters cloud = build_cloud_frame_parameters(
        clouds_enabled, weather.cloud_coverage(), weather.cloud_opacity(), weather.cloud_shadow_strength(),
        weather.cloud_tint(), day.sky_day_factor, day.sunset_factor, CLOUD_DAY_COLOR, CLOUD_NIGHT_COLOR,
        CLOUD_SUNSET_COLOR);
    state.cloud_visible_layer = cloud.visible_layer;
    state.cloud_can_shadow_sun = cloud.can_shadow_sun;
    state.cloud_density_threshold = cloud.density_threshold;
    state.cloud_daylight_dimming = cloud.daylight_dimming;
    state.sky_overcast_factor = cloud.sky_overcast_factor;
    state.celestial_cloud_visibility = cloud.celestial_cloud_visibility;
    state.sky_day_color = cloud.sky_day_color;
    state.sky_sunset_color = cloud.sky_sunset_color;
    state.sky_sunset_strength = cloud.sky_sunset_strength;
    state.sky_clear_night_factor = cloud.sky_clear_night_factor;
    state.cloud_render_color = cloud.render_color;

    state.selected_block = selection_cell(scene.selected_block());
    state.breaking_block = selection_cell(scene.breaking_block());
    state.breaking_stage = scene.breaking_stage();
    state.num_viewmodel_oriented_boxes = counts.viewmodel_oriented_boxes;
    state.num_placed_item_bvh_nodes = counts.placed_item_bvh_nodes;
    state.num_dropped_stack_bvh_nodes = counts.dropped_stack_bvh_nodes;
    state.num_dropped_stack_shadow_casters = counts.dropped_stack_shadow_casters;
    // An emissive held item (a torch) needs no light sample.
    if (counts.viewmodel_oriented_boxes != 0 && !boxes.empty() &&
        boxes.front()->get_data()[ORIENTED_BOX_EMISSIVE_FLOAT] <= 0.5F) {
        // Otherwise viewmodel_local_light stays all zero and viewmodel_has_direct_sky stays false,
        // the RendererFrameState defaults.
        std::tie(state.viewmodel_local_light, state.viewmodel_has_direct_sky) =
            sample_interpolated_viewmodel_light(scene, position);
    }
    return state;
}

bool FrameUniformBuilder::cell_in_loaded_bounds(const WorldCell& cell) const {
    // Half-open bounds: min is inside and max is not, so a window from 0 to 256 holds cells 0 to
    // 255.
    const Int3& min = volume_.ring_mapping().loaded_min_voxel;
    const Int3& max = volume_.ring_mapping().loaded_max_voxel;
    return cell.x >= min[0] && cell.x < max[0] && cell.y >= min[1] && cell.y < max[1] && cell.z >= min[2] &&
           cell.z < max[2];
}

// Decides whether the camera is under the rendered fluid surface of its cell, rebuilding that
// surface from the states of the cell and its four side neighbours.
bool FrameUniformBuilder::camera_is_below_rendered_fluid_surface(const RenderSceneView& scene,
                                                                 const Vec3& position) const {
    const WorldCell cell{floor_to_cell(position[0]), floor_to_cell(position[1]), floor_to_cell(position[2])};
    int current = scene.get_fluid_state_at_grid(cell);
    if (current == 0) {
        current = FLUID_MAX_LEVEL;  // a legacy liquid block without a state is full
    }
    // A falling state counts as submerged without any surface test.
    if (is_falling_state(current)) {
        return true;
    }
    const WorldCell above{cell.x, cell.y + 1, cell.z};
    // Fluid above, or a cell above that lies outside the loaded window, means the surface is not
    // inside this cell, so the camera counts as below it.
    if (!cell_in_loaded_bounds(above) || scene.get_fluid_state_at_grid(above) != 0) {
        return true;
    }
    const double current_height = fluid_render_height_for_state(current);
    double surface = current_height;
    // A full cell is flat at its own height; lower levels form a sloped plane from the neighbour
    // heights.
    if (current != FLUID_MAX_LEVEL) {
        const auto neighbour_height = [&](std::int64_t dx, std::int64_t dz) {
            const WorldCell neighbour{cell.x + dx, cell.y, cell.z + dz};
            // Neighbours without fluid or outside the window take the current height, adding no
            // slope in that direction.
            const int state = cell_in_loaded_bounds(neighbour) ? scene.get_fluid_state_at_grid(neighbour) : 0;
            return state == 0 ? current_height : fluid_render_height_for_state(state);
        };
        const double west = neighbour_height(-1, 0);
        const double east = neighbour_height(1, 0);
        const double north = neighbour_height(0, -1);
        const double south = neighbour_height(0, 1);
        const double gradient_x = 0.5 * (east - west);
        const double gradient_z = 0.5 * (south - north);
        // The plane passes through the current height at the cell centre: state 4 (0.444) with an
        // east neighbour at state 6 (0.667) and no others gives gradient_x 0.111 and base 0.389,
        // so the surface is 0.444 at local x 0.5 and 0.5 at local x 1.
        const double base = current_height - 0.5 * (gradient_x + gradient_z);
        const double local_x = std::clamp(position[0] - static_cast<double>(cell.x), 0.0, 1.0);
        const double local_z = std::clamp(position[2] - static_cast<double>(cell.z), 0.0, 1.0);
        surface = base + gradient_x * local_x + gradient_z * local_z;
    }
    // The camera must be more than FLUID_RENDER_SURFACE_EPSILON below the surface, so a camera
    // exactly on it counts as above.
    return position[1] < static_cast<double>(cell.y) + surface - FLUID_RENDER_SURFACE_EPSILON;
}

// Blends the block light and sky light of the eight cells whose centres surround the camera,
// weighting each trilinearly.
std::pair<std::array<double, 4>, bool> FrameUniformBuilder::sample_interpolated_viewmodel_light(
    const RenderSceneView& scene, const Vec3& position) const {
    // Shifting by half a cell makes base the lower corner of the eight surrounding cell centres:
    // at (10.2, 64.7, 3.5) the base is (9, 64, 3) and the fractions are (0.7, 0.2, 0.0), so the
    // cells at z 4 get weight zero.
    const Vec3 point{position[0] - 0.5, position[1] - 0.5, position[2] - 0.5};
    const WorldCell base{floor_to_cell(point[0]), floor_to_cell(point[1]), floor_to_cell(point[2])};
    // The camera's own cell is always one of the eight, since floor(p) - floor(p - 0.5) is 0 or 1
    // on each axis; its sky level alone decides direct_sky.
    const WorldCell camera_cell{floor_to_cell(position[0]), floor_to_cell(position[1]), floor_to_cell(position[2])};
    const std::array<double, 3> f{point[0] - static_cast<double>(base.x), point[1] - static_cast<double>(base.y),
                                  point[2] - static_cast<double>(base.z)};
    const Int3& min = volume_.ring_mapping().loaded_min_voxel;
    const Int3& max = volume_.ring_mapping().loaded_max_voxel;
    std::array<double, 4> light{0.0, 0.0, 0.0, 0.0};
    bool direct_sky = false;
    for (int dz = 0; dz < 2; ++dz) {
        for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
                const WorldCell cell{base.x + dx, base.y + dy, base.z + dz};
                const double weight =
                    (dx ? f[0] : 1.0 - f[0]) * (dy ? f[1] : 1.0 - f[1]) * (dz ? f[2] : 1.0 - f[2]);
                std::array<double, 3> rgb{0.0, 0.0, 0.0};
                int sky = 0;
                if (cell_in_loaded_bounds(cell)) {
                    // A cell of the window whose chunk is not committed (streaming never allows
                    // it) counts as unlit rather than failing the frame.
                    if (const auto location = scene.get_committed_chunk_location(cell)) {
                        const auto [lx, ly, lz] = location->local;
                        if (const auto& block_light = location->chunk->block_light()) {
                            const int packed = (*block_light)[chunk_index(lx, ly, lz)];
                            // Packed block light has 3 bits of red (bits 5-7), 3 of green (bits
                            // 2-4) and 2 of blue (bits 0-1), each scaled to [0, 1]: 255 gives
                            // white and 36 gives (1/7, 1/7, 0).
                            rgb = {((packed >> 5) & 7) / 7.0, ((packed >> 2) & 7) / 7.0, (packed & 3) / 3.0};
                        }
                        if (const auto& sky_light = location->chunk->sky_light()) {
                            // Sky light holds two cells per byte, eight bytes per row along x; odd
                            // x reads the high nibble and even x the low one.
                            const int byte = (*sky_light)[static_cast<std::size_t>((lx >> 1) + 8 * (ly + 16 * lz))];
                            sky = ((lx & 1) != 0 ? byte >> 4 : byte) & 15;
                        }
                    }
                } else {
                    // Outside the window, a cell at or above its top in y and within its x and z
                    // span counts as open sky; any other counts as dark.
                    const bool open_above = cell.x >= min[0] && cell.x < max[0] && cell.z >= min[2] &&
                                            cell.z < max[2] && cell.y >= max[1];
                    sky = open_above ? OPEN_SKY_LEVEL : 0;
                }
                light[0] += weight * rgb[0];
                light[1] += weight * rgb[1];
                light[2] += weight * rgb[2];
                // The fourth channel is the sky level scaled to [0, 1] by the full level.
                light[3] += weight * (sky / static_cast<double>(OPEN_SKY_LEVEL));
                if (cell == camera_cell) {
                    direct_sky = sky == OPEN_SKY_LEVEL;
                }
            }
        }
    }
    return {light, direct_sky};
}

std::int64_t FrameUniformBuilder::camera_block_id_for_program_selection(const RendererFrameState& frame_state) {
    const std::int64_t id = frame_state.camera_block_id;
    // Being in a water or lava cell but above its rendered surface selects programs as if the
    // camera were in an empty cell.
    if ((id == WATER_ID && frame_state.camera_underwater == 0) || (id == LAVA_ID && frame_state.camera_in_lava == 0)) {
        return EMPTY_BLOCK_ID;
    }
    return id;
}

bool FrameUniformBuilder::should_use_sky_column_top_program(std::int64_t camera_block_id, const Vec3& camera_front) {
    // Any disqualifying case also clears the latched flag, so the program returns only by crossing
    // the enter threshold again.
    if (!ENABLE_SKY_COLUMN_TOP_PREFIX || !listener_._has_sky_column_top_program() || camera_block_id == WATER_ID ||
        camera_block_id == LAVA_ID) {
        sky_column_top_program_active_ = false;
        return false;
    }
    const double front_y = camera_front[1];
    // Two thresholds give hysteresis: once active, the program stays until front_y drops below the
    // exit value, and while inactive it starts only above the enter value, so small looks near one
    // threshold do not switch programs every frame.
    if (sky_column_top_program_active_) {
        if (front_y < SKY_COLUMN_TOP_PREFIX_EXIT_DIR_Y) {
            sky_column_top_program_active_ = false;
        }
    } else if (front_y > SKY_COLUMN_TOP_PREFIX_ENTER_DIR_Y) {
        sky_column_top_program_active_ = true;
    }
    return sky_column_top_program_active_;
}

// --- Weather and clouds ---

WeatherState FrameUniformBuilder::default_weather_state() {
    // Rain strength and weather profile come from a default WeatherState; the cloud fields come
    // from the CLOUD_ constants.
    return WeatherState(CLOUD_COVERAGE, CLOUD_OPACITY, CLOUD_SHADOW_STRENGTH, CLOUD_TINT, CLOUD_WIND_VELOCITY,
                        WeatherState().rain_strength(), WeatherState().weather_profile());
}

// Returns the zeroed offset and records the time that the next update measures from.
std::array<double, 2> FrameUniformBuilder::reset_cloud_wind_offset(double world_seconds) {
    cloud_wind_offset_ = {0.0, 0.0};
    cloud_wind_time_ = world_seconds;
    return cloud_wind_offset_;
}

std::array<double, 2> FrameUniformBuilder::update_cloud_wind_offset(double world_seconds, const std::array<double, 2>& wind) {
    // A first call, or a world time earlier than the last one, restarts the offset at zero from
    // this time.
    if (!cloud_wind_time_ || world_seconds < *cloud_wind_time_) {
        reset_cloud_wind_offset(world_seconds);
    }
    const double dt = world_seconds - *cloud_wind_time_;
    cloud_wind_time_ = world_seconds;
    // With no elapsed time, as on a second call in the same frame, the offset stays as it was.
    if (dt <= 0.0) {
        return cloud_wind_offset_;
    }
    const double tile = cloud_tile_world_size();
    if (tile <= 0.0) {
        cloud_wind_offset_ = {0.0, 0.0};
        return cloud_wind_offset_;
    }
    // The offset wraps within one cloud tile with floor_mod: with a tile of 100, offset 99, wind 4
    // and dt 0.5 give 1.
    cloud_wind_offset_ = {floor_mod(cloud_wind_offset_[0] + wind[0] * dt, tile),
                          floor_mod(cloud_wind_offset_[1] + wind[1] * dt, tile)};
    return cloud_wind_offset_;
}

// Static cloud parameters take their coverage from the fallback weather, not from the scene.
CloudRenderParameters FrameUniformBuilder::build_cloud_render_parameters(bool clouds_enabled) const {
    return voxmire::build_cloud_render_parameters(clouds_enabled, CLOUD_TEXTURE_SIZE, CLOUD_LAYER_Y,
                                                  CLOUD_LAYER_THICKNESS, CLOUD_TEXEL_WORLD_SIZE,
                                                  fallback_weather_.cloud_coverage());
}

// --- Uniform values ---

FrameUniformBuilder::StaticUniformValues FrameUniformBuilder::static_uniform_values(bool show_grid,
                                                                                  bool clouds_enabled) const {
    // The fluid offset and rain entries are starting values; per_frame_raytrace_uniform_values
    // writes the same names again each frame.
    const CloudRenderParameters cloud = build_cloud_render_parameters(clouds_enabled);
    return {{
        {"water_block_id", WATER_ID},
        {"underwater_tint", UNDERWATER_TINT},
        {"underwater_fog_density", UNDERWATER_FOG_DENSITY},
        {"lava_block_id", LAVA_ID},
        {"lava_tint", LAVA_TINT},
        {"lava_fog_density", LAVA_FOG_DENSITY},
        {"fluid_texture_offsets", std::array<double, 4>{0.0, 0.0, 0.0, 0.0}},
        {"still_water_texture_offset", std::array<double, 2>{0.0, 0.0}},
        {"cross_plane_block_mask_words_0", mask_words(0)},
        {"cross_plane_block_mask_words_1", mask_words(4)},
        {"show_grid", show_grid},
        {"rain_time", 0.0},
        {"rain_strength", 0.0},
        {"clouds_enabled", cloud.enabled},
        {"cloud_texture_size", cloud.texture_size},
        {"cloud_texture_wrap_mask", cloud.texture_wrap_mask},
        {"cloud_texture_uses_power_of_two_wrap", cloud.texture_uses_power_of_two_wrap},
        {"cloud_layer_y", cloud.layer_y},
        {"cloud_layer_thickness", cloud.layer_thickness},
        {"cloud_texel_world_size", cloud.texel_world_size},
    }};
}

FrameUniformBuilder::CloudWeatherUniformValues FrameUniformBuilder::cloud_weather_uniform_values(
    bool clouds_enabled) const {
    const WeatherState& weather = fallback_weather_;
    // Evaluated for full day (1.0) and no sunset (0.0), with the fallback weather and the current
    // wind offset.
    const CloudFrameParameters cloud = build_cloud_frame_parameters(
        clouds_enabled, weather.cloud_coverage(), weather.cloud_opacity(), weather.cloud_shadow_strength(),
        weather.cloud_tint(), 1.0, 0.0, CLOUD_DAY_COLOR, CLOUD_NIGHT_COLOR, CLOUD_SUNSET_COLOR);
    return {{
        {"cloud_wind_offset", cloud_wind_offset_},
        {"cloud_opacity", weather.cloud_opacity()},
        {"cloud_shadow_strength", weather.cloud_shadow_strength()},
        {"cloud_visible_layer", cloud.visible_layer},
        {"cloud_can_shadow_sun", cloud.can_shadow_sun},
        {"cloud_density_threshold", cloud.density_threshold},
        {"cloud_daylight_dimming", cloud.daylight_dimming},
        {"cloud_render_color", cloud.render_color},
        {"sky_overcast_factor", cloud.sky_overcast_factor},
        {"sky_clear_night_factor", cloud.sky_clear_night_factor},
        {"sky_day_color", cloud.sky_day_color},
        {"sky_sunset_color", cloud.sky_sunset_color},
        {"sky_sunset_strength", cloud.sky_sunset_strength},
        {"celestial_cloud_visibility", cloud.celestial_cloud_visibility},
    }};
}

// --- Uniform writes ---

std::shared_ptr<const RendererFrameState> FrameUniformBuilder::upload_frame_uniforms(const RenderSceneView& scene,
                                                                                     const CameraView& camera,
                                                                                     const RenderScenePayload& payload,
                                                                                     bool clouds_enabled,
                                                                                     double camera_plane_scale) {
    // The state is built before the program is chosen, and the program before any uniform is
    // written, because the per-frame values go only to the selected variant.
    auto frame_state = std::make_shared<const RendererFrameState>(build_frame_state(
        scene, camera, payload.oriented_boxes, scene.weather_state(), FrameStateCounts::of(payload), clouds_enabled));
    listener_._select_raytrace_program_for_frame_state(*frame_state);
    upload_frame_uniform_values(*frame_state, camera_plane_scale);
    return frame_state;
}

void FrameUniformBuilder::upload_frame_uniform_values(const RendererFrameState& frame_state, double camera_plane_scale) {
    // The backend's own per-frame uniforms are written before the shared list.
    listener_._upload_backend_raytrace_frame_uniform_values();
    for (const auto& [name, value] : per_frame_raytrace_uniform_values(frame_state, camera_plane_scale)) {
        listener_._set_raytrace_uniform_for_selected_variant(name, value);
    }
}

void FrameUniformBuilder::upload_static_uniforms(bool show_grid, bool clouds_enabled) {
    // Static values first, then the fallback cloud weather, matching STATIC_RAYTRACE_UNIFORMS
    // followed by FALLBACK_CLOUD_UNIFORMS.
    for (const auto& [name, value] : static_uniform_values(show_grid, clouds_enabled)) {
        listener_._set_raytrace_uniform_for_all_variants(name, value);
    }
    upload_cloud_weather_uniforms(clouds_enabled);
}

void FrameUniformBuilder::upload_cloud_weather_uniforms(bool clouds_enabled) {
    for (const auto& [name, value] : cloud_weather_uniform_values(clouds_enabled)) {
        listener_._set_raytrace_uniform_for_all_variants(name, value);
    }
}

}  // namespace voxmire
