// The backend-independent half of the ray-tracing renderer: settings, the render size, the order
// of one frame's steps (fast and profiled), resizing, loading frames and screenshots, and the
// hooks through which it drives a backend.
//
// It owns its parts and hands each what it needs: the GPU voxel volume (GpuVoxelVolume), which
// answers chunk streaming through the ChunkUploadRenderer forwarders; the frame-uniform builder
// (FrameUniformBuilder), which reads the volume's bounds and whose values it writes; the HUD
// texture (GpuHudTexture); the uniform value cache (UniformValueCache); and the anti-aliasing
// settings with the adaptive targets (AntialiasingState). The volume and the anti-aliasing part
// reach the backend through their listener hooks, which the backend overrides.
//
// Construction is two-phase: the base constructor calls no hook. A backend (declared `final`)
// makes its OpenGL context current on its window, sets the state its hooks read, and then calls
// `_initialize_common_renderer_state`, then `_configure_voxel_window_resources`, then binds the
// volume textures and writes the static uniforms. Everything runs on the main thread that owns
// the context.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/metrics/gpu_pass_timer.hpp"
#include "core/metrics/render_timing.hpp"
#include "core/renderer_settings.hpp"
#include "core/rendering/antialiasing_state.hpp"
#include "core/rendering/camera_view.hpp"
#include "core/rendering/clouds.hpp"
#include "core/rendering/frame_state.hpp"
#include "core/rendering/frame_uniform_builder.hpp"
#include "core/rendering/gpu_voxel_volume.hpp"
#include "core/rendering/gpu_hud_texture.hpp"
#include "core/rendering/scene_renderer.hpp"
#include "core/rendering/uniform_value_cache.hpp"
#include "core/shader_compiler/uniform_value.hpp"
#include "world/weather.hpp"

struct SDL_Window;

namespace voxmire {

class Chunk;
class OrientedBox;
class RenderSceneView;
class ShaderFamilyRenderer;
class ShaderProgram;
struct RenderScenePayload;

class RendererBase : public SceneRenderer, protected GpuVoxelVolumeListener, protected AntialiasingListener {
public:
    static constexpr int COARSE_SCALE = GpuVoxelVolume::COARSE_SCALE;
    static constexpr int ORIENTED_BOX_FLOAT_COUNT = 24;
    static constexpr int MAX_ORIENTED_BOXES = 2048;
    static constexpr bool USES_HIGHEST_OCCUPIED_Y_ACCELERATION = GpuVoxelVolume::USES_HIGHEST_OCCUPIED_Y_ACCELERATION;
    static constexpr bool COMPACT_SHADER_COMPILE_SOURCE = false;

    using UniformSetter = UniformValueCache::Setter;

    RendererBase(const RendererBase&) = delete;
    RendererBase& operator=(const RendererBase&) = delete;
    ~RendererBase() override;

    // --- Integer helpers ---
    static std::vector<std::int64_t> _floor_div_tuple(const std::vector<std::int64_t>& values, std::int64_t divisor);
    static std::vector<std::int64_t> _ceil_div_tuple(const std::vector<std::int64_t>& values, std::int64_t divisor);
    // The programs present, each once by identity, in first-seen order.
    static std::vector<ShaderProgram*> _unique_program_tuple(std::initializer_list<ShaderProgram*> programs);

    // --- Public operations (game loop, loading presenter, settings glue) ---
    const RenderProfileFrame& render(const RenderSceneView& scene, const CameraView& camera,
                                     const HudTextureUpdatePtr& hud_update = nullptr,
                                     const std::optional<std::filesystem::path>& screenshot_path = std::nullopt);
    void set_profiling_enabled(bool enabled);
    // One loading frame; `pixels` is a window-sized RGBA image, rows bottom-up.
    void present_loading_screen(const std::vector<std::uint8_t>& pixels);
    void set_render_scale(double scale);
    void set_render_resolution(double scale, const std::optional<PixelSize>& maximum);
    void resize(PixelSize window);
    // Applies in a fixed order without rollback: a failing setting keeps the earlier ones.
    void apply_runtime_settings(const RendererSettings& settings);
    void set_antialiasing_samples(double samples);
    void set_antialiasing_mode(std::string_view mode);
    void set_antialiasing_mode(AntialiasingMode mode);
    void set_fxaa_enabled(bool enabled);
    void set_field_of_view(double degrees);
    void set_gamma_correction(double gamma);
    void set_hud_enabled(bool enabled);
    void set_direct_lighting_enabled(bool enabled);
    void set_light_shadows_enabled(bool enabled);
    void set_reflections_enabled(bool enabled);
    void set_water_transmission_enabled(bool enabled);
    void set_clouds_enabled(bool enabled);
    void set_show_grid(bool enabled);

    double camera_plane_scale() const override { return camera_plane_scale_; }
    PixelSize screen_size() const { return screen_size_; }
    PixelSize render_size() const override { return render_size_; }
    double render_scale() const { return render_scale_; }
    const std::optional<PixelSize>& maximum_render_resolution() const { return maximum_render_resolution_; }
    double gamma_correction() const { return gamma_correction_; }
    AntialiasingMode antialiasing_mode() const { return antialiasing_.mode(); }
    int antialiasing_samples() const { return antialiasing_.samples(); }
    bool fxaa_enabled() const { return antialiasing_.fxaa_enabled(); }
    int field_of_view() const { return field_of_view_; }
    bool hud_enabled() const { return hud_enabled_; }
    bool direct_lighting_enabled() const override { return toggles_.direct_lighting_enabled; }
    bool light_shadows_enabled() const override { return toggles_.light_shadows_enabled; }
    bool reflections_enabled() const override { return toggles_.reflections_enabled; }
    bool water_transmission_enabled() const { return toggles_.water_transmission_enabled; }
    bool clouds_enabled() const { return toggles_.clouds_enabled; }
    bool show_grid() const { return toggles_.show_grid; }
    const GraphicsToggles& graphics_toggles() const { return toggles_; }
    bool profiling_enabled() const { return profiling_enabled_; }
    const RenderProfileFrame& last_profile() const { return last_profile_; }
    const std::optional<PixelSize>& adaptive_target_size() const { return antialiasing_.adaptive_target_size(); }
    // The OpenGL name of the HUD texture (0 before construction finished).
    unsigned int hud_texture() const { return hud_texture_.name(); }
    bool supports_compute_shader_families() const { return supports_compute_shader_families_; }
    // What the shader controller works through; a backend without families answers with a view
    // on which everything reduces to applying settings at once. Lives as long as the renderer.
    virtual ShaderFamilyRenderer& shader_family_renderer();

    // --- GPU voxel volume and chunk uploads (chunk streaming and the scene, main thread) ---
    int chunk_size() const override { return voxel_volume_.layout().chunk_size; }
    std::optional<int> coarse_scale() const override { return voxel_volume_.layout().coarse_scale; }
    bool uses_highest_occupied_y_acceleration() const override { return USES_HIGHEST_OCCUPIED_Y_ACCELERATION; }
    bool render_distances_match(RenderDistances distances) const override {
        return voxel_volume_.render_distances_match(distances);
    }
    // Releases the textures and configures the volume anew (contents, residency and bounds are
    // lost), empties the uniform cache, then lets the backend rebind and rewrite its statics.
    bool set_render_distances(RenderDistances distances) override;
    void clear_voxel_volume() override { voxel_volume_.clear(); }
    void set_loaded_world_bounds(const VoxelPosition& loaded_min_voxel, const VoxelPosition& loaded_max_voxel) override {
        voxel_volume_.set_loaded_world_bounds(loaded_min_voxel, loaded_max_voxel);
    }
    bool upload_chunk(Chunk& chunk) override { return voxel_volume_.upload_chunk(chunk); }
    bool supports_bulk_chunk_upload() const override { return true; }
    std::size_t upload_chunks(std::span<const std::shared_ptr<Chunk>> chunks) override {
        return voxel_volume_.upload_chunks(chunks);
    }
    bool supports_chunk_upload_batches() const override { return true; }
    void begin_chunk_upload_batch() override { voxel_volume_.begin_chunk_upload_batch(); }
    void end_chunk_upload_batch() override { voxel_volume_.end_chunk_upload_batch(); }
    std::size_t upload_block_light_chunks(std::span<const std::shared_ptr<Chunk>> chunks) override {
        return voxel_volume_.upload_block_light_chunks(chunks);
    }

    const GpuVoxelVolume& voxel_volume() const { return voxel_volume_; }
    const VoxelWindowLayout& voxel_window_layout() const { return voxel_volume_.layout(); }
    const VoxelRingMapping& voxel_ring_mapping() const { return voxel_volume_.ring_mapping(); }
    const Int3& loaded_min_voxel() const { return voxel_volume_.ring_mapping().loaded_min_voxel; }
    const Int3& loaded_max_voxel() const { return voxel_volume_.ring_mapping().loaded_max_voxel; }
    std::int64_t loaded_max_occupied_y() const { return voxel_volume_.loaded_max_occupied_y(); }
    std::int64_t block_light_lit_slot_count() const { return voxel_volume_.block_light_lit_slot_count(); }
    const VoxelTexture& voxel_texture(VoxelVolumeTexture texture) const { return voxel_volume_.texture(texture); }

protected:
    RendererBase() : voxel_volume_(*this), frame_uniforms_(voxel_volume_), antialiasing_(*this) {}

    // `window` carries the current context and is swapped at the end of every frame.
    // `timer_api` lets tests inject timer query failures.
    void _initialize_common_renderer_state(SDL_Window& window, PixelSize window_size, const RendererSettings& settings,
                                           std::unique_ptr<TimerQueryApi> timer_api = make_opengl_timer_query_api());

    // Deletes the base's OpenGL objects (HUD texture, quad buffer, timer queries). A backend
    // calls it from its destructor while its context is still current.
    void _release_common_gpu_resources();

    // --- Uniform value cache ---
    void _reset_uniform_value_cache() { uniform_cache_.clear(); }
    bool _set_cached_program_uniform(ShaderProgram& program, std::string_view name, const UniformValue& value,
                                     UniformSetter setter) {
        return uniform_cache_.write(program, name, value, setter);
    }
    // Setters for `_set_cached_program_uniform`: one skips a uniform the program lacks, the
    // other fails with the program's LookupError.
    static bool _set_optional_program_uniform(ShaderProgram& program, std::string_view name, const UniformValue& value);
    static bool _set_required_program_uniform(ShaderProgram& program, std::string_view name, const UniformValue& value);
    std::size_t _uniform_cache_size() const { return uniform_cache_.size(); }

    // --- Helpers for the backends ---
    int _effective_antialiasing_samples() const { return antialiasing_.effective_samples(); }
    bool _uses_adaptive_antialiasing_targets() { return antialiasing_.uses_adaptive_targets(); }
    void _sync_adaptive_antialiasing_targets() { antialiasing_.sync_adaptive_targets(render_size_); }
    void _initialize_frame_targets();
    void _ensure_fullscreen_quad_buffer();
    // A vertex array over the quad bound to the program's "in_vert" and "in_uv"; the caller owns it.
    unsigned int _create_fullscreen_quad_vao(ShaderProgram& program);
    unsigned int quad_buffer() const { return quad_buffer_; }
    GpuPassProfiler& gpu_pass_profiler() { return *gpu_profiler_; }
    void set_adaptive_target_size(std::optional<PixelSize> size) { antialiasing_.set_adaptive_target_size(size); }

    // --- HUD ---
    bool _upload_hud_update_if_changed(const HudTextureUpdatePtr& update) {
        return hud_texture_.upload_update_if_changed(update);
    }
    void _save_screenshot_before_present(const std::filesystem::path& path);

    // --- Hooks (see the class comment for who calls them and when) ---
    // Default: forgets the six last-uploaded scene payloads; backends extend it, base first.
    virtual void _reset_scene_upload_cache();
    virtual RenderScenePayload _pack_render_scene_payload(const RenderSceneView& scene, const CameraView& camera) = 0;
    virtual void _upload_render_scene_payload(const RenderScenePayload& payload) = 0;
    virtual void _submit_raytrace_stage() = 0;
    // Sets "hud_enabled" to the flag, draws the output over the window, binds the HUD only when active.
    virtual void _submit_composite_stage(bool hud_active) = 0;
    virtual void _set_loading_screen_hud_enabled(bool enabled) = 0;
    virtual void _submit_loading_screen_stage() = 0;
    virtual void _prepare_resize_viewport(PixelSize) {}
    virtual void _release_render_output_targets() = 0;
    virtual void _create_render_output_targets() = 0;
    virtual void _refresh_static_gpu_bindings_after_resize() {}
    virtual void _set_raytrace_uniform_for_all_variants(std::string_view name, const UniformValue& value) = 0;
    virtual void _set_raytrace_uniform_for_selected_variant(std::string_view name, const UniformValue& value) = 0;
    virtual void _set_composite_pass_uniform(std::string_view name, const UniformValue& value) = 0;
    virtual void _select_raytrace_program_for_frame_state(const RendererFrameState& frame_state) = 0;
    virtual void _upload_backend_raytrace_frame_uniform_values() {}
    virtual void _prewarm_raytracer_programs_after_frame_uniforms(const RendererFrameState*) {}
    virtual bool _has_sky_column_top_program() = 0;
    virtual void _refresh_static_gpu_bindings_after_voxel_resize() = 0;

    // --- Frame state and per-frame uniforms (built by the FrameUniformBuilder) ---
    // Builds the frame state, lets the backend select its programs and writes the per-frame
    // uniforms. Step 4 of every frame; the compute backend's prewarm calls it too.
    std::shared_ptr<const RendererFrameState> _upload_render_frame_uniforms(const RenderSceneView& scene,
                                                                            const CameraView& camera,
                                                                            const RenderScenePayload& payload);
    void _upload_common_raytrace_frame_uniforms(const RendererFrameState& frame_state);
    void _upload_common_raytrace_frame_uniform_values(const RendererFrameState& frame_state);
    static std::int64_t _camera_block_id_for_program_selection(const RendererFrameState& frame_state) {
        return FrameUniformBuilder::camera_block_id_for_program_selection(frame_state);
    }
    bool _should_use_sky_column_top_program(std::int64_t camera_block_id, const Vec3& camera_front) {
        return frame_uniforms_.should_use_sky_column_top_program(camera_block_id, camera_front,
                                                                 _has_sky_column_top_program());
    }
    void _clear_sky_column_top_program_flag() { frame_uniforms_.clear_sky_column_top_program_flag(); }
    CloudRenderParameters _build_cloud_render_parameters() const {
        return frame_uniforms_.build_cloud_render_parameters(clouds_enabled());
    }
    // Stores the weather the cloud uniforms fall back to, then writes them.
    void _set_renderer_fallback_weather_state(const WeatherState& weather);
    // Static and fallback-cloud uniforms to every variant; backends call it when they bind their
    // static state (after construction, new programs, a rebuilt voxel window).
    void _upload_static_common_raytrace_uniforms();
    void _upload_cloud_weather_uniforms();
    FrameUniformBuilder& frame_uniforms() { return frame_uniforms_; }

    // --- Voxel volume for the backends ---
    GpuVoxelVolume& mutable_voxel_volume() { return voxel_volume_; }
    // Replaces the OpenGL texture layer; only before the first configuration.
    void _set_voxel_texture_api(std::unique_ptr<VoxelTextureApi> api) { voxel_volume_.set_texture_api(std::move(api)); }
    // A backend that owns volume-sized resources of its own extends it; the base version builds
    // the volume and must run first.
    virtual void _configure_voxel_window_resources(RenderDistances distances) { voxel_volume_.configure(distances); }
    // A backend's last construction step on the voxel window: the settings' chunk size must be a
    // multiple of COARSE_SCALE (ArgumentError), then the window of their normalised distances.
    void _configure_voxel_window_for_settings(const RendererSettings& settings);
    void _release_voxel_volume_textures() { voxel_volume_.release_textures(); }
    std::vector<NamedUniform> _voxel_volume_static_uniforms() const { return voxel_volume_.static_uniforms(); }
    // The base writes through the volume; a backend extends it, base first.
    void _write_chunk_upload_run(const std::vector<ChunkUploadRecord>& records, const ChunkUploadRun& run) override {
        voxel_volume_.write_chunk_upload_run(records, run);
    }

    bool supports_compute_shader_families_ = false;

private:
    const RenderProfileFrame& _render_fast(const RenderSceneView& scene, const CameraView& camera,
                                           const HudTextureUpdatePtr& hud_update,
                                           const std::optional<std::filesystem::path>& screenshot_path);
    const RenderProfileFrame& _render_profiled(const RenderSceneView& scene, const CameraView& camera,
                                               const HudTextureUpdatePtr& hud_update,
                                               const std::optional<std::filesystem::path>& screenshot_path);
    void _run_profiled_raytrace_stage(bool profiling);
    void _run_profiled_composite_stage(bool profiling, bool hud_active);
    const RenderProfileFrame& _finish_render_frame(const std::optional<std::filesystem::path>& screenshot_path,
                                                   bool profiling, const RenderFrameTimings& timings,
                                                   const std::map<std::string, double>& gpu_timings);
    void _finish_profiled_render_frame(const RenderFrameTimings& timings,
                                       const std::map<std::string, double>& gpu_timings);
    double _save_screenshot_and_present(const std::optional<std::filesystem::path>& screenshot_path, bool profiling);
    void _swap_window_buffers();
    // Uploads the update when the HUD is on and an update is given; true when it is to be drawn.
    bool _upload_render_hud(const HudTextureUpdatePtr& update);
    // Keeps a switch's value and sends it as the uniform named by its key.
    void _set_graphics_toggle(GraphicsSettings key, bool enabled);

    SDL_Window* window_ = nullptr;
    PixelSize screen_size_;
    double render_scale_ = 1.0;
    std::optional<PixelSize> maximum_render_resolution_;
    double gamma_correction_ = 2.2;
    PixelSize render_size_;
    int field_of_view_ = DEFAULT_FIELD_OF_VIEW;
    double camera_plane_scale_ = 1.0;
    bool hud_enabled_ = true;
    GraphicsToggles toggles_;
    UniformValueCache uniform_cache_;
    RenderProfileFrame last_profile_;
    bool profiling_enabled_ = false;
    std::unique_ptr<GpuPassProfiler> gpu_profiler_;
    GpuHudTexture hud_texture_;
    unsigned int quad_buffer_ = 0;

    GpuVoxelVolume voxel_volume_;
    FrameUniformBuilder frame_uniforms_;
    AntialiasingState antialiasing_;

protected:
    // The six last-uploaded scene payloads (spheres, boxes, lights, oriented boxes, placed-item
    // and dropped-stack hierarchies); absent until written.
    std::array<std::shared_ptr<const std::vector<std::uint8_t>>, 6> last_scene_payloads_{};
};

}  // namespace voxmire
