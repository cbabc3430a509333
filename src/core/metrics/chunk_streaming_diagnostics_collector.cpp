/*
 * Turns raw chunk-loading timings into millisecond totals and text reports, along two paths.
 * Start-up loading is one run: begin_startup_chunk_loading resets `startup_` and notes the start
 * time, the record_startup_* calls add to it, and finish_startup_chunk_loading stores the elapsed
 * time. Streaming is sampled by interval: the record_* calls add into `counters_`, and update() at
 * most once per sample interval takes those counters and resets them, then combines them with live
 * values read from the chunk manager into `snapshot_`. `startup_` and `counters_` are only touched
 * under `lock_`; each record call reads the clock and converts units before taking the lock, so
 * the lock is held only for the additions.
 */
#include "core/metrics/chunk_streaming_diagnostics_collector.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

namespace voxmire {

namespace {

// Negative durations count as zero, so one odd reading cannot lower a total.
double non_negative(double seconds) { return std::max(0.0, seconds); }

// Seconds to milliseconds after clamping: 0.0125 gives 12.5, while -0.002 gives 0.
double ms(double seconds) { return non_negative(seconds) * 1000.0; }

std::int64_t clamp_count(std::int64_t count) { return std::max<std::int64_t>(0, count); }

// Zero when nothing was counted, so an empty phase shows 0.00 rather than dividing by zero; 30 ms
// over 4 items gives 7.5.
double ratio(double total, std::int64_t count) { return count > 0 ? total / static_cast<double>(count) : 0.0; }

// The stats of the interval counters hold seconds; they become milliseconds only here, when a
// snapshot is built.
double average_ms(const TimingStat& seconds) { return seconds.mean() * 1000.0; }

double max_ms(const TimingStat& seconds) { return seconds.max * 1000.0; }

// "- ", the label filled to its width (a longer one written whole), ": " and the value.
template <typename... Args>
void append_row(std::string& text, int label_width, const char* label, fmt::format_string<Args...> value,
                Args&&... args) {
    // The nested braces take `label_width` as the field width, so with width 13 "Sky Light" is
    // padded to 13 characters before the colon. Each row begins with a line break, so the report
    // is its heading line followed by the rows, with no break at the end.
    fmt::format_to(std::back_inserter(text), "\n- {:<{}}: ", label, label_width);
    fmt::format_to(std::back_inserter(text), value, std::forward<Args>(args)...);
}

}  // namespace

// Divides by every lookup, including those that found no saved chunk, not by `snapshot_chunks`.
double StartupChunkLoadingSnapshot::average_snapshot_lookup_ms() const {
    return ratio(snapshot_load_ms, snapshot_lookup_count);
}
double StartupChunkLoadingSnapshot::average_generation_ms() const { return ratio(generation_ms, generated_chunks); }
double StartupChunkLoadingSnapshot::average_materialization_ms() const {
    return ratio(materialization_ms, materialized_chunks);
}
double StartupChunkLoadingSnapshot::average_upload_ms() const { return ratio(gpu_upload_ms, uploaded_chunks); }
double StartupChunkLoadingSnapshot::average_progress_callback_ms() const {
    return ratio(progress_callback_ms, progress_callback_count);
}
// The sum of the eight phase totals; the per-step snapshot I/O and check times are shown in their
// own rows and are not added here.
double StartupChunkLoadingSnapshot::accounted_ms() const {
    return snapshot_load_ms + generation_ms + materialization_ms + voxel_clear_ms + sky_light_ms + gpu_upload_ms +
           final_commit_ms + progress_callback_ms;
}
// The part of the wall time that no phase accounts for, clamped at zero. With a total of 500 ms
// and 420 ms accounted for, this gives 80. It is 0 whenever the summed phases exceed the total,
// for instance when the worker-total snapshot time is larger than the elapsed time.
double StartupChunkLoadingSnapshot::other_ms() const { return std::max(0.0, total_ms - accounted_ms()); }

std::string format_startup_chunk_loading(const StartupChunkLoadingSnapshot& s) {
    constexpr int width = 13;
    std::string text = "Startup Chunk Loading";
    append_row(text, width, "Chunks", "{} total | {} saved | {} generated | {} uploaded", s.total_chunks,
               s.snapshot_chunks, s.generated_chunks, s.uploaded_chunks);
    append_row(text, width, "Snapshot Load", "{:8.2f} ms worker total | {:6.2f} ms avg", s.snapshot_load_ms,
               s.average_snapshot_lookup_ms());
    // The "read" column is the metadata read and the array read added together.
    append_row(text, width, "Snapshot I/O", "{:8.2f} ms exists | {:8.2f} ms open | {:8.2f} ms read",
               s.snapshot_file_check_ms, s.snapshot_npz_open_ms,
               s.snapshot_metadata_read_ms + s.snapshot_array_read_ms);
    append_row(text, width, "Snapshot Check", "{:8.2f} ms header | {:8.2f} ms arrays | {:8.2f} ms copy",
               s.snapshot_header_validation_ms, s.snapshot_array_validation_ms, s.snapshot_copy_ms);
    append_row(text, width, "Generation", "{:8.2f} ms total | {:6.2f} ms avg", s.generation_ms,
               s.average_generation_ms());
    append_row(text, width, "Chunk Build", "{:8.2f} ms total | {:6.2f} ms avg", s.materialization_ms,
               s.average_materialization_ms());
    append_row(text, width, "Voxel Clear", "{:8.2f} ms", s.voxel_clear_ms);
    append_row(text, width, "Sky Light", "{:8.2f} ms", s.sky_light_ms);
    append_row(text, width, "GPU Upload", "{:8.2f} ms total | {:6.2f} ms avg", s.gpu_upload_ms,
               s.average_upload_ms());
    append_row(text, width, "Final Commit", "{:8.2f} ms", s.final_commit_ms);
    append_row(text, width, "Progress UI", "{:8.2f} ms total | {:6.2f} ms avg | {} calls", s.progress_callback_ms,
               s.average_progress_callback_ms(), s.progress_callback_count);
    append_row(text, width, "Other", "{:8.2f} ms", s.other_ms());
    append_row(text, width, "Total", "{:8.2f} ms", s.total_ms);
    return text;
}

std::string format_chunk_streaming_snapshot(const ChunkStreamingSnapshot& s) {
    constexpr int width = 15;
    std::string text = "Chunk Streaming";
    // The fixed widths ({:6d}, {:6.2f}) keep the columns of successive reports lined up; larger
    // values just widen their field.
    append_row(text, width, "Generated", "{:6d} @ {:6.2f} ms avg", s.generated_chunks, s.average_generation_ms);
    append_row(text, width, "Process Jobs", "{:6d} / {:6d} done", s.process_generation_completed_jobs,
               s.process_generation_submitted_jobs);
    append_row(text, width, "Process Gen", "{:6.2f} ms avg", s.average_process_generation_ms);
    append_row(text, width, "Chunk Build", "{:6.2f} ms avg", s.average_chunk_materialization_ms);
    append_row(text, width, "Loaded", "{:6d} @ {:6.2f} ms avg", s.loaded_chunks, s.average_load_ms);
    append_row(text, width, "Load Requests", "{:6d} / {:6d} started", s.started_load_requests,
               s.queued_load_requests);
    append_row(text, width, "Load Wait", "{:6.2f} ms avg", s.average_load_request_wait_ms);
    append_row(text, width, "Stale Requests", "{:6d} / {:6d} coords", s.skipped_stale_load_requests,
               s.stale_load_request_coords);
    append_row(text, width, "In-Flight Skip", "{:6d} coords", s.skipped_in_flight_load_request_chunks);
    append_row(text, width, "Queue Items", "{:6d}", s.processed_queue_items);
    append_row(text, width, "Commits", "{:6d} / {:6d} chunks | {:6.1f} avg | {:6d} max", s.committed_windows,
               s.committed_upload_chunks, s.average_commit_upload_chunks, s.max_commit_upload_chunks);
    append_row(text, width, "Commit Upload", "{:6.2f} ms avg", s.average_commit_upload_ms);
    append_row(text, width, "Save Flush", "{:6.2f} ms avg", s.average_save_flush_ms);
    append_row(text, width, "Region Reads", "{:6d}", s.region_file_reads);
    append_row(text, width, "Pending Missing", "{:6d} / {:6d}", s.pending_missing_chunks, s.pending_window_chunks);
    append_row(text, width, "Queues", "L {:4d} | W {:4d} | P {:4d} | U {:4d}", s.load_queue_size,
               s.pending_worker_chunks, s.process_generation_pending_jobs, s.upload_queue_size);
    append_row(text, width, "Load Version", "{:6d}", s.load_request_version);
    append_row(text, width, "Stored Chunks", "C {:4d} | S {:4d} | Cache {:4d}", s.committed_chunks, s.staged_chunks,
               s.cached_chunks);
    append_row(text, width, "Need Save", "{:6d}", s.chunks_needing_save);
    append_row(text, width, "Workers", "{:6d}", s.generation_worker_count);
    append_row(text, width, "Window Cap", "{:6d}", s.chunk_window_capacity);
    return text;
}

// The interval starts when the collector is built, so the first update() without `force` has to
// wait a full interval. This initializer calls `clock_`, so it relies on `clock_` being
// initialized before `sample_started_at_`.
ChunkStreamingDiagnosticsCollector::ChunkStreamingDiagnosticsCollector(double sample_interval_seconds,
                                                                       MonotonicClock clock)
    : sample_interval_seconds_(sample_interval_seconds), clock_(std::move(clock)), sample_started_at_(clock_()) {}

// Starting again throws away every start-up total gathered so far and keeps only the new chunk
// count, clamped at zero.
void ChunkStreamingDiagnosticsCollector::begin_startup_chunk_loading(std::int64_t total_chunks) {
    const std::int64_t total = clamp_count(total_chunks);
    const double now = clock_();
    const std::lock_guard guard(lock_);
    startup_ = StartupChunkLoadingSnapshot{.total_chunks = total};
    startup_started_at_ = now;
}

// Does nothing without a matching begin, and a second finish does nothing either, because the
// start time is cleared. A begin at 10.0 s and a finish at 12.345 s give a `total_ms` of 2345.
void ChunkStreamingDiagnosticsCollector::finish_startup_chunk_loading() {
    const double now = clock_();
    const std::lock_guard guard(lock_);
    if (startup_started_at_) {
        startup_.total_ms = ms(now - *startup_started_at_);
        startup_started_at_.reset();
    }
}

// Each lookup is counted and timed whether or not a saved chunk was found; only found chunks raise
// `snapshot_chunks`.
void ChunkStreamingDiagnosticsCollector::record_startup_snapshot_load(double load_seconds, bool chunk_found) {
    const double load_ms = ms(load_seconds);
    const std::lock_guard guard(lock_);
    ++startup_.snapshot_lookup_count;
    startup_.snapshot_chunks += chunk_found ? 1 : 0;
    startup_.snapshot_load_ms += load_ms;
}

void ChunkStreamingDiagnosticsCollector::record_startup_snapshot_load_timing(const ChunkSnapshotLoadTiming& timing) {
    // The struct is reused as a holder for milliseconds: after this conversion its *_seconds
    // fields contain ms values. The conversion happens before the lock is taken.
    const ChunkSnapshotLoadTiming t{
        ms(timing.file_check_seconds),        ms(timing.npz_open_seconds),         ms(timing.metadata_read_seconds),
        ms(timing.array_read_seconds),        ms(timing.header_validation_seconds), ms(timing.array_validation_seconds),
        ms(timing.copy_seconds),
    };
    const std::lock_guard guard(lock_);
    startup_.snapshot_file_check_ms += t.file_check_seconds;
    startup_.snapshot_npz_open_ms += t.npz_open_seconds;
    startup_.snapshot_metadata_read_ms += t.metadata_read_seconds;
    startup_.snapshot_array_read_ms += t.array_read_seconds;
    startup_.snapshot_header_validation_ms += t.header_validation_seconds;
    startup_.snapshot_array_validation_ms += t.array_validation_seconds;
    startup_.snapshot_copy_ms += t.copy_seconds;
}

void ChunkStreamingDiagnosticsCollector::record_startup_generation(std::int64_t chunk_count,
                                                                   double generation_seconds) {
    // A batch with a zero or negative count is dropped entirely, together with its time, so the
    // per-chunk average only counts batches that had chunks in them.
    const std::int64_t count = clamp_count(chunk_count);
    if (count == 0) {
        return;
    }
    const double added_ms = ms(generation_seconds);
    const std::lock_guard guard(lock_);
    startup_.generated_chunks += count;
    startup_.generation_ms += added_ms;
}

void ChunkStreamingDiagnosticsCollector::record_startup_materialization(std::int64_t chunk_count,
                                                                        double materialization_seconds) {
    const std::int64_t count = clamp_count(chunk_count);
    if (count == 0) {
        return;
    }
    const double added_ms = ms(materialization_seconds);
    const std::lock_guard guard(lock_);
    startup_.materialized_chunks += count;
    startup_.materialization_ms += added_ms;
}

// The duration comes before the count here, the reverse of the generation and materialization
// calls.
void ChunkStreamingDiagnosticsCollector::record_startup_gpu_upload(double upload_seconds, std::int64_t chunk_count) {
    const std::int64_t count = clamp_count(chunk_count);
    if (count == 0) {
        return;
    }
    const double added_ms = ms(upload_seconds);
    const std::lock_guard guard(lock_);
    startup_.uploaded_chunks += count;
    startup_.gpu_upload_ms += added_ms;
}

void ChunkStreamingDiagnosticsCollector::record_startup_voxel_clear(double clear_seconds) {
    const double added_ms = ms(clear_seconds);
    const std::lock_guard guard(lock_);
    startup_.voxel_clear_ms += added_ms;
}

void ChunkStreamingDiagnosticsCollector::record_startup_sky_light(double sky_light_seconds) {
    const double added_ms = ms(sky_light_seconds);
    const std::lock_guard guard(lock_);
    startup_.sky_light_ms += added_ms;
}

void ChunkStreamingDiagnosticsCollector::record_startup_final_commit(double commit_seconds) {
    const double added_ms = ms(commit_seconds);
    const std::lock_guard guard(lock_);
    startup_.final_commit_ms += added_ms;
}

void ChunkStreamingDiagnosticsCollector::record_startup_progress_callback(double callback_seconds) {
    const double added_ms = ms(callback_seconds);
    const std::lock_guard guard(lock_);
    ++startup_.progress_callback_count;
    startup_.progress_callback_ms += added_ms;
}

StartupChunkLoadingSnapshot ChunkStreamingDiagnosticsCollector::startup_loading_snapshot() const {
    const std::lock_guard guard(lock_);
    return startup_;
}

std::string ChunkStreamingDiagnosticsCollector::startup_loading_report() const {
    const std::lock_guard guard(lock_);
    return format_startup_chunk_loading(startup_);
}

// Stored in seconds; build_snapshot turns the mean and the maximum into milliseconds.
void ChunkStreamingDiagnosticsCollector::record_generated_chunk(double generation_seconds) {
    const double seconds = non_negative(generation_seconds);
    const std::lock_guard guard(lock_);
    counters_.generation.add(seconds);
}

// The count is added as given, unlike the clamped counts elsewhere in this file.
void ChunkStreamingDiagnosticsCollector::record_process_generation_job_submitted(std::int64_t count) {
    const std::lock_guard guard(lock_);
    counters_.process_generation_submitted_jobs += count;
}

void ChunkStreamingDiagnosticsCollector::record_process_generation_job_completed(double generation_seconds) {
    const double seconds = non_negative(generation_seconds);
    const std::lock_guard guard(lock_);
    counters_.process_generation.add(seconds);
}

// Hands the stat the batch's chunk count, its total time and each chunk's share of that time: 3
// chunks in 0.06 s give 0.02 s per chunk.
void ChunkStreamingDiagnosticsCollector::record_generated_chunk_materialization(std::int64_t chunk_count,
                                                                                double materialization_seconds) {
    const std::int64_t count = clamp_count(chunk_count);
    if (count == 0) {
        return;
    }
    const double seconds = non_negative(materialization_seconds);
    const double per_chunk = seconds / static_cast<double>(count);
    const std::lock_guard guard(lock_);
    counters_.chunk_materialization.add(count, seconds, per_chunk);
}

void ChunkStreamingDiagnosticsCollector::record_loaded_chunk(double load_seconds) {
    const double seconds = non_negative(load_seconds);
    const std::lock_guard guard(lock_);
    counters_.load.add(seconds);
}

void ChunkStreamingDiagnosticsCollector::record_load_requests_queued(std::int64_t request_count,
                                                                     std::int64_t chunk_count) {
    const std::int64_t requests = clamp_count(request_count);
    const std::int64_t chunks = clamp_count(chunk_count);
    const std::lock_guard guard(lock_);
    counters_.queued_load_requests += requests;
    counters_.queued_load_request_chunks += chunks;
}

void ChunkStreamingDiagnosticsCollector::record_load_request_started(double wait_seconds,
                                                                     std::int64_t requested_chunk_count,
                                                                     std::int64_t active_chunk_count,
                                                                     std::optional<std::int64_t> stale_coord_count,
                                                                     std::int64_t skipped_in_flight_count) {
    // When no stale count is passed in, it is worked out as requested minus active minus in-flight
    // and clamped at zero. For example, 10 requested, 6 active and 1 in flight give 3 stale.
    const double wait = non_negative(wait_seconds);
    const std::int64_t requested = clamp_count(requested_chunk_count);
    const std::int64_t active = clamp_count(active_chunk_count);
    const std::int64_t in_flight = clamp_count(skipped_in_flight_count);
    const std::int64_t stale =
        clamp_count(stale_coord_count ? *stale_coord_count : requested - active - in_flight);
    const std::lock_guard guard(lock_);
    counters_.load_request_wait.add(wait);
    counters_.stale_load_request_coords += stale;
    counters_.skipped_in_flight_load_request_chunks += in_flight;
}

void ChunkStreamingDiagnosticsCollector::record_stale_load_request_skipped(std::int64_t chunk_count) {
    const std::int64_t chunks = clamp_count(chunk_count);
    const std::lock_guard guard(lock_);
    ++counters_.skipped_stale_load_requests;
    counters_.skipped_stale_load_request_chunks += chunks;
}

// None of these three counts is clamped.
void ChunkStreamingDiagnosticsCollector::record_queue_process(std::int64_t processed_items,
                                                              std::int64_t render_updates,
                                                              std::int64_t stale_cached_chunks) {
    const std::lock_guard guard(lock_);
    counters_.processed_queue_items += processed_items;
    counters_.render_updates += render_updates;
    counters_.stale_cached_chunks += stale_cached_chunks;
}

// The time and the chunk count of each commit go into separate stats, which feed the upload-time
// row and the average and maximum chunks-per-commit row.
void ChunkStreamingDiagnosticsCollector::record_window_commit(std::int64_t uploaded_chunks, double upload_seconds) {
    const std::int64_t uploaded = clamp_count(uploaded_chunks);
    const double seconds = non_negative(upload_seconds);
    const std::lock_guard guard(lock_);
    counters_.commit_upload.add(seconds);
    counters_.commit_upload_chunks.add(uploaded);
}

void ChunkStreamingDiagnosticsCollector::record_save_flush(double flush_seconds) {
    const double seconds = non_negative(flush_seconds);
    const std::lock_guard guard(lock_);
    counters_.save_flush.add(seconds);
}

void ChunkStreamingDiagnosticsCollector::record_region_file_reads(std::int64_t count) {
    const std::int64_t reads = clamp_count(count);
    const std::lock_guard guard(lock_);
    counters_.region_file_reads += reads;
}

// Limits how often a snapshot is taken. With a one-second interval and the last sample at 5.0 s, a
// call at 5.4 s returns the previous snapshot unchanged while the counters go on adding up; a call
// at 6.1 s takes them. `force` skips the wait. The returned reference points at the member, and
// the next sample overwrites it.
const ChunkStreamingSnapshot& ChunkStreamingDiagnosticsCollector::update(
    const ChunkManagerDiagnosticsView& chunk_manager, bool force) {
    const double now = clock_();
    if (!force && now - sample_started_at_ < sample_interval_seconds_) {
        return snapshot_;
    }
    // The counters are taken under the lock, but the snapshot is built outside it, so record calls
    // from other threads are not held up while the chunk manager is being queried.
    const Counters counters = take_counters();
    snapshot_ = build_snapshot(counters, chunk_manager);
    sample_started_at_ = now;
    return snapshot_;
}

ChunkStreamingDiagnosticsCollector::Counters ChunkStreamingDiagnosticsCollector::take_counters() {
    const std::lock_guard guard(lock_);
    // Replaces the counters with fresh zeroed ones, so each snapshot covers exactly one interval.
    return std::exchange(counters_, Counters{});
}

ChunkStreamingSnapshot ChunkStreamingDiagnosticsCollector::build_snapshot(
    const Counters& c, const ChunkManagerDiagnosticsView& chunk_manager) {
// The field-list macros expand into designated initializers. TIMES gives a stat's count, plus its
// mean and maximum in ms; CHUNKS gives its sum, mean and maximum unchanged; COUNT copies a plain
// counter; LIVE asks the chunk manager for its current value. Designated initializers have to
// follow the declaration order of ChunkStreamingSnapshot, so the field lists must list its members
// in that order. The macros are undefined right afterwards so they stay local to this function.
#define VOXMIRE_SNAPSHOT_TIMES(count_field, average_field, max_field, stat) \
    .count_field = c.stat.count, .average_field = average_ms(c.stat), .max_field = max_ms(c.stat),
#define VOXMIRE_SNAPSHOT_CHUNKS(sum_field, average_field, max_field, stat) \
    .sum_field = c.stat.sum, .average_field = c.stat.mean(), .max_field = c.stat.max,
#define VOXMIRE_SNAPSHOT_COUNT(field) .field = c.field,
#define VOXMIRE_SNAPSHOT_LIVE(field, member) .field = chunk_manager.member(),
    return ChunkStreamingSnapshot{
        VOXMIRE_CHUNK_STREAMING_INTERVAL_FIELDS(VOXMIRE_SNAPSHOT_TIMES, VOXMIRE_SNAPSHOT_CHUNKS, VOXMIRE_SNAPSHOT_COUNT)
        VOXMIRE_CHUNK_STREAMING_LIVE_FIELDS(VOXMIRE_SNAPSHOT_LIVE)};
#undef VOXMIRE_SNAPSHOT_LIVE
#undef VOXMIRE_SNAPSHOT_COUNT
#undef VOXMIRE_SNAPSHOT_CHUNKS
#undef VOXMIRE_SNAPSHOT_TIMES
}

}  // namespace voxmire
