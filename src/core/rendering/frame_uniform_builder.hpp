// Builds what the ray-trace programs learn of one frame: the RendererFrameState record from the
// scene and camera (camera medium, the held light's sample, primitive counts, sun, moon, sky and
// clouds), the cloud drift and the renderer's fallback weather, the sky-program choice with its
// hysteresis, and the values of the static and fallback-cloud uniform lists.
//
// RendererBase owns one, hands it the voxel volume whose loaded bounds it reads, passes it the
// settings it needs per call and writes what it builds through the backend. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/rendering/camera_view.hpp"
#include "core/rendering/clouds.hpp"
#include "core/rendering/frame_state.hpp"
#include "core/shader_compiler/uniform_value.hpp"
#include "world/weather.hpp"

namespace voxmire {

class GpuVoxelVolume;
class OrientedBox;
class RenderSceneView;
struct RenderScenePayload;
struct WorldCell;

inline constexpr bool ENABLE_SKY_COLUMN_TOP_PREFIX = true;
inline constexpr double SKY_COLUMN_TOP_PREFIX_ENTER_DIR_Y = 0.75;
inline constexpr double SKY_COLUMN_TOP_PREFIX_EXIT_DIR_Y = 0.65;

// Counts the frame state takes from the scene payload (all 0 by default).
struct FrameStateCounts {
    std::int64_t viewmodel_oriented_boxes = 0;
    std::int64_t placed_item_bvh_nodes = 0;
    std::int64_t dropped_stack_bvh_nodes = 0;
    std::int64_t dropped_stack_shadow_casters = 0;

    static FrameStateCounts of(const RenderScenePayload& payload);
};

class FrameUniformBuilder {
public:
    using StaticUniformValues = std::array<std::pair<std::string_view, UniformValue>, STATIC_RAYTRACE_UNIFORMS.size()>;
    using CloudWeatherUniformValues =
        std::array<std::pair<std::string_view, UniformValue>, FALLBACK_CLOUD_UNIFORMS.size()>;

    explicit FrameUniformBuilder(const GpuVoxelVolume& volume) : volume_(volume) {}
    FrameUniformBuilder(const FrameUniformBuilder&) = delete;
    FrameUniformBuilder& operator=(const FrameUniformBuilder&) = delete;

    // Absent oriented boxes or weather: the scene's own. Advances the cloud drift.
    RendererFrameState build_frame_state(const RenderSceneView& scene, const CameraView& camera,
                                         std::optional<std::span<const std::shared_ptr<OrientedBox>>> oriented_boxes,
                                         const std::optional<WeatherState>& weather, const FrameStateCounts& counts,
                                         bool clouds_enabled);
    bool camera_is_below_rendered_fluid_surface(const RenderSceneView& scene, const Vec3& position) const;
    // ((red, green, blue, sky), direct sky), trilinear over cell centres like the shaders.
    std::pair<std::array<double, 4>, bool> sample_interpolated_viewmodel_light(const RenderSceneView& scene,
                                                                               const Vec3& position) const;

    // Water or lava only while the camera is below that surface, else 0 for them.
    static std::int64_t camera_block_id_for_program_selection(const RendererFrameState& frame_state);
    // The sky-program choice with hysteresis; the flag persists across frames.
    bool should_use_sky_column_top_program(std::int64_t camera_block_id, const Vec3& camera_front,
                                           bool has_sky_column_top_program);
    void clear_sky_column_top_program_flag() { sky_column_top_program_active_ = false; }

    static WeatherState default_weather_state();
    const WeatherState& fallback_weather_state() const { return fallback_weather_; }
    void set_fallback_weather_state(const WeatherState& weather) { fallback_weather_ = weather; }
    static double cloud_tile_world_size() { return CLOUD_TEXTURE_SIZE * CLOUD_TEXEL_WORLD_SIZE; }
    std::array<double, 2> reset_cloud_wind_offset(double world_seconds);
    std::array<double, 2> update_cloud_wind_offset(double world_seconds, const std::array<double, 2>& wind);
    CloudRenderParameters build_cloud_render_parameters(bool clouds_enabled) const;

    // In the order of STATIC_RAYTRACE_UNIFORMS and FALLBACK_CLOUD_UNIFORMS.
    StaticUniformValues static_uniform_values(bool show_grid, bool clouds_enabled) const;
    CloudWeatherUniformValues cloud_weather_uniform_values(bool clouds_enabled) const;

private:
    bool cell_in_loaded_bounds(const WorldCell& cell) const;

    const GpuVoxelVolume& volume_;
    std::array<double, 2> cloud_wind_offset_{0.0, 0.0};
    std::optional<double> cloud_wind_time_;
    WeatherState fallback_weather_ = default_weather_state();
    bool sky_column_top_program_active_ = false;
};

}  // namespace voxmire
