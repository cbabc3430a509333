// The compute backend's frame: program modes and their selection, the ray-trace and presentation
// passes, family installation and the first-use prewarm.
#include <epoxy/gl.h>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <set>

#include "core/logger.hpp"
#include "core/rendering/compute_first_dispatch_state.hpp"
#include "core/rendering/compute_pass_commands.hpp"
#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/gl_shader_program.hpp"
#include "core/rendering/render_scene_layout.hpp"
#include "utils/errors.hpp"
#include "world/block_registry.hpp"

namespace voxmire {
namespace {

// Compared with the block the camera sits in during program selection; a match picks the
// underwater mode and clears the sky column-top flag.
constexpr std::int64_t FRAME_PASSES_WATER_BLOCK_ID = block_id(BlockType::WATER);
// The blocking prewarm's modes, in the order it reports them.
constexpr std::array<int, 3> BLOCKING_PREWARM_MODES{ComputeProgramSet::RAYTRACE_MODE_NORMAL,
                                                    ComputeProgramSet::RAYTRACE_MODE_SKY,
                                                    ComputeProgramSet::RAYTRACE_MODE_UNDERWATER};

}  // namespace

// --- Program sets and modes ---

void ComputeRenderer::_set_compute_raytrace_mode(int mode, bool force) {
    // Every mode change also tells the program set whether adaptive antialiasing targets are in
    // use, so the mode and the adaptive variants it selects agree; `force` is passed through, and
    // the prewarm and restore paths pass true.
    program_set_.set_mode(mode, force, _uses_adaptive_antialiasing_targets());
}

void ComputeRenderer::_activate_startup_basic_compute_program() {
    // Cleared before switching programs so uniform values remembered for the previously active
    // programs are not treated as already set on the new ones.
    _reset_uniform_value_cache();
    program_set_.activate_startup_basic();
}

void ComputeRenderer::_activate_full_compute_programs(std::optional<ComputeShaderFamily> family) {
    _reset_uniform_value_cache();
    // Without an explicit family, the family is derived from the current antialiasing mode and
    // sample count.
    program_set_.activate_full(
        family.value_or(compute_shader_family_for_antialiasing(antialiasing_mode(), antialiasing_samples())));
}

void ComputeRenderer::_replace_compute_shader_family_programs(ComputeShaderFamily family,
                                                              LoadedComputePrograms loaded_programs) {
    const std::vector<std::unique_ptr<ShaderProgram>> replaced =
        program_set_.install_family(family, std::move(loaded_programs));
    // The replaced programs are released only after the new family is active, so no released
    // program stays selected in between.
    _activate_full_compute_programs(family);
    for (const std::unique_ptr<ShaderProgram>& program : replaced) {
        program->release();
    }
}

void ComputeRenderer::_mark_full_shader_first_use_prewarm_pending() {
    // The adaptive-target flag decides which modes are marked as still needing their first
    // dispatch.
    program_set_.mark_prewarm_pending(_uses_adaptive_antialiasing_targets());
}

bool ComputeRenderer::_adaptive_antialiasing_variants_ready() { return program_set_.adaptive_variants_ready(); }

// Answered by looking up the compute_prog_sky program, so the result follows whichever programs
// are currently loaded.
bool ComputeRenderer::_has_sky_column_top_program() { return compute_program("compute_prog_sky") != nullptr; }

void ComputeRenderer::_after_antialiasing_settings_changed() {
    // Called after any antialiasing change so the program set can follow the new adaptive-target
    // state.
    program_set_.after_adaptive_targets_changed(_uses_adaptive_antialiasing_targets());
}

void ComputeRenderer::_select_raytrace_program_for_frame_state(const RendererFrameState& frame_state) {
    // Any prewarm request from the previous frame is dropped first; only the branches below may
    // set a new one.
    program_set_.request_prewarm_mode(std::nullopt);
    // Until the full variants are loaded every frame uses the startup basic mode, and the sky
    // column-top flag is cleared.
    if (!program_set_.full_shader_variants_ready()) {
        _clear_sky_column_top_program_flag();
        _set_compute_raytrace_mode(ComputeProgramSet::RAYTRACE_MODE_STARTUP_BASIC);
        return;
    }
    const std::int64_t camera_block_id = _camera_block_id_for_program_selection(frame_state);
    int target = ComputeProgramSet::RAYTRACE_MODE_NORMAL;
    // Water wins over the sky test: a camera inside water never takes the sky mode.
    if (camera_block_id == FRAME_PASSES_WATER_BLOCK_ID) {
        _clear_sky_column_top_program_flag();
        target = ComputeProgramSet::RAYTRACE_MODE_UNDERWATER;
    } else if (_should_use_sky_column_top_program(camera_block_id, frame_state.camera_front)) {
        target = ComputeProgramSet::RAYTRACE_MODE_SKY;
    }
    // A target that still needs its first-use prewarm is not drawn with yet; this frame uses the
    // normal mode and the target is requested for prewarm. Example: camera in water with
    // underwater pending gives a normal-mode frame plus an underwater prewarm request, and a later
    // frame selects underwater once it is no longer pending.
    if (program_set_.full_shader_first_use_prewarm_pending_modes().contains(target)) {
        program_set_.request_prewarm_mode(target);
        _set_compute_raytrace_mode(ComputeProgramSet::RAYTRACE_MODE_NORMAL);
        return;
    }
    _set_compute_raytrace_mode(target);
}

void ComputeRenderer::_upload_backend_raytrace_frame_uniform_values() {
    _upload_primary_box_uniforms_if_dirty();
    const bool has_light = block_light_lit_slot_count() > 0;
    // The has-light uniform is written only when flagged dirty or when the lit state flips; e.g.
    // lit slots going from 3 to 0 writes false once, then nothing until it changes again.
    if (block_light_volume_uniform_dirty_ || block_light_volume_uniform_has_light_ != has_light) {
        _set_compute_uniform_for_selected("block_light_volume_has_light", has_light);
        block_light_volume_uniform_has_light_ = has_light;
        block_light_volume_uniform_dirty_ = false;
    }
}

// --- First-use prewarm ---

void ComputeRenderer::_dispatch_first_use_prewarm(int mode, const RendererFrameState& frame_state) {
    // The mode is forced, then the common frame uniforms are uploaded for the newly selected
    // programs before a small dispatch of FIRST_USE_PREWARM_DISPATCH_GROUPS in each axis rather
    // than the full frame's groups.
    _set_compute_raytrace_mode(mode, true);
    _upload_common_raytrace_frame_uniform_values(frame_state);
    _run_raytrace_passes(FIRST_USE_PREWARM_DISPATCH_GROUPS, FIRST_USE_PREWARM_DISPATCH_GROUPS);
}

void ComputeRenderer::_restore_compute_raytrace_mode(int mode, const RendererFrameState& frame_state) {
    // The earlier mode is forced back and its programs get the frame uniforms again, since the
    // prewarm dispatch ran with other programs selected.
    _set_compute_raytrace_mode(mode, true);
    _upload_common_raytrace_frame_uniform_values(frame_state);
}

void ComputeRenderer::_prewarm_raytracer_programs_after_frame_uniforms(const RendererFrameState* frame_state) {
    // Nothing happens without a frame state, with no mode pending, or before the full variants are
    // loaded.
    if (frame_state == nullptr || program_set_.full_shader_first_use_prewarm_pending_modes().empty() ||
        !program_set_.full_shader_variants_ready()) {
        return;
    }
    // The current mode is read before a pending mode is taken, so it can be restored after at most
    // one prewarm dispatch per call.
    const std::optional<int> current = program_set_.compute_raytrace_mode();
    const std::optional<int> mode = program_set_.take_next_prewarm_mode();
    if (!mode) {
        return;
    }
    _dispatch_first_use_prewarm(*mode, *frame_state);
    if (current) {
        // With no mode selected before, the prewarmed mode stays selected.
        _restore_compute_raytrace_mode(*current, *frame_state);
    }
}

double ComputeRenderer::prewarm_active_compute_shader_family(const RenderSceneView& scene, const CameraView& camera,
                                                             const PrewarmProgressCallback& on_mode_complete) {
    if (!program_set_.full_shader_variants_ready()) {
        // Returns 0.0 and does nothing while the full variants are not loaded.
        return 0.0;
    }
    const auto started = std::chrono::steady_clock::now();
    const RenderScenePayload payload = upload_render_scene(scene, camera);
    std::optional<int> remembered = program_set_.compute_raytrace_mode();
    const std::shared_ptr<const RendererFrameState> frame_state = _upload_render_frame_uniforms(scene, camera, payload);
    // When no mode was selected before, whatever mode the frame-uniform upload selected, if any,
    // is remembered instead.
    if (!remembered) {
        remembered = program_set_.compute_raytrace_mode();
    }
    const int total = static_cast<int>(BLOCKING_PREWARM_MODES.size());
    try {
        // Modes are numbered 1 to 3 for the callback; with a callback the GPU is waited on after
        // each mode so reported progress matches finished work, without one a single wait follows
        // the last mode.
        for (int number = 1; number <= total; ++number) {
            _dispatch_first_use_prewarm(BLOCKING_PREWARM_MODES[static_cast<std::size_t>(number - 1)], *frame_state);
            if (on_mode_complete) {
                pass_commands_->wait_for_gpu();
                on_mode_complete(number, total);
            }
        }
        if (!on_mode_complete) {
            pass_commands_->wait_for_gpu();
        }
    } catch (...) {
        // On any exception the remembered mode is restored before rethrowing, so a failed prewarm
        // does not leave a prewarm program selected.
        if (remembered) {
            _restore_compute_raytrace_mode(*remembered, *frame_state);
        }
        throw;
    }
    if (remembered) {
        _restore_compute_raytrace_mode(*remembered, *frame_state);
    }
    // After a successful run the set's prewarm state is cleared, so the per-frame prewarm has
    // nothing left to dispatch.
    program_set_.clear_prewarm();
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const std::optional<ComputeShaderFamily> loaded = program_set_.loaded_compute_shader_family();
    // The log names the loaded family, or "full" when the set reports none.
    const std::string_view family = loaded ? to_text(*loaded) : std::string_view("full");
    log_info(fmt::format("Prewarmed {} compute shader family in {:.1f} ms", family, elapsed_ms));
    return elapsed_ms;
}

ComputeDispatchState ComputeRenderer::first_dispatch_state(ComputeShaderFamily family) const {
    // Every image is a 2D binding the size of the render target with depth 1.
    const std::array<std::int32_t, 3> extent{render_size().width, render_size().height, 1};
    const auto image = [&](unsigned int unit, GLenum format) {
        return ImageUnitBinding{unit, GL_TEXTURE_2D, format, format, extent, false};
    };
    std::vector<ImageUnitBinding> images{image(RAYTRACE_OUTPUT_IMAGE_BINDING, GL_RGBA32F)};
    // The output image is always listed; the adaptive family adds its center-color, hit-metadata
    // and edge-mask images with their formats.
    if (family == ComputeShaderFamily::ADAPTIVE) {
        images.push_back(image(ADAPTIVE_CENTER_COLOR_IMAGE_BINDING, GL_RGBA32F));
        images.push_back(image(ADAPTIVE_HIT_METADATA_IMAGE_BINDING, GL_R32UI));
        images.push_back(image(ADAPTIVE_EDGE_MASK_IMAGE_BINDING, GL_R8UI));
    }
    ComputeDispatchState state = capture_compute_dispatch_state(std::move(images));
    state.sampler_units = sampler_uniform_units();
    return state;
}

// --- Passes ---

void ComputeRenderer::_submit_raytrace_stage() {
    // The coarse distance field is rebuilt, when ready, before the dispatch that reads it; the
    // group counts come from the frame targets for the current render size.
    _rebuild_coarse_distance_if_ready();
    const std::array<std::uint32_t, 2> groups = frame_targets_.dispatch_groups();
    _run_raytrace_passes(groups[0], groups[1]);
}

void ComputeRenderer::_run_raytrace_passes(std::uint32_t groups_x, std::uint32_t groups_y) {
    ComputePassCommands& commands = *pass_commands_;
    const auto [center_color, hit_metadata, edge_mask] = frame_targets_.adaptive_textures();
    // Adaptive path in three dispatches: the center pass writes center color and hit metadata, the
    // edge pass reads both and writes the edge mask, and the final pass reads center color and
    // edge mask. Each image barrier makes one pass's writes visible to the next; hit metadata
    // stays bound read-only from the edge pass on.
    if (_uses_adaptive_antialiasing_targets()) {
        commands.bind_image(ADAPTIVE_CENTER_COLOR_IMAGE_BINDING, center_color, false,
                            ComputeImageAccess::WRITE_ONLY, ComputeImageFormat::RGBA32F);
        commands.bind_image(ADAPTIVE_HIT_METADATA_IMAGE_BINDING, hit_metadata, false,
                            ComputeImageAccess::WRITE_ONLY, ComputeImageFormat::R32UI);
        commands.dispatch(*program_set_.selected_center(), groups_x, groups_y, 1);
        commands.memory_barrier(SHADER_IMAGE_ACCESS_BARRIER);
        commands.bind_image(ADAPTIVE_CENTER_COLOR_IMAGE_BINDING, center_color, false,
                            ComputeImageAccess::READ_ONLY, ComputeImageFormat::RGBA32F);
        commands.bind_image(ADAPTIVE_HIT_METADATA_IMAGE_BINDING, hit_metadata, false,
                            ComputeImageAccess::READ_ONLY, ComputeImageFormat::R32UI);
        commands.bind_image(ADAPTIVE_EDGE_MASK_IMAGE_BINDING, edge_mask, false, ComputeImageAccess::WRITE_ONLY,
                            ComputeImageFormat::R8UI);
        commands.dispatch(*compute_program("adaptive_edge_prog"), groups_x, groups_y, 1);
        commands.memory_barrier(SHADER_IMAGE_ACCESS_BARRIER);
        commands.bind_image(ADAPTIVE_CENTER_COLOR_IMAGE_BINDING, center_color, false,
                            ComputeImageAccess::READ_ONLY, ComputeImageFormat::RGBA32F);
        commands.bind_image(ADAPTIVE_EDGE_MASK_IMAGE_BINDING, edge_mask, false, ComputeImageAccess::READ_ONLY,
                            ComputeImageFormat::R8UI);
    }
    // The final pass writes the output image; the texture-fetch barrier makes those writes visible
    // to the presentation pass, which samples it as a texture.
    commands.bind_image(RAYTRACE_OUTPUT_IMAGE_BINDING, frame_targets_.output_texture(), false,
                        ComputeImageAccess::WRITE_ONLY, ComputeImageFormat::RGBA32F);
    commands.dispatch(*program_set_.selected_final(), groups_x, groups_y, 1);
    commands.memory_barrier(TEXTURE_FETCH_BARRIER);
}

void ComputeRenderer::_draw_fullscreen_quad(bool bind_hud) {
    // Draws into the default framebuffer after clearing it; the HUD texture is bound only when
    // requested.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glActiveTexture(GL_TEXTURE0 + RAYTRACE_OUTPUT_TEXTURE_UNIT);
    glBindTexture(GL_TEXTURE_2D, frame_targets_.output_texture());
    if (bind_hud) {
        glActiveTexture(GL_TEXTURE0 + HUD_TEXTURE_UNIT);
        glBindTexture(GL_TEXTURE_2D, hud_texture());
    }
    // Unit 0 is made active again so later texture binds outside this pass do not land on the HUD
    // or output unit.
    glActiveTexture(GL_TEXTURE0);
    quad_prog_->use();
    glBindVertexArray(quad_vao_);
    // Four triangle-strip vertices cover the screen with one quad; the vertex array is unbound
    // afterwards.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
}

void ComputeRenderer::_submit_composite_stage(bool hud_active) {
    // The uniform and the HUD binding follow the same flag, so the shader's HUD switch matches
    // what is bound.
    _set_composite_pass_uniform("hud_enabled", hud_active);
    _draw_fullscreen_quad(hud_active);
}

void ComputeRenderer::_set_loading_screen_hud_enabled(bool enabled) {
    // Sets only the uniform; the loading frame itself is drawn by the blit below.
    _set_composite_pass_uniform("hud_enabled", enabled);
}

void ComputeRenderer::_submit_loading_screen_stage() {
    // The loading picture is opaque and covers the window, so the presentation pass would show
    // it unchanged; a plain copy spares that pass's filtering of the ray tracer's image, most of
    // a loading frame's cost on a software driver.
    if (loading_read_framebuffer_ == 0) {
        // The read framebuffer is created once on first use and reused for later loading frames.
        glGenFramebuffers(1, &loading_read_framebuffer_);
    }
    const int width = screen_size().width;
    const int height = screen_size().height;
    // Sized to the screen, not the render size: the blit copies the HUD texture to the window one
    // to one.
    glViewport(0, 0, width, height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, loading_read_framebuffer_);
    // Attached each time: a resize replaces the HUD texture.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, hud_texture(), 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Same source and destination rectangle with nearest filtering, so each pixel is copied
    // unchanged.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The read binding goes back to the default framebuffer so later reads do not pick up the HUD
    // texture.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

}  // namespace voxmire
