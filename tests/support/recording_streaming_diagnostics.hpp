// A chunk-streaming diagnostics collector that keeps every call, safe to call from loader,
// start-up and saver threads at once. Tests read the records after the threads are done.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "world/chunk_streaming/chunk_streaming_diagnostics.hpp"

namespace voxmire::testing {

// Each override takes the single mutex before it changes a public field, so concurrent reports do
// not race. Several overrides drop their timing argument and keep only a count or an event name.
class RecordingStreamingDiagnostics : public ChunkStreamingDiagnostics {
public:
    struct CountAndSeconds {
        std::int64_t count = 0;
        double seconds = 0.0;
    };
    // Holds the five arguments of record_load_request_started in the order they are passed.
    struct RequestStart {
        double wait_seconds = 0.0;
        std::int64_t requested = 0;
        std::int64_t active = 0;
        std::int64_t stale = 0;
        std::int64_t in_flight = 0;
    };

    // Adds the reported count rather than one, so two reports of 3 reads leave 6.
    void record_region_file_reads(std::int64_t count) override { add(region_file_reads, count); }
    // Only the number of calls is kept; the timing record itself is discarded.
    void record_startup_snapshot_load_timing(const ChunkSnapshotLoadTiming&) override { add(snapshot_timings, 1); }
    void record_startup_snapshot_load(double, bool chunk_found) override {
        // Both counters change under the same lock, so a reader holding the mutex never sees more
        // found snapshots than loads.
        std::lock_guard lock(mutex);
        ++startup_snapshot_loads;
        startup_snapshots_found += chunk_found ? 1 : 0;
    }
    void record_startup_generation(std::int64_t count, double seconds) override {
        append(startup_generation, {count, seconds});
    }
    void record_startup_materialization(std::int64_t count, double seconds) override {
        append(startup_materialization, {count, seconds});
    }
    void begin_startup_chunk_loading(std::int64_t total_chunks) override {
        std::lock_guard lock(mutex);
        // The total becomes part of the event name, so a total of 27 gives "begin 27".
        startup_events.push_back("begin " + std::to_string(total_chunks));
    }
    void finish_startup_chunk_loading() override { event("finish"); }
    // The duration is dropped and the chunk count goes into the name, e.g. "gpu_upload 12".
    void record_startup_gpu_upload(double, std::int64_t chunk_count) override {
        event("gpu_upload " + std::to_string(chunk_count));
    }
    void record_startup_voxel_clear(double) override { event("voxel_clear"); }
    void record_startup_sky_light(double) override { event("sky_light"); }
    void record_startup_final_commit(double) override { event("final_commit"); }
    // Progress callbacks and generated chunks are counted once per call, and their durations are
    // ignored.
    void record_startup_progress_callback(double) override { add(progress_callbacks, 1); }
    void record_generated_chunk(double) override { add(generated_chunks, 1); }
    void record_generated_chunk_materialization(std::int64_t count, double seconds) override {
        append(generated_materialization, {count, seconds});
    }
    void record_loaded_chunk(double) override { add(loaded_chunks, 1); }
    // Submissions add the count they carry, while completions add one per call. A submission of 4
    // followed by four completions therefore leaves both fields at 4.
    void record_process_generation_job_submitted(std::int64_t count) override { add(jobs_submitted, count); }
    void record_process_generation_job_completed(double) override { add(jobs_completed, 1); }
    void record_load_requests_queued(std::int64_t request_count, std::int64_t chunk_count) override {
        // The chunk count is stored as a double in the seconds field, so it stays exact only up to
        // 2^53.
        append(requests_queued, {request_count, static_cast<double>(chunk_count)});
    }
    void record_load_request_started(double wait_seconds, std::int64_t requested, std::int64_t active,
                                     std::int64_t stale, std::int64_t in_flight) override {
        std::lock_guard lock(mutex);
        requests_started.push_back({wait_seconds, requested, active, stale, in_flight});
    }
    void record_stale_load_request_skipped(std::int64_t coord_count) override {
        std::lock_guard lock(mutex);
        stale_requests_skipped.push_back(coord_count);
    }

    void record_queue_process(std::int64_t processed_items, std::int64_t render_updates,
                              std::int64_t stale_cached_chunks) override {
        std::lock_guard lock(mutex);
        queue_passes.push_back({processed_items, render_updates, stale_cached_chunks});
    }
    void record_window_commit(std::int64_t uploaded_chunks, double upload_seconds) override {
        append(window_commits, {uploaded_chunks, upload_seconds});
    }
    void record_save_flush(double seconds) override {
        std::lock_guard lock(mutex);
        save_flushes.push_back(seconds);
    }

    // Public so that a test can lock it itself while reading fields that other threads may still
    // write.
    mutable std::mutex mutex;
    std::int64_t region_file_reads = 0;
    std::int64_t snapshot_timings = 0;
    std::int64_t startup_snapshot_loads = 0;
    std::int64_t startup_snapshots_found = 0;
    std::vector<CountAndSeconds> startup_generation;
    std::vector<CountAndSeconds> startup_materialization;
    std::int64_t generated_chunks = 0;
    std::vector<CountAndSeconds> generated_materialization;
    std::int64_t loaded_chunks = 0;
    std::int64_t jobs_submitted = 0;
    std::int64_t jobs_completed = 0;
    // (request count, chunk count as seconds' slot).
    std::vector<CountAndSeconds> requests_queued;
    std::vector<RequestStart> requests_started;
    std::vector<std::int64_t> stale_requests_skipped;
    // (items, render updates, stale cached chunks) per pass.
    std::vector<std::array<std::int64_t, 3>> queue_passes;
    std::vector<CountAndSeconds> window_commits;
    std::vector<double> save_flushes;
    // The start-up record's stages in call order ("begin 27", "voxel_clear", ..., "finish").
    std::vector<std::string> startup_events;
    std::int64_t progress_callbacks = 0;

private:
    // Takes the name by value and moves it into the list while holding the lock.
    void event(std::string name) {
        std::lock_guard lock(mutex);
        startup_events.push_back(std::move(name));
    }
    // The counter must be one of this object's fields; otherwise the lock would not guard it.
    void add(std::int64_t& counter, std::int64_t amount) {
        std::lock_guard lock(mutex);
        counter += amount;
    }
    // The entry is copied into the list under the lock.
    void append(std::vector<CountAndSeconds>& list, CountAndSeconds entry) {
        std::lock_guard lock(mutex);
        list.push_back(entry);
    }
};

}  // namespace voxmire::testing
