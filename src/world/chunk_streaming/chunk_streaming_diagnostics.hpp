// The chunk-streaming diagnostics collector as chunk streaming and the saves see it. It is
// optional: present only when the chunk-streaming report is asked for on the command line.
// Every operation adds to counters under the collector's own lock, returns nothing and may be
// called from any thread.
#pragma once

#include <cstdint>

#include "world/chunk_snapshot_load_timing.hpp"

namespace voxmire {

class ChunkStreamingDiagnostics {
public:
    virtual ~ChunkStreamingDiagnostics() = default;

    // Adds `count` (negative counts as 0) to the interval's region file reads.
    virtual void record_region_file_reads(std::int64_t count = 1) = 0;
    // Adds the seven durations of one start-up region read to the start-up loading totals.
    virtual void record_startup_snapshot_load_timing(const ChunkSnapshotLoadTiming& timing) = 0;

    // --- start-up window load ---
    // Starts a new start-up record and its clock for the window's chunk count.
    virtual void begin_startup_chunk_loading(std::int64_t total_chunks) = 0;
    // Stores the record's wall time, also after a failed load; nothing without a begun record.
    virtual void finish_startup_chunk_loading() = 0;
    // One start-up snapshot lookup, its time and whether a chunk was found.
    virtual void record_startup_snapshot_load(double load_seconds, bool chunk_found) = 0;
    // Both ignored for a count of 0.
    virtual void record_startup_generation(std::int64_t chunk_count, double generation_seconds) = 0;
    virtual void record_startup_materialization(std::int64_t chunk_count, double materialization_seconds) = 0;
    // Ignored for a count of 0.
    virtual void record_startup_gpu_upload(double upload_seconds, std::int64_t chunk_count = 1) = 0;
    virtual void record_startup_voxel_clear(double clear_seconds) = 0;
    virtual void record_startup_sky_light(double sky_light_seconds) = 0;
    virtual void record_startup_final_commit(double commit_seconds) = 0;
    // One call of the loading screen's progress callback and its duration.
    virtual void record_startup_progress_callback(double callback_seconds) = 0;

    // --- chunks produced (start-up and play) ---
    // One generated chunk and its share of the generation time.
    virtual void record_generated_chunk(double seconds) = 0;
    // Ignored for a count of 0.
    virtual void record_generated_chunk_materialization(std::int64_t chunk_count, double materialization_seconds) = 0;
    // One chunk materialised from a saved snapshot, read and materialisation time together.
    virtual void record_loaded_chunk(double seconds) = 0;

    // --- background loads ---
    virtual void record_process_generation_job_submitted(std::int64_t count = 1) = 0;
    // One pool job finished or failed, with the seconds since its submission.
    virtual void record_process_generation_job_completed(double seconds) = 0;
    virtual void record_load_requests_queued(std::int64_t request_count, std::int64_t chunk_count) = 0;
    virtual void record_load_request_started(double wait_seconds, std::int64_t requested_chunk_count,
                                             std::int64_t active_chunk_count, std::int64_t stale_coord_count,
                                             std::int64_t skipped_in_flight_count) = 0;
    // One request skipped because every coordinate of it was cancelled.
    virtual void record_stale_load_request_skipped(std::int64_t coord_count) = 0;

    // --- main thread ---
    // One upload-queue pass: the items taken, the render updates spent and the stale chunks cached.
    virtual void record_queue_process(std::int64_t processed_items, std::int64_t render_updates,
                                      std::int64_t stale_cached_chunks) = 0;
    // One window commit: the chunks it uploaded and the time of that upload.
    virtual void record_window_commit(std::int64_t uploaded_chunks, double upload_seconds) = 0;
    // One blocking snapshot save flush (a negative duration counts as 0).
    virtual void record_save_flush(double flush_seconds) = 0;
};

}  // namespace voxmire
