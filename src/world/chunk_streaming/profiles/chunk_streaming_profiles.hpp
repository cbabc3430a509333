// Timing records of chunk streaming, filled only while update profiling is on: the last window
// request and the last commit attempt of the window streamer, and the last chunk-manager
// update, which copies their fields. Times are milliseconds; counts are whole numbers. With
// profiling off no clock is read and the records keep their defaults.
#pragma once

#include <cstdint>

namespace voxmire {

// One request of a pending window; fresh at the start of every profiled update.
struct ChunkWindowRequestProfile {
    bool requested = false;
    std::int64_t target_chunks = 0;
    std::int64_t missing_chunks = 0;
    std::int64_t cached_chunks = 0;
    double cache_staged_ms = 0.0;
    double clear_staged_ms = 0.0;
    double cancel_loads_ms = 0.0;
    double build_window_ms = 0.0;
    double queue_missing_ms = 0.0;
    // Always 0.0: a request and its commit never happen in the same update.
    double immediate_commit_ms = 0.0;

    friend bool operator==(const ChunkWindowRequestProfile&, const ChunkWindowRequestProfile&) = default;
};

// One commit attempt; one that stops at the preupload check fills only its validation time.
struct ChunkWindowCommitProfile {
    bool committed = false;
    std::int64_t entering_chunks = 0;
    std::int64_t removed_chunks = 0;
    std::int64_t uploaded_chunks = 0;
    double preupload_validation_ms = 0.0;
    double window_diff_ms = 0.0;
    // Summed over every update that worked on this pending window.
    double sky_light_prepare_ms = 0.0;
    double sky_light_apply_ms = 0.0;
    double upload_ms = 0.0;
    double staged_publish_ms = 0.0;
    double bounds_publish_ms = 0.0;
    double renderer_complete_ms = 0.0;
    // Contains the three stages before it; they are never added to it.
    double finish_commit_ms = 0.0;
    double delta_publish_ms = 0.0;
    double cache_removed_ms = 0.0;
    double cleanup_ms = 0.0;

    friend bool operator==(const ChunkWindowCommitProfile&, const ChunkWindowCommitProfile&) = default;
};

// One profiled chunk-manager update. The request and commit subdivisions and
// sky_light_prepare_ms lie inside the top-level stages.
struct ChunkManagerUpdateProfile {
    double save_results_before_ms = 0.0;
    double chunk_coord_ms = 0.0;
    double request_pending_window_ms = 0.0;
    double request_cache_staged_ms = 0.0;
    double request_clear_staged_ms = 0.0;
    double request_cancel_loads_ms = 0.0;
    double request_build_window_ms = 0.0;
    double request_queue_missing_ms = 0.0;
    double request_immediate_commit_ms = 0.0;
    std::int64_t request_target_chunks = 0;
    std::int64_t request_missing_chunks = 0;
    std::int64_t request_cached_chunks = 0;
    double queue_process_ms = 0.0;
    double preupload_pending_chunks_ms = 0.0;
    std::int64_t preuploaded_pending_chunks = 0;
    double pending_window_completion_prepare_ms = 0.0;
    double sky_light_prepare_ms = 0.0;
    double commit_pending_window_ms = 0.0;
    double commit_preupload_validation_ms = 0.0;
    double commit_window_diff_ms = 0.0;
    double commit_sky_light_apply_ms = 0.0;
    double commit_upload_ms = 0.0;
    double commit_staged_publish_ms = 0.0;
    double commit_bounds_publish_ms = 0.0;
    double commit_renderer_complete_ms = 0.0;
    double commit_finish_ms = 0.0;
    double commit_delta_publish_ms = 0.0;
    double commit_cache_removed_ms = 0.0;
    double commit_cleanup_ms = 0.0;
    std::int64_t commit_entering_chunks = 0;
    std::int64_t commit_removed_chunks = 0;
    std::int64_t commit_uploaded_chunks = 0;
    double snapshot_queue_ms = 0.0;
    double save_results_after_ms = 0.0;

    // The nine top-level stages, which do not overlap.
    double total_ms() const {
        return save_results_before_ms + chunk_coord_ms + request_pending_window_ms + queue_process_ms +
               preupload_pending_chunks_ms + pending_window_completion_prepare_ms + commit_pending_window_ms +
               snapshot_queue_ms + save_results_after_ms;
    }

    friend bool operator==(const ChunkManagerUpdateProfile&, const ChunkManagerUpdateProfile&) = default;
};

}  // namespace voxmire
