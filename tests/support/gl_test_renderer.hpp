// A renderer backend for tests: every hook of RendererBase filled with real OpenGL on a hidden
// window. The ray-trace stage is a tiny compute program that fills the RGBA32F output with the
// uniform colour "scene_color"; the composite follows the game's composite rule (clamp at 0,
// gamma, HUD blended by its alpha, alpha 1) without FXAA. Every hook call is recorded by name.
//
// The voxel volume is configured from the settings' render distances. A second ray-trace
// variant, the probe program, declares every volume uniform and sampler (it is never run; tests
// read its uniforms back); the fill program lacks them, so writes to it are skipped. Static
// volume uniforms are written directly, as the compute backend does; the volume textures are
// bound to the units of VOXEL_VOLUME_SAMPLERS.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/metrics/gpu_pass_timer.hpp"
#include "core/rendering/gl_shader_program.hpp"
#include "core/rendering/renderer_base.hpp"

namespace voxmire::testing {

class GlTestRenderer final : public RendererBase {
public:
    GlTestRenderer(PixelSize window_size, const RendererSettings& settings = {},
                   std::unique_ptr<TimerQueryApi> timer_api = make_opengl_timer_query_api(),
                   std::unique_ptr<VoxelTextureApi> voxel_texture_api = nullptr);
    ~GlTestRenderer() override;

    // The colour the ray-trace stage writes next frame (through the selected-variant setter).
    std::array<double, 4> scene_color{0.25, 0.5, 0.75, 1.0};
    // Hook names in call order; tests clear it between steps.
    std::vector<std::string> calls;
    // Number of uniform writes that reached OpenGL.
    int uniform_writes = 0;
    // Whether a sky-column-top program exists, and the last frame's choice of it.
    bool has_sky_program = false;
    bool uses_sky_program = false;

    // The back buffer of the last loading frame before its swap: RGBA, rows bottom-up.
    std::vector<std::uint8_t> last_loading_frame;
    // The HUD texture's RGBA bytes, rows bottom-up.
    std::vector<std::uint8_t> read_hud_texture() const;
    GlShaderProgram& raytrace_program() { return *raytrace_; }
    GlShaderProgram& composite_program() { return *composite_; }
    GlShaderProgram& probe_program() { return *probe_; }
    SDL_Window* window() const { return window_; }

    using RendererBase::_reset_uniform_value_cache;
    using RendererBase::_set_cached_program_uniform;
    using RendererBase::_set_optional_program_uniform;
    using RendererBase::_set_required_program_uniform;
    using RendererBase::_uniform_cache_size;
    using RendererBase::_upload_hud_update_if_changed;
    using RendererBase::mutable_voxel_volume;
    using RendererBase::_create_fullscreen_quad_vao;
    using RendererBase::_camera_block_id_for_program_selection;
    using RendererBase::_should_use_sky_column_top_program;
    using RendererBase::_upload_render_frame_uniforms;
    using RendererBase::frame_uniforms;
    using RendererBase::_save_screenshot_before_present;

private:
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
    void _prepare_resize_viewport(PixelSize window) override;
    void _release_render_output_targets() override;
    void _create_render_output_targets() override;
    void _refresh_static_gpu_bindings_after_resize() override;
    void _after_antialiasing_settings_changed() override;
    void _set_raytrace_uniform_for_all_variants(std::string_view name, const UniformValue& value) override;
    void _set_raytrace_uniform_for_selected_variant(std::string_view name, const UniformValue& value) override;
    void _set_composite_pass_uniform(std::string_view name, const UniformValue& value) override;
    void _select_raytrace_program_for_frame_state(const RendererFrameState& frame_state) override;
    void _upload_backend_raytrace_frame_uniform_values() override;
    void _prewarm_raytracer_programs_after_frame_uniforms(const RendererFrameState* frame_state) override;
    bool _has_sky_column_top_program() override;
    void _refresh_static_gpu_bindings_after_voxel_resize() override;
    void _set_loaded_max_occupied_y_uniform(std::int64_t value) override;
    void _after_voxel_volume_clear() override;
    void _after_chunk_upload_commit() override;
    void _upload_loaded_world_bounds_uniforms() override;
    void _reset_scene_upload_cache() override;

    void draw_composite(bool bind_hud);
    void bind_voxel_volume();
    void capture_loading_frame();
    bool write_uniform(ShaderProgram& program, std::string_view name, const UniformValue& value, UniformSetter setter);

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    std::unique_ptr<GlShaderProgram> raytrace_;
    std::unique_ptr<GlShaderProgram> composite_;
    std::unique_ptr<GlShaderProgram> probe_;
    unsigned int output_tex_ = 0;
    unsigned int adaptive_tex_ = 0;
    unsigned int quad_vao_ = 0;
};

}  // namespace voxmire::testing
