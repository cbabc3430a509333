/*
 * Turns sampled game-loop frames into JSON object lines and decides which of them reach the file.
 * build_gameplay_profile_frame converts the sample's seconds to clamped milliseconds and copies
 * the optional chunk-manager and render sources. append_line walks a name-sorted table of member
 * pointers and formats each member through ValueWriter. GameplayProfiler keeps a heartbeat clock
 * and a held-back buffer; a spike or a full buffer sends the buffer through write_pending_lines,
 * and close sends it once more. Any failed write closes the file and throws a filesystem_error
 * carrying errno, or EIO when errno is zero.
 */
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

// Pairs a JSON key with a pointer to the member it reads; the variant's alternative decides which
// ValueWriter overload formats the value.
struct FieldEntry {
    std::string_view name;
    FieldPointer pointer;
};

// The key is the stringised member name, so a key can never drift from the member it reads.
#define VOXMIRE_FRAME_FIELD_ENTRY(type, name) FieldEntry{#name, &GameplayProfileFrame::name},
// Chunk-update rows take the frame field's name and pointer, not the update profile's field name.
#define VOXMIRE_FRAME_CHUNK_UPDATE_FIELD_ENTRY(type, field, frame_field, ...) \
    VOXMIRE_FRAME_FIELD_ENTRY(type, frame_field)

// Every field once, in the record's order.
const auto declared_fields = std::to_array<FieldEntry>({
    VOXMIRE_FRAME_FIELD_ENTRY(std::string, event)
    VOXMIRE_GAMEPLAY_PROFILE_FIELDS(VOXMIRE_FRAME_FIELD_ENTRY, VOXMIRE_FRAME_CHUNK_UPDATE_FIELD_ENTRY)});
// This ties the generated table to the hard-coded 99 used by sorted_fields and by the record's
// comment, so a field added to the macro list without updating those fails to compile.
static_assert(declared_fields.size() == 99);

#undef VOXMIRE_FRAME_CHUNK_UPDATE_FIELD_ENTRY
#undef VOXMIRE_FRAME_FIELD_ENTRY

// The members in ascending character order of their names, as the lines are written.
const std::array<FieldEntry, 99>& sorted_fields() {
    // The sort runs once, on first use, as a function-local static initialiser. It compares names
    // character by character, so for example "cpu_hud_upload_ms" precedes "cpu_present_ms".
    static const std::array<FieldEntry, 99> sorted = [] {
        std::array<FieldEntry, 99> fields = declared_fields;
        std::sort(fields.begin(), fields.end(),
                  [](const FieldEntry& a, const FieldEntry& b) { return a.name < b.name; });
        return fields;
    }();
    return sorted;
}

// Appends in place to the referenced string; std::visit selects the overload by the member's type.
struct ValueWriter {
    std::string& line;

    // Profile texts are plain ASCII names, so no escaping is needed.
    void operator()(const std::string& text) const { line.append("\"").append(text).append("\""); }
    // Formats straight onto the end of the line, so no temporary string is built.
    void operator()(std::int64_t value) const { fmt::format_to(std::back_inserter(line), "{}", value); }
    // JSON has no NaN or infinity, so a non-finite value is written as null instead.
    void operator()(double value) const { line.append(std::isfinite(value) ? format_float(value) : "null"); }
    void operator()(bool value) const { line.append(value ? "true" : "false"); }
};

// Room for about seventy lines, so heartbeats reach the disk only with a spike or at close
// unless a long stretch without spikes fills it; the reserve adds room for one more line (99
// members stay far below 16 KiB), so the held-back text never reallocates.
constexpr std::size_t pending_lines_bytes = 256 * 1024;
// 256 KiB plus 16 KiB gives 278528 bytes. The size check runs after a line is appended, so the
// buffer can pass 256 KiB by at most one line and its line end before it is written.
constexpr std::size_t pending_lines_reserve = pending_lines_bytes + 16 * 1024;

// Negative seconds clamp to zero before scaling: -0.002 gives 0.0 and 0.0125 gives 12.5.
double profile_ms(double seconds) { return std::max(0.0, seconds) * 1000.0; }

std::int64_t at_least_zero(std::int64_t value) { return std::max<std::int64_t>(0, value); }

// Counts are clamped to zero, while the update profile rows below are copied unchanged, with no
// clamp or unit change.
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

    // Held in a local so that the total and every row come from the same profile value.
    const ChunkManagerUpdateProfile update = manager.last_update_profile();
    frame.chunk_update_total_ms = update.total_ms();
#define VOXMIRE_COPY_UPDATE_FIELD(type, field, frame_field, ...) frame.frame_field = update.field;
    VOXMIRE_CHUNK_MANAGER_UPDATE_FIELDS(VOXMIRE_COPY_UPDATE_FIELD)
#undef VOXMIRE_COPY_UPDATE_FIELD
}

// The GPU times are clamped and copied even when gpu_timing_available is false, so readers should
// check that flag first.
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

// Each member after the first is preceded by ", ", giving the shape {"a": 1, "b": true}. No line
// end is added here; record_frame appends it.
void append_line(std::string& out, const GameplayProfileFrame& frame) {
    out.append("{");
    bool first = true;
    for (const FieldEntry& field : sorted_fields()) {
        out.append(first ? "\"" : ", \"").append(field.name).append("\": ");
        first = false;
        // The generic lambda deduces the member-pointer type, so frame.*pointer yields a string,
        // integer, double or bool.
        std::visit([&](auto pointer) { ValueWriter{out}(frame.*pointer); }, field.pointer);
    }
    out.append("}");
}

[[noreturn]] void throw_file_error(const char* what, const std::filesystem::path& path) {
    // Callers zero errno before the operation, so a stale value is not reported; if the stream
    // failed without setting errno, EIO is used.
    const int error = errno != 0 ? errno : EIO;
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

std::string format_gameplay_profile_line(const GameplayProfileFrame& frame) {
    std::string line;
    append_line(line, frame);
    return line;
}

// Fields not set here keep their zero defaults, so an absent chunk manager or render profile
// leaves those members zero and false.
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
    // The widening is exact; the float's value is kept, including its single-precision rounding.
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

// line_end_ views a string literal, so the view stays valid for the profiler's whole life.
GameplayProfiler::GameplayProfiler(std::filesystem::path output_path, Options options)
    : output_path_(std::move(output_path)),
      spike_threshold_ms_(std::max(0.0, options.spike_threshold_ms)),
      sample_interval_seconds_(std::max(0.0, options.sample_interval_seconds)),
      line_end_(options.line_end == LineEnd::crlf ? "\r\n" : "\n"),
      clock_(std::move(options.clock)) {
    // A bare file name has no parent path, so no directory creation is attempted.
    if (output_path_.has_parent_path()) {
        std::filesystem::create_directories(output_path_.parent_path());
    }
    pending_lines_.reserve(pending_lines_reserve);
    // The buffer is switched off before open, so every write hands its bytes straight to the file
    // and whole lines are never split by a stream buffer.
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    errno = 0;
    // Binary mode: the line end is chosen here, not by the platform's text translation.
    file_.open(output_path_, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file_) {
        throw_file_error("Cannot open the frame profile", output_path_);
    }
    // Both clocks start at the same reading, so the first heartbeat comes one full interval after
    // construction. With an interval of 0, every frame is a heartbeat.
    started_at_ = clock_();
    last_sample_at_ = started_at_;
}

// close can throw, and an exception escaping a destructor would terminate the program, so it is
// caught and logged here.
GameplayProfiler::~GameplayProfiler() {
    try {
        close();
    } catch (const std::exception& error) {
        log_warning(fmt::format("The frame profile lost its last lines: {}", describe_exception(error)));
    }
}

void GameplayProfiler::record_frame(const GameplayFrameSample& sample) {
    const double now = clock_();
    // With the default 25 ms threshold, a total_loop_seconds of 0.030 gives 30 ms and counts as a
    // spike; exactly 25 ms also counts.
    const bool spike = profile_ms(sample.total_loop_seconds) >= spike_threshold_ms_;
    const bool heartbeat = now - last_sample_at_ >= sample_interval_seconds_;
    if (!spike && !heartbeat) {
        return;
    }
    // A spike alone leaves last_sample_at_ unchanged, so spikes do not shift the heartbeat
    // schedule.
    if (heartbeat) {
        last_sample_at_ = now;
    }
    append_line(pending_lines_, build_gameplay_profile_frame(sample, now - started_at_, spike));
    pending_lines_.append(line_end_);
    // A spike writes the heartbeats held back before it together with its own line, keeping the
    // file in time order.
    if (spike || pending_lines_.size() >= pending_lines_bytes) {
        write_pending_lines();
    }
}

void GameplayProfiler::close() {
    // This also covers a file already closed by a failed write, so close after an error returns
    // quietly.
    if (!file_.is_open()) {
        return;
    }
    write_pending_lines();
    errno = 0;
    file_.close();
    // close sets failbit if the final flush or the close itself fails.
    if (!file_) {
        throw_file_error("Cannot write the frame profile", output_path_);
    }
}

void GameplayProfiler::write_pending_lines() {
    errno = 0;
    file_.write(pending_lines_.data(), static_cast<std::streamsize>(pending_lines_.size()));
    // The buffer is cleared before the check, so lines from a failed write are dropped rather than
    // retried.
    pending_lines_.clear();
    if (!file_) {
        // A profile that cannot be written stays closed, so close after the error does nothing.
        file_.close();
        throw_file_error("Cannot write the frame profile", output_path_);
    }
}

}  // namespace voxmire
