// The collector behind "--show-perf" that chunk streaming records into from the main thread,
// the chunk loader threads, the start-up snapshot-read pool and the saver thread, with the
// "Startup Chunk Loading" and "Chunk Streaming" reports built from it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "utils/monotonic_clock.hpp"
#include "utils/timing_stat.hpp"
#include "world/chunk_streaming/chunk_manager_diagnostics_view.hpp"
#include "world/chunk_streaming/chunk_streaming_diagnostics.hpp"

namespace voxmire {

// The one-time cost of building the first playable chunk window; times in milliseconds.
struct StartupChunkLoadingSnapshot {
    std::int64_t total_chunks = 0;
    std::int64_t snapshot_lookup_count = 0;
    std::int64_t snapshot_chunks = 0;
    std::int64_t generated_chunks = 0;
    std::int64_t materialized_chunks = 0;
    std::int64_t uploaded_chunks = 0;
    double snapshot_load_ms = 0.0;
    double snapshot_file_check_ms = 0.0;
    double snapshot_npz_open_ms = 0.0;
    double snapshot_metadata_read_ms = 0.0;
    double snapshot_array_read_ms = 0.0;
    double snapshot_header_validation_ms = 0.0;
    double snapshot_array_validation_ms = 0.0;
    double snapshot_copy_ms = 0.0;
    double generation_ms = 0.0;
    double materialization_ms = 0.0;
    double voxel_clear_ms = 0.0;
    double sky_light_ms = 0.0;
    double gpu_upload_ms = 0.0;
    double final_commit_ms = 0.0;
    std::int64_t progress_callback_count = 0;
    double progress_callback_ms = 0.0;
    double total_ms = 0.0;

    double average_snapshot_lookup_ms() const;
    double average_generation_ms() const;
    double average_materialization_ms() const;
    double average_upload_ms() const;
    double average_progress_callback_ms() const;
    // Parallel lookups add their own times, so this can exceed the wall time.
    double accounted_ms() const;
    double other_ms() const;

    bool operator==(const StartupChunkLoadingSnapshot&) const = default;
};

// The interval fields of the streaming snapshot in their order, each with the counter it comes
// from: TIMES(count field, average field, maximum field, stat) a TimingStat in seconds, reported
// in milliseconds; CHUNKS(sum field, average field, maximum field, stat) the chunks uploaded per
// committed window, whose count is the committed windows; COUNT(field) a whole-number counter.
// The materialisation stat counts chunks and keeps the largest time per chunk of a batch.
#define VOXMIRE_CHUNK_STREAMING_INTERVAL_FIELDS(TIMES, CHUNKS, COUNT)                                  \
    TIMES(generated_chunks, average_generation_ms, max_generation_ms, generation)                      \
    COUNT(process_generation_submitted_jobs)                                                           \
    TIMES(process_generation_completed_jobs, average_process_generation_ms, max_process_generation_ms, \
          process_generation)                                                                          \
    TIMES(generated_chunk_materializations, average_chunk_materialization_ms,                          \
          max_chunk_materialization_ms, chunk_materialization)                                         \
    TIMES(loaded_chunks, average_load_ms, max_load_ms, load)                                           \
    COUNT(queued_load_requests)                                                                        \
    COUNT(queued_load_request_chunks)                                                                  \
    TIMES(started_load_requests, average_load_request_wait_ms, max_load_request_wait_ms,               \
          load_request_wait)                                                                           \
    COUNT(stale_load_request_coords)                                                                   \
    COUNT(skipped_in_flight_load_request_chunks)                                                       \
    COUNT(skipped_stale_load_requests)                                                                 \
    COUNT(skipped_stale_load_request_chunks)                                                           \
    COUNT(processed_queue_items)                                                                       \
    COUNT(render_updates)                                                                              \
    COUNT(stale_cached_chunks)                                                                         \
    TIMES(committed_windows, average_commit_upload_ms, max_commit_upload_ms, commit_upload)            \
    CHUNKS(committed_upload_chunks, average_commit_upload_chunks, max_commit_upload_chunks,            \
           commit_upload_chunks)                                                                       \
    TIMES(save_flushes, average_save_flush_ms, max_save_flush_ms, save_flush)                          \
    COUNT(region_file_reads)

// The chunk manager's live values in the snapshot: LIVE(field, view member).
#define VOXMIRE_CHUNK_STREAMING_LIVE_FIELDS(LIVE)                          \
    LIVE(pending_missing_chunks, pending_missing_chunk_count)              \
    LIVE(pending_window_chunks, pending_window_chunk_count)                \
    LIVE(committed_chunks, committed_chunk_count)                          \
    LIVE(staged_chunks, staged_chunk_count)                                \
    LIVE(cached_chunks, cached_chunk_count)                                \
    LIVE(load_queue_size, load_queue_size)                                 \
    LIVE(pending_worker_chunks, pending_worker_chunk_count)                \
    LIVE(in_flight_worker_chunks, in_flight_worker_chunk_count)            \
    LIVE(load_request_version, load_request_version)                       \
    LIVE(process_generation_pending_jobs, process_generation_pending_jobs) \
    LIVE(upload_queue_size, upload_queue_size)                             \
    LIVE(chunks_needing_save, chunks_needing_save_count)                   \
    LIVE(generation_worker_count, generation_worker_count)                 \
    LIVE(chunk_window_capacity, chunk_window_capacity)

#define VOXMIRE_DECLARE_SNAPSHOT_TIMES(count_field, average_field, max_field, stat) \
    std::int64_t count_field = 0;                                                   \
    double average_field = 0.0;                                                     \
    double max_field = 0.0;
#define VOXMIRE_DECLARE_SNAPSHOT_CHUNKS(sum_field, average_field, max_field, stat) \
    std::int64_t sum_field = 0;                                                    \
    double average_field = 0.0;                                                    \
    std::int64_t max_field = 0;
#define VOXMIRE_DECLARE_SNAPSHOT_COUNT(field) std::int64_t field = 0;
#define VOXMIRE_DECLARE_SNAPSHOT_LIVE(field, member) std::int64_t field = 0;

// Runtime streaming since the previous snapshot; times in milliseconds. The live fields are the
// chunk manager's values when the snapshot was built.
struct ChunkStreamingSnapshot {
    VOXMIRE_CHUNK_STREAMING_INTERVAL_FIELDS(VOXMIRE_DECLARE_SNAPSHOT_TIMES, VOXMIRE_DECLARE_SNAPSHOT_CHUNKS,
                                            VOXMIRE_DECLARE_SNAPSHOT_COUNT)
    VOXMIRE_CHUNK_STREAMING_LIVE_FIELDS(VOXMIRE_DECLARE_SNAPSHOT_LIVE)

    bool operator==(const ChunkStreamingSnapshot&) const = default;
};

#undef VOXMIRE_DECLARE_SNAPSHOT_LIVE
#undef VOXMIRE_DECLARE_SNAPSHOT_COUNT
#undef VOXMIRE_DECLARE_SNAPSHOT_CHUNKS
#undef VOXMIRE_DECLARE_SNAPSHOT_TIMES

// The reports as printed, without a trailing newline.
std::string format_startup_chunk_loading(const StartupChunkLoadingSnapshot& snapshot);
std::string format_chunk_streaming_snapshot(const ChunkStreamingSnapshot& snapshot);

// Every recording operation may be called from any thread; it clamps its arguments first and
// holds the one lock only for its additions. Times are seconds; negative ones count as 0.0.
class ChunkStreamingDiagnosticsCollector final : public ChunkStreamingDiagnostics {
public:
    explicit ChunkStreamingDiagnosticsCollector(double sample_interval_seconds = 1.0,
                                                MonotonicClock clock = steady_clock_seconds);

    // Start-up record. Begin replaces the record and notes the start; finish sets the wall
    // time once per begin (also after a failed load) and is ignored without one.
    void begin_startup_chunk_loading(std::int64_t total_chunks) override;
    void finish_startup_chunk_loading() override;
    void record_startup_snapshot_load(double load_seconds, bool chunk_found) override;
    void record_startup_snapshot_load_timing(const ChunkSnapshotLoadTiming& timing) override;
    // Nothing is recorded for a count of 0 or less.
    void record_startup_generation(std::int64_t chunk_count, double generation_seconds) override;
    void record_startup_materialization(std::int64_t chunk_count, double materialization_seconds) override;
    void record_startup_gpu_upload(double upload_seconds, std::int64_t chunk_count = 1) override;
    void record_startup_voxel_clear(double clear_seconds) override;
    void record_startup_sky_light(double sky_light_seconds) override;
    void record_startup_final_commit(double commit_seconds) override;
    void record_startup_progress_callback(double callback_seconds) override;
    StartupChunkLoadingSnapshot startup_loading_snapshot() const;
    std::string startup_loading_report() const;

    // Interval counters.
    void record_generated_chunk(double generation_seconds) override;
    void record_process_generation_job_submitted(std::int64_t count = 1) override;
    void record_process_generation_job_completed(double generation_seconds) override;
    // The maximum compares the time per chunk; a count of 0 or less records nothing.
    void record_generated_chunk_materialization(std::int64_t chunk_count, double materialization_seconds) override;
    void record_loaded_chunk(double load_seconds) override;
    void record_load_requests_queued(std::int64_t request_count, std::int64_t chunk_count) override;
    // Without a stale count, the coordinates neither active nor in flight count as stale.
    void record_load_request_started(double wait_seconds, std::int64_t requested_chunk_count,
                                     std::int64_t active_chunk_count,
                                     std::optional<std::int64_t> stale_coord_count = std::nullopt,
                                     std::int64_t skipped_in_flight_count = 0);
    void record_load_request_started(double wait_seconds, std::int64_t requested_chunk_count,
                                     std::int64_t active_chunk_count, std::int64_t stale_coord_count,
                                     std::int64_t skipped_in_flight_count) override {
        record_load_request_started(wait_seconds, requested_chunk_count, active_chunk_count,
                                    std::optional<std::int64_t>(stale_coord_count), skipped_in_flight_count);
    }
    void record_stale_load_request_skipped(std::int64_t chunk_count) override;
    void record_queue_process(std::int64_t processed_items, std::int64_t render_updates,
                              std::int64_t stale_cached_chunks) override;
    void record_window_commit(std::int64_t uploaded_chunks, double upload_seconds) override;
    void record_save_flush(double flush_seconds) override;
    void record_region_file_reads(std::int64_t count = 1) override;

    // Main thread only. Within the sample interval (unless forced) the very same stored
    // snapshot; otherwise the counters are swapped under the lock and the new snapshot is built
    // outside it, reading the chunk manager's live values without the lock held.
    const ChunkStreamingSnapshot& update(const ChunkManagerDiagnosticsView& chunk_manager, bool force = false);

    const ChunkStreamingSnapshot& snapshot() const { return snapshot_; }
    double sample_interval_seconds() const { return sample_interval_seconds_; }

private:
    // One counter per row of the snapshot's interval list, times in seconds; swapped for a
    // zeroed record at every snapshot.
#define VOXMIRE_DECLARE_TIMING_COUNTER(count_field, average_field, max_field, stat) TimingStat stat;
#define VOXMIRE_DECLARE_CHUNK_COUNTER(sum_field, average_field, max_field, stat) SeriesStat<std::int64_t> stat;
#define VOXMIRE_DECLARE_COUNTER(field) std::int64_t field = 0;
    struct Counters {
        VOXMIRE_CHUNK_STREAMING_INTERVAL_FIELDS(VOXMIRE_DECLARE_TIMING_COUNTER, VOXMIRE_DECLARE_CHUNK_COUNTER,
                                                VOXMIRE_DECLARE_COUNTER)
    };
#undef VOXMIRE_DECLARE_COUNTER
#undef VOXMIRE_DECLARE_CHUNK_COUNTER
#undef VOXMIRE_DECLARE_TIMING_COUNTER

    static ChunkStreamingSnapshot build_snapshot(const Counters& counters,
                                                 const ChunkManagerDiagnosticsView& chunk_manager);
    Counters take_counters();

    const double sample_interval_seconds_;
    const MonotonicClock clock_;
    // Main thread only.
    ChunkStreamingSnapshot snapshot_;
    double sample_started_at_;

    mutable std::mutex lock_;
    StartupChunkLoadingSnapshot startup_;
    std::optional<double> startup_started_at_;
    Counters counters_;
};

}  // namespace voxmire
