// The macOS backend: OpenGL stops at 4.1 core there, without compute shaders, image load and
// store or storage buffers, so the ray tracer runs as full-screen fragment passes, each drawing
// one quad into a framebuffer. Dynamic primitives live in one row-banded float texture and the
// three block tables in another, because one fragment stage may read only sixteen samplers.
//
// Every program is compiled from source inside the constructor; nothing is compiled later. The
// backend has no pending-window upload operations, so chunk streaming takes its synchronous
// path. It attaches to the context current on the game window when built and must be destroyed
// while that context is still current. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/render_distances.hpp"
#include "core/rendering/macos/frame_targets.hpp"
#include "core/rendering/macos/program_set.hpp"
#include "core/rendering/macos/shader_program_loader.hpp"
#include "core/rendering/renderer_base.hpp"
#include "core/rendering/scene_uploads.hpp"
#include "core/rendering/static_textures.hpp"
#include "core/shader_compiler/shader_compile_diagnostic.hpp"

namespace voxmire {

class GlShaderProgram;
class GpuFloatTexture;

// What a test may replace while the game keeps the defaults, and the distances a caller
// validated from the settings already.
struct MacOSRendererOptions {
    // In place of resource_path("assets", "shaders", "macos").
    std::optional<std::filesystem::path> shader_base_path;
    // The settings' render distances as the caller validated them (the game's start-up, which
    // reads them once for everything it starts); none: normalised from the settings here.
    std::optional<RenderDistances> render_distances;
};

class MacOSRenderer final : public RendererBase, private MacOSProgramHost {
public:
    // Each unit is both where a texture is bound and the value of the sampler uniform reading it.
    static constexpr int RAYTRACE_OUTPUT_TEXTURE_UNIT = 0;
    static constexpr int BLOCK_ATLAS_TEXTURE_UNIT = 1;
    static constexpr int SKYBOX_TEXTURE_UNIT = 2;
    static constexpr int HUD_TEXTURE_UNIT = 3;
    static constexpr int VOXEL_VOLUME_TEXTURE_UNIT = 4;
    static constexpr int COARSE_VOXEL_VOLUME_TEXTURE_UNIT = 5;
    static constexpr int COLUMN_TOP_Y_TEXTURE_UNIT = 6;
    static constexpr int SCENE_DATA_TEXTURE_UNIT = 7;
    static constexpr int BLOCK_MATERIAL_TEXTURE_UNIT = 11;
    static constexpr int ADAPTIVE_CENTER_COLOR_TEXTURE_UNIT = 13;
    static constexpr int ADAPTIVE_HIT_METADATA_TEXTURE_UNIT = 14;
    static constexpr int ADAPTIVE_EDGE_MASK_TEXTURE_UNIT = 15;
    static constexpr int CLOUD_DENSITY_TEXTURE_UNIT = 16;
    static constexpr int SKY_COLUMN_TOP_Y_TEXTURE_UNIT = 17;
    static constexpr int FLUID_STATE_TEXTURE_UNIT = 18;
    static constexpr int BLOCK_LIGHT_TEXTURE_UNIT = 19;
    static constexpr int ITEM_TEXTURE_UNIT = 20;
    static constexpr int SKY_LIGHT_TEXTURE_UNIT = 21;

    static constexpr int MAX_SPHERES = 1024;
    static constexpr int MAX_BOXES = 1024;
    static constexpr int MAX_ORIENTED_BOXES = 2048;
    static constexpr int MAX_LIGHTS = 1024;
    static constexpr int SPHERE_ROWS = 2;
    static constexpr int BOX_ROWS = 4;
    static constexpr int ORIENTED_BOX_ROWS = 6;
    static constexpr int LIGHT_ROWS = 2;

    // Builds the whole backend on the window whose OpenGL 4.1 (or later) context is current
    // (StateError otherwise). `startup_loading_bytes`: one window-sized RGBA loading frame, shown
    // once the composite program exists. Compile or link errors and a chunk size the coarse scale
    // does not divide propagate.
    explicit MacOSRenderer(PixelSize screen_size, const std::optional<RendererSettings>& settings = std::nullopt,
                           const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes = std::nullopt,
                           MacOSRendererOptions options = {});
    ~MacOSRenderer() override;

    const std::vector<ShaderCompileDiagnostic>& shader_compile_diagnostics() const {
        return shader_compile_diagnostics_;
    }
    // A slot of MacOSProgramSet::SLOTS, an alias ("raytrace_prog_normal", "raytrace_prog_underwater",
    // "raytrace_prog_sky") or a current selection ("raytrace_prog", "raytrace_prog_adaptive_center");
    // nullptr when empty. ArgumentError "Unknown macOS shader program attribute: '{name}'" otherwise.
    GlShaderProgram* program(std::string_view attribute_name) const { return programs_.program(attribute_name); }
    const RaytraceProgramSelection& raytrace_program_selection() const { return programs_.selection(); }

    // --- Resources, for tests that read them back ---
    const MacOSFrameTargets& frame_targets() const { return frame_targets_; }
    const GpuFloatTexture& scene_data_texture() const { return *scene_data_tex_; }
    const StaticTexture& block_material_texture() const { return block_material_tex_; }
    unsigned int cloud_density_texture() const { return cloud_density_tex_; }
    // The unit of each voxel-window texture, in VoxelVolumeTexture order.
    static constexpr std::array<int, VOXEL_VOLUME_TEXTURE_COUNT> VOXEL_TEXTURE_UNITS{
        VOXEL_VOLUME_TEXTURE_UNIT,        FLUID_STATE_TEXTURE_UNIT,  BLOCK_LIGHT_TEXTURE_UNIT,
        SKY_LIGHT_TEXTURE_UNIT,           COARSE_VOXEL_VOLUME_TEXTURE_UNIT, COLUMN_TOP_Y_TEXTURE_UNIT,
        SKY_COLUMN_TOP_Y_TEXTURE_UNIT};

    // The ray-tracer programs uniform writes for all variants reach: the six compiled ones that
    // exist, else the aliases that exist, else the current program.
    std::vector<ShaderProgram*> _raytrace_programs() const;
    // The selected final program, plus its centre program while adaptive targets are in use.
    std::vector<ShaderProgram*> _selected_raytrace_programs();

protected:
    void _reset_scene_upload_cache() override;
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
    void _release_render_output_targets() override;
    void _create_render_output_targets() override;
    void _refresh_static_gpu_bindings_after_resize() override;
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
    // The program loader's side (MacOSProgramHost).
    bool enable_sky_column_top_prefix() const override { return ENABLE_SKY_COLUMN_TOP_PREFIX; }
    bool compact_shader_compile_source_default() const override { return COMPACT_SHADER_COMPILE_SOURCE; }
    void _set_macos_program(std::string_view attribute_name, std::unique_ptr<GlShaderProgram> program) override;
    void _alias_macos_program(std::string_view alias_name, std::string_view attribute_name) override;
    void _configure_composite_program() override;
    void _setup_composite_quad() override;
    void _setup_raytrace_quad() override;
    void _present_startup_loading_frame(const std::vector<std::uint8_t>& pixels) override;
    void _pump_window_events() override;

    // Construction and static state.
    void _load_static_textures();
    void _load_programs(const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes,
                        const MacOSRendererOptions& options);
    void _setup_static_uniforms();
    void _bind_raytrace_textures() const;
    void _set_edge_program_uniforms();
    void _release_gpu_resources();

    // Passes.
    void _draw_quad(GlShaderProgram& program, unsigned int vertex_array) const;
    void _draw_composite(bool bind_hud);

    std::vector<ShaderCompileDiagnostic> shader_compile_diagnostics_;
    MacOSProgramSet programs_;

    MacOSFrameTargets frame_targets_;
    std::unique_ptr<GpuFloatTexture> scene_data_tex_;
    StaticTexture block_material_tex_{};
    LoadedBlockAtlas block_tex_{};
    StaticTexture item_tex_{};
    StaticTexture skybox_tex_{};
    CloudRenderParameters cloud_parameters_{};
    unsigned int cloud_density_tex_ = 0;

    SceneUploadSlots scene_upload_slots_;
    // The bytes last written per band: spheres, boxes, oriented boxes, lights, then the
    // placed-item and dropped-stack hierarchies.
    std::array<SharedBytes, 6> uploaded_scene_payloads_{};
};

}  // namespace voxmire
