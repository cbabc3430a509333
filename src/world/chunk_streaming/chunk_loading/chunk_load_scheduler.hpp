// The background path that loads the chunks of the next window while the committed one stays
// visible. The main thread queues a window's missing coordinates near to far; they are grouped
// by X/Z column, one request per column, into a priority queue that N "ChunkLoader-k" threads
// drain. A window change cancels lazily: the request version rises and the pending set is
// cleared, and entries whose coordinates are no longer pending are skipped when taken. A
// coordinate that one thread has claimed is never loaded by another until the main thread
// takes its result from the upload queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_set>
#include <vector>

#include "utils/blocking_queue.hpp"
#include "world/chunk.hpp"
#include "world/chunk_coord.hpp"
#include "world/chunk_streaming/upload_queue.hpp"

namespace voxmire {

class ChunkStreamingDiagnostics;

// The work of one X/Z column.
struct ChunkColumnLoadRequest {
    // Same X and Z, in the order they stood in the caller's list.
    std::vector<ChunkCoord> coords;
    std::int64_t request_version = 0;
    // The index of the column's first coordinate in the caller's near-to-far list.
    std::int64_t near_to_far_priority = 0;
    // Monotonic seconds; 0.0 unless a diagnostics collector is attached. Not part of equality.
    double queued_at = 0.0;

    friend bool operator==(const ChunkColumnLoadRequest& a, const ChunkColumnLoadRequest& b) {
        return a.coords == b.coords && a.request_version == b.request_version &&
               a.near_to_far_priority == b.near_to_far_priority;
    }
};

// A load queue entry: nearer columns first, then the newer request, then submission order.
struct PrioritizedChunkLoadRequest {
    std::int64_t near_to_far_priority = 0;
    std::int64_t newest_request_version_priority = 0;  // the negated request version
    std::int64_t sequence = 0;
    ChunkColumnLoadRequest request;

    friend bool operator<(const PrioritizedChunkLoadRequest& a, const PrioritizedChunkLoadRequest& b) {
        if (a.near_to_far_priority != b.near_to_far_priority) {
            return a.near_to_far_priority < b.near_to_far_priority;
        }
        if (a.newest_request_version_priority != b.newest_request_version_priority) {
            return a.newest_request_version_priority < b.newest_request_version_priority;
        }
        return a.sequence < b.sequence;
    }
};

// One request per (cx, cz) column, in the order the columns first appear; each column's
// priority is the list index of its first coordinate.
std::vector<ChunkColumnLoadRequest> build_load_requests(std::span<const ChunkCoord> coords,
                                                        std::int64_t request_version, double queued_at = 0.0);

// What the loader threads call to turn claimed coordinates into chunks.
class ChunkBatchLoader {
public:
    virtual ~ChunkBatchLoader() = default;
    // Called on loader threads, several at once, each with coordinates no other call holds.
    // Returns one chunk per coordinate; a ChunkLoadFailure names the coordinate to blame, any
    // other error is blamed on the first coordinate.
    virtual std::vector<std::shared_ptr<Chunk>> load_or_generate_chunks(std::span<const ChunkCoord> coords) = 0;
};

class ChunkLoadScheduler {
public:
    // Starts `generation_worker_count` threads (at least one) named "ChunkLoader-1" onwards.
    // The loader, the upload queue and the diagnostics must outlive the scheduler.
    ChunkLoadScheduler(int generation_worker_count, ChunkBatchLoader& chunk_loader, UploadQueue& upload_queue,
                       ChunkStreamingDiagnostics* diagnostics = nullptr);
    ChunkLoadScheduler(const ChunkLoadScheduler&) = delete;
    ChunkLoadScheduler& operator=(const ChunkLoadScheduler&) = delete;
    // Cancels, lets the threads skip what is queued and finish their running loads (their
    // chunks still reach the upload queue), then joins them.
    ~ChunkLoadScheduler();

    // Main thread: the coordinates (near to far) become pending and are queued by column.
    void queue_chunks(std::span<const ChunkCoord> coords);
    // Main thread: ends the active request. Queued entries are filtered when taken.
    void cancel_pending_chunk_loads();
    // Main thread, once per chunk taken from the upload queue: true when the chunk answers the
    // active request; either way the coordinate is no longer in flight.
    bool consume_pending_chunk(const ChunkCoord& coord);
    // Blocks until every queued entry has been loaded, skipped or failed.
    void wait_for_queued_chunk_loads();

    // Approximate: loader threads take entries meanwhile.
    std::size_t load_queue_size() const { return load_queue_.size(); }
    std::size_t pending_chunk_count() const;
    std::size_t in_flight_chunk_count() const;
    std::int64_t current_load_request_version() const;
    bool is_chunk_load_pending(const ChunkCoord& coord) const;
    int worker_thread_count() const { return static_cast<int>(worker_threads_.size()); }

private:
    struct Claim {
        std::vector<ChunkCoord> claimed;
        std::int64_t stale = 0;
        std::int64_t in_flight = 0;
    };

    void run_loader_thread(int index);
    void load_request(const ChunkColumnLoadRequest& request);
    Claim claim_active_request_coords(const ChunkColumnLoadRequest& request);
    void release_claims(std::span<const ChunkCoord> coords);
    double now() const;

    ChunkBatchLoader& chunk_loader_;
    UploadQueue& upload_queue_;
    ChunkStreamingDiagnostics* diagnostics_;
    BlockingPriorityQueue<PrioritizedChunkLoadRequest> load_queue_;
    // Main thread only.
    std::int64_t load_request_sequence_ = 0;

    // Never held over I/O, generation or queue operations.
    mutable std::mutex pending_lock_;
    std::int64_t load_request_version_ = 0;
    std::unordered_set<ChunkCoord, ChunkCoordHash> pending_chunks_;
    std::unordered_set<ChunkCoord, ChunkCoordHash> in_flight_chunks_;

    std::vector<std::thread> worker_threads_;
};

}  // namespace voxmire
