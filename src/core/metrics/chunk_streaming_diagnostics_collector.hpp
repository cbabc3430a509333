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

// Runtime streaming since the previous snapshot; times in milliseconds. The fields from
// pending_missing_chunks on are the chunk manager's live values when the snapshot was built.
struct ChunkStreamingSnapshot {
    std::int64_t generated_chunks = 0;
    double average_generation_ms = 0.0;
    double max_generation_ms = 0.0;
    std::int64_t process_generation_submitted_jobs = 0;
    std::int64_t process_generation_completed_jobs = 0;
    double average_process_generation_ms = 0.0;
    double max_process_generation_ms = 0.0;
    std::int64_t generated_chunk_materializations = 0;
    double average_chunk_materialization_ms = 0.0;
    double max_chunk_materialization_ms = 0.0;
    std::int64_t loaded_chunks = 0;
    double average_load_ms = 0.0;
    double max_load_ms = 0.0;
    std::int64_t queued_load_requests = 0;
    std::int64_t queued_load_request_chunks = 0;
    std::int64_t started_load_requests = 0;
    double average_load_request_wait_ms = 0.0;
    double max_load_request_wait_ms = 0.0;
    std::int64_t stale_load_request_coords = 0;
    std::int64_t skipped_in_flight_load_request_chunks = 0;
    std::int64_t skipped_stale_load_requests = 0;
    std::int64_t skipped_stale_load_request_chunks = 0;
    std::int64_t processed_queue_items = 0;
    std::int64_t render_updates = 0;
    std::int64_t stale_cached_chunks = 0;
    std::int64_t committed_windows = 0;
    std::int64_t committed_upload_chunks = 0;
    double average_commit_upload_chunks = 0.0;
    std::int64_t max_commit_upload_chunks = 0;
    double average_commit_upload_ms = 0.0;
    double max_commit_upload_ms = 0.0;
    std::int64_t save_flushes = 0;
    double average_save_flush_ms = 0.0;
    double max_save_flush_ms = 0.0;
    std::int64_t region_file_reads = 0;
    std::int64_t pending_missing_chunks = 0;
    std::int64_t pending_window_chunks = 0;
    std::int64_t committed_chunks = 0;
    std::int64_t staged_chunks = 0;
    std::int64_t cached_chunks = 0;
    std::int64_t load_queue_size = 0;
    std::int64_t pending_worker_chunks = 0;
    std::int64_t in_flight_worker_chunks = 0;
    std::int64_t load_request_version = 0;
    std::int64_t process_generation_pending_jobs = 0;
    std::int64_t upload_queue_size = 0;
    std::int64_t chunks_needing_save = 0;
    std::int64_t generation_worker_count = 0;
    std::int64_t chunk_window_capacity = 0;

    bool operator==(const ChunkStreamingSnapshot&) const = default;
};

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
    // Seconds; swapped for a zeroed record at every snapshot. A stat's count is the snapshot's
    // count of the same name.
    struct Counters {
        TimingStat generation;  // per generated chunk
        std::int64_t process_generation_submitted_jobs = 0;
        TimingStat process_generation;  // per completed job
        TimingStat chunk_materialization;  // counts chunks; the maximum is per chunk of a batch
        TimingStat load;
        std::int64_t queued_load_requests = 0;
        std::int64_t queued_load_request_chunks = 0;
        TimingStat load_request_wait;  // per started request
        std::int64_t stale_load_request_coords = 0;
        std::int64_t skipped_in_flight_load_request_chunks = 0;
        std::int64_t skipped_stale_load_requests = 0;
        std::int64_t skipped_stale_load_request_chunks = 0;
        std::int64_t processed_queue_items = 0;
        std::int64_t render_updates = 0;
        std::int64_t stale_cached_chunks = 0;
        TimingStat commit_upload;  // per committed window
        // Whole chunks, so kept as integers beside the commit times.
        std::int64_t committed_upload_chunks = 0;
        std::int64_t commit_upload_chunks_max = 0;
        TimingStat save_flush;
        std::int64_t region_file_reads = 0;
    };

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
