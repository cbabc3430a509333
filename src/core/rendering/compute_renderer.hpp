// The OpenGL 4.3 compute backend (every platform but macOS): ray-trace compute programs write a
// floating-point output image that one fullscreen quad presents with FXAA, gamma and the HUD.
// The renderer builds its parts (program set, frame targets, static resources, scene buffers,
// coarse distance field, pending-window upload), binds their resources at the fixed points of
// compute_gpu_bindings.hpp, runs the passes and routes uniform writes to the programs.
//
// The renderer attaches to the OpenGL context current on the game window when it is built and
// must be destroyed while that context is still current. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/render_distances.hpp"
#include "core/rendering/compute_frame_targets.hpp"
#include "core/rendering/compute_gpu_bindings.hpp"
#include "core/rendering/compute_program_set.hpp"
#include "core/rendering/compute_renderer_coarse_distance.hpp"
#include "core/rendering/compute_renderer_pending_window.hpp"
#include "core/rendering/compute_renderer_scene.hpp"
#include "core/rendering/compute_shader_program_loader.hpp"
#include "core/rendering/compute_shader_variants.hpp"
#include "core/rendering/compute_static_resources.hpp"
#include "core/rendering/renderer_base.hpp"
#include "core/rendering/scene_uploads.hpp"
#include "core/rendering/static_textures.hpp"
#include "core/shader_compiler/compute_dispatch_state.hpp"
#include "core/shader_compiler/shader_compile_diagnostic.hpp"
#include "utils/monotonic_clock.hpp"

namespace voxmire {

class ComputePassCommands;
class ComputeShaderBinaryLoader;
class GlShaderProgram;
class GpuStorageBuffer;
class RawOpenGL;

// What a test may replace while the game keeps the defaults, and the distances a caller
// validated from the settings already.
struct ComputeRendererOptions {
    // In place of resource_path("assets", "shaders").
    std::optional<std::filesystem::path> shader_dir;
    // Builds the raw entry-point table for the start-up basic cache; null: RawOpenGL().
    std::function<std::shared_ptr<RawOpenGL>()> raw_opengl_factory;
    // The dispatches, image bindings, barriers and GPU waits of the frame and distance passes;
    // null: OpenGL.
    std::shared_ptr<ComputePassCommands> pass_commands;
    // The clock of the pending-window preparation's budget; null: the steady clock.
    MonotonicClock clock;
    // The settings' render distances as the caller validated them (the game's start-up, which
    // reads them once for everything it starts); none: normalised from the settings here.
    std::optional<RenderDistances> render_distances;
};

class ComputeRenderer final : public RendererBase {
public:
    using LoadedComputePrograms = ComputeProgramSet::LoadedComputePrograms;
    // Receives (modes completed, modes total) after a full GPU wait.
    using PrewarmProgressCallback = std::function<void(int completed, int total)>;

    // Builds the whole backend on the window whose context is current (StateError when none
    // is). `startup_loading_bytes` is one window-sized RGBA loading frame, shown as soon as the
    // presentation program exists. Shader build failures and a chunk size the coarse scale does
    // not divide propagate.
    explicit ComputeRenderer(PixelSize screen_size, const std::optional<RendererSettings>& settings = std::nullopt,
                             const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes = std::nullopt,
                             ComputeRendererOptions options = {});
    ~ComputeRenderer() override;

    // --- State the start-up milestones and the shader controller read ---
    bool defer_full_shader_compile() const { return defer_full_shader_compile_; }
    bool full_shader_variants_ready() const { return program_set_.full_shader_variants_ready(); }
    // Whether the selected final program is the start-up basic program.
    bool startup_basic_program_active() const;
    std::optional<ComputeShaderFamily> loaded_compute_shader_family() const {
        return program_set_.loaded_compute_shader_family();
    }
    const std::vector<ShaderCompileDiagnostic>& shader_compile_diagnostics() const { return shader_compile_diagnostics_; }
    const std::optional<StartupBasicProgramPreparation>& startup_basic_program_preparation() const {
        return startup_basic_program_preparation_;
    }

    // --- Owned parts and resources, for the passes and for tests that read them back ---
    const ComputeProgramSet& program_set() const { return program_set_; }
    const ComputeFrameTargets& frame_targets() const { return frame_targets_; }
    const ComputeStaticResources& static_resources() const { return static_resources_; }
    const ComputeSceneBuffers& scene_buffers() const { return scene_buffers_; }
    const CoarseDistanceField& coarse_distance_field() const { return coarse_distance_; }
    const PendingWindowUpload& pending_window_upload() const { return pending_window_; }
    // The storage buffer at a binding of 1 to 7 (nullptr for any other).
    const GpuStorageBuffer* storage_buffer(unsigned int binding) const;

    // --- Program slots and sets (the start-up loader, the family loader, the start-up services) ---
    void _set_compiled_compute_shader_program(std::string_view attribute_name, std::unique_ptr<ShaderProgram> program) {
        program_set_.store(attribute_name, std::move(program));
    }
    ShaderProgram* compute_program(std::string_view attribute_name) const { return program_set_.program(attribute_name); }
    GlShaderProgram* quad_program() const { return quad_prog_.get(); }
    void set_quad_program(std::unique_ptr<GlShaderProgram> program);
    void _activate_startup_basic_compute_program();
    void _activate_full_compute_programs(std::optional<ComputeShaderFamily> family = std::nullopt);
    // ArgumentError "Unknown compute raytrace mode: {mode}" for a mode outside 0, 2, 3, 4.
    void _set_compute_raytrace_mode(int mode, bool force = false);
    void _mark_full_shader_first_use_prewarm_pending();
    // Installs `family` (every slot must belong to it), activates it and releases the programs
    // it replaced (never the start-up basic program); errors as ComputeProgramSet::install_family.
    void _replace_compute_shader_family_programs(ComputeShaderFamily family, LoadedComputePrograms loaded_programs);
    // Dispatches the normal, sky and underwater programs once each with one workgroup and waits
    // for the GPU; the mode is restored also when a step throws (the pending set then stays).
    // Returns the elapsed milliseconds, 0.0 before the full variants are ready.
    double prewarm_active_compute_shader_family(const RenderSceneView& scene, const CameraView& camera,
                                                const PrewarmProgressCallback& on_mode_complete = {});

    // --- Uniform routes (all through the renderer's uniform value cache) ---
    void _set_compute_uniform_for_all(std::string_view name, const UniformValue& value);
    void _set_compute_uniform_for_selected(std::string_view name, const UniformValue& value);
    // False when the program has no active uniform of that name.
    bool _set_optional_compute_uniform(ShaderProgram& program, std::string_view name, const UniformValue& value);
    // LookupError (the name) when the coarse distance program lacks it, StateError without the program.
    void _set_coarse_distance_uniform(std::string_view name, const UniformValue& value);
    using RendererBase::_uniform_cache_size;

    // --- Static bindings and the presentation program ---
    void _setup_static_compute_bindings();
    void _configure_quad_program();
    void _setup_quad();
    // The textures bound now and the images the ray-trace passes of that family bind, as the
    // family's programs see them at their first dispatch, with the units their samplers name.
    ComputeDispatchState first_dispatch_state(ComputeShaderFamily family) const;
    // The unit each ray-trace sampler uniform is set to.
    static std::vector<SamplerUniformUnit> sampler_uniform_units();

    // --- Shader families (compute_renderer_family_host.cpp) ---
    // The binary-cache family loader installs into this renderer's program slots, and the shader
    // controller and start-up services reach both through `shader_family_renderer`.
    ShaderFamilyRenderer& shader_family_renderer() override;
    ComputeShaderBinaryLoader& shader_binary_loader();
    const ComputeShaderBinaryLoader& shader_binary_loader() const;

    // Packs the scene's primitives and the primary-box lists for this camera and writes what
    // changed into the scene buffers: the first two steps of every frame, also of a blocking
    // prewarm. Capacity errors ("Too many boxes for compute renderer: ...") propagate before
    // any primary-box state changes.
    RenderScenePayload upload_render_scene(const RenderSceneView& scene, const CameraView& camera);

    // --- Coarse distance field and the pending-window upload ---
    // Chunk streaming drives these on the main thread. The field is rebuilt on the GPU (three
    // separable stages) when it is dirty and no upload batch of this backend is open; pending
    // batches write entering chunks into spare ring slots, and the column-top textures and the
    // field follow only at `complete_pending_window_upload`, right after the new bounds are set.
    bool set_render_distances(RenderDistances distances) override;
    // Marks the field dirty when the coarse ring origin moves; rejected bounds change nothing.
    void set_loaded_world_bounds(const VoxelPosition& loaded_min_voxel, const VoxelPosition& loaded_max_voxel) override;
    void begin_chunk_upload_batch() override;
    void end_chunk_upload_batch() override;
    bool supports_pending_window_upload() const override { return true; }
    void begin_pending_window_upload_batch() override;
    // Errors as PendingWindowUpload's `end_batch` and `complete`.
    void end_pending_window_upload_batch() override;
    void complete_pending_window_upload() override;
    bool prepare_pending_window_upload(double budget_ms) override;
    bool pending_window_upload_is_prepared() const override;
    void reset_pending_window_upload_preparation() override;
    // CoarseDistanceField's `run_update_if_dirty` and `run_stage` with this renderer's program
    // and uniform cache; callers other than the frame check that no batch is open.
    void _run_coarse_distance_update_if_dirty();
    void _run_coarse_distance_stage(int stage);

protected:
    void _prewarm_raytracer_programs_after_frame_uniforms(const RendererFrameState* frame_state) override;
    void _after_antialiasing_settings_changed() override;
    void _reset_scene_upload_cache() override;
    bool _adaptive_antialiasing_variants_ready() override;
    RenderScenePayload _pack_render_scene_payload(const RenderSceneView& scene, const CameraView& camera) override;
    void _upload_render_scene_payload(const RenderScenePayload& payload) override;
    void _upload_antialiasing_uniforms() override;
    bool _has_current_adaptive_antialiasing_targets() override;
    void _create_adaptive_antialiasing_targets() override;
    void _release_adaptive_antialiasing_targets() override;
    void _reset_adaptive_antialiasing_target_refs() override;
    void _submit_raytrace_stage() override;
    void _submit_composite_stage(bool hud_active) override;
    void _set_loading_screen_hud_enabled(bool enabled) override;
    void _submit_loading_screen_stage() override;
    void _prepare_resize_viewport(PixelSize screen_size) override;
    void _release_render_output_targets() override;
    void _create_render_output_targets() override;
    void _set_raytrace_uniform_for_all_variants(std::string_view name, const UniformValue& value) override;
    void _set_raytrace_uniform_for_selected_variant(std::string_view name, const UniformValue& value) override;
    void _set_composite_pass_uniform(std::string_view name, const UniformValue& value) override;
    void _select_raytrace_program_for_frame_state(const RendererFrameState& frame_state) override;
    void _upload_backend_raytrace_frame_uniform_values() override;
    bool _has_sky_column_top_program() override;
    void _refresh_static_gpu_bindings_after_voxel_resize() override;
    void _set_loaded_max_occupied_y_uniform(std::int64_t value) override;
    void _upload_loaded_world_bounds_uniforms() override;
    void _configure_voxel_window_resources(RenderDistances distances) override;
    void _write_chunk_upload_run(const std::vector<ChunkUploadRecord>& records, const ChunkUploadRun& run) override;
    void _after_chunk_upload_commit() override;
    void _after_voxel_volume_clear() override;

private:
    class ShaderFamilies;
    struct ShaderFamiliesDeleter {
        void operator()(ShaderFamilies* families) const;
    };
    void _create_shader_families(const ComputeRendererOptions& options);
    void _load_shaders(const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes,
                       const ComputeRendererOptions& options);
    void _log_compile_timings(const ComputeShaderProgramCompileResult& result) const;
    void _bind_static_textures() const;
    void _write_direct_static_uniforms();
    void _upload_primary_box_uniforms_if_dirty();
    void _dispatch_first_use_prewarm(int mode, const RendererFrameState& frame_state);
    void _restore_compute_raytrace_mode(int mode, const RendererFrameState& frame_state);
    void _run_raytrace_passes(std::uint32_t groups_x, std::uint32_t groups_y);
    void _draw_fullscreen_quad(bool bind_hud);
    CoarseDistanceField::UniformWriter _coarse_distance_uniform_writer();
    void _upload_coarse_distance_uniforms();
    // Rebuilds when no batch is open, the field is dirty and the program exists.
    void _rebuild_coarse_distance_if_ready();
    void _release_gpu_resources();

    std::shared_ptr<ComputePassCommands> pass_commands_;
    std::unique_ptr<ShaderFamilies, ShaderFamiliesDeleter> shader_families_;
    ComputeSceneBuffers scene_buffers_;
    bool defer_full_shader_compile_ = false;
    std::vector<ShaderCompileDiagnostic> shader_compile_diagnostics_;
    std::optional<StartupBasicProgramPreparation> startup_basic_program_preparation_;
    ComputeProgramSet program_set_;
    std::unique_ptr<GlShaderProgram> quad_prog_;
    unsigned int quad_vao_ = 0;
    // Reads the HUD texture for a loading frame's copy to the window; made at the first one.
    unsigned int loading_read_framebuffer_ = 0;
    bool block_light_volume_uniform_dirty_ = true;
    std::optional<bool> block_light_volume_uniform_has_light_;
    ComputeFrameTargets frame_targets_;
    ComputeStaticResources static_resources_;
    CoarseDistanceField coarse_distance_;
    PendingWindowUpload pending_window_;
};

}  // namespace voxmire
