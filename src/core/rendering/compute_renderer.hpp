// The OpenGL 4.3 compute backend (every platform but macOS): ray-trace compute programs write a
// floating-point output image that one fullscreen quad presents with FXAA, gamma and the HUD.
// This part owns construction, every GPU resource with its binding point or texture unit, the
// program slots and the routes by which uniform writes reach the programs.
//
// The renderer attaches to the OpenGL context current on the game window when it is built and
// must be destroyed while that context is still current. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/rendering/compute_shader_program_loader.hpp"
#include "core/rendering/compute_shader_variants.hpp"
#include "core/rendering/compute_renderer_coarse_distance.hpp"
#include "core/rendering/compute_renderer_pending_window.hpp"
#include "core/rendering/compute_renderer_scene.hpp"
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

// What a test may replace while the game keeps the defaults.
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
};

class ComputeRenderer final : public RendererBase {
public:
    static constexpr int WORKGROUP_SIZE = 16;
    static constexpr int MAX_SPHERES = 1024;
    static constexpr int MAX_BOXES = 1024;
    static constexpr int MAX_LIGHTS = 1024;
    static constexpr int MAX_ORIENTED_BOXES = 2048;
    static constexpr std::array<int, 2> PRIMARY_BOX_TILE_GRID_SIZE{16, 9};
    static constexpr int COARSE_DISTANCE_TILE_SIZE = 128;
    static constexpr int FIRST_USE_PREWARM_DISPATCH_GROUPS = 1;
    static constexpr int RAYTRACE_MODE_STARTUP_BASIC = 0;
    static constexpr int RAYTRACE_MODE_NORMAL = 2;
    static constexpr int RAYTRACE_MODE_UNDERWATER = 3;
    static constexpr int RAYTRACE_MODE_SKY = 4;

    static constexpr unsigned int RAYTRACE_OUTPUT_IMAGE_BINDING = 0;
    static constexpr unsigned int ADAPTIVE_CENTER_COLOR_IMAGE_BINDING = 1;
    static constexpr unsigned int ADAPTIVE_HIT_METADATA_IMAGE_BINDING = 2;
    static constexpr unsigned int ADAPTIVE_EDGE_MASK_IMAGE_BINDING = 3;
    static constexpr unsigned int COARSE_DISTANCE_VOLUME_IMAGE_BINDING = 4;
    static constexpr unsigned int COARSE_DISTANCE_READ_IMAGE_BINDING = 5;
    static constexpr unsigned int COARSE_DISTANCE_WRITE_IMAGE_BINDING = 6;

    static constexpr int RAYTRACE_OUTPUT_TEXTURE_UNIT = 0;
    static constexpr int BLOCK_ATLAS_TEXTURE_UNIT = 1;
    static constexpr int SKYBOX_TEXTURE_UNIT = 2;
    static constexpr int HUD_TEXTURE_UNIT = 3;
    static constexpr int VOXEL_VOLUME_TEXTURE_UNIT = 4;
    static constexpr int COARSE_VOXEL_VOLUME_TEXTURE_UNIT = 5;
    static constexpr int COLUMN_TOP_Y_TEXTURE_UNIT = 6;
    static constexpr int CLOUD_DENSITY_TEXTURE_UNIT = 7;
    static constexpr int SKY_COLUMN_TOP_Y_TEXTURE_UNIT = 8;
    static constexpr int BLOCK_LIGHT_TEXTURE_UNIT = 9;
    static constexpr int ITEM_TEXTURE_UNIT = 10;
    static constexpr int SKY_LIGHT_TEXTURE_UNIT = 11;
    static constexpr int COARSE_SUN_SHADOW_DISTANCE_TEXTURE_UNIT = 12;
    static constexpr int FLUID_STATE_TEXTURE_UNIT = 13;

    static constexpr unsigned int PLACED_ITEM_BVH_BUFFER_BINDING = 1;
    static constexpr unsigned int SPHERE_BUFFER_BINDING = 2;
    static constexpr unsigned int BOX_BUFFER_BINDING = 3;
    static constexpr unsigned int LIGHT_BUFFER_BINDING = 4;
    static constexpr unsigned int ORIENTED_BOX_BUFFER_BINDING = 5;
    static constexpr unsigned int BLOCK_MATERIAL_BUFFER_BINDING = 6;
    static constexpr unsigned int DROPPED_STACK_BVH_BUFFER_BINDING = 7;

    // The slots a loader may fill, in the order of the ray-trace program set after the start-up
    // basic slot, then the three programs outside that set.
    static constexpr std::array<std::string_view, 12> STORABLE_PROGRAM_SLOTS{
        "compute_prog_startup_basic",          "compute_prog_final_uniform_normal",
        "compute_prog_final_uniform_underwater", "compute_prog_final_uniform_sky",
        "compute_prog_final_adaptive_normal",  "compute_prog_final_adaptive_underwater",
        "compute_prog_final_adaptive_sky",     "compute_prog_adaptive_center_normal",
        "compute_prog_adaptive_center_underwater", "compute_prog_adaptive_center_sky",
        "adaptive_edge_prog",                  "coarse_distance_prog",
    };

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
    bool full_shader_variants_ready() const { return full_shader_variants_ready_; }
    // Whether the selected final program is the start-up basic program.
    bool startup_basic_program_active() const;
    std::optional<ComputeShaderFamily> loaded_compute_shader_family() const { return loaded_compute_shader_family_; }
    const std::vector<ShaderCompileDiagnostic>& shader_compile_diagnostics() const { return shader_compile_diagnostics_; }
    const std::optional<StartupBasicProgramPreparation>& startup_basic_program_preparation() const {
        return startup_basic_program_preparation_;
    }
    std::array<std::uint32_t, 2> dispatch_groups() const { return dispatch_groups_; }
    std::optional<int> compute_raytrace_mode() const { return compute_raytrace_mode_; }
    const std::set<int>& full_shader_first_use_prewarm_pending_modes() const { return prewarm_pending_modes_; }
    std::optional<int> full_shader_first_use_prewarm_requested_mode() const { return prewarm_requested_mode_; }

    // --- Resources, for the frame passes and for tests that read them back ---
    unsigned int output_texture() const { return output_tex_; }
    std::array<unsigned int, 3> adaptive_textures() const {
        return {adaptive_center_color_tex_, adaptive_hit_metadata_tex_, adaptive_edge_mask_tex_};
    }
    const StaticTexture& block_texture() const { return block_tex_.texture; }
    const StaticTexture& item_texture() const { return item_tex_; }
    const StaticTexture& skybox_texture() const { return skybox_tex_; }
    unsigned int cloud_density_texture() const { return cloud_density_tex_; }
    const CloudRenderParameters& cloud_parameters() const { return cloud_parameters_; }
    // The storage buffer at a binding of 1 to 7 (nullptr for any other).
    const GpuStorageBuffer* storage_buffer(unsigned int binding) const;
    unsigned int quad_vao() const { return quad_vao_; }

    // --- Program slots (the start-up loader and the family loader fill them) ---
    // One of STORABLE_PROGRAM_SLOTS; an owned program that the slot held before is released.
    // ArgumentError "Unknown compute shader program attribute: '{name}'" for any other name.
    void _set_compiled_compute_shader_program(std::string_view attribute_name, std::unique_ptr<ShaderProgram> program);
    // The program in a storable or a selection slot ("compute_prog", "compute_prog_normal"...),
    // nullptr when empty; ArgumentError as above for an unknown name.
    ShaderProgram* compute_program(std::string_view attribute_name) const;
    GlShaderProgram* quad_program() const { return quad_prog_.get(); }
    void set_quad_program(std::unique_ptr<GlShaderProgram> program);
    // The ray-trace program set: the start-up basic program and the nine family programs that
    // exist; when all ten are empty the mode programs, else the selected one.
    std::vector<ShaderProgram*> _compute_programs() const;
    // The selected final program, plus its centre program while adaptive targets are in use.
    std::vector<ShaderProgram*> _selected_compute_programs();

    // --- Uniform routes (all through the renderer's uniform value cache) ---
    void _set_compute_uniform_for_all(std::string_view name, const UniformValue& value);
    void _set_compute_uniform_for_selected(std::string_view name, const UniformValue& value);
    // False when the program has no active uniform of that name.
    bool _set_optional_compute_uniform(ShaderProgram& program, std::string_view name, const UniformValue& value);
    // LookupError (the name) when the coarse distance program lacks it, StateError without the program.
    void _set_coarse_distance_uniform(std::string_view name, const UniformValue& value);

    // --- Static bindings and the presentation program ---
    void _setup_static_compute_bindings();
    void _configure_quad_program();
    void _setup_quad();

    // --- Program sets and modes ---
    void _activate_startup_basic_compute_program();
    void _activate_full_compute_programs(std::optional<ComputeShaderFamily> family = std::nullopt);
    // ArgumentError "Unknown compute raytrace mode: {mode}" for a mode outside 0, 2, 3, 4.
    void _set_compute_raytrace_mode(int mode, bool force = false);
    RaytraceProgramSelection _compute_program_selection_for_mode(int mode);
    void _mark_full_shader_first_use_prewarm_pending();

    using RendererBase::_uniform_cache_size;

    // --- Family installation and prewarm (the binary loader and the shader start-up services) ---
    // Loaded programs by slot name; every slot must belong to `family`.
    using LoadedComputePrograms = std::map<std::string, std::unique_ptr<ShaderProgram>, std::less<>>;
    // Installs `family`: stores the loaded programs, empties the other family's slots, activates
    // the family and releases the programs it replaced (never the start-up basic program).
    // ArgumentError "Not a program slot of the {family} shader family: '{slot}'" before any change.
    void _replace_compute_shader_family_programs(ComputeShaderFamily family, LoadedComputePrograms loaded_programs);
    // Receives (modes completed, modes total) after a full GPU wait.
    using PrewarmProgressCallback = std::function<void(int completed, int total)>;
    // Dispatches the normal, sky and underwater programs once each with one workgroup and waits
    // for the GPU; the mode is restored also when a step throws (the pending set then stays).
    // Returns the elapsed milliseconds, 0.0 before the full variants are ready.
    double prewarm_active_compute_shader_family(const RenderSceneView& scene, const CameraView& camera,
                                                const PrewarmProgressCallback& on_mode_complete = {});
    // The mode the per-frame prewarm takes next, if any.
    std::optional<int> _next_full_shader_first_use_prewarm_mode() const;

protected:
    void _prewarm_raytracer_programs_after_frame_uniforms(const RendererFrameState* frame_state) override;
    void _after_antialiasing_settings_changed() override;

private:
    void _dispatch_first_use_prewarm(int mode, const RendererFrameState& frame_state);
    void _restore_compute_raytrace_mode(int mode, const RendererFrameState& frame_state);
    std::shared_ptr<ComputePassCommands> pass_commands_;

public:
    // The textures bound now and the images the ray-trace passes of that family bind, as the
    // family's programs see them at their first dispatch, with the units their samplers name.
    ComputeDispatchState first_dispatch_state(ComputeShaderFamily family) const;
    // The unit each ray-trace sampler uniform is set to.
    static std::vector<SamplerUniformUnit> sampler_uniform_units();

private:

    // --- Shader families (compute_renderer_family_host.cpp) ---
    // The binary-cache family loader installs into this renderer's program slots, and the shader
    // controller and start-up services reach both through `shader_family_renderer`.
public:
    ShaderFamilyRenderer& shader_family_renderer() override;
    ComputeShaderBinaryLoader& shader_binary_loader();
    const ComputeShaderBinaryLoader& shader_binary_loader() const;

private:
    class ShaderFamilies;
    struct ShaderFamiliesDeleter {
        void operator()(ShaderFamilies* families) const;
    };
    void _create_shader_families(const ComputeRendererOptions& options);
    std::unique_ptr<ShaderFamilies, ShaderFamiliesDeleter> shader_families_;

public:
    // --- Scene buffers and primary-box lists (compute_renderer_scene.*) ---
    // Packs the scene's primitives and the primary-box lists for this camera and writes what
    // changed into the scene buffers: the first two steps of every frame, also of a blocking
    // prewarm. Capacity errors ("Too many boxes for compute renderer: ...") propagate before
    // any primary-box state changes.
    RenderScenePayload upload_render_scene(const RenderSceneView& scene, const CameraView& camera);
    const ComputeSceneBuffers& scene_buffers() const { return scene_buffers_; }

private:
    void _upload_primary_box_uniforms_if_dirty();

    ComputeSceneBuffers scene_buffers_;

protected:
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

private:
    void _load_textures();
    void _load_shaders(const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes,
                       const ComputeRendererOptions& options);
    void _log_compile_timings(const ComputeShaderProgramCompileResult& result) const;
    void _bind_static_textures() const;
    void _write_direct_static_uniforms();
    void _run_raytrace_passes(std::uint32_t groups_x, std::uint32_t groups_y);
    void _draw_fullscreen_quad(bool bind_hud);
    void _apply_program_selection(const RaytraceProgramSelection& selection);
    void _release_gpu_resources();
    // Empties every selection slot that points at `program`.
    void _forget_selected_program(const ShaderProgram* program);
    std::unique_ptr<ShaderProgram>& _storable_slot(std::string_view attribute_name);
    ShaderProgram* const* _selection_slot(std::string_view attribute_name) const;

    bool defer_full_shader_compile_ = false;
    bool full_shader_variants_ready_ = true;
    std::optional<ComputeShaderFamily> loaded_compute_shader_family_;
    std::vector<ShaderCompileDiagnostic> shader_compile_diagnostics_;
    std::optional<StartupBasicProgramPreparation> startup_basic_program_preparation_;
    std::array<std::uint32_t, 2> dispatch_groups_{1, 1};

    // Storable slots in STORABLE_PROGRAM_SLOTS order.
    std::array<std::unique_ptr<ShaderProgram>, STORABLE_PROGRAM_SLOTS.size()> storable_programs_;
    // Selection slots: not owned, always one of the storable programs or empty.
    ShaderProgram* compute_prog_normal_ = nullptr;
    ShaderProgram* compute_prog_underwater_ = nullptr;
    ShaderProgram* compute_prog_sky_ = nullptr;
    ShaderProgram* compute_prog_ = nullptr;
    ShaderProgram* compute_prog_adaptive_center_ = nullptr;
    std::vector<ShaderProgram*> selected_final_programs_;
    std::vector<ShaderProgram*> selected_final_and_center_programs_;
    std::unique_ptr<GlShaderProgram> quad_prog_;
    unsigned int quad_vao_ = 0;
    // Reads the HUD texture for a loading frame's copy to the window; made at the first one.
    unsigned int loading_read_framebuffer_ = 0;

    std::optional<int> compute_raytrace_mode_;
    std::set<int> prewarm_pending_modes_;
    std::optional<int> prewarm_requested_mode_;
    bool prewarm_uses_adaptive_targets_ = false;
    bool block_light_volume_uniform_dirty_ = true;
    std::optional<bool> block_light_volume_uniform_has_light_;

    unsigned int output_tex_ = 0;
    unsigned int adaptive_center_color_tex_ = 0;
    unsigned int adaptive_hit_metadata_tex_ = 0;
    unsigned int adaptive_edge_mask_tex_ = 0;
    LoadedBlockAtlas block_tex_{};
    StaticTexture item_tex_{};
    StaticTexture skybox_tex_{};
    CloudRenderParameters cloud_parameters_{};
    unsigned int cloud_density_tex_ = 0;
    std::unique_ptr<GpuStorageBuffer> block_material_buffer_;

    // --- Coarse distance field and the pending-window upload ---
    // Chunk streaming drives these on the main thread. The field is rebuilt on the GPU (three
    // separable stages) when it is dirty and no upload batch of this backend is open; pending
    // batches write entering chunks into spare ring slots, and the column-top textures and the
    // field follow only at `complete_pending_window_upload`, right after the new bounds are set.
public:
    bool set_render_distances(RenderDistances distances) override;
    // Marks the field dirty when the coarse ring origin moves; rejected bounds change nothing.
    void set_loaded_world_bounds(const VoxelPosition& loaded_min_voxel, const VoxelPosition& loaded_max_voxel) override;
    void begin_chunk_upload_batch() override;
    void end_chunk_upload_batch() override;
    bool supports_pending_window_upload() const override { return true; }
    void begin_pending_window_upload_batch() override;
    // StateError "end_pending_window_upload_batch() called without a matching begin." when none is open.
    void end_pending_window_upload_batch() override;
    // StateError "Pending column-top summaries are not prepared." when a whole-texture write is
    // needed and not prepared; nothing changes then.
    void complete_pending_window_upload() override;
    bool prepare_pending_window_upload(double budget_ms) override;
    bool pending_window_upload_is_prepared() const override;
    void reset_pending_window_upload_preparation() override;

    const CoarseDistanceField& coarse_distance_field() const { return coarse_distance_; }
    const PendingWindowUpload& pending_window_upload() const { return pending_window_; }
    // The three stages and their barriers when the field is dirty and the program exists; the
    // field is clean afterwards. Callers other than the frame check that no batch is open.
    void _run_coarse_distance_update_if_dirty();
    // One stage's image bindings, stage uniform and dispatch; ArgumentError
    // "Unknown coarse distance transform stage: {stage}" for a stage outside 0 to 2.
    void _run_coarse_distance_stage(int stage);

protected:
    void _configure_voxel_window_resources(RenderDistances distances) override;
    void _write_chunk_upload_run(const std::vector<ChunkUploadRecord>& records, const ChunkUploadRun& run) override;
    void _after_chunk_upload_commit() override;
    void _after_voxel_volume_clear() override;

private:
    CoarseDistanceField::UniformWriter _coarse_distance_uniform_writer();
    void _upload_coarse_distance_uniforms();
    // Rebuilds when no batch is open, the field is dirty and the program exists.
    void _rebuild_coarse_distance_if_ready();

    CoarseDistanceField coarse_distance_;
    PendingWindowUpload pending_window_;
};

}  // namespace voxmire
