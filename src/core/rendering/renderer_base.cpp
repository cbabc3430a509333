/*
 * Runs one frame through the backend hooks in a fixed order: pack the scene, upload it, upload the
 * HUD, write the frame uniforms, prewarm, submit ray tracing and compositing, then present. The
 * steps run either directly or each under its own timer. Settings are normalised before they are
 * stored, and the gamma, HUD and FXAA setters and the tracer switches push their uniforms at once.
 * A resolution or window change rebuilds the targets, resets the GPU queries and lets the backend
 * rebind. A render-distance change rebuilds the volume and empties the uniform cache before the
 * backend rebinds.
 */
#include "core/rendering/renderer_base.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/rendering/render_scene_view.hpp"
#include "core/rendering/renderer_normalizers.hpp"
#include "core/rendering/scene_uploads.hpp"
#include "core/rendering/shader_family_renderer.hpp"
#include "core/rendering/voxel_volume_layout.hpp"
#include "core/shader_compiler/shader_program.hpp"
#include "utils/errors.hpp"
#include "utils/monotonic_clock.hpp"

namespace voxmire {
namespace {

double clock_seconds() { return steady_clock_seconds(); }

// Wall time in seconds since a clock_seconds() reading; each profiled section takes a fresh start
// value.
double seconds_since(double start) { return clock_seconds() - start; }

}  // namespace

// Members are built in declaration order, so voxel_volume_, presenter_ and antialiasing_ exist
// before frame_uniforms_ and targets_, which keep references to them. No part calls back into a
// hook here, because the backend is not yet constructed.
RendererBase::RendererBase()
    : presenter_(*this),
      voxel_volume_(*this),
      frame_uniforms_(voxel_volume_, *this),
      antialiasing_(*this),
      targets_(*this, presenter_, antialiasing_) {}

RendererBase::~RendererBase() = default;

ShaderFamilyRenderer& RendererBase::shader_family_renderer() {
    // Stateless and never changed, so one shared instance serves every backend without families.
    static RendererWithoutShaderFamilies without_families;
    return without_families;
}

// Quadratic scan that skips null entries and compares by identity() rather than by pointer. For
// example, {a, nullptr, b, c} where c has a's identity gives {a, b}.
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
    // The presenter starts first because targets_.create() below asks it to build the HUD texture.
    // adopt must precede create so that the targets are built at the normalised render size.
    presenter_.start(window, settings.hud_enabled);
    targets_.adopt(window_size, settings.render_scale, settings.maximum_render_resolution);
    gamma_correction_ = normalize_gamma_correction(settings.gamma_correction);
    antialiasing_.adopt(settings.antialiasing_mode, static_cast<double>(settings.antialiasing_samples),
                        settings.fxaa_enabled);
    field_of_view_ = normalize_field_of_view(settings.field_of_view);
    // The plane scale is derived once from the normalised field of view, and set_field_of_view
    // keeps the two in step afterwards.
    camera_plane_scale_ = projection_plane_scale_for_field_of_view(field_of_view_);
    toggles_ = settings.toggles;
    // A cache left from earlier state could suppress the first real uniform writes of this setup.
    uniform_cache_.clear();
    profiler_.start(settings.profiling_enabled, std::move(timer_api));
    // This builds the output, adaptive and HUD targets, and the upload-cache hook then runs last,
    // once every part is in place.
    targets_.create();
    _reset_scene_upload_cache();
}

void RendererBase::_release_common_gpu_resources() {
    // Timer queries, the HUD texture and the quad buffer are released here; the volume and the
    // backend's own objects are not touched.
    profiler_.release();
    presenter_.release_hud();
    quad_.release();
}

// --- Voxel volume ---

bool RendererBase::render_distances_match(RenderDistances distances) const {
    return voxel_volume_.render_distances_match(distances);
}

void RendererBase::set_loaded_world_bounds(const VoxelPosition& loaded_min_voxel,
                                           const VoxelPosition& loaded_max_voxel) {
    voxel_volume_.set_loaded_world_bounds(loaded_min_voxel, loaded_max_voxel);
}

std::size_t RendererBase::upload_chunks(std::span<const std::shared_ptr<Chunk>> chunks) {
    return voxel_volume_.upload_chunks(chunks);
}

std::size_t RendererBase::upload_block_light_chunks(std::span<const std::shared_ptr<Chunk>> chunks) {
    return voxel_volume_.upload_block_light_chunks(chunks);
}

void RendererBase::_write_chunk_upload_run(const std::vector<ChunkUploadRecord>& records, const ChunkUploadRun& run) {
    voxel_volume_.write_chunk_upload_run(records, run);
}

bool RendererBase::set_render_distances(RenderDistances distances) {
    // Returns false without touching the GPU when the volume already matches, so repeated calls
    // with the same distances cost nothing.
    if (render_distances_match(distances)) {
        return false;
    }
    // The old textures are released before configure builds the new ones, so both sets are never
    // held at once.
    voxel_volume_.release_textures();
    _configure_voxel_window_resources(distances);
    // The rebuilt bindings write the statics directly; cached values of the old volume (such as
    // loaded_max_occupied_y) would otherwise suppress the first real write after the reload.
    _reset_uniform_value_cache();
    // The backend rebinds last, after the new volume and the cleared cache are both in place.
    _refresh_static_gpu_bindings_after_voxel_resize();
    return true;
}

void RendererBase::_configure_voxel_window_for_settings(const RendererSettings& settings,
                                                        const std::optional<RenderDistances>& validated_distances) {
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
        validated_distances ? *validated_distances
                            : RenderDistances::from_chunks(settings.render_distance, settings.vertical_render_distance));
}

// --- Uniform value cache ---

bool RendererBase::_set_cached_program_uniform(ShaderProgram& program, std::string_view name,
                                               const UniformValue& value, UniformSetter setter) {
    return uniform_cache_.write(program, name, value, setter);
}

bool RendererBase::_set_optional_program_uniform(ShaderProgram& program, std::string_view name,
                                                 const UniformValue& value) {
    // Returns false for a uniform the program does not declare, so one call can serve programs
    // that lack it.
    ProgramUniform* uniform = program.get(name);
    if (uniform == nullptr) {
        return false;
    }
    uniform->set_value(value);
    return true;
}

bool RendererBase::_set_required_program_uniform(ShaderProgram& program, std::string_view name,
                                                 const UniformValue& value) {
    // Always returns true; a missing uniform surfaces as the lookup's exception instead of a false
    // result.
    program[name].set_value(value);
    return true;
}

// --- Frame uniforms ---

std::shared_ptr<const RendererFrameState> RendererBase::_upload_render_frame_uniforms(
    const RenderSceneView& scene, const CameraView& camera, const RenderScenePayload& payload) {
    // The clouds switch and the current plane scale are read at call time, so a changed field of
    // view takes effect on the next frame.
    return frame_uniforms_.upload_frame_uniforms(scene, camera, payload, toggles_.clouds_enabled, camera_plane_scale());
}

void RendererBase::_upload_common_raytrace_frame_uniform_values(const RendererFrameState& frame_state) {
    frame_uniforms_.upload_frame_uniform_values(frame_state, camera_plane_scale());
}

std::int64_t RendererBase::_camera_block_id_for_program_selection(const RendererFrameState& frame_state) {
    return FrameUniformBuilder::camera_block_id_for_program_selection(frame_state);
}

bool RendererBase::_should_use_sky_column_top_program(std::int64_t camera_block_id, const Vec3& camera_front) {
    return frame_uniforms_.should_use_sky_column_top_program(camera_block_id, camera_front);
}

CloudRenderParameters RendererBase::_build_cloud_render_parameters() const {
    return frame_uniforms_.build_cloud_render_parameters(toggles_.clouds_enabled);
}

void RendererBase::_upload_static_common_raytrace_uniforms() {
    frame_uniforms_.upload_static_uniforms(toggles_.show_grid, toggles_.clouds_enabled);
}

// --- Frames ---

const RenderProfileFrame& RendererBase::render(const RenderSceneView& scene, const CameraView& camera,
                                               const HudTextureUpdatePtr& hud_update,
                                               const std::optional<std::filesystem::path>& screenshot_path) {
    // The profiled path repeats these same steps in the same order with timers around them.
    if (profiler_.enabled()) {
        return _render_profiled(scene, camera, hud_update, screenshot_path);
    }
    // The payload is packed once and used twice: once for the buffer upload and once for the frame
    // uniforms.
    const RenderScenePayload payload = _pack_render_scene_payload(scene, camera);
    _upload_render_scene_payload(payload);
    const bool hud_active = presenter_.upload_frame_hud(hud_update);
    const auto frame_state = _upload_render_frame_uniforms(scene, camera, payload);
    // Prewarming runs only after the frame state exists, so the backend can choose its programs
    // from this frame's state.
    _prewarm_raytracer_programs_after_frame_uniforms(frame_state.get());
    _submit_raytrace_stage();
    // The HUD flag from the upload step decides whether the composite stage binds the HUD texture.
    _submit_composite_stage(hud_active);
    presenter_.present(screenshot_path, false);
    // This path records no timings, so it returns whatever profile was last finished.
    return profiler_.last_profile();
}

const RenderProfileFrame& RendererBase::_render_profiled(const RenderSceneView& scene, const CameraView& camera,
                                                         const HudTextureUpdatePtr& hud_update,
                                                         const std::optional<std::filesystem::path>& screenshot_path) {
    RenderFrameTimings timings;
    timings.started_at = clock_seconds();
    // GPU timings are collected before this frame submits anything, so they describe passes
    // measured earlier rather than this frame.
    const auto gpu_timings = profiler_.collect_gpu_timings();

    // Each section restarts `section` and stores the elapsed seconds in its own field.
    double section = clock_seconds();
    const RenderScenePayload payload = _pack_render_scene_payload(scene, camera);
    timings.cpu_scene_pack_seconds = seconds_since(section);

    section = clock_seconds();
    _upload_render_scene_payload(payload);
    timings.cpu_scene_upload_seconds = seconds_since(section);

    section = clock_seconds();
    const bool hud_active = presenter_.upload_frame_hud(hud_update);
    timings.cpu_hud_upload_seconds = seconds_since(section);

    section = clock_seconds();
    const auto frame_state = _upload_render_frame_uniforms(scene, camera, payload);
    timings.cpu_uniform_seconds = seconds_since(section);

    section = clock_seconds();
    _prewarm_raytracer_programs_after_frame_uniforms(frame_state.get());
    {
        // The braces end `scope` right after submission, so the GPU measurement covers only the
        // ray-trace pass and not the composite.
        const auto scope = profiler_.measure_gpu_pass("raytrace");
        _submit_raytrace_stage();
    }
    // This CPU time includes the prewarm step, which runs before the GPU scope opens.
    timings.cpu_raytrace_submit_seconds = seconds_since(section);

    section = clock_seconds();
    {
        const auto scope = profiler_.measure_gpu_pass("composite");
        _submit_composite_stage(hud_active);
    }
    timings.cpu_composite_submit_seconds = seconds_since(section);

    // The presenter is told it is profiling and returns its own present time, which finishes the
    // timings record.
    const double present_seconds = presenter_.present(screenshot_path, true);
    return profiler_.finish_frame(timings.with_cpu_present_seconds(present_seconds), gpu_timings);
}

void RendererBase::set_profiling_enabled(bool enabled) { profiler_.set_enabled(enabled); }

// --- Settings ---

void RendererBase::set_render_scale(double scale) { set_render_resolution(scale, maximum_render_resolution()); }

void RendererBase::set_render_resolution(double scale, const std::optional<PixelSize>& maximum) {
    // Resizes to the current window only when the normalised settings actually changed.
    if (targets_.set_resolution(scale, maximum)) {
        resize(screen_size());
    }
}

void RendererBase::resize(PixelSize window) {
    // Targets are rebuilt first, then the GPU queries are reset, and only then does the backend
    // rebind, because it binds the new targets.
    targets_.resize(window);
    profiler_.reset_gpu_queries();
    _refresh_static_gpu_bindings_after_resize();
}

void RendererBase::apply_runtime_settings(const RendererSettings& settings) {
    std::optional<PixelSize> maximum;
    // RenderResolution is copied into a PixelSize, since set_render_resolution takes its maximum
    // in that form.
    if (settings.maximum_render_resolution) {
        maximum = PixelSize{settings.maximum_render_resolution->width, settings.maximum_render_resolution->height};
    }
    set_render_resolution(settings.render_scale, maximum);
    set_gamma_correction(settings.gamma_correction);
    set_antialiasing_mode(settings.antialiasing_mode);
    set_antialiasing_samples(static_cast<double>(settings.antialiasing_samples));
    set_fxaa_enabled(settings.fxaa_enabled);
    set_field_of_view(settings.field_of_view);
    // Each row pairs a key with a pointer to a GraphicsToggles member, so every switch is read
    // from the settings and sent as its uniform, even when unchanged.
    for (const GraphicsToggleRow& row : GRAPHICS_TOGGLES) {
        set_graphics_toggle(row.key, settings.toggles.*row.field);
    }
}

// The render size is passed on so the anti-aliasing part can size any adaptive targets it needs.
void RendererBase::set_antialiasing_samples(double samples) { antialiasing_.set_samples(samples, render_size()); }

void RendererBase::set_antialiasing_mode(std::string_view mode) {
    set_antialiasing_mode(AntialiasingState::normalize_mode(mode));
}

void RendererBase::set_antialiasing_mode(AntialiasingMode mode) { antialiasing_.set_mode(mode, render_size()); }

void RendererBase::set_fxaa_enabled(bool enabled) {
    antialiasing_.set_fxaa_enabled(enabled);
    // The stored flag and the composite uniform are updated together, so the next composite pass
    // sees the change.
    _set_composite_pass_uniform("fxaa_enabled", enabled);
}

void RendererBase::set_field_of_view(double degrees) {
    const int normalized = normalize_field_of_view(degrees);
    // An unchanged normalised value returns early; the new plane scale reaches the shaders through
    // the next frame's uniforms rather than a direct write.
    if (normalized == field_of_view_) {
        return;
    }
    field_of_view_ = normalized;
    camera_plane_scale_ = projection_plane_scale_for_field_of_view(normalized);
}

void RendererBase::set_gamma_correction(double gamma) {
    gamma_correction_ = normalize_gamma_correction(gamma);
    // The normalised value, not the raw argument, is what the composite pass receives.
    _set_composite_pass_uniform("gamma_correction", gamma_correction_);
}

void RendererBase::set_hud_enabled(bool enabled) {
    presenter_.set_hud_enabled(enabled);
    _set_composite_pass_uniform("hud_enabled", enabled);
}

void RendererBase::set_graphics_toggle(GraphicsSettings key, bool enabled) {
    // graphics_toggle_row(key) is looked up before the write, so a key that is no switch fails
    // before any member or uniform changes.
    toggles_.*(graphics_toggle_row(key).field) = enabled;
    _set_raytrace_uniform_for_all_variants(to_text(key), enabled);
}

// --- HUD texture, loading frames, screenshots ---

void RendererBase::present_loading_screen(const std::vector<std::uint8_t>& pixels) {
    presenter_.present_loading_screen(pixels);
}

bool RendererBase::_upload_hud_update_if_changed(const HudTextureUpdatePtr& update) {
    return presenter_.upload_hud_update_if_changed(update);
}

}  // namespace voxmire
