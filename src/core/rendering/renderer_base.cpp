#include "core/rendering/renderer_base.hpp"

#include <SDL.h>
#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>

#include "core/logger.hpp"
#include "core/rendering/render_scene_view.hpp"
#include "core/rendering/renderer_normalizers.hpp"
#include "core/rendering/scene_uploads.hpp"
#include "core/rendering/shader_family_renderer.hpp"
#include "core/rendering/voxel_volume_layout.hpp"
#include "core/screenshots.hpp"
#include "core/shader_compiler/shader_program.hpp"
#include "utils/errors.hpp"
#include "utils/numeric.hpp"

namespace voxmire {
namespace {

constexpr std::array<float, 16> FULLSCREEN_QUAD_VERTICES = {
    -1.0F, 1.0F, 0.0F, 1.0F, -1.0F, -1.0F, 0.0F, 0.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F, -1.0F, 1.0F, 0.0F,
};

double clock_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double seconds_since(double start) { return clock_seconds() - start; }

}  // namespace

RendererBase::~RendererBase() = default;

ShaderFamilyRenderer& RendererBase::shader_family_renderer() {
    // Stateless and never changed, so one shared instance serves every backend without families.
    static RendererWithoutShaderFamilies without_families;
    return without_families;
}

// --- Integer helpers ---

std::vector<std::int64_t> RendererBase::_floor_div_tuple(const std::vector<std::int64_t>& values,
                                                         std::int64_t divisor) {
    std::vector<std::int64_t> result;
    for (const auto value : values) {
        result.push_back(floor_div(value, divisor));
    }
    return result;
}

std::vector<std::int64_t> RendererBase::_ceil_div_tuple(const std::vector<std::int64_t>& values,
                                                        std::int64_t divisor) {
    std::vector<std::int64_t> result;
    for (const auto value : values) {
        result.push_back(ceil_div(value, divisor));
    }
    return result;
}

std::vector<ShaderProgram*> RendererBase::_unique_program_tuple(std::initializer_list<ShaderProgram*> programs) {
    std::vector<ShaderProgram*> unique;
    for (ShaderProgram* program : programs) {
        if (program == nullptr) {
            continue;
        }
        const bool seen = std::any_of(unique.begin(), unique.end(), [program](const ShaderProgram* other) {
            return other->identity() == program->identity();
        });
        if (!seen) {
            unique.push_back(program);
        }
    }
    return unique;
}

// --- Construction ---

void RendererBase::_initialize_common_renderer_state(SDL_Window& window, PixelSize window_size,
                                                     const RendererSettings& settings,
                                                     std::unique_ptr<TimerQueryApi> timer_api) {
    window_ = &window;
    screen_size_ = window_size;
    render_scale_ = normalize_render_scale(settings.render_scale);
    maximum_render_resolution_ = normalize_maximum_render_resolution(settings.maximum_render_resolution);
    gamma_correction_ = normalize_gamma_correction(settings.gamma_correction);
    render_size_ = compute_render_size(screen_size_, render_scale_, maximum_render_resolution_);
    antialiasing_.adopt(settings.antialiasing_mode, static_cast<double>(settings.antialiasing_samples),
                        settings.fxaa_enabled);
    field_of_view_ = normalize_field_of_view(settings.field_of_view);
    camera_plane_scale_ = projection_plane_scale_for_field_of_view(field_of_view_);
    hud_enabled_ = settings.hud_enabled;
    toggles_ = settings.toggles;
    uniform_cache_.clear();
    last_profile_ = RenderProfileFrame{};
    profiling_enabled_ = settings.profiling_enabled;
    gpu_profiler_ = std::make_unique<GpuPassProfiler>(profiling_enabled_, std::move(timer_api));
    _initialize_frame_targets();
    _reset_scene_upload_cache();
}

void RendererBase::_initialize_frame_targets() {
    _create_render_output_targets();
    antialiasing_.forget_adaptive_targets();
    _sync_adaptive_antialiasing_targets();
    hud_texture_.create(screen_size_);
}

void RendererBase::_release_common_gpu_resources() {
    gpu_profiler_.reset();
    hud_texture_.release();
    if (quad_buffer_ != 0) {
        glDeleteBuffers(1, &quad_buffer_);
        quad_buffer_ = 0;
    }
}

// --- Voxel volume ---

bool RendererBase::set_render_distances(RenderDistances distances) {
    if (render_distances_match(distances)) {
        return false;
    }
    voxel_volume_.release_textures();
    _configure_voxel_window_resources(distances);
    // The rebuilt bindings write the statics directly; cached values of the old volume (such as
    // loaded_max_occupied_y) would otherwise suppress the first real write after the reload.
    _reset_uniform_value_cache();
    _refresh_static_gpu_bindings_after_voxel_resize();
    return true;
}

void RendererBase::_configure_voxel_window_for_settings(const RendererSettings& settings) {
    if (settings.chunk_size % COARSE_SCALE != 0) {
        throw ArgumentError(fmt::format("chunk_size must be divisible by coarse_scale: chunk_size={}, coarse_scale={}",
                                        settings.chunk_size, COARSE_SCALE));
    }
    // The volume's textures and ring are laid out for world chunks; another size would be
    // accepted here and then ignored by every upload.
    if (settings.chunk_size != CHUNK_SIZE) {
        throw ArgumentError(fmt::format("chunk_size must equal the volume's chunk size: chunk_size={}, volume_chunk_size={}",
                                        settings.chunk_size, CHUNK_SIZE));
    }
    // The volume starts its highest-occupied-Y batch at depth 0, with the empty maximum and without
    // permission to lower the global value, so there is nothing to reset here.
    _configure_voxel_window_resources(
        RenderDistances::from_chunks(settings.render_distance, settings.vertical_render_distance));
}

void RendererBase::_reset_scene_upload_cache() { last_scene_payloads_.fill(nullptr); }

// --- Uniform value cache ---

bool RendererBase::_set_optional_program_uniform(ShaderProgram& program, std::string_view name,
                                                 const UniformValue& value) {
    ProgramUniform* uniform = program.get(name);
    if (uniform == nullptr) {
        return false;
    }
    uniform->set_value(value);
    return true;
}

bool RendererBase::_set_required_program_uniform(ShaderProgram& program, std::string_view name,
                                                 const UniformValue& value) {
    program[name].set_value(value);
    return true;
}

// --- Frame uniforms ---

std::shared_ptr<const RendererFrameState> RendererBase::_upload_render_frame_uniforms(
    const RenderSceneView& scene, const CameraView& camera, const RenderScenePayload& payload) {
    auto frame_state = std::make_shared<const RendererFrameState>(
        frame_uniforms_.build_frame_state(scene, camera, payload.oriented_boxes, scene.weather_state(),
                                          FrameStateCounts::of(payload), clouds_enabled()));
    _upload_common_raytrace_frame_uniforms(*frame_state);
    return frame_state;
}

void RendererBase::_upload_common_raytrace_frame_uniforms(const RendererFrameState& frame_state) {
    _select_raytrace_program_for_frame_state(frame_state);
    _upload_common_raytrace_frame_uniform_values(frame_state);
}

void RendererBase::_upload_common_raytrace_frame_uniform_values(const RendererFrameState& frame_state) {
    _upload_backend_raytrace_frame_uniform_values();
    for (const auto& [name, value] : per_frame_raytrace_uniform_values(frame_state, camera_plane_scale())) {
        _set_raytrace_uniform_for_selected_variant(name, value);
    }
}

void RendererBase::_set_renderer_fallback_weather_state(const WeatherState& weather) {
    frame_uniforms_.set_fallback_weather_state(weather);
    _upload_cloud_weather_uniforms();
}

void RendererBase::_upload_static_common_raytrace_uniforms() {
    for (const auto& [name, value] : frame_uniforms_.static_uniform_values(show_grid(), clouds_enabled())) {
        _set_raytrace_uniform_for_all_variants(name, value);
    }
    _upload_cloud_weather_uniforms();
}

void RendererBase::_upload_cloud_weather_uniforms() {
    for (const auto& [name, value] : frame_uniforms_.cloud_weather_uniform_values(clouds_enabled())) {
        _set_raytrace_uniform_for_all_variants(name, value);
    }
}

// --- Fullscreen quad ---

void RendererBase::_ensure_fullscreen_quad_buffer() {
    if (quad_buffer_ != 0) {
        return;
    }
    glGenBuffers(1, &quad_buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, quad_buffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(FULLSCREEN_QUAD_VERTICES), FULLSCREEN_QUAD_VERTICES.data(), GL_STATIC_DRAW);
}

unsigned int RendererBase::_create_fullscreen_quad_vao(ShaderProgram& program) {
    _ensure_fullscreen_quad_buffer();
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, quad_buffer_);
    constexpr GLsizei stride = 4 * sizeof(float);
    const std::array<std::pair<const char*, std::size_t>, 2> inputs{{{"in_vert", 0}, {"in_uv", 2}}};
    for (const auto& [name, offset] : inputs) {
        const GLint location = glGetAttribLocation(program.glo(), name);
        if (location < 0) {
            continue;
        }
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        glVertexAttribPointer(static_cast<GLuint>(location), 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offset * sizeof(float)));
    }
    glBindVertexArray(0);
    return vao;
}

// --- Frames ---

const RenderProfileFrame& RendererBase::render(const RenderSceneView& scene, const CameraView& camera,
                                               const HudTextureUpdatePtr& hud_update,
                                               const std::optional<std::filesystem::path>& screenshot_path) {
    if (profiling_enabled_) {
        return _render_profiled(scene, camera, hud_update, screenshot_path);
    }
    return _render_fast(scene, camera, hud_update, screenshot_path);
}

const RenderProfileFrame& RendererBase::_render_fast(const RenderSceneView& scene, const CameraView& camera,
                                                     const HudTextureUpdatePtr& hud_update,
                                                     const std::optional<std::filesystem::path>& screenshot_path) {
    const RenderScenePayload payload = _pack_render_scene_payload(scene, camera);
    _upload_render_scene_payload(payload);
    const bool hud_active = _upload_render_hud(hud_update);
    const auto frame_state = _upload_render_frame_uniforms(scene, camera, payload);
    _prewarm_raytracer_programs_after_frame_uniforms(frame_state.get());
    _submit_raytrace_stage();
    _submit_composite_stage(hud_active);
    _save_screenshot_and_present(screenshot_path, false);
    return last_profile_;
}

const RenderProfileFrame& RendererBase::_render_profiled(const RenderSceneView& scene, const CameraView& camera,
                                                         const HudTextureUpdatePtr& hud_update,
                                                         const std::optional<std::filesystem::path>& screenshot_path) {
    RenderFrameTimings timings;
    timings.started_at = clock_seconds();
    const auto gpu_timings = gpu_profiler_->collect_finished();

    double section = clock_seconds();
    const RenderScenePayload payload = _pack_render_scene_payload(scene, camera);
    timings.cpu_scene_pack_seconds = seconds_since(section);

    section = clock_seconds();
    _upload_render_scene_payload(payload);
    timings.cpu_scene_upload_seconds = seconds_since(section);

    section = clock_seconds();
    const bool hud_active = _upload_render_hud(hud_update);
    timings.cpu_hud_upload_seconds = seconds_since(section);

    section = clock_seconds();
    const auto frame_state = _upload_render_frame_uniforms(scene, camera, payload);
    timings.cpu_uniform_seconds = seconds_since(section);

    section = clock_seconds();
    _prewarm_raytracer_programs_after_frame_uniforms(frame_state.get());
    _run_profiled_raytrace_stage(true);
    timings.cpu_raytrace_submit_seconds = seconds_since(section);

    section = clock_seconds();
    _run_profiled_composite_stage(true, hud_active);
    timings.cpu_composite_submit_seconds = seconds_since(section);

    return _finish_render_frame(screenshot_path, true, timings, gpu_timings);
}

void RendererBase::_run_profiled_raytrace_stage(bool profiling) {
    if (!profiling) {
        _submit_raytrace_stage();
        return;
    }
    const auto scope = gpu_profiler_->measure("raytrace");
    _submit_raytrace_stage();
}

void RendererBase::_run_profiled_composite_stage(bool profiling, bool hud_active) {
    if (!profiling) {
        _submit_composite_stage(hud_active);
        return;
    }
    const auto scope = gpu_profiler_->measure("composite");
    _submit_composite_stage(hud_active);
}

const RenderProfileFrame& RendererBase::_finish_render_frame(
    const std::optional<std::filesystem::path>& screenshot_path, bool profiling, const RenderFrameTimings& timings,
    const std::map<std::string, double>& gpu_timings) {
    const double present_seconds = _save_screenshot_and_present(screenshot_path, profiling);
    if (profiling) {
        _finish_profiled_render_frame(timings.with_cpu_present_seconds(present_seconds), gpu_timings);
    }
    return last_profile_;
}

void RendererBase::_finish_profiled_render_frame(const RenderFrameTimings& timings,
                                                 const std::map<std::string, double>& gpu_timings) {
    gpu_profiler_->commit_frame();
    const auto raytrace = gpu_timings.find("raytrace");
    const auto composite = gpu_timings.find("composite");
    RenderProfileFrame frame;
    frame.cpu_total_seconds = seconds_since(timings.started_at);
    frame.cpu_scene_pack_seconds = timings.cpu_scene_pack_seconds;
    frame.cpu_scene_upload_seconds = timings.cpu_scene_upload_seconds;
    frame.cpu_hud_upload_seconds = timings.cpu_hud_upload_seconds;
    frame.cpu_uniform_seconds = timings.cpu_uniform_seconds;
    frame.cpu_raytrace_submit_seconds = timings.cpu_raytrace_submit_seconds;
    frame.cpu_composite_submit_seconds = timings.cpu_composite_submit_seconds;
    frame.cpu_present_seconds = timings.cpu_present_seconds;
    frame.gpu_raytrace_seconds = raytrace != gpu_timings.end() ? raytrace->second : 0.0;
    frame.gpu_composite_seconds = composite != gpu_timings.end() ? composite->second : 0.0;
    frame.gpu_timing_available = raytrace != gpu_timings.end() || composite != gpu_timings.end();
    last_profile_ = frame;
}

double RendererBase::_save_screenshot_and_present(const std::optional<std::filesystem::path>& screenshot_path,
                                                  bool profiling) {
    if (screenshot_path) {
        _save_screenshot_before_present(*screenshot_path);
    }
    if (!profiling) {
        _swap_window_buffers();
        return 0.0;
    }
    const double start = clock_seconds();
    _swap_window_buffers();
    return seconds_since(start);
}

void RendererBase::_swap_window_buffers() { SDL_GL_SwapWindow(window_); }

void RendererBase::set_profiling_enabled(bool enabled) {
    profiling_enabled_ = enabled;
    gpu_profiler_->set_enabled(enabled);
    if (!enabled) {
        last_profile_ = RenderProfileFrame{};
    }
}

// --- Settings ---

void RendererBase::set_render_scale(double scale) { set_render_resolution(scale, maximum_render_resolution_); }

void RendererBase::set_render_resolution(double scale, const std::optional<PixelSize>& maximum) {
    const double normalized_scale = normalize_render_scale(scale);
    std::optional<std::vector<double>> parts;
    if (maximum) {
        parts = std::vector<double>{static_cast<double>(maximum->width), static_cast<double>(maximum->height)};
    }
    const auto normalized_maximum = normalize_maximum_render_resolution(parts);
    if (normalized_scale == render_scale_ && normalized_maximum == maximum_render_resolution_) {
        return;
    }
    render_scale_ = normalized_scale;
    maximum_render_resolution_ = normalized_maximum;
    resize(screen_size_);
}

void RendererBase::resize(PixelSize window) {
    screen_size_ = window;
    render_size_ = compute_render_size(screen_size_, render_scale_, maximum_render_resolution_);
    _prepare_resize_viewport(window);
    _release_render_output_targets();
    hud_texture_.release();
    _release_adaptive_antialiasing_targets();
    _create_render_output_targets();
    _sync_adaptive_antialiasing_targets();
    hud_texture_.create(screen_size_);
    gpu_profiler_->reset();
    _refresh_static_gpu_bindings_after_resize();
}

void RendererBase::apply_runtime_settings(const RendererSettings& settings) {
    std::optional<PixelSize> maximum;
    if (settings.maximum_render_resolution) {
        maximum = PixelSize{settings.maximum_render_resolution->width, settings.maximum_render_resolution->height};
    }
    set_render_resolution(settings.render_scale, maximum);
    set_gamma_correction(settings.gamma_correction);
    set_antialiasing_mode(settings.antialiasing_mode);
    set_antialiasing_samples(static_cast<double>(settings.antialiasing_samples));
    set_fxaa_enabled(settings.fxaa_enabled);
    set_field_of_view(settings.field_of_view);
    for (const GraphicsToggleRow& row : GRAPHICS_TOGGLES) {
        _set_graphics_toggle(row.key, settings.toggles.*row.field);
    }
}

void RendererBase::set_antialiasing_samples(double samples) { antialiasing_.set_samples(samples, render_size_); }

void RendererBase::set_antialiasing_mode(std::string_view mode) {
    set_antialiasing_mode(AntialiasingState::normalize_mode(mode));
}

void RendererBase::set_antialiasing_mode(AntialiasingMode mode) { antialiasing_.set_mode(mode, render_size_); }

void RendererBase::set_fxaa_enabled(bool enabled) {
    antialiasing_.set_fxaa_enabled(enabled);
    _set_composite_pass_uniform("fxaa_enabled", enabled);
}

void RendererBase::set_field_of_view(double degrees) {
    const int normalized = normalize_field_of_view(degrees);
    if (normalized == field_of_view_) {
        return;
    }
    field_of_view_ = normalized;
    camera_plane_scale_ = projection_plane_scale_for_field_of_view(normalized);
}

void RendererBase::set_gamma_correction(double gamma) {
    gamma_correction_ = normalize_gamma_correction(gamma);
    _set_composite_pass_uniform("gamma_correction", gamma_correction_);
}

void RendererBase::set_hud_enabled(bool enabled) {
    hud_enabled_ = enabled;
    _set_composite_pass_uniform("hud_enabled", enabled);
}

void RendererBase::_set_graphics_toggle(GraphicsSettings key, bool enabled) {
    toggles_.*(toggle_row_of(key)->field) = enabled;
    _set_raytrace_uniform_for_all_variants(to_text(key), enabled);
}

void RendererBase::set_direct_lighting_enabled(bool enabled) {
    _set_graphics_toggle(GraphicsSettings::DIRECT_LIGHTING_ENABLED, enabled);
}
void RendererBase::set_light_shadows_enabled(bool enabled) {
    _set_graphics_toggle(GraphicsSettings::LIGHT_SHADOWS_ENABLED, enabled);
}
void RendererBase::set_reflections_enabled(bool enabled) {
    _set_graphics_toggle(GraphicsSettings::REFLECTIONS_ENABLED, enabled);
}
void RendererBase::set_water_transmission_enabled(bool enabled) {
    _set_graphics_toggle(GraphicsSettings::WATER_TRANSMISSION_ENABLED, enabled);
}
void RendererBase::set_clouds_enabled(bool enabled) { _set_graphics_toggle(GraphicsSettings::CLOUDS_ENABLED, enabled); }
void RendererBase::set_show_grid(bool enabled) { _set_graphics_toggle(GraphicsSettings::SHOW_GRID, enabled); }

// --- HUD texture, loading frames, screenshots ---

bool RendererBase::_upload_render_hud(const HudTextureUpdatePtr& update) {
    if (!hud_enabled_ || update == nullptr) {
        return false;
    }
    hud_texture_.upload_update_if_changed(update);
    return true;
}

void RendererBase::present_loading_screen(const std::vector<std::uint8_t>& pixels) {
    _set_loading_screen_hud_enabled(true);
    try {
        hud_texture_.upload_bytes_if_changed(pixels);
        _submit_loading_screen_stage();
        _swap_window_buffers();
    } catch (...) {
        _set_loading_screen_hud_enabled(hud_enabled_);
        throw;
    }
    _set_loading_screen_hud_enabled(hud_enabled_);
}

void RendererBase::_save_screenshot_before_present(const std::filesystem::path& path) {
    try {
        const int width = screen_size_.width;
        const int height = screen_size_.height;
        const auto row_bytes = static_cast<std::size_t>(width) * 3U;
        std::vector<std::uint8_t> bottom_up(row_bytes * static_cast<std::size_t>(height));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
        if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
            throw StateError(fmt::format("OpenGL error {:#x} while reading the back buffer", error));
        }
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
        if (surface == nullptr) {
            throw StateError(SDL_GetError());
        }
        const std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> owned(surface, SDL_FreeSurface);
        auto* target = static_cast<std::uint8_t*>(surface->pixels);
        for (int row = 0; row < height; ++row) {
            std::copy_n(bottom_up.data() + static_cast<std::size_t>(height - 1 - row) * row_bytes, row_bytes,
                        target + static_cast<std::size_t>(row) * static_cast<std::size_t>(surface->pitch));
        }
        save_screenshot_surface(*surface, path);
    } catch (const std::exception& error) {
        log_error(fmt::format("Failed to save screenshot: {}", error.what()));
    }
}

}  // namespace voxmire
