// The backend-independent half of the ray-tracing renderer: settings, the order of one frame's
// steps (fast and profiled), and the hooks through which it drives a backend.
//
// It owns its parts and hands each what it needs: the GPU voxel volume (GpuVoxelVolume), which
// answers chunk streaming through the ChunkUploadRenderer forwarders; the frame-uniform builder
// (FrameUniformBuilder), which reads the volume's bounds and writes the frame's uniforms; the
// frame presenter (FramePresenter: HUD texture, loading frames, screenshots, the swap); the render
// targets (RenderTargets: window and render size, the targets resized with them); the
// anti-aliasing settings with the adaptive targets (AntialiasingState); the uniform value cache
// (UniformValueCache); the frame profiler (RenderFrameProfiler) and the fullscreen quad
// (FullscreenQuad). The parts reach the backend through their listener hooks, which the backend
// overrides.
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

#include "core/renderer_settings.hpp"
#include "core/rendering/antialiasing_state.hpp"
#include "core/rendering/camera_view.hpp"
#include "core/rendering/clouds.hpp"
#include "core/rendering/frame_presenter.hpp"
#include "core/rendering/frame_state.hpp"
#include "core/rendering/frame_uniform_builder.hpp"
#include "core/rendering/fullscreen_quad.hpp"
#include "core/rendering/gpu_voxel_volume.hpp"
#include "core/rendering/render_frame_profiler.hpp"
#include "core/rendering/render_targets.hpp"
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

class RendererBase : public SceneRenderer, protected GpuVoxelVolumeListener, protected AntialiasingListener,
                     protected FrameUniformListener, protected LoadingFrameListener, protected RenderTargetListener {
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
    // Keeps a tracer switch's value and sends it to every variant as the uniform named by its key.
    // ArgumentError, with nothing changed, for a key that is no switch (FXAA has its own setter).
    void set_graphics_toggle(GraphicsSettings key, bool enabled);

    double camera_plane_scale() const override { return camera_plane_scale_; }
    PixelSize screen_size() const { return targets_.screen_size(); }
    PixelSize render_size() const override { return targets_.render_size(); }
    const std::optional<PixelSize>& maximum_render_resolution() const { return targets_.maximum_render_resolution(); }
    double gamma_correction() const { return gamma_correction_; }
    AntialiasingMode antialiasing_mode() const { return antialiasing_.mode(); }
    int antialiasing_samples() const { return antialiasing_.samples(); }
    bool fxaa_enabled() const { return antialiasing_.fxaa_enabled(); }
    bool hud_enabled() const { return presenter_.hud_enabled(); }
    bool direct_lighting_enabled() const override { return toggles_.direct_lighting_enabled; }
    bool light_shadows_enabled() const override { return toggles_.light_shadows_enabled; }
    bool reflections_enabled() const override { return toggles_.reflections_enabled; }
    const GraphicsToggles& graphics_toggles() const { return toggles_; }
    const RenderProfileFrame& last_profile() const { return profiler_.last_profile(); }
    const std::optional<PixelSize>& adaptive_target_size() const { return antialiasing_.adaptive_target_size(); }
    // The OpenGL name of the HUD texture (0 before construction finished).
    unsigned int hud_texture() const { return presenter_.hud_texture(); }
    bool supports_compute_shader_families() const { return supports_compute_shader_families_; }
    // What the shader controller works through; a backend without families answers with a view
    // on which everything reduces to applying settings at once. Lives as long as the renderer.
    virtual ShaderFamilyRenderer& shader_family_renderer();

    // --- GPU voxel volume and chunk uploads (chunk streaming and the scene, main thread) ---
    int chunk_size() const override { return voxel_volume_.layout().chunk_size; }
    std::optional<int> coarse_scale() const override { return voxel_volume_.layout().coarse_scale; }
    bool uses_highest_occupied_y_acceleration() const override { return USES_HIGHEST_OCCUPIED_Y_ACCELERATION; }
    bool render_distances_match(RenderDistances distances) const override;
    // Releases the textures and configures the volume anew (contents, residency and bounds are
    // lost), empties the uniform cache, then lets the backend rebind and rewrite its statics.
    bool set_render_distances(RenderDistances distances) override;
    void clear_voxel_volume() override { voxel_volume_.clear(); }
    void set_loaded_world_bounds(const VoxelPosition& loaded_min_voxel, const VoxelPosition& loaded_max_voxel) override;
    bool upload_chunk(Chunk& chunk) override { return voxel_volume_.upload_chunk(chunk); }
    bool supports_bulk_chunk_upload() const override { return true; }
    std::size_t upload_chunks(std::span<const std::shared_ptr<Chunk>> chunks) override;
    bool supports_chunk_upload_batches() const override { return true; }
    void begin_chunk_upload_batch() override { voxel_volume_.begin_chunk_upload_batch(); }
    void end_chunk_upload_batch() override { voxel_volume_.end_chunk_upload_batch(); }
    std::size_t upload_block_light_chunks(std::span<const std::shared_ptr<Chunk>> chunks) override;

    const GpuVoxelVolume& voxel_volume() const { return voxel_volume_; }
    const VoxelWindowLayout& voxel_window_layout() const { return voxel_volume_.layout(); }
    const VoxelRingMapping& voxel_ring_mapping() const { return voxel_volume_.ring_mapping(); }
    const Int3& loaded_min_voxel() const { return voxel_volume_.ring_mapping().loaded_min_voxel; }
    const Int3& loaded_max_voxel() const { return voxel_volume_.ring_mapping().loaded_max_voxel; }
    std::int64_t loaded_max_occupied_y() const { return voxel_volume_.loaded_max_occupied_y(); }
    std::int64_t block_light_lit_slot_count() const { return voxel_volume_.block_light_lit_slot_count(); }
    const VoxelTexture& voxel_texture(VoxelVolumeTexture texture) const { return voxel_volume_.texture(texture); }

protected:
    RendererBase();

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
                                     UniformSetter setter);
    // Setters for `_set_cached_program_uniform`: one skips a uniform the program lacks, the
    // other fails with the program's LookupError.
    static bool _set_optional_program_uniform(ShaderProgram& program, std::string_view name, const UniformValue& value);
    static bool _set_required_program_uniform(ShaderProgram& program, std::string_view name, const UniformValue& value);
    std::size_t _uniform_cache_size() const { return uniform_cache_.size(); }

    // --- Helpers for the backends ---
    int _effective_antialiasing_samples() const { return antialiasing_.effective_samples(); }
    bool _uses_adaptive_antialiasing_targets() { return antialiasing_.uses_adaptive_targets(); }
    void _sync_adaptive_antialiasing_targets() { antialiasing_.sync_adaptive_targets(render_size()); }
    void _ensure_fullscreen_quad_buffer() { quad_.ensure_buffer(); }
    unsigned int _create_fullscreen_quad_vao(ShaderProgram& program) { return quad_.create_vao(program); }
    void set_adaptive_target_size(std::optional<PixelSize> size) { antialiasing_.set_adaptive_target_size(size); }

    // --- HUD and screenshots (the FramePresenter's, see there) ---
    bool _upload_hud_update_if_changed(const HudTextureUpdatePtr& update);
    void _save_screenshot_before_present(const std::filesystem::path& path) { presenter_.save_screenshot(path); }

    // --- Hooks (see the class comment for who calls them and when) ---
    // Backends start fresh upload slots and packing state here, base first.
    virtual void _reset_scene_upload_cache() {}
    virtual RenderScenePayload _pack_render_scene_payload(const RenderSceneView& scene, const CameraView& camera) = 0;
    virtual void _upload_render_scene_payload(const RenderScenePayload& payload) = 0;
    virtual void _submit_raytrace_stage() = 0;
    // Sets "hud_enabled" to the flag, draws the output over the window, binds the HUD only when active.
    virtual void _submit_composite_stage(bool hud_active) = 0;
    virtual void _refresh_static_gpu_bindings_after_resize() {}
    virtual void _set_composite_pass_uniform(std::string_view name, const UniformValue& value) = 0;
    virtual void _prewarm_raytracer_programs_after_frame_uniforms(const RendererFrameState*) {}
    virtual void _refresh_static_gpu_bindings_after_voxel_resize() = 0;

    // --- Frame state and per-frame uniforms (the FrameUniformBuilder's, see there) ---
    std::shared_ptr<const RendererFrameState> _upload_render_frame_uniforms(const RenderSceneView& scene,
                                                                            const CameraView& camera,
                                                                            const RenderScenePayload& payload);
    void _upload_common_raytrace_frame_uniform_values(const RendererFrameState& frame_state);
    static std::int64_t _camera_block_id_for_program_selection(const RendererFrameState& frame_state);
    bool _should_use_sky_column_top_program(std::int64_t camera_block_id, const Vec3& camera_front);
    void _clear_sky_column_top_program_flag() { frame_uniforms_.clear_sky_column_top_program_flag(); }
    CloudRenderParameters _build_cloud_render_parameters() const;
    void _upload_static_common_raytrace_uniforms();
    FrameUniformBuilder& frame_uniforms() { return frame_uniforms_; }

    // --- Voxel volume for the backends ---
    GpuVoxelVolume& mutable_voxel_volume() { return voxel_volume_; }
    // A backend that owns volume-sized resources of its own extends it; the base version builds
    // the volume and must run first.
    virtual void _configure_voxel_window_resources(RenderDistances distances) { voxel_volume_.configure(distances); }
    // A backend's last construction step on the voxel window: the settings' chunk size must be a
    // multiple of COARSE_SCALE (ArgumentError), then the window of the distances its caller
    // validated from the same settings, or else of the settings' own, normalised here.
    void _configure_voxel_window_for_settings(const RendererSettings& settings,
                                              const std::optional<RenderDistances>& validated_distances);
    void _release_voxel_volume_textures() { voxel_volume_.release_textures(); }
    std::vector<NamedUniform> _voxel_volume_static_uniforms() const { return voxel_volume_.static_uniforms(); }
    // The base writes through the volume; a backend extends it, base first.
    void _write_chunk_upload_run(const std::vector<ChunkUploadRecord>& records, const ChunkUploadRun& run) override;

    bool supports_compute_shader_families_ = false;

private:
    const RenderProfileFrame& _render_profiled(const RenderSceneView& scene, const CameraView& camera,
                                               const HudTextureUpdatePtr& hud_update,
                                               const std::optional<std::filesystem::path>& screenshot_path);

    double gamma_correction_ = 2.2;
    int field_of_view_ = DEFAULT_FIELD_OF_VIEW;
    double camera_plane_scale_ = 1.0;
    GraphicsToggles toggles_;
    UniformValueCache uniform_cache_;
    RenderFrameProfiler profiler_;
    FramePresenter presenter_;
    FullscreenQuad quad_;

    GpuVoxelVolume voxel_volume_;
    FrameUniformBuilder frame_uniforms_;
    AntialiasingState antialiasing_;
    RenderTargets targets_;
};

}  // namespace voxmire
