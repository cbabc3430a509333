/*
 * Implements the test backend's hooks with real OpenGL. Construction opens a hidden 4.3 core
 * window and compiles three programs: the fill compute shader, the composite quad and the probe.
 * It then runs the shared RendererBase set-up, binds the voxel volume and sets the first uniforms.
 * Finally it clears `calls`, so tests see only hooks run afterwards. Each hook appends its name to
 * `calls` before acting, and uniform writes pass through write_uniform, which counts those that
 * reach OpenGL. Ray-trace uniforms go to both the fill and probe programs with the optional
 * setter, while composite uniforms use the required setter.
 */
#include "support/gl_test_renderer.hpp"

#include <epoxy/gl.h>

#include <stdexcept>
#include <string>

#include "core/paths.hpp"
#include "core/rendering/scene_uploads.hpp"
#include "core/shader_compiler/shader_include_expansion.hpp"
#include "support/fixture_quad_shaders.hpp"

namespace voxmire::testing {
namespace {

// Runs in 8×8 groups. Dispatch rounds the group count up, so invocations past the image edge
// return without writing. Output is zero when show_grid is set, otherwise scene_color.
constexpr const char* FILL_COMPUTE = R"(#version 430
layout(local_size_x = 8, local_size_y = 8) in;
layout(rgba32f, binding = 0) uniform writeonly image2D out_image;
uniform vec4 scene_color;
uniform bool show_grid;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(out_image)))) return;
    imageStore(out_image, p, show_grid ? vec4(0.0) : scene_color);
}
)";

// Declares every voxel-volume and frame uniform with the type the ray tracer gives it (its frame
// uniforms come from the ray tracer's own interface file) and uses each one, so none is optimised
// away. It is never dispatched; tests read its uniforms back.
constexpr const char* PROBE_COMPUTE_HEAD = R"(#version 430
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer ProbeOut { float probe_out[]; };
uniform usampler3D voxel_volume;
uniform usampler3D fluid_state_volume;
uniform usampler3D block_light_volume;
uniform usampler3D sky_light_volume;
uniform usampler3D coarse_voxel_volume;
uniform isampler2D column_top_y_texture;
uniform isampler2D sky_column_top_y_texture;
)";

// Folds every uniform into probe_out[0], so each one reaches a stored result and stays active for
// tests to read back. flag turns booleans into addable numbers.
constexpr const char* PROBE_COMPUTE_MAIN = R"(
float flag(bool value) { return value ? 1.0 : 0.0; }

void main() {
    ivec3 v3 = fine_gpu_size + coarse_gpu_size + loaded_min_voxel + loaded_max_voxel + fine_gpu_origin
        + coarse_gpu_origin + loaded_min_coarse_cell + loaded_max_coarse_cell + selected_block + breaking_block;
    ivec2 v2 = column_gpu_size + sky_gpu_size + column_gpu_origin + sky_gpu_origin + loaded_min_column_cell
        + loaded_max_column_cell;
    int s = coarse_scale + coarse_scale_log2 + column_top_scale + column_top_scale_log2 + max_dda_steps
        + loaded_max_occupied_y + water_block_id + lava_block_id + cloud_texture_size + cloud_texture_wrap_mask
        + camera_underwater + camera_in_lava + num_spheres + num_boxes + num_viewmodel_oriented_boxes
        + num_placed_item_bvh_nodes + num_dropped_stack_bvh_nodes + num_dropped_stack_shadow_casters + num_lights
        + breaking_stage;
    uint t = texelFetch(voxel_volume, ivec3(0), 0).r + texelFetch(fluid_state_volume, ivec3(0), 0).r
        + texelFetch(block_light_volume, ivec3(0), 0).r + texelFetch(sky_light_volume, ivec3(0), 0).r
        + texelFetch(coarse_voxel_volume, ivec3(0), 0).r + cross_plane_block_mask_words_0.x
        + cross_plane_block_mask_words_0.w + cross_plane_block_mask_words_1.x + cross_plane_block_mask_words_1.w;
    int c = texelFetch(column_top_y_texture, ivec2(0), 0).r + texelFetch(sky_column_top_y_texture, ivec2(0), 0).r;
    vec3 f3 = underwater_tint + lava_tint + cloud_render_color + sky_day_color + sky_sunset_color + cam_pos + cam_dir
        + cam_right + cam_up + sun_direction + sun_color + moon_direction + moon_color + ambient_light;
    vec2 f2 = still_water_texture_offset + cloud_wind_offset;
    float f = underwater_fog_density + lava_fog_density + rain_time + rain_strength + cloud_layer_y
        + cloud_layer_thickness + cloud_texel_world_size + cloud_opacity + cloud_shadow_strength
        + cloud_density_threshold + cloud_daylight_dimming + sky_overcast_factor + sky_clear_night_factor
        + sky_sunset_strength + celestial_cloud_visibility + sun_disk_cos_radius + sun_intensity
        + moon_disk_cos_radius + moon_intensity + sky_day_factor + dot(fluid_texture_offsets, vec4(1.0))
        + dot(viewmodel_local_light, vec4(1.0));
    float b = flag(show_grid) + flag(clouds_enabled) + flag(cloud_texture_uses_power_of_two_wrap)
        + flag(cloud_visible_layer) + flag(cloud_can_shadow_sun) + flag(viewmodel_has_direct_sky);
    probe_out[0] = float(v3.x + v3.y + v3.z + v2.x + v2.y + s + int(t) + c) + f3.x + f3.y + f3.z + f2.x + f2.y + f + b;
}
)";

}  // namespace

// Order matters here. The context must exist before programs compile. The programs must exist
// before the base set-up and the first uniform writes. The quad VAO needs the composite program.
GlTestRenderer::GlTestRenderer(PixelSize window_size, const RendererSettings& settings,
                               std::unique_ptr<TimerQueryApi> timer_api,
                               std::unique_ptr<VoxelTextureApi> voxel_texture_api) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        throw std::runtime_error(SDL_GetError());
    }
    // A 4.3 core context is required because the fill and probe programs are #version 430 compute
    // shaders.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow("Voxmire", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, window_size.width,
                               window_size.height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) {
        throw std::runtime_error(SDL_GetError());
    }
    context_ = SDL_GL_CreateContext(window_);
    // The window is destroyed by hand on this path because a throwing constructor never runs the
    // destructor.
    if (context_ == nullptr) {
        SDL_DestroyWindow(window_);
        throw std::runtime_error(SDL_GetError());
    }
    // Programs first: construction already writes output targets and may write uniforms.
    raytrace_ = GlShaderProgram::compute(FILL_COMPUTE);
    composite_ = GlShaderProgram::graphics(FIXTURE_QUAD_VERT, FIXTURE_QUAD_FRAG);
    // The header declares the samplers, the expanded interface file declares the frame uniforms,
    // and the main body uses them, so the three must be joined in this order.
    probe_ = GlShaderProgram::compute(
        PROBE_COMPUTE_HEAD +
        load_expanded_shader_file(
            resource_path("assets", "shaders", "raytracer", "common", "shader_interface_shared.glsl")) +
        PROBE_COMPUTE_MAIN);
    _initialize_common_renderer_state(*window_, window_size, settings, std::move(timer_api));
    // The optional texture API is installed before the voxel window resources are configured, so
    // those resources are made through it.
    if (voxel_texture_api) {
        mutable_voxel_volume().set_texture_api(std::move(voxel_texture_api));
    }
    _configure_voxel_window_resources(
        RenderDistances::from_chunks(settings.render_distance, settings.vertical_render_distance));
    bind_voxel_volume();
    quad_vao_ = _create_fullscreen_quad_vao(*composite_);
    // Units 0 and 3 match the units draw_composite binds the output and HUD textures to.
    _set_composite_pass_uniform("tex", 0);
    _set_composite_pass_uniform("hud_tex", 3);
    _set_composite_pass_uniform("gamma_correction", gamma_correction());
    _set_composite_pass_uniform("fxaa_enabled", fxaa_enabled());
    _set_composite_pass_uniform("hud_enabled", hud_enabled());
    _set_raytrace_uniform_for_all_variants("show_grid", graphics_toggles().show_grid);
    _upload_static_common_raytrace_uniforms();
    glViewport(0, 0, window_size.width, window_size.height);
    // Drops the hook names recorded during construction. uniform_writes is not reset.
    calls.clear();
}

// GL objects are deleted while the context is still current. Only then are the context and window
// destroyed and the SDL attributes reset.
GlTestRenderer::~GlTestRenderer() {
    glDeleteVertexArrays(1, &quad_vao_);
    glDeleteTextures(1, &output_tex_);
    glDeleteTextures(1, &adaptive_tex_);
    _release_voxel_volume_textures();
    raytrace_->release();
    composite_->release();
    probe_->release();
    _release_common_gpu_resources();
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
    SDL_GL_ResetAttributes();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Runs right after the loading-screen composite draw and before any swap, so the back buffer still
// holds that frame. Pack alignment 1 keeps rows tightly packed at width * 4 bytes; a 16×16 window
// yields 1024 bytes.
void GlTestRenderer::capture_loading_frame() {
    const PixelSize size = screen_size();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4U);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.width, size.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    last_loading_frame = std::move(pixels);
}

// glGetTexImage writes the whole level, so the buffer sized from screen_size must match the HUD
// texture's size.
std::vector<std::uint8_t> GlTestRenderer::read_hud_texture() const {
    const PixelSize size = screen_size();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4U);
    glBindTexture(GL_TEXTURE_2D, hud_texture());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// uniform_writes grows by one only when the cached setter reports that the write reached OpenGL.
bool GlTestRenderer::write_uniform(ShaderProgram& program, std::string_view name, const UniformValue& value,
                                   UniformSetter setter) {
    const bool written = _set_cached_program_uniform(program, name, value, setter);
    uniform_writes += written ? 1 : 0;
    return written;
}

// Only records the call; the empty payload is passed on and ignored by the upload hook.
RenderScenePayload GlTestRenderer::_pack_render_scene_payload(const RenderSceneView&, const CameraView&) {
    calls.emplace_back("pack_render_scene_payload");
    return RenderScenePayload{};
}

void GlTestRenderer::_upload_render_scene_payload(const RenderScenePayload&) {
    calls.emplace_back("upload_render_scene_payload");
}

void GlTestRenderer::_upload_antialiasing_uniforms() { calls.emplace_back("upload_antialiasing_uniforms"); }

bool GlTestRenderer::_has_current_adaptive_antialiasing_targets() {
    calls.emplace_back("has_current_adaptive_antialiasing_targets");
    // The targets count as current only when a texture exists and the recorded target size equals
    // the render size. A changed render size therefore reports false.
    return adaptive_tex_ != 0 && adaptive_target_size() == render_size();
}

void GlTestRenderer::_create_adaptive_antialiasing_targets() {
    calls.emplace_back("create_adaptive_antialiasing_targets");
    glGenTextures(1, &adaptive_tex_);
    glBindTexture(GL_TEXTURE_2D, adaptive_tex_);
    // Storage is immutable, so a different size needs a delete and a new texture.
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32F, render_size().width, render_size().height);
}

void GlTestRenderer::_release_adaptive_antialiasing_targets() {
    calls.emplace_back("release_adaptive_antialiasing_targets");
    glDeleteTextures(1, &adaptive_tex_);
    adaptive_tex_ = 0;
    // Clearing the recorded size makes the next currency check fail even before a new texture
    // exists.
    set_adaptive_target_size(std::nullopt);
}

void GlTestRenderer::_reset_adaptive_antialiasing_target_refs() {
    calls.emplace_back("reset_adaptive_antialiasing_target_refs");
    // Unlike release, this forgets the name without deleting the texture and leaves the recorded
    // size as it is.
    adaptive_tex_ = 0;
}

void GlTestRenderer::_submit_raytrace_stage() {
    calls.emplace_back("submit_raytrace_stage");
    // Image unit 0 matches the fill shader's binding = 0.
    glBindImageTexture(0, output_tex_, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F);
    const PixelSize size = render_size();
    // Group counts round up. A width of 100 gives (100 + 7) / 8 = 13 groups, or 104 columns; the
    // shader skips the last four.
    raytrace_->run(static_cast<std::uint32_t>((size.width + 7) / 8), static_cast<std::uint32_t>((size.height + 7) / 8));
    // Makes the compute writes visible to the composite pass's texture fetch and to later image
    // access.
    glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
}

void GlTestRenderer::draw_composite(bool bind_hud) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Draws at screen size, which can differ from the render size of the output texture.
    glViewport(0, 0, screen_size().width, screen_size().height);
    composite_->use();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, output_tex_);
    glActiveTexture(GL_TEXTURE3);
    // Unit 3 is bound to texture 0 when the HUD is off.
    glBindTexture(GL_TEXTURE_2D, bind_hud ? hud_texture() : 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(quad_vao_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
}

void GlTestRenderer::_submit_composite_stage(bool hud_active) {
    calls.emplace_back(hud_active ? "submit_composite_stage(hud)" : "submit_composite_stage");
    // The uniform is set before drawing so the shader and the HUD binding agree for this frame.
    _set_composite_pass_uniform("hud_enabled", hud_active);
    draw_composite(hud_active);
}

void GlTestRenderer::_set_loading_screen_hud_enabled(bool enabled) {
    calls.emplace_back(enabled ? "set_loading_screen_hud_enabled(true)" : "set_loading_screen_hud_enabled(false)");
    _set_composite_pass_uniform("hud_enabled", enabled);
}

void GlTestRenderer::_submit_loading_screen_stage() {
    calls.emplace_back("submit_loading_screen_stage");
    // The loading screen always binds the HUD, whatever the hud_enabled uniform holds.
    draw_composite(true);
    capture_loading_frame();
}

void GlTestRenderer::_prepare_resize_viewport(PixelSize window) {
    calls.emplace_back("prepare_resize_viewport");
    SDL_SetWindowSize(window_, window.width, window.height);
    glViewport(0, 0, window.width, window.height);
}

// Zeroing the name makes the destructor's later delete ignore it.
void GlTestRenderer::_release_render_output_targets() {
    calls.emplace_back("release_render_output_targets");
    glDeleteTextures(1, &output_tex_);
    output_tex_ = 0;
}

void GlTestRenderer::_create_render_output_targets() {
    calls.emplace_back("create_render_output_targets");
    glGenTextures(1, &output_tex_);
    glBindTexture(GL_TEXTURE_2D, output_tex_);
    // Sized from render_size, not the window, and cleared to zero so a composite before the first
    // dispatch reads black.
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32F, render_size().width, render_size().height);
    const std::array<float, 4> zero{};
    glClearTexImage(output_tex_, 0, GL_RGBA, GL_FLOAT, zero.data());
    // Nearest filtering copies output texels without blending when the render and screen sizes
    // match.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void GlTestRenderer::_refresh_static_gpu_bindings_after_resize() {
    calls.emplace_back("refresh_static_gpu_bindings_after_resize");
}

void GlTestRenderer::_after_antialiasing_settings_changed() {
    calls.emplace_back("after_antialiasing_settings_changed");
}

void GlTestRenderer::_set_raytrace_uniform_for_all_variants(std::string_view name, const UniformValue& value) {
    calls.push_back("set_raytrace_uniform_for_all_variants(" + std::string(name) + ")");
    // The optional setter skips names the fill program lacks, so most volume and frame uniforms
    // reach only the probe.
    write_uniform(*raytrace_, name, value, &RendererBase::_set_optional_program_uniform);
    write_uniform(*probe_, name, value, &RendererBase::_set_optional_program_uniform);
}

// Not recorded in calls. Both programs are written again; the selected-variant choice is not used
// here.
void GlTestRenderer::_set_raytrace_uniform_for_selected_variant(std::string_view name, const UniformValue& value) {
    write_uniform(*raytrace_, name, value, &RendererBase::_set_optional_program_uniform);
    write_uniform(*probe_, name, value, &RendererBase::_set_optional_program_uniform);
}

void GlTestRenderer::_set_composite_pass_uniform(std::string_view name, const UniformValue& value) {
    calls.push_back("set_composite_pass_uniform(" + std::string(name) + ")");
    // The required setter expects the composite program to declare the uniform.
    write_uniform(*composite_, name, value, &RendererBase::_set_required_program_uniform);
}

void GlTestRenderer::_select_raytrace_program_for_frame_state(const RendererFrameState& frame_state) {
    calls.emplace_back("select_raytrace_program_for_frame_state");
    // Only records the choice in uses_sky_program; no other program exists to switch to.
    uses_sky_program =
        _should_use_sky_column_top_program(_camera_block_id_for_program_selection(frame_state), frame_state.camera_front);
}

void GlTestRenderer::_upload_backend_raytrace_frame_uniform_values() {
    calls.emplace_back("upload_backend_raytrace_frame_uniform_values");
    // With the default value, the next raytrace stage fills the output with (0.25, 0.5, 0.75,
    // 1.0).
    _set_raytrace_uniform_for_selected_variant("scene_color", scene_color);
}

void GlTestRenderer::_prewarm_raytracer_programs_after_frame_uniforms(const RendererFrameState*) {
    calls.emplace_back("prewarm_raytracer_programs_after_frame_uniforms");
}

// Returns the flag tests set, without recording a call.
bool GlTestRenderer::_has_sky_column_top_program() { return has_sky_program; }

void GlTestRenderer::_refresh_static_gpu_bindings_after_voxel_resize() {
    calls.emplace_back("refresh_static_gpu_bindings_after_voxel_resize");
    // The volume textures may be new after a voxel resize, so sampler bindings and static uniforms
    // are set again.
    bind_voxel_volume();
    _upload_static_common_raytrace_uniforms();
}

// These writes call _set_optional_program_uniform directly, not write_uniform, so they are neither
// recorded in calls nor counted in uniform_writes.
void GlTestRenderer::bind_voxel_volume() {
    const std::array<ShaderProgram*, 2> variants{raytrace_.get(), probe_.get()};
    for (int i = 0; i < VOXEL_VOLUME_TEXTURE_COUNT; ++i) {
        const auto kind = static_cast<VoxelVolumeTexture>(i);
        const VoxelTexture& texture = voxel_texture(kind);
        const VoxelVolumeSampler& sampler = voxel_volume_sampler(kind);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(sampler.texture_unit));
        // The texture target follows each texture's dimensions, so 2D textures bind as
        // GL_TEXTURE_2D on their unit.
        glBindTexture(texture.dimensions == 3 ? GL_TEXTURE_3D : GL_TEXTURE_2D, texture.name);
        for (ShaderProgram* program : variants) {
            _set_optional_program_uniform(*program, sampler.name, sampler.texture_unit);
        }
    }
    // Unit 0 is made active again so later plain texture binds do not replace a volume texture.
    glActiveTexture(GL_TEXTURE0);
    for (const auto& [name, value] : _voxel_volume_static_uniforms()) {
        for (ShaderProgram* program : variants) {
            _set_optional_program_uniform(*program, name, value);
        }
    }
    _upload_loaded_world_bounds_uniforms();
}

void GlTestRenderer::_set_loaded_max_occupied_y_uniform(std::int64_t value) {
    // The value is part of the recorded name; 42 is recorded as
    // "set_loaded_max_occupied_y_uniform(42)".
    calls.push_back("set_loaded_max_occupied_y_uniform(" + std::to_string(value) + ")");
    write_uniform(*raytrace_, "loaded_max_occupied_y", value, &RendererBase::_set_optional_program_uniform);
    write_uniform(*probe_, "loaded_max_occupied_y", value, &RendererBase::_set_optional_program_uniform);
}

void GlTestRenderer::_after_voxel_volume_clear() { calls.emplace_back("after_voxel_volume_clear"); }

void GlTestRenderer::_after_chunk_upload_commit() { calls.emplace_back("after_chunk_upload_commit"); }

void GlTestRenderer::_upload_loaded_world_bounds_uniforms() {
    calls.emplace_back("upload_loaded_world_bounds_uniforms");
    // The bounds come from the current ring mapping, so they follow each volume move.
    for (const auto& [name, value] : voxel_loaded_bounds_uniforms(voxel_ring_mapping())) {
        write_uniform(*raytrace_, name, value, &RendererBase::_set_optional_program_uniform);
        write_uniform(*probe_, name, value, &RendererBase::_set_optional_program_uniform);
    }
}

void GlTestRenderer::_reset_scene_upload_cache() {
    // The base cache is reset first; the name is recorded after it.
    RendererBase::_reset_scene_upload_cache();
    calls.emplace_back("reset_scene_upload_cache");
}

}  // namespace voxmire::testing
