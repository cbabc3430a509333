/*
 * Implements MacOSRenderer, the OpenGL 4.1 backend. It checks for a current context, loads static
 * textures and programs, and uploads uniforms. Each frame it draws the ray tracer into an
 * offscreen target, then composites that with the HUD onto the window. Programs and their vertex
 * arrays live in a MacOSProgramSet and render targets in MacOSFrameTargets; this class routes
 * uniform writes to them through RendererBase's value cache and binds textures to fixed units. A
 * frame picks a program variant from the camera's block, runs the optional adaptive passes
 * (centre, then edge mask) before the final ray trace, and ends with the composite pass.
 */
#include "core/rendering/macos/renderer.hpp"

#include <SDL.h>
#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>

#include "core/rendering/clouds.hpp"
#include "core/rendering/gl_shader_program.hpp"
#include "core/rendering/gpu_buffers.hpp"
#include "core/rendering/render_scene_layout.hpp"
#include "world/block_registry.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

constexpr std::int64_t MACOS_WATER_BLOCK_ID = block_id(BlockType::WATER);
// epoxy_gl_version reports major times ten plus minor, so 41 means 4.1; the error message splits
// it back with /10 and %10, turning 33 into "3.3".
constexpr int MACOS_MINIMUM_GL_VERSION = 41;

void delete_macos_texture(unsigned int& texture) {
    if (texture != 0) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
}

void bind_macos_texture(int unit, GLenum target, unsigned int texture) {
    // Leaves the given unit active; callers switch back to unit 0 afterwards so later binds do not
    // land on the last sampler unit.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(target, texture);
}

}  // namespace

// --- Construction ---

MacOSRenderer::MacOSRenderer(PixelSize screen_size, const std::optional<RendererSettings>& settings,
                             const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes,
                             MacOSRendererOptions options) {
    const RendererSettings renderer_settings = settings.value_or(RendererSettings{});
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    // A window and a context must both be current, because every later step in the constructor
    // issues GL commands.
    if (window == nullptr || SDL_GL_GetCurrentContext() == nullptr) {
        throw StateError("The macOS renderer needs an OpenGL context made current on the game window.");
    }
    if (const int version = epoxy_gl_version(); version < MACOS_MINIMUM_GL_VERSION) {
        throw StateError(fmt::format("The macOS renderer needs OpenGL 4.1; the current context offers {}.{}.",
                                     version / 10, version % 10));
    }
    // The order matters: programs must exist before static uniforms are set, and the static and
    // scene data textures before _bind_raytrace_textures binds their names.
    try {
        _initialize_common_renderer_state(*window, screen_size, renderer_settings);
        _load_static_textures();
        _load_programs(startup_loading_bytes, options);
        scene_data_tex_ = std::make_unique<GpuFloatTexture>(static_cast<int>(TEXTURE_SCENE_WIDTH),
                                                            static_cast<int>(TEXTURE_SCENE_ROWS));
        _configure_voxel_window_for_settings(renderer_settings, options.render_distances);
        _setup_static_uniforms();
        _bind_raytrace_textures();
    } catch (...) {
        _release_gpu_resources();
        throw;
    }
}

MacOSRenderer::~MacOSRenderer() { _release_gpu_resources(); }

void MacOSRenderer::_release_gpu_resources() {
    programs_.release();
    frame_targets_.release_output();
    frame_targets_.release_adaptive();
    delete_macos_texture(cloud_density_tex_);
    scene_data_tex_.reset();
    release_static_texture(block_material_tex_);
    release_static_texture(block_tex_.texture);
    release_static_texture(item_tex_);
    release_static_texture(skybox_tex_);
    _release_voxel_volume_textures();
    _release_common_gpu_resources();
}

void MacOSRenderer::_load_static_textures() {
    RendererImageTextures images = load_renderer_image_textures();
    block_tex_ = images.block_atlas;
    item_tex_ = images.items;
    skybox_tex_ = images.skybox;
    const std::vector<FloatTableRow> table = build_renderer_block_material_table();
    block_material_tex_ = create_float_table_texture(table);
    cloud_parameters_ = _build_cloud_render_parameters();
    cloud_density_tex_ = create_cloud_density_texture(cloud_parameters_);
}

void MacOSRenderer::_load_programs(const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes,
                                   const MacOSRendererOptions& options) {
    _reset_uniform_value_cache();
    MacOSShaderProgramLoader loader(*this, options.shader_base_path);
    // The loader is handed this renderer and the optional startup loading pixels; only the compile
    // diagnostics from its result are kept.
    shader_compile_diagnostics_ = loader.compile_programs(startup_loading_bytes).diagnostics;
}

// --- Program slots (the loader's side) ---

void MacOSRenderer::_set_macos_program(std::string_view attribute_name, std::unique_ptr<GlShaderProgram> program) {
    programs_.set(attribute_name, std::move(program));
}

void MacOSRenderer::_alias_macos_program(std::string_view alias_name, std::string_view attribute_name) {
    programs_.alias(alias_name, attribute_name);
}

void MacOSRenderer::_configure_composite_program() {
    // Sampler uniforms take unit numbers, the same units _draw_composite binds the scene texture
    // and HUD texture to.
    _set_composite_pass_uniform("tex", RAYTRACE_OUTPUT_TEXTURE_UNIT);
    _set_composite_pass_uniform("hud_tex", HUD_TEXTURE_UNIT);
    _set_composite_pass_uniform("fxaa_enabled", fxaa_enabled());
    _set_composite_pass_uniform("hud_enabled", hud_enabled());
    _set_composite_pass_uniform("gamma_correction", gamma_correction());
}

void MacOSRenderer::_setup_composite_quad() {
    programs_.create_composite_vertex_array(
        [this](GlShaderProgram& program) { return _create_fullscreen_quad_vao(program); });
}

void MacOSRenderer::_setup_raytrace_quad() {
    programs_.create_raytrace_vertex_arrays(
        [this](GlShaderProgram& program) { return _create_fullscreen_quad_vao(program); });
    // Selecting only after the vertex arrays exist gives the selection real vertex arrays instead
    // of 0.
    programs_.select(MacOSRaytraceMode::NORMAL);
}

void MacOSRenderer::_present_startup_loading_frame(const std::vector<std::uint8_t>& pixels) {
    present_loading_screen(pixels);
}

void MacOSRenderer::_pump_window_events() {
    // Pumps events only when SDL's video subsystem is initialised.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_PumpEvents();
    }
}

// --- Program lists and uniform routes ---

std::vector<ShaderProgram*> MacOSRenderer::_raytrace_programs() const {
    // A fallback chain: the compiled slot variants first; if none, the three mode aliases; if
    // those give nothing either, the single raytrace_prog alias.
    std::vector<ShaderProgram*> programs = programs_.compiled_raytrace_programs();
    if (!programs.empty()) {
        return programs;
    }
    programs = _unique_program_tuple({programs_.program("raytrace_prog_normal"),
                                      programs_.program("raytrace_prog_underwater"),
                                      programs_.program("raytrace_prog_sky")});
    if (!programs.empty()) {
        return programs;
    }
    return _unique_program_tuple({programs_.program("raytrace_prog")});
}

std::vector<ShaderProgram*> MacOSRenderer::_selected_raytrace_programs() {
    const RaytraceProgramSelection& selection = programs_.selection();
    // With adaptive targets in use, the centre program also receives per-frame values; otherwise
    // only the final program does.
    if (_uses_adaptive_antialiasing_targets()) {
        return _unique_program_tuple({selection.final_program, selection.adaptive_center_program});
    }
    return _unique_program_tuple({selection.final_program});
}

void MacOSRenderer::_set_raytrace_uniform_for_all_variants(std::string_view name, const UniformValue& value) {
    for (ShaderProgram* program : _raytrace_programs()) {
        // Uses the optional setter, unlike the composite route, which uses the required one.
        _set_cached_program_uniform(*program, name, value, &RendererBase::_set_optional_program_uniform);
    }
}

void MacOSRenderer::_set_raytrace_uniform_for_selected_variant(std::string_view name, const UniformValue& value) {
    for (ShaderProgram* program : _selected_raytrace_programs()) {
        _set_cached_program_uniform(*program, name, value, &RendererBase::_set_optional_program_uniform);
    }
}

void MacOSRenderer::_set_composite_pass_uniform(std::string_view name, const UniformValue& value) {
    GlShaderProgram* composite = programs_.program("composite_prog");
    // The composite program is required, so its absence is a StateError rather than a skipped
    // write.
    if (composite == nullptr) {
        throw StateError("The composite program has not been built.");
    }
    _set_cached_program_uniform(*composite, name, value, &RendererBase::_set_required_program_uniform);
}

// --- Static uniforms and texture bindings ---

void MacOSRenderer::_setup_static_uniforms() {
    const std::array<std::pair<std::string_view, int>, 2> leading_samplers{{
        {"block_tex", BLOCK_ATLAS_TEXTURE_UNIT},
        {"item_tex", ITEM_TEXTURE_UNIT},
    }};
    for (const auto& [name, unit] : leading_samplers) {
        _set_raytrace_uniform_for_all_variants(name, unit);
    }
    _set_raytrace_uniform_for_all_variants("block_atlas_texel_size", block_tex_.texel_size);
    const std::array<std::pair<std::string_view, int>, 14> samplers{{
        {"skybox", SKYBOX_TEXTURE_UNIT},
        {"voxel_volume", VOXEL_VOLUME_TEXTURE_UNIT},
        {"fluid_state_volume", FLUID_STATE_TEXTURE_UNIT},
        {"block_light_volume", BLOCK_LIGHT_TEXTURE_UNIT},
        {"sky_light_volume", SKY_LIGHT_TEXTURE_UNIT},
        {"coarse_voxel_volume", COARSE_VOXEL_VOLUME_TEXTURE_UNIT},
        {"column_top_y_texture", COLUMN_TOP_Y_TEXTURE_UNIT},
        {"sky_column_top_y_texture", SKY_COLUMN_TOP_Y_TEXTURE_UNIT},
        {"scene_data_tex", SCENE_DATA_TEXTURE_UNIT},
        {"block_material_tex", BLOCK_MATERIAL_TEXTURE_UNIT},
        {"adaptive_center_color_tex", ADAPTIVE_CENTER_COLOR_TEXTURE_UNIT},
        {"adaptive_hit_metadata_tex", ADAPTIVE_HIT_METADATA_TEXTURE_UNIT},
        {"adaptive_edge_mask_tex", ADAPTIVE_EDGE_MASK_TEXTURE_UNIT},
        {"cloud_density_texture", CLOUD_DENSITY_TEXTURE_UNIT},
    }};
    for (const auto& [name, unit] : samplers) {
        _set_raytrace_uniform_for_all_variants(name, unit);
    }
    // The edge program is not among the ray-tracer variants the all-variants route reaches, so its
    // uniforms are set separately.
    _set_edge_program_uniforms();
    for (const auto& [name, value] : _voxel_volume_static_uniforms()) {
        _set_raytrace_uniform_for_all_variants(name, value);
    }
    // render_size is rewritten on every call, which is why a resize re-runs the whole static
    // setup.
    _set_raytrace_uniform_for_all_variants("render_size", std::array<std::int64_t, 2>{render_size().width,
                                                                                     render_size().height});
    _upload_static_common_raytrace_uniforms();
    const DistanceFogParameters& fog = voxel_window_layout().distance_fog;
    _set_raytrace_uniform_for_all_variants("distance_fog_start", fog.start);
    _set_raytrace_uniform_for_all_variants("distance_fog_end", fog.end);
    _upload_antialiasing_uniforms();
    // Only toggles marked as backend uniforms are sent, each named by its key's text and read
    // through a member pointer into graphics_toggles().
    for (const GraphicsToggleRow& row : GRAPHICS_TOGGLES) {
        if (row.backend_uniform) {
            _set_raytrace_uniform_for_all_variants(to_text(row.key), graphics_toggles().*row.field);
        }
    }
    _upload_loaded_world_bounds_uniforms();
    // The composite program's samplers and flags are set last, after every ray-tracer variant.
    _configure_composite_program();
}

// The edge program's three uniforms go straight to the program, outside the value cache.
void MacOSRenderer::_set_edge_program_uniforms() {
    GlShaderProgram* edge = programs_.program("adaptive_edge_prog");
    // Returns without writing anything when the edge program was not built.
    if (edge == nullptr) {
        return;
    }
    // Only the centre colour and hit metadata samplers are set: the edge pass reads those two
    // textures and writes the edge mask.
    edge->set_uniform("adaptive_center_color_tex", ADAPTIVE_CENTER_COLOR_TEXTURE_UNIT);
    edge->set_uniform("adaptive_hit_metadata_tex", ADAPTIVE_HIT_METADATA_TEXTURE_UNIT);
    edge->set_uniform("render_size", std::array<std::int64_t, 2>{render_size().width, render_size().height});
}

void MacOSRenderer::_bind_raytrace_textures() const {
    bind_macos_texture(BLOCK_ATLAS_TEXTURE_UNIT, GL_TEXTURE_2D, block_tex_.texture.name);
    bind_macos_texture(ITEM_TEXTURE_UNIT, GL_TEXTURE_2D_ARRAY, item_tex_.name);
    bind_macos_texture(SKYBOX_TEXTURE_UNIT, GL_TEXTURE_CUBE_MAP, skybox_tex_.name);
    // Each voxel texture goes to its unit from VOXEL_TEXTURE_UNITS; three-dimensional ones bind to
    // GL_TEXTURE_3D and the rest to GL_TEXTURE_2D.
    for (int i = 0; i < VOXEL_VOLUME_TEXTURE_COUNT; ++i) {
        const VoxelTexture& texture = voxel_texture(static_cast<VoxelVolumeTexture>(i));
        bind_macos_texture(VOXEL_TEXTURE_UNITS[static_cast<std::size_t>(i)],
                           texture.dimensions == 3 ? GL_TEXTURE_3D : GL_TEXTURE_2D, texture.name);
    }
    bind_macos_texture(SCENE_DATA_TEXTURE_UNIT, GL_TEXTURE_2D, scene_data_tex_->name());
    bind_macos_texture(BLOCK_MATERIAL_TEXTURE_UNIT, GL_TEXTURE_2D, block_material_tex_.name);
    bind_macos_texture(CLOUD_DENSITY_TEXTURE_UNIT, GL_TEXTURE_2D, cloud_density_tex_);
    glActiveTexture(GL_TEXTURE0);
}

void MacOSRenderer::_refresh_static_gpu_bindings_after_resize() { _setup_static_uniforms(); }

// Besides re-uploading the static uniforms, rebinds every ray-trace texture so the units pick up
// the current voxel texture names.
void MacOSRenderer::_refresh_static_gpu_bindings_after_voxel_resize() {
    _setup_static_uniforms();
    _bind_raytrace_textures();
}

void MacOSRenderer::_upload_antialiasing_uniforms() {
    _set_raytrace_uniform_for_all_variants("antialiasing_samples", _effective_antialiasing_samples());
    _set_raytrace_uniform_for_all_variants("adaptive_antialiasing_enabled", _uses_adaptive_antialiasing_targets());
}

void MacOSRenderer::_set_loaded_max_occupied_y_uniform(std::int64_t value) {
    _set_raytrace_uniform_for_all_variants("loaded_max_occupied_y", value);
}

void MacOSRenderer::_upload_loaded_world_bounds_uniforms() {
    for (const auto& [name, value] : voxel_loaded_bounds_uniforms(voxel_ring_mapping())) {
        _set_raytrace_uniform_for_all_variants(name, value);
    }
}

// --- Program selection ---

bool MacOSRenderer::_has_sky_column_top_program() { return programs_.program("raytrace_prog_sky") != nullptr; }

void MacOSRenderer::_select_raytrace_program_for_frame_state(const RendererFrameState& frame_state) {
    const std::int64_t camera_block_id = _camera_block_id_for_program_selection(frame_state);
    // Water is checked first, so a camera in water always gets the underwater variant, even where
    // the sky variant would otherwise apply.
    if (camera_block_id == MACOS_WATER_BLOCK_ID) {
        _clear_sky_column_top_program_flag();
        programs_.select(MacOSRaytraceMode::UNDERWATER);
    } else if (_should_use_sky_column_top_program(camera_block_id, frame_state.camera_front)) {
        programs_.select(MacOSRaytraceMode::SKY);
    } else {
        programs_.select(MacOSRaytraceMode::NORMAL);
    }
}

void MacOSRenderer::_upload_backend_raytrace_frame_uniform_values() {
    // Only the selected variants get this each frame; it is true while at least one block-light
    // slot is lit.
    _set_raytrace_uniform_for_selected_variant("block_light_volume_has_light", block_light_lit_slot_count() > 0);
}

// --- Frame targets ---

void MacOSRenderer::_create_render_output_targets() { frame_targets_.create_output(render_size()); }

void MacOSRenderer::_release_render_output_targets() { frame_targets_.release_output(); }

bool MacOSRenderer::_has_current_adaptive_antialiasing_targets() {
    // Existing names are not enough: targets made for an earlier render size count as stale.
    return frame_targets_.has_adaptive() && adaptive_target_size() == render_size();
}

void MacOSRenderer::_create_adaptive_antialiasing_targets() { frame_targets_.create_adaptive(render_size()); }

void MacOSRenderer::_release_adaptive_antialiasing_targets() {
    frame_targets_.release_adaptive();
    // Clearing the recorded size keeps _has_current_adaptive_antialiasing_targets false until new
    // targets are made and a size is recorded again.
    set_adaptive_target_size(std::nullopt);
}

// Forgets the names without any GL call, unlike _release_adaptive_antialiasing_targets, and leaves
// the recorded target size as it was.
void MacOSRenderer::_reset_adaptive_antialiasing_target_refs() { frame_targets_.forget_adaptive(); }

// --- Scene payload ---

void MacOSRenderer::_reset_scene_upload_cache() {
    RendererBase::_reset_scene_upload_cache();
    scene_upload_slots_ = SceneUploadSlots{};
    // Each band's record of its last upload is emptied, along with the base cache and the packer's
    // slot assignments.
    uploaded_scene_payloads_.fill(SharedBytes{});
}

RenderScenePayload MacOSRenderer::_pack_render_scene_payload(const RenderSceneView& scene, const CameraView&) {
    const TextureSceneBands bands{SPHERE_ROWS, MAX_SPHERES, BOX_ROWS,   MAX_BOXES,
                                  ORIENTED_BOX_ROWS, MAX_ORIENTED_BOXES, LIGHT_ROWS, MAX_LIGHTS};
    // The packer reuses scene_upload_slots_ from frame to frame until _reset_scene_upload_cache
    // clears them.
    return pack_texture_scene_payload(scene, scene_upload_slots_, bands);
}

void MacOSRenderer::_upload_render_scene_payload(const RenderScenePayload& payload) {
    struct Band {
        bool dirty;
        const SharedBytes* bytes;
        std::size_t width;
        std::size_t rows;
        std::size_t first_row;
    };
    // Array position fixes the index into uploaded_scene_payloads_, so reordering bands would
    // compare each band against another band's last upload.
    const std::array<Band, 6> bands{{
        {payload.sphere_dirty, &payload.sphere_bytes, payload.sphere_texture_width, SPHERE_ROWS,
         TEXTURE_SCENE_SPHERE_ROW},
        {payload.box_dirty, &payload.box_bytes, payload.box_texture_width, BOX_ROWS, TEXTURE_SCENE_BOX_ROW},
        {payload.oriented_box_dirty, &payload.oriented_box_bytes, payload.oriented_box_texture_width,
         ORIENTED_BOX_ROWS, TEXTURE_SCENE_ORIENTED_BOX_ROW},
        {payload.light_dirty, &payload.light_bytes, payload.light_texture_width, LIGHT_ROWS, TEXTURE_SCENE_LIGHT_ROW},
        {payload.placed_item_bvh_dirty, &payload.placed_item_bvh_bytes, payload.placed_item_bvh_texture_width,
         PLACED_ITEM_BVH_TEXTURE_ROWS, TEXTURE_SCENE_PLACED_ITEM_BVH_ROW},
        {payload.dropped_stack_bvh_dirty, &payload.dropped_stack_bvh_bytes, payload.dropped_stack_bvh_texture_width,
         DROPPED_STACK_BVH_TEXTURE_ROWS, TEXTURE_SCENE_DROPPED_STACK_BVH_ROW},
    }};
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const Band& band = bands[i];
        // Clean bands are skipped. For a dirty band, the helper writes into that band's row range,
        // starting at first_row of the shared scene data texture, and its returned bytes become
        // the band's new record.
        if (band.dirty) {
            uploaded_scene_payloads_[i] = write_texture_prefix_payload_if_changed(
                *scene_data_tex_, *band.bytes, uploaded_scene_payloads_[i], static_cast<int>(band.width),
                static_cast<int>(band.rows), static_cast<int>(band.first_row));
        }
    }
}

// --- Passes ---

void MacOSRenderer::_draw_quad(GlShaderProgram& program, unsigned int vertex_array) const {
    program.use();
    glBindVertexArray(vertex_array);
    // Four vertices drawn as a triangle strip cover the full-screen quad.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
}

void MacOSRenderer::_submit_raytrace_stage() {
    // Ray tracing runs at render size, which can differ from the screen size the composite uses.
    glViewport(0, 0, render_size().width, render_size().height);
    constexpr std::array<GLfloat, 4> zero_color{0.0F, 0.0F, 0.0F, 0.0F};
    constexpr std::array<GLuint, 4> zero_word{0U, 0U, 0U, 0U};
    const bool adaptive = _uses_adaptive_antialiasing_targets();
    const RaytraceProgramSelection& selection = programs_.selection();
    if (adaptive) {
        const auto [center_color_tex, hit_metadata_tex, edge_mask_tex] = frame_targets_.adaptive_textures();
        const auto [center_fbo, edge_mask_fbo] = frame_targets_.adaptive_framebuffers();
        // Pass one: the centre program writes float colour to attachment 0 and unsigned hit
        // metadata to attachment 1, so each attachment is cleared with the call that matches its
        // format.
        glBindFramebuffer(GL_FRAMEBUFFER, center_fbo);
        glClearBufferfv(GL_COLOR, 0, zero_color.data());
        glClearBufferuiv(GL_COLOR, 1, zero_word.data());
        // The cast relies on the selection holding GlShaderProgram objects, which is what
        // MacOSProgramSet::select stores.
        _draw_quad(*static_cast<GlShaderProgram*>(selection.adaptive_center_program), selection.adaptive_center_vao);

        // Pass two: pass one's outputs are bound as inputs while the edge program writes the mask
        // into its own framebuffer, so no texture is both read and written in one pass.
        bind_macos_texture(ADAPTIVE_CENTER_COLOR_TEXTURE_UNIT, GL_TEXTURE_2D, center_color_tex);
        bind_macos_texture(ADAPTIVE_HIT_METADATA_TEXTURE_UNIT, GL_TEXTURE_2D, hit_metadata_tex);
        glBindFramebuffer(GL_FRAMEBUFFER, edge_mask_fbo);
        glClearBufferuiv(GL_COLOR, 0, zero_word.data());
        _draw_quad(*programs_.program("adaptive_edge_prog"), programs_.vertex_array("adaptive_edge_prog"));

        // The mask is bound for the final pass to read, then unit 0 is made active again.
        bind_macos_texture(ADAPTIVE_EDGE_MASK_TEXTURE_UNIT, GL_TEXTURE_2D, edge_mask_tex);
        glActiveTexture(GL_TEXTURE0);
    }
    // The final pass runs in every mode, into the scene texture the composite samples; the default
    // framebuffer is restored afterwards.
    glBindFramebuffer(GL_FRAMEBUFFER, frame_targets_.scene_framebuffer());
    glClearBufferfv(GL_COLOR, 0, zero_color.data());
    _draw_quad(*static_cast<GlShaderProgram*>(selection.final_program), selection.final_vao);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void MacOSRenderer::_draw_composite(bool bind_hud) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The composite draws to the window at screen size and stretches the render-size scene
    // texture, which uses linear filtering.
    glViewport(0, 0, screen_size().width, screen_size().height);
    bind_macos_texture(RAYTRACE_OUTPUT_TEXTURE_UNIT, GL_TEXTURE_2D, frame_targets_.scene_texture());
    if (bind_hud) {
        // The HUD texture is bound only when the HUD is shown; the hud_enabled uniform tells the
        // shader whether to sample it.
        bind_macos_texture(HUD_TEXTURE_UNIT, GL_TEXTURE_2D, hud_texture());
    }
    glActiveTexture(GL_TEXTURE0);
    _draw_quad(*programs_.program("composite_prog"), programs_.vertex_array("composite_prog"));
}

void MacOSRenderer::_submit_composite_stage(bool hud_active) {
    // The uniform is set before the draw so that the shader flag and the HUD binding agree within
    // the frame.
    _set_composite_pass_uniform("hud_enabled", hud_active);
    _draw_composite(hud_active);
}

void MacOSRenderer::_set_loading_screen_hud_enabled(bool enabled) { _set_composite_pass_uniform("hud_enabled", enabled); }

// The loading screen always binds the HUD texture, whatever _set_loading_screen_hud_enabled last
// set.
void MacOSRenderer::_submit_loading_screen_stage() { _draw_composite(true); }

}  // namespace voxmire
