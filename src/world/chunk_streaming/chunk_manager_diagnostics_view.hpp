// The read-only view of the chunk manager's live state that the chunk-streaming report and the
// frame profile read. The chunk manager implements it; its sizes are read on the main thread,
// each through the lock of the object that owns it, never under the diagnostics lock.
#pragma once

#include <cstdint>

#include "world/chunk_streaming/profiles/chunk_streaming_profiles.hpp"

namespace voxmire {

class ChunkManagerDiagnosticsView {
public:
    virtual ~ChunkManagerDiagnosticsView() = default;

    // Missing coordinates and all coordinates of the pending window; 0 without one.
    virtual std::int64_t pending_missing_chunk_count() const = 0;
    virtual std::int64_t pending_window_chunk_count() const = 0;
    virtual std::int64_t committed_chunk_count() const = 0;
    virtual std::int64_t staged_chunk_count() const = 0;
    virtual std::int64_t cached_chunk_count() const = 0;
    // The load scheduler's approximate request queue size, its requested-and-undelivered and
    // in-flight coordinate counts and its newest window request version.
    virtual std::int64_t load_queue_size() const = 0;
    virtual std::int64_t pending_worker_chunk_count() const = 0;
    virtual std::int64_t in_flight_worker_chunk_count() const = 0;
    virtual std::int64_t load_request_version() const = 0;
    // Jobs of the runtime generation pool not yet completed; 0 without a pool.
    virtual std::int64_t process_generation_pending_jobs() const = 0;
    // Approximate; 0 when the size cannot be measured.
    virtual std::int64_t upload_queue_size() const = 0;
    virtual std::int64_t chunks_needing_save_count() const = 0;
    virtual std::int64_t generation_worker_count() const = 0;
    virtual std::int64_t chunk_window_capacity() const = 0;
    // The most recent update made with profiling on; all zero before that.
    virtual ChunkManagerUpdateProfile last_update_profile() const = 0;
};

}  // namespace voxmire
