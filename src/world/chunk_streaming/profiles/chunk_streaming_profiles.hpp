// Timing records of chunk streaming, filled only while update profiling is on: the last window
// request and the last commit attempt of the window streamer, and the last chunk-manager
// update, which copies their fields. Times are milliseconds; counts are whole numbers. With
// profiling off no clock is read and the records keep their defaults.
//
// The fields live in the lists below, one row each, so that the records, the update's copies of
// the request and commit fields and the frame profile's copy of the update (which writes every
// field under its frame name) stay one list. A row is X(type, update field, frame field) or, for
// a field the update copies from the request or commit record, X(type, update field, frame
// field, record field).
#pragma once

#include <cstdint>

namespace voxmire {

// A number of chunks in a profile record.
using ChunkCount = std::int64_t;

// Leaves out the rows of a list it is passed for.
#define VOXMIRE_NO_FIELD(...)

// Every field of the update in its order. The request and commit subdivisions and
// sky_light_prepare_ms lie inside the top-level stages.
#define VOXMIRE_CHUNK_MANAGER_UPDATE_FIELDS(X)                                                  \
    X(double, save_results_before_ms, chunk_save_results_before_ms)                             \
    X(double, chunk_coord_ms, chunk_coord_ms)                                                   \
    X(double, request_pending_window_ms, chunk_request_window_ms)                               \
    VOXMIRE_CHUNK_WINDOW_COPIED_FIELDS(X, VOXMIRE_NO_FIELD)                                     \
    X(double, queue_process_ms, chunk_queue_process_ms)                                         \
    X(double, preupload_pending_chunks_ms, chunk_preupload_pending_ms)                          \
    X(ChunkCount, preuploaded_pending_chunks, chunk_preuploaded_pending_chunks)                 \
    X(double, pending_window_completion_prepare_ms, chunk_pending_window_completion_prepare_ms) \
    X(double, sky_light_prepare_ms, chunk_sky_light_prepare_ms)                                 \
    X(double, commit_pending_window_ms, chunk_commit_window_ms)                                 \
    VOXMIRE_CHUNK_WINDOW_COPIED_FIELDS(VOXMIRE_NO_FIELD, X)                                     \
    X(double, snapshot_queue_ms, chunk_snapshot_queue_ms)                                       \
    X(double, save_results_after_ms, chunk_save_results_after_ms)

// The fields the update copies from the request record (REQUEST rows) and the commit record
// (COMMIT rows). The request's immediate_commit_ms is always 0.0, since a request and its commit
// never happen in the same update; the commit's finish_commit_ms contains the three stages
// before it, which are never added to it.
#define VOXMIRE_CHUNK_WINDOW_COPIED_FIELDS(REQUEST, COMMIT)                                                       \
    REQUEST(double, request_cache_staged_ms, chunk_request_cache_staged_ms, cache_staged_ms)                      \
    REQUEST(double, request_clear_staged_ms, chunk_request_clear_staged_ms, clear_staged_ms)                      \
    REQUEST(double, request_cancel_loads_ms, chunk_request_cancel_loads_ms, cancel_loads_ms)                      \
    REQUEST(double, request_build_window_ms, chunk_request_build_window_ms, build_window_ms)                      \
    REQUEST(double, request_queue_missing_ms, chunk_request_queue_missing_ms, queue_missing_ms)                   \
    REQUEST(double, request_immediate_commit_ms, chunk_request_immediate_commit_ms, immediate_commit_ms)          \
    REQUEST(ChunkCount, request_target_chunks, chunk_request_target_chunks, target_chunks)                        \
    REQUEST(ChunkCount, request_missing_chunks, chunk_request_missing_chunks, missing_chunks)                     \
    REQUEST(ChunkCount, request_cached_chunks, chunk_request_cached_chunks, cached_chunks)                        \
    COMMIT(double, commit_preupload_validation_ms, chunk_commit_preupload_validation_ms, preupload_validation_ms) \
    COMMIT(double, commit_window_diff_ms, chunk_commit_window_diff_ms, window_diff_ms)                            \
    COMMIT(double, commit_sky_light_apply_ms, chunk_commit_sky_light_apply_ms, sky_light_apply_ms)                \
    COMMIT(double, commit_upload_ms, chunk_commit_upload_ms, upload_ms)                                           \
    COMMIT(double, commit_staged_publish_ms, chunk_commit_staged_publish_ms, staged_publish_ms)                   \
    COMMIT(double, commit_bounds_publish_ms, chunk_commit_bounds_publish_ms, bounds_publish_ms)                   \
    COMMIT(double, commit_renderer_complete_ms, chunk_commit_renderer_complete_ms, renderer_complete_ms)          \
    COMMIT(double, commit_finish_ms, chunk_commit_finish_ms, finish_commit_ms)                                    \
    COMMIT(double, commit_delta_publish_ms, chunk_commit_delta_publish_ms, delta_publish_ms)                      \
    COMMIT(double, commit_cache_removed_ms, chunk_commit_cache_removed_ms, cache_removed_ms)                      \
    COMMIT(double, commit_cleanup_ms, chunk_commit_cleanup_ms, cleanup_ms)                                        \
    COMMIT(ChunkCount, commit_entering_chunks, chunk_commit_entering_chunks, entering_chunks)                     \
    COMMIT(ChunkCount, commit_removed_chunks, chunk_commit_removed_chunks, removed_chunks)                        \
    COMMIT(ChunkCount, commit_uploaded_chunks, chunk_commit_uploaded_chunks, uploaded_chunks)

#define VOXMIRE_DECLARE_RECORD_FIELD(type, field, frame_field, record_field) type record_field{};
#define VOXMIRE_DECLARE_UPDATE_FIELD(type, field, frame_field, ...) type field{};

// One request of a pending window; fresh at the start of every profiled update.
struct ChunkWindowRequestProfile {
    bool requested = false;
    VOXMIRE_CHUNK_WINDOW_COPIED_FIELDS(VOXMIRE_DECLARE_RECORD_FIELD, VOXMIRE_NO_FIELD)

    friend bool operator==(const ChunkWindowRequestProfile&, const ChunkWindowRequestProfile&) = default;
};

// One commit attempt; one that stops at the preupload check fills only its validation time.
struct ChunkWindowCommitProfile {
    bool committed = false;
    // Summed over every update that worked on this pending window; not copied into the update.
    double sky_light_prepare_ms = 0.0;
    VOXMIRE_CHUNK_WINDOW_COPIED_FIELDS(VOXMIRE_NO_FIELD, VOXMIRE_DECLARE_RECORD_FIELD)

    friend bool operator==(const ChunkWindowCommitProfile&, const ChunkWindowCommitProfile&) = default;
};

// One profiled chunk-manager update.
struct ChunkManagerUpdateProfile {
    VOXMIRE_CHUNK_MANAGER_UPDATE_FIELDS(VOXMIRE_DECLARE_UPDATE_FIELD)

    // The nine top-level stages, which do not overlap.
    double total_ms() const {
        return save_results_before_ms + chunk_coord_ms + request_pending_window_ms + queue_process_ms +
               preupload_pending_chunks_ms + pending_window_completion_prepare_ms + commit_pending_window_ms +
               snapshot_queue_ms + save_results_after_ms;
    }

    friend bool operator==(const ChunkManagerUpdateProfile&, const ChunkManagerUpdateProfile&) = default;
};

#undef VOXMIRE_DECLARE_UPDATE_FIELD
#undef VOXMIRE_DECLARE_RECORD_FIELD

}  // namespace voxmire
