/*
 * Runs the compute-shader renderer. It owns the ComputeProgramSet, the scene storage buffers,
 * frame targets, static textures and the coarse-distance pass, and routes uniforms to the right
 * programs. The constructor needs a current GL context, loads shaders (start-up basic first when
 * compile is deferred), then creates buffers and writes the static bindings. Any failure releases
 * all GPU resources. Uniforms go either to every ray-trace program, to the selected final (plus
 * centre with adaptive targets), or to the quad or coarse-distance program. Each route stops at
 * the set's current lists, so a program that later becomes part of a list needs its bindings
 * written again.
 */
#include "core/rendering/compute_renderer.hpp"

#include <SDL.h>
#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <span>

#include "core/logger.hpp"
#include "core/rendering/compute_pass_commands.hpp"
#include "core/rendering/clouds.hpp"
#include "core/rendering/gl_shader_program.hpp"
#include "core/rendering/gpu_buffers.hpp"
#include "core/rendering/render_scene_layout.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

// Uniforms the static bindings write to every ray-trace program: the first group must exist in
// every variant, the second is skipped where a variant's compiler removed it.
constexpr std::array<std::string_view, 9> REQUIRED_STATIC_UNIFORMS{
    "block_tex",           "item_tex",     "block_atlas_texel_size", "skybox", "voxel_volume",
    "coarse_voxel_volume", "coarse_scale", "max_dda_steps",          "loaded_max_occupied_y"};
// Every name in both groups must be a key of the map built in `_write_direct_static_uniforms`,
// since `at` throws for a missing one.
constexpr std::array<std::string_view, 14> OPTIONAL_STATIC_UNIFORMS{
    "fluid_state_volume",    "block_light_volume",
    "sky_light_volume",      "coarse_sun_shadow_distance_volume",
    "column_top_y_texture",  "sky_column_top_y_texture",
    "cloud_density_texture", "fine_gpu_size",
    "coarse_gpu_size",       "column_gpu_size",
    "sky_gpu_size",          "coarse_scale_log2",
    "column_top_scale_log2", "column_top_scale"};

// Example: name "quad" with 4.56 gives "quad=4.6 ms".
std::string compile_timing_entry(std::string_view name, double ms) { return fmt::format("{}={:.1f} ms", name, ms); }

// Pairs a fixed storage binding point with the scene buffer that occupies it.
struct SceneBufferBinding {
    unsigned int binding;
    ComputeSceneBuffers::Buffer buffer;
};

// The scene buffers in the order they are bound.
constexpr std::array<SceneBufferBinding, ComputeSceneBuffers::BUFFER_COUNT> SCENE_BUFFER_BINDINGS{{
    {PLACED_ITEM_BVH_BUFFER_BINDING, ComputeSceneBuffers::Buffer::PLACED_ITEM_BVH},
    {SPHERE_BUFFER_BINDING, ComputeSceneBuffers::Buffer::SPHERE},
    {BOX_BUFFER_BINDING, ComputeSceneBuffers::Buffer::BOX},
    {LIGHT_BUFFER_BINDING, ComputeSceneBuffers::Buffer::LIGHT},
    {ORIENTED_BOX_BUFFER_BINDING, ComputeSceneBuffers::Buffer::ORIENTED_BOX},
    {DROPPED_STACK_BVH_BUFFER_BINDING, ComputeSceneBuffers::Buffer::DROPPED_STACK_BVH},
}};

}  // namespace

// --- Construction ---

ComputeRenderer::ComputeRenderer(PixelSize screen_size, const std::optional<RendererSettings>& settings,
                                 const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes,
                                 ComputeRendererOptions options)
    : pass_commands_(options.pass_commands ? options.pass_commands : make_opengl_compute_pass_commands()),
      scene_buffers_(TileGridSize{PRIMARY_BOX_TILE_GRID_SIZE[0], PRIMARY_BOX_TILE_GRID_SIZE[1]}),
      program_set_([this] {
          // Runs each time the program set applies a selection. The newly selected programs have
          // not yet received these per-selection values.
          block_light_volume_uniform_dirty_ = true;
          scene_buffers_.mark_primary_box_uniforms_dirty();
      }),
      coarse_distance_(voxel_volume(), *pass_commands_),
      pending_window_(mutable_voxel_volume(), options.clock ? options.clock : MonotonicClock(steady_clock_seconds)) {
    // The shader families are created before the GL context check, from the options alone.
    supports_compute_shader_families_ = true;
    _create_shader_families(options);
    const RendererSettings renderer_settings = settings.value_or(RendererSettings{});
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    // Both a window and a context must be current. The texture and buffer work below needs them.
    if (window == nullptr || SDL_GL_GetCurrentContext() == nullptr) {
        throw StateError("The compute renderer needs an OpenGL context made current on the game window.");
    }
    defer_full_shader_compile_ = renderer_settings.defer_full_shader_compile;
    // With deferred compile, the full variants count as not ready until they are installed later.
    program_set_.set_full_shader_variants_ready(!defer_full_shader_compile_);
    // Members are built before this block runs, but a throw here skips the destructor. The catch
    // releases whatever part of the set-up already reached the GPU, then rethrows.
    try {
        _initialize_common_renderer_state(*window, screen_size, renderer_settings);
        block_light_volume_uniform_dirty_ = true;
        block_light_volume_uniform_has_light_.reset();
        program_set_.clear_prewarm();
        // Records the starting adaptive setting, so the first call to
        // `after_adaptive_targets_changed` compares against it.
        program_set_.note_adaptive_targets(_uses_adaptive_antialiasing_targets());
        static_resources_.load(_build_cloud_render_parameters());
        _load_shaders(startup_loading_bytes, options);
        _configure_voxel_window_for_settings(renderer_settings, options.render_distances);
        // Buffers must exist before `_setup_static_compute_bindings`, which dereferences them.
        scene_buffers_.create_buffers();
        _setup_static_compute_bindings();
    } catch (...) {
        _release_gpu_resources();
        throw;
    }
}

ComputeRenderer::~ComputeRenderer() { _release_gpu_resources(); }

// Runs from the destructor and from the constructor's catch. Programs are released first, and
// handles are zeroed, so a second call does not delete the same GL objects again.
void ComputeRenderer::_release_gpu_resources() {
    program_set_.release_all();
    if (quad_prog_) {
        quad_prog_->release();
        quad_prog_.reset();
    }
    if (quad_vao_ != 0) {
        glDeleteVertexArrays(1, &quad_vao_);
        quad_vao_ = 0;
    }
    if (loading_read_framebuffer_ != 0) {
        glDeleteFramebuffers(1, &loading_read_framebuffer_);
        loading_read_framebuffer_ = 0;
    }
    frame_targets_.release_output();
    frame_targets_.release_adaptive();
    static_resources_.release();
    scene_buffers_.release_buffers();
    coarse_distance_.release_textures();
    _release_voxel_volume_textures();
    _release_common_gpu_resources();
}

void ComputeRenderer::_load_shaders(const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes,
                                    const ComputeRendererOptions& options) {
    // The uniform cache is reset before either activation, as the program set expects.
    _reset_uniform_value_cache();
    ComputeShaderProgramLoader loader(*this, options.shader_dir, options.raw_opengl_factory);
    ComputeShaderProgramCompileResult result =
        loader.compile_initial_programs(startup_loading_bytes, defer_full_shader_compile_);
    shader_compile_diagnostics_ = result.diagnostics;
    if (defer_full_shader_compile_) {
        // Kept so the start-up preparation can be reported later.
        startup_basic_program_preparation_ = result.startup_basic_preparation;
        _activate_startup_basic_compute_program();
    } else {
        _activate_full_compute_programs();
        program_set_.set_full_shader_variants_ready(true);
        // Full variants compiled up front queue the sky and underwater prewarm right away.
        _mark_full_shader_first_use_prewarm_pending();
    }
    _log_compile_timings(result);
}

void ComputeRenderer::_log_compile_timings(const ComputeShaderProgramCompileResult& result) const {
    std::vector<std::string> entries;
    if (result.deferred_full_compile) {
        const auto& preparation = result.startup_basic_preparation;
        // A binary start-up build logs its load time. Anything else, including no preparation
        // record, logs the source build time under a different name.
        if (preparation && preparation->preparation_kind == "binary") {
            entries.push_back(
                compile_timing_entry("raytracer.startup.basic.binary", preparation->binary_load_ms.value_or(0.0)));
        } else {
            entries.push_back(compile_timing_entry(
                "raytracer.startup.basic.source",
                preparation ? preparation->source_driver_build_ms.value_or(0.0) : 0.0));
        }
        entries.push_back(compile_timing_entry("raytracer.startup.basic.cache_lookup",
                                               preparation ? preparation->cache_lookup_ms : 0.0));
    } else {
        for (const std::string_view name : compute_raytracer_variant_names()) {
            const auto found = result.raytracer_compile_ms.find(std::string(name));
            // A variant without a recorded time is logged as 0.0 ms rather than left out.
            entries.push_back(compile_timing_entry(name, found != result.raytracer_compile_ms.end() ? found->second : 0.0));
        }
        entries.push_back(compile_timing_entry("adaptive_edge", result.adaptive_edge_compile_ms.value_or(0.0)));
    }
    entries.push_back(compile_timing_entry("coarse_distance", result.coarse_distance_compile_ms.value_or(0.0)));
    entries.push_back(compile_timing_entry("quad", result.quad_compile_ms));
    entries.push_back(compile_timing_entry("total", result.total_compile_ms));
    log_to_channel(LogLevel::Info,
                   fmt::format("[Renderer] Shader compile/link timings: {}", fmt::join(entries, ", ")));
    // The detailed diagnostics are logged only when a logger already exists.
    if (Logger* logger = Logger::existing()) {
        log_shader_compile_diagnostics(*logger, "Renderer", result.diagnostics, result.total_compile_ms);
    }
}

// --- Queries ---

bool ComputeRenderer::startup_basic_program_active() const {
    ShaderProgram* selected = program_set_.selected_final();
    // The null check keeps this false while nothing is selected, even if the start-up slot is
    // empty too.
    return selected != nullptr && selected == compute_program("compute_prog_startup_basic");
}

const GpuStorageBuffer* ComputeRenderer::storage_buffer(unsigned int binding) const {
    // The block material buffer lives in the static resources, not in the scene buffers, so it is
    // checked first.
    if (binding == BLOCK_MATERIAL_BUFFER_BINDING) {
        return static_resources_.block_material_buffer();
    }
    for (const auto& [scene_binding, buffer] : SCENE_BUFFER_BINDINGS) {
        if (scene_binding == binding) {
            return scene_buffers_.buffer(buffer);
        }
    }
    // A binding that neither source serves returns nullptr.
    return nullptr;
}

// --- Program slots ---

void ComputeRenderer::set_quad_program(std::unique_ptr<GlShaderProgram> program) {
    // The old program is released before it is replaced, so its GL object does not leak.
    if (quad_prog_) {
        quad_prog_->release();
    }
    quad_prog_ = std::move(program);
}

// --- Uniform routes ---

bool ComputeRenderer::_set_optional_compute_uniform(ShaderProgram& program, std::string_view name,
                                                    const UniformValue& value) {
    return _set_optional_program_uniform(program, name, value);
}

void ComputeRenderer::_set_compute_uniform_for_all(std::string_view name, const UniformValue& value) {
    // Goes through the uniform cache with the optional setter, so a variant whose compiler dropped
    // the uniform is skipped. The list is taken fresh from the program set on each call.
    for (ShaderProgram* program : program_set_.raytrace_programs()) {
        _set_cached_program_uniform(*program, name, value, &RendererBase::_set_optional_program_uniform);
    }
}

void ComputeRenderer::_set_compute_uniform_for_selected(std::string_view name, const UniformValue& value) {
    // The target list depends on the adaptive setting at call time. The centre program is included
    // only while adaptive targets are in use.
    for (ShaderProgram* program : program_set_.selected_programs(_uses_adaptive_antialiasing_targets())) {
        _set_cached_program_uniform(*program, name, value, &RendererBase::_set_optional_program_uniform);
    }
}

void ComputeRenderer::_set_raytrace_uniform_for_all_variants(std::string_view name, const UniformValue& value) {
    _set_compute_uniform_for_all(name, value);
}

void ComputeRenderer::_set_raytrace_uniform_for_selected_variant(std::string_view name, const UniformValue& value) {
    _set_compute_uniform_for_selected(name, value);
}

void ComputeRenderer::_set_composite_pass_uniform(std::string_view name, const UniformValue& value) {
    // Unlike the ray-trace routes, the composite and coarse-distance routes require the uniform to
    // exist, and they throw when the program is absent.
    if (!quad_prog_) {
        throw StateError("The presentation program has not been built.");
    }
    _set_cached_program_uniform(*quad_prog_, name, value, &RendererBase::_set_required_program_uniform);
}

void ComputeRenderer::_set_coarse_distance_uniform(std::string_view name, const UniformValue& value) {
    ShaderProgram* program = compute_program("coarse_distance_prog");
    if (program == nullptr) {
        throw StateError("The coarse distance program has not been built.");
    }
    _set_cached_program_uniform(*program, name, value, &RendererBase::_set_required_program_uniform);
}

// --- Static bindings and the presentation program ---

void ComputeRenderer::_setup_static_compute_bindings() {
    // Storage bindings come first, then textures, then uniforms. Only programs the program set
    // lists at this moment receive the uniforms, so this runs again after a voxel resize.
    static_resources_.block_material_buffer()->bind_storage(BLOCK_MATERIAL_BUFFER_BINDING);
    for (const auto& [binding, buffer] : SCENE_BUFFER_BINDINGS) {
        scene_buffers_.buffer(buffer)->bind_storage(binding);
    }
    _bind_static_textures();
    _write_direct_static_uniforms();
    _upload_static_common_raytrace_uniforms();
    const DistanceFogParameters& fog = voxel_window_layout().distance_fog;
    _set_compute_uniform_for_all("distance_fog_start", fog.start);
    _set_compute_uniform_for_all("distance_fog_end", fog.end);
    _upload_antialiasing_uniforms();
    for (const GraphicsToggleRow& row : GRAPHICS_TOGGLES) {
        // Only toggles marked for the backend become uniforms, named after the toggle's key.
        if (row.backend_uniform) {
            _set_compute_uniform_for_all(to_text(row.key), graphics_toggles().*row.field);
        }
    }
    _upload_loaded_world_bounds_uniforms();
}

void ComputeRenderer::_bind_static_textures() const {
    const auto bind = [](int unit, GLenum target, unsigned int texture) {
        // `unit` is an offset from GL_TEXTURE0, not a GL enum.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(target, texture);
    };
    bind(BLOCK_ATLAS_TEXTURE_UNIT, GL_TEXTURE_2D, static_resources_.block_atlas().texture.name);
    bind(SKYBOX_TEXTURE_UNIT, GL_TEXTURE_CUBE_MAP, static_resources_.skybox_texture().name);
    for (int i = 0; i < VOXEL_VOLUME_TEXTURE_COUNT; ++i) {
        const auto kind = static_cast<VoxelVolumeTexture>(i);
        const VoxelTexture& texture = voxel_texture(kind);
        // Each voxel texture picks its target from its dimension count: 3 gives a 3D texture,
        // anything else a 2D one.
        bind(voxel_volume_sampler(kind).texture_unit, texture.dimensions == 3 ? GL_TEXTURE_3D : GL_TEXTURE_2D,
             texture.name);
    }
    bind(CLOUD_DENSITY_TEXTURE_UNIT, GL_TEXTURE_2D, static_resources_.cloud_density_texture());
    bind(COARSE_SUN_SHADOW_DISTANCE_TEXTURE_UNIT, GL_TEXTURE_3D, coarse_distance_.texture_a());
    bind(ITEM_TEXTURE_UNIT, GL_TEXTURE_2D_ARRAY, static_resources_.item_texture().name);
    // Restores unit 0 as active, so later texture calls elsewhere do not rebind one of the units
    // above.
    glActiveTexture(GL_TEXTURE0);
}

std::vector<SamplerUniformUnit> ComputeRenderer::sampler_uniform_units() {
    std::vector<SamplerUniformUnit> units{
        {"block_tex", BLOCK_ATLAS_TEXTURE_UNIT},
        {"item_tex", ITEM_TEXTURE_UNIT},
        {"skybox", SKYBOX_TEXTURE_UNIT},
        {"coarse_sun_shadow_distance_volume", COARSE_SUN_SHADOW_DISTANCE_TEXTURE_UNIT},
        {"cloud_density_texture", CLOUD_DENSITY_TEXTURE_UNIT},
    };
    // The voxel volume samplers are appended after the fixed five, each under its own sampler
    // name.
    for (const VoxelVolumeSampler& sampler : VOXEL_VOLUME_SAMPLERS) {
        units.push_back({std::string(sampler.name), sampler.texture_unit});
    }
    return units;
}

void ComputeRenderer::_write_direct_static_uniforms() {
    const std::vector<SamplerUniformUnit> samplers = sampler_uniform_units();
    // `emplace` keeps the first value for a name, so entries added later never overwrite an
    // earlier one.
    std::map<std::string_view, UniformValue> values{{"block_atlas_texel_size", static_resources_.block_atlas().texel_size}};
    for (const SamplerUniformUnit& sampler : samplers) {
        values.emplace(sampler.name, sampler.unit);
    }
    for (const auto& [name, value] : _voxel_volume_static_uniforms()) {
        values.emplace(name, value);
    }
    for (ShaderProgram* program : program_set_.raytrace_programs()) {
        for (const std::string_view name : REQUIRED_STATIC_UNIFORMS) {
            // Required uniforms go straight to the program, bypassing the uniform cache, and must
            // exist in every variant.
            program->set_uniform(name, values.at(name));
        }
        for (const std::string_view name : OPTIONAL_STATIC_UNIFORMS) {
            _set_optional_compute_uniform(*program, name, values.at(name));
        }
    }
}

// The `tex` and `hud_tex` uniforms take texture unit numbers. The program is left bound when this
// returns.
void ComputeRenderer::_configure_quad_program() {
    _set_composite_pass_uniform("tex", RAYTRACE_OUTPUT_TEXTURE_UNIT);
    _set_composite_pass_uniform("hud_tex", HUD_TEXTURE_UNIT);
    _set_composite_pass_uniform("fxaa_enabled", fxaa_enabled());
    _set_composite_pass_uniform("hud_enabled", hud_enabled());
    _set_composite_pass_uniform("gamma_correction", gamma_correction());
    quad_prog_->use();
}

void ComputeRenderer::_setup_quad() {
    _ensure_fullscreen_quad_buffer();
    // The old VAO is deleted before a new one is built for the current quad program. This needs
    // `quad_prog_` to be set.
    if (quad_vao_ != 0) {
        glDeleteVertexArrays(1, &quad_vao_);
    }
    quad_vao_ = _create_fullscreen_quad_vao(*quad_prog_);
}

// --- Frame targets ---

void ComputeRenderer::_create_render_output_targets() {
    frame_targets_.create_output(render_size());
    // The output size changed, so the primary-box uniforms derived from it must be sent again.
    scene_buffers_.mark_primary_box_uniforms_dirty();
}

void ComputeRenderer::_release_render_output_targets() { frame_targets_.release_output(); }

void ComputeRenderer::_prepare_resize_viewport(PixelSize screen_size) {
    glViewport(0, 0, screen_size.width, screen_size.height);
}

bool ComputeRenderer::_has_current_adaptive_antialiasing_targets() {
    // Existing adaptive targets only count when their size matches the current render size.
    return frame_targets_.has_adaptive() && adaptive_target_size() == render_size();
}

void ComputeRenderer::_create_adaptive_antialiasing_targets() {
    frame_targets_.create_adaptive(render_size());
}

void ComputeRenderer::_release_adaptive_antialiasing_targets() {
    frame_targets_.release_adaptive();
    // The recorded size is cleared too, so `_has_current_adaptive_antialiasing_targets` stays
    // false until the targets are recreated.
    set_adaptive_target_size(std::nullopt);
}

void ComputeRenderer::_reset_adaptive_antialiasing_target_refs() {
    frame_targets_.forget_adaptive();
}

// --- Uniform hooks of the voxel volume and anti-aliasing ---

void ComputeRenderer::_upload_antialiasing_uniforms() {
    _set_compute_uniform_for_all("antialiasing_samples", _effective_antialiasing_samples());
    // Both go to every ray-trace program, so all variants agree on the sample count and adaptive
    // flag.
    _set_compute_uniform_for_all("adaptive_antialiasing_enabled", _uses_adaptive_antialiasing_targets());
}

void ComputeRenderer::_refresh_static_gpu_bindings_after_voxel_resize() { _setup_static_compute_bindings(); }

void ComputeRenderer::_set_loaded_max_occupied_y_uniform(std::int64_t value) {
    _set_compute_uniform_for_all("loaded_max_occupied_y", value);
}

void ComputeRenderer::_upload_loaded_world_bounds_uniforms() {
    // The bounds come from the current voxel ring mapping. The coarse-distance uniforms follow
    // because they go to a separate program.
    for (const auto& [name, value] : voxel_loaded_bounds_uniforms(voxel_ring_mapping())) {
        _set_compute_uniform_for_all(name, value);
    }
    _upload_coarse_distance_uniforms();
}

}  // namespace voxmire
