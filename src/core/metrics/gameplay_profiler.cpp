#include "core/metrics/gameplay_profiler.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "utils/errors.hpp"
#include "utils/text_format.hpp"

namespace voxmire {

namespace {

using FieldPointer = std::variant<std::string GameplayProfileFrame::*, std::int64_t GameplayProfileFrame::*,
                                  double GameplayProfileFrame::*, bool GameplayProfileFrame::*>;

struct FieldEntry {
    std::string_view name;
    FieldPointer pointer;
};

#define GAMEPLAY_FIELD(name) FieldEntry{#name, &GameplayProfileFrame::name}

// Every field once, in the record's order.
const std::array<FieldEntry, 99> declared_fields{
    GAMEPLAY_FIELD(event),
    GAMEPLAY_FIELD(frame_index),
    GAMEPLAY_FIELD(elapsed_seconds),
    GAMEPLAY_FIELD(spike),
    GAMEPLAY_FIELD(frame_time_ms),
    GAMEPLAY_FIELD(total_loop_ms),
    GAMEPLAY_FIELD(event_ms),
    GAMEPLAY_FIELD(menu_ms),
    GAMEPLAY_FIELD(gameplay_ms),
    GAMEPLAY_FIELD(physics_ms),
    GAMEPLAY_FIELD(player_update_ms),
    GAMEPLAY_FIELD(scene_update_ms),
    GAMEPLAY_FIELD(scene_chunk_update_ms),
    GAMEPLAY_FIELD(scene_fluid_window_sync_ms),
    GAMEPLAY_FIELD(scene_block_light_source_sync_ms),
    GAMEPLAY_FIELD(scene_block_light_window_queue_ms),
    GAMEPLAY_FIELD(scene_block_light_rebuild_poll_ms),
    GAMEPLAY_FIELD(scene_dropped_stacks_ms),
    GAMEPLAY_FIELD(scene_fluid_light_preserve_ms),
    GAMEPLAY_FIELD(scene_fluid_update_ms),
    GAMEPLAY_FIELD(scene_fluid_light_sync_ms),
    GAMEPLAY_FIELD(scene_mob_select_ms),
    GAMEPLAY_FIELD(scene_mob_update_ms),
    GAMEPLAY_FIELD(scene_mob_collision_ms),
    GAMEPLAY_FIELD(scene_renderable_sync_ms),
    GAMEPLAY_FIELD(scene_block_light_rebuild_pending),
    GAMEPLAY_FIELD(scene_block_light_rebuild_deferred),
    GAMEPLAY_FIELD(fixed_steps),
    GAMEPLAY_FIELD(visual_sync_ms),
    GAMEPLAY_FIELD(hud_ms),
    GAMEPLAY_FIELD(render_ms),
    GAMEPLAY_FIELD(total_mob_count),
    GAMEPLAY_FIELD(active_mob_count),
    GAMEPLAY_FIELD(rendered_mob_count),
    GAMEPLAY_FIELD(scene_box_count),
    GAMEPLAY_FIELD(scene_oriented_box_count),
    GAMEPLAY_FIELD(camera_x),
    GAMEPLAY_FIELD(camera_y),
    GAMEPLAY_FIELD(camera_z),
    GAMEPLAY_FIELD(camera_yaw),
    GAMEPLAY_FIELD(camera_pitch),
    GAMEPLAY_FIELD(render_width),
    GAMEPLAY_FIELD(render_height),
    GAMEPLAY_FIELD(committed_chunks),
    GAMEPLAY_FIELD(staged_chunks),
    GAMEPLAY_FIELD(cached_chunks),
    GAMEPLAY_FIELD(pending_window_chunks),
    GAMEPLAY_FIELD(pending_worker_chunks),
    GAMEPLAY_FIELD(in_flight_worker_chunks),
    GAMEPLAY_FIELD(load_queue_size),
    GAMEPLAY_FIELD(process_generation_pending_jobs),
    GAMEPLAY_FIELD(upload_queue_size),
    GAMEPLAY_FIELD(chunks_needing_save),
    GAMEPLAY_FIELD(chunk_update_total_ms),
    GAMEPLAY_FIELD(chunk_save_results_before_ms),
    GAMEPLAY_FIELD(chunk_coord_ms),
    GAMEPLAY_FIELD(chunk_request_window_ms),
    GAMEPLAY_FIELD(chunk_request_cache_staged_ms),
    GAMEPLAY_FIELD(chunk_request_clear_staged_ms),
    GAMEPLAY_FIELD(chunk_request_cancel_loads_ms),
    GAMEPLAY_FIELD(chunk_request_build_window_ms),
    GAMEPLAY_FIELD(chunk_request_queue_missing_ms),
    GAMEPLAY_FIELD(chunk_request_immediate_commit_ms),
    GAMEPLAY_FIELD(chunk_request_target_chunks),
    GAMEPLAY_FIELD(chunk_request_missing_chunks),
    GAMEPLAY_FIELD(chunk_request_cached_chunks),
    GAMEPLAY_FIELD(chunk_queue_process_ms),
    GAMEPLAY_FIELD(chunk_preupload_pending_ms),
    GAMEPLAY_FIELD(chunk_preuploaded_pending_chunks),
    GAMEPLAY_FIELD(chunk_pending_window_completion_prepare_ms),
    GAMEPLAY_FIELD(chunk_sky_light_prepare_ms),
    GAMEPLAY_FIELD(chunk_commit_window_ms),
    GAMEPLAY_FIELD(chunk_commit_preupload_validation_ms),
    GAMEPLAY_FIELD(chunk_commit_window_diff_ms),
    GAMEPLAY_FIELD(chunk_commit_sky_light_apply_ms),
    GAMEPLAY_FIELD(chunk_commit_upload_ms),
    GAMEPLAY_FIELD(chunk_commit_staged_publish_ms),
    GAMEPLAY_FIELD(chunk_commit_bounds_publish_ms),
    GAMEPLAY_FIELD(chunk_commit_renderer_complete_ms),
    GAMEPLAY_FIELD(chunk_commit_finish_ms),
    GAMEPLAY_FIELD(chunk_commit_delta_publish_ms),
    GAMEPLAY_FIELD(chunk_commit_cache_removed_ms),
    GAMEPLAY_FIELD(chunk_commit_cleanup_ms),
    GAMEPLAY_FIELD(chunk_commit_entering_chunks),
    GAMEPLAY_FIELD(chunk_commit_removed_chunks),
    GAMEPLAY_FIELD(chunk_commit_uploaded_chunks),
    GAMEPLAY_FIELD(chunk_snapshot_queue_ms),
    GAMEPLAY_FIELD(chunk_save_results_after_ms),
    GAMEPLAY_FIELD(cpu_render_profile_ms),
    GAMEPLAY_FIELD(cpu_scene_pack_ms),
    GAMEPLAY_FIELD(cpu_scene_upload_ms),
    GAMEPLAY_FIELD(cpu_hud_upload_ms),
    GAMEPLAY_FIELD(cpu_uniform_ms),
    GAMEPLAY_FIELD(cpu_raytrace_submit_ms),
    GAMEPLAY_FIELD(cpu_composite_submit_ms),
    GAMEPLAY_FIELD(cpu_present_ms),
    GAMEPLAY_FIELD(gpu_raytrace_ms),
    GAMEPLAY_FIELD(gpu_composite_ms),
    GAMEPLAY_FIELD(gpu_timing_available)};

#undef GAMEPLAY_FIELD

// The members in ascending character order of their names, as the lines are written.
const std::array<FieldEntry, 99>& sorted_fields() {
    static const std::array<FieldEntry, 99> sorted = [] {
        std::array<FieldEntry, 99> fields = declared_fields;
        std::sort(fields.begin(), fields.end(),
                  [](const FieldEntry& a, const FieldEntry& b) { return a.name < b.name; });
        return fields;
    }();
    return sorted;
}

struct ValueWriter {
    std::string& line;

    // Profile texts are plain ASCII names, so no escaping is needed.
    void operator()(const std::string& text) const { line.append("\"").append(text).append("\""); }
    void operator()(std::int64_t value) const { fmt::format_to(std::back_inserter(line), "{}", value); }
    void operator()(double value) const { line.append(std::isfinite(value) ? format_float(value) : "null"); }
    void operator()(bool value) const { line.append(value ? "true" : "false"); }
};

// Room for about seventy lines, so heartbeats reach the disk only with a spike or at close
// unless a long stretch without spikes fills it; the reserve adds room for one more line (99
// members stay far below 16 KiB), so the held-back text never reallocates.
constexpr std::size_t pending_lines_bytes = 256 * 1024;
constexpr std::size_t pending_lines_reserve = pending_lines_bytes + 16 * 1024;

double profile_ms(double seconds) { return std::max(0.0, seconds) * 1000.0; }

std::int64_t at_least_zero(std::int64_t value) { return std::max<std::int64_t>(0, value); }

void fill_chunk_manager(GameplayProfileFrame& frame, const ChunkManagerDiagnosticsView& manager) {
    frame.committed_chunks = at_least_zero(manager.committed_chunk_count());
    frame.staged_chunks = at_least_zero(manager.staged_chunk_count());
    frame.cached_chunks = at_least_zero(manager.cached_chunk_count());
    frame.pending_window_chunks = at_least_zero(manager.pending_window_chunk_count());
    frame.pending_worker_chunks = at_least_zero(manager.pending_worker_chunk_count());
    frame.in_flight_worker_chunks = at_least_zero(manager.in_flight_worker_chunk_count());
    frame.load_queue_size = at_least_zero(manager.load_queue_size());
    frame.process_generation_pending_jobs = at_least_zero(manager.process_generation_pending_jobs());
    frame.upload_queue_size = at_least_zero(manager.upload_queue_size());
    frame.chunks_needing_save = at_least_zero(manager.chunks_needing_save_count());

    const ChunkManagerUpdateProfile update = manager.last_update_profile();
    frame.chunk_update_total_ms = update.total_ms();
    frame.chunk_save_results_before_ms = update.save_results_before_ms;
    frame.chunk_coord_ms = update.chunk_coord_ms;
    frame.chunk_request_window_ms = update.request_pending_window_ms;
    frame.chunk_request_cache_staged_ms = update.request_cache_staged_ms;
    frame.chunk_request_clear_staged_ms = update.request_clear_staged_ms;
    frame.chunk_request_cancel_loads_ms = update.request_cancel_loads_ms;
    frame.chunk_request_build_window_ms = update.request_build_window_ms;
    frame.chunk_request_queue_missing_ms = update.request_queue_missing_ms;
    frame.chunk_request_immediate_commit_ms = update.request_immediate_commit_ms;
    frame.chunk_request_target_chunks = update.request_target_chunks;
    frame.chunk_request_missing_chunks = update.request_missing_chunks;
    frame.chunk_request_cached_chunks = update.request_cached_chunks;
    frame.chunk_queue_process_ms = update.queue_process_ms;
    frame.chunk_preupload_pending_ms = update.preupload_pending_chunks_ms;
    frame.chunk_preuploaded_pending_chunks = update.preuploaded_pending_chunks;
    frame.chunk_pending_window_completion_prepare_ms = update.pending_window_completion_prepare_ms;
    frame.chunk_sky_light_prepare_ms = update.sky_light_prepare_ms;
    frame.chunk_commit_window_ms = update.commit_pending_window_ms;
    frame.chunk_commit_preupload_validation_ms = update.commit_preupload_validation_ms;
    frame.chunk_commit_window_diff_ms = update.commit_window_diff_ms;
    frame.chunk_commit_sky_light_apply_ms = update.commit_sky_light_apply_ms;
    frame.chunk_commit_upload_ms = update.commit_upload_ms;
    frame.chunk_commit_staged_publish_ms = update.commit_staged_publish_ms;
    frame.chunk_commit_bounds_publish_ms = update.commit_bounds_publish_ms;
    frame.chunk_commit_renderer_complete_ms = update.commit_renderer_complete_ms;
    frame.chunk_commit_finish_ms = update.commit_finish_ms;
    frame.chunk_commit_delta_publish_ms = update.commit_delta_publish_ms;
    frame.chunk_commit_cache_removed_ms = update.commit_cache_removed_ms;
    frame.chunk_commit_cleanup_ms = update.commit_cleanup_ms;
    frame.chunk_commit_entering_chunks = update.commit_entering_chunks;
    frame.chunk_commit_removed_chunks = update.commit_removed_chunks;
    frame.chunk_commit_uploaded_chunks = update.commit_uploaded_chunks;
    frame.chunk_snapshot_queue_ms = update.snapshot_queue_ms;
    frame.chunk_save_results_after_ms = update.save_results_after_ms;
}

void fill_render_profile(GameplayProfileFrame& frame, const RenderProfileFrame& render) {
    frame.cpu_render_profile_ms = profile_ms(render.cpu_total_seconds);
    frame.cpu_scene_pack_ms = profile_ms(render.cpu_scene_pack_seconds);
    frame.cpu_scene_upload_ms = profile_ms(render.cpu_scene_upload_seconds);
    frame.cpu_hud_upload_ms = profile_ms(render.cpu_hud_upload_seconds);
    frame.cpu_uniform_ms = profile_ms(render.cpu_uniform_seconds);
    frame.cpu_raytrace_submit_ms = profile_ms(render.cpu_raytrace_submit_seconds);
    frame.cpu_composite_submit_ms = profile_ms(render.cpu_composite_submit_seconds);
    frame.cpu_present_ms = profile_ms(render.cpu_present_seconds);
    frame.gpu_raytrace_ms = profile_ms(render.gpu_raytrace_seconds);
    frame.gpu_composite_ms = profile_ms(render.gpu_composite_seconds);
    frame.gpu_timing_available = render.gpu_timing_available;
}

void append_line(std::string& out, const GameplayProfileFrame& frame) {
    out.append("{");
    bool first = true;
    for (const FieldEntry& field : sorted_fields()) {
        out.append(first ? "\"" : ", \"").append(field.name).append("\": ");
        first = false;
        std::visit([&](auto pointer) { ValueWriter{out}(frame.*pointer); }, field.pointer);
    }
    out.append("}");
}

[[noreturn]] void throw_file_error(const char* what, const std::filesystem::path& path) {
    const int error = errno != 0 ? errno : EIO;
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

std::string format_gameplay_profile_line(const GameplayProfileFrame& frame) {
    std::string line;
    append_line(line, frame);
    return line;
}

GameplayProfileFrame build_gameplay_profile_frame(const GameplayFrameSample& sample, double elapsed_seconds,
                                                  bool spike) {
    GameplayProfileFrame frame;
    frame.frame_index = sample.frame_index;
    frame.elapsed_seconds = elapsed_seconds;
    frame.spike = spike;
    frame.frame_time_ms = profile_ms(sample.frame_time_seconds);
    frame.total_loop_ms = profile_ms(sample.total_loop_seconds);
    frame.event_ms = profile_ms(sample.event_seconds);
    frame.menu_ms = profile_ms(sample.menu_seconds);
    frame.gameplay_ms = profile_ms(sample.gameplay_seconds);
    frame.physics_ms = profile_ms(sample.physics_seconds);
    frame.player_update_ms = profile_ms(sample.player_update_seconds);
    frame.scene_update_ms = profile_ms(sample.scene_update_seconds);
    const SceneUpdateProfile& scene = sample.scene_profile;
    frame.scene_chunk_update_ms = profile_ms(scene.chunk_update_seconds);
    frame.scene_fluid_window_sync_ms = profile_ms(scene.fluid_window_sync_seconds);
    frame.scene_block_light_source_sync_ms = profile_ms(scene.block_light_source_sync_seconds);
    frame.scene_block_light_window_queue_ms = profile_ms(scene.block_light_window_queue_seconds);
    frame.scene_block_light_rebuild_poll_ms = profile_ms(scene.block_light_rebuild_poll_seconds);
    frame.scene_dropped_stacks_ms = profile_ms(scene.dropped_stacks_seconds);
    frame.scene_fluid_light_preserve_ms = profile_ms(scene.fluid_light_preserve_seconds);
    frame.scene_fluid_update_ms = profile_ms(scene.fluid_update_seconds);
    frame.scene_fluid_light_sync_ms = profile_ms(scene.fluid_light_sync_seconds);
    frame.scene_mob_select_ms = profile_ms(scene.mob_select_seconds);
    frame.scene_mob_update_ms = profile_ms(scene.mob_update_seconds);
    frame.scene_mob_collision_ms = profile_ms(scene.mob_collision_seconds);
    frame.scene_renderable_sync_ms = profile_ms(scene.renderable_sync_seconds);
    frame.scene_block_light_rebuild_pending = scene.block_light_rebuild_pending;
    frame.scene_block_light_rebuild_deferred = scene.block_light_rebuild_deferred;
    frame.fixed_steps = sample.fixed_steps;
    frame.visual_sync_ms = profile_ms(sample.visual_sync_seconds);
    frame.hud_ms = profile_ms(sample.hud_seconds);
    frame.render_ms = profile_ms(sample.render_seconds);
    frame.total_mob_count = sample.total_mob_count;
    frame.active_mob_count = sample.active_mob_count;
    frame.rendered_mob_count = sample.rendered_mob_count;
    frame.scene_box_count = sample.scene_box_count;
    frame.scene_oriented_box_count = sample.scene_oriented_box_count;
    frame.camera_x = static_cast<double>(sample.camera_x);
    frame.camera_y = static_cast<double>(sample.camera_y);
    frame.camera_z = static_cast<double>(sample.camera_z);
    frame.camera_yaw = sample.camera_yaw;
    frame.camera_pitch = sample.camera_pitch;
    frame.render_width = sample.render_width;
    frame.render_height = sample.render_height;
    if (sample.chunk_manager != nullptr) {
        fill_chunk_manager(frame, *sample.chunk_manager);
    }
    if (sample.render_profile) {
        fill_render_profile(frame, *sample.render_profile);
    }
    return frame;
}

GameplayProfiler::GameplayProfiler(std::filesystem::path output_path, Options options)
    : output_path_(std::move(output_path)),
      spike_threshold_ms_(std::max(0.0, options.spike_threshold_ms)),
      sample_interval_seconds_(std::max(0.0, options.sample_interval_seconds)),
      line_end_(options.line_end == LineEnd::crlf ? "\r\n" : "\n"),
      clock_(std::move(options.clock)) {
    if (output_path_.has_parent_path()) {
        std::filesystem::create_directories(output_path_.parent_path());
    }
    pending_lines_.reserve(pending_lines_reserve);
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    errno = 0;
    // Binary mode: the line end is chosen here, not by the platform's text translation.
    file_.open(output_path_, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file_) {
        throw_file_error("Cannot open the frame profile", output_path_);
    }
    started_at_ = clock_();
    last_sample_at_ = started_at_;
}

GameplayProfiler::~GameplayProfiler() {
    try {
        close();
    } catch (const std::exception& error) {
        log_warning(fmt::format("The frame profile lost its last lines: {}", describe_exception(error)));
    }
}

void GameplayProfiler::record_frame(const GameplayFrameSample& sample) {
    const double now = clock_();
    const bool spike = profile_ms(sample.total_loop_seconds) >= spike_threshold_ms_;
    const bool heartbeat = now - last_sample_at_ >= sample_interval_seconds_;
    if (!spike && !heartbeat) {
        return;
    }
    if (heartbeat) {
        last_sample_at_ = now;
    }
    append_line(pending_lines_, build_gameplay_profile_frame(sample, now - started_at_, spike));
    pending_lines_.append(line_end_);
    if (spike || pending_lines_.size() >= pending_lines_bytes) {
        write_pending_lines();
    }
}

void GameplayProfiler::close() {
    if (!file_.is_open()) {
        return;
    }
    write_pending_lines();
    errno = 0;
    file_.close();
    if (!file_) {
        throw_file_error("Cannot write the frame profile", output_path_);
    }
}

void GameplayProfiler::write_pending_lines() {
    errno = 0;
    file_.write(pending_lines_.data(), static_cast<std::streamsize>(pending_lines_.size()));
    pending_lines_.clear();
    if (!file_) {
        // A profile that cannot be written stays closed, so close after the error does nothing.
        file_.close();
        throw_file_error("Cannot write the frame profile", output_path_);
    }
}

}  // namespace voxmire
