// Builds what the ray-trace programs learn of one frame and writes it through the backend: the
// RendererFrameState record from the scene and camera (camera medium, the held light's sample,
// primitive counts, sun, moon, sky and clouds), the cloud drift and the renderer's fallback
// weather, the sky-program choice with its hysteresis, and the static and fallback-cloud uniforms.
//
// RendererBase owns one, hands it the voxel volume whose loaded bounds it reads and itself as the
// listener whose hooks reach the backend's programs, and passes it the settings it needs per call.
// Main thread only.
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

// The backend's side: how the frame uniforms reach its programs, named as the backends know them.
class FrameUniformListener {
public:
    virtual void _set_raytrace_uniform_for_all_variants(std::string_view name, const UniformValue& value) = 0;
    virtual void _set_raytrace_uniform_for_selected_variant(std::string_view name, const UniformValue& value) = 0;
    // Makes this frame's programs the selected ones; called before any per-frame uniform.
    virtual void _select_raytrace_program_for_frame_state(const RendererFrameState& frame_state) = 0;
    // Backend-only per-frame uniforms, written to the selected programs before the common ones.
    virtual void _upload_backend_raytrace_frame_uniform_values() {}
    virtual bool _has_sky_column_top_program() = 0;

protected:
    ~FrameUniformListener() = default;
};

class FrameUniformBuilder {
public:
    using StaticUniformValues = std::array<std::pair<std::string_view, UniformValue>, STATIC_RAYTRACE_UNIFORMS.size()>;
    using CloudWeatherUniformValues =
        std::array<std::pair<std::string_view, UniformValue>, FALLBACK_CLOUD_UNIFORMS.size()>;

    FrameUniformBuilder(const GpuVoxelVolume& volume, FrameUniformListener& listener)
        : volume_(volume), listener_(listener) {}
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
    bool should_use_sky_column_top_program(std::int64_t camera_block_id, const Vec3& camera_front);
    void clear_sky_column_top_program_flag() { sky_column_top_program_active_ = false; }

    static WeatherState default_weather_state();
    static double cloud_tile_world_size() { return CLOUD_TEXTURE_SIZE * CLOUD_TEXEL_WORLD_SIZE; }
    std::array<double, 2> reset_cloud_wind_offset(double world_seconds);
    std::array<double, 2> update_cloud_wind_offset(double world_seconds, const std::array<double, 2>& wind);
    CloudRenderParameters build_cloud_render_parameters(bool clouds_enabled) const;

    // In the order of STATIC_RAYTRACE_UNIFORMS and FALLBACK_CLOUD_UNIFORMS.
    StaticUniformValues static_uniform_values(bool show_grid, bool clouds_enabled) const;
    CloudWeatherUniformValues cloud_weather_uniform_values(bool clouds_enabled) const;

    // Builds the frame state, lets the backend select its programs and writes the per-frame
    // uniforms (step 4 of every frame; the compute backend's prewarm calls it too).
    std::shared_ptr<const RendererFrameState> upload_frame_uniforms(const RenderSceneView& scene,
                                                                    const CameraView& camera,
                                                                    const RenderScenePayload& payload,
                                                                    bool clouds_enabled, double camera_plane_scale);
    // The backend's per-frame values, then the common list, to the selected programs.
    void upload_frame_uniform_values(const RendererFrameState& frame_state, double camera_plane_scale);
    // Static and fallback-cloud uniforms to every variant; backends have them written when they
    // bind their static state (after construction, new programs, a rebuilt voxel window).
    void upload_static_uniforms(bool show_grid, bool clouds_enabled);
    void upload_cloud_weather_uniforms(bool clouds_enabled);

private:
    bool cell_in_loaded_bounds(const WorldCell& cell) const;

    const GpuVoxelVolume& volume_;
    FrameUniformListener& listener_;
    std::array<double, 2> cloud_wind_offset_{0.0, 0.0};
    std::optional<double> cloud_wind_time_;
    const WeatherState fallback_weather_ = default_weather_state();
    bool sky_column_top_program_active_ = false;
};

}  // namespace voxmire
