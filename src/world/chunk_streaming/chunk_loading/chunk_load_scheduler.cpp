/*
 * Turns queued coordinates into per-column requests on a priority queue and loads them on loader
 * threads. The pending and in-flight sets and the version share one mutex. A loader claims only
 * coordinates that are pending and not yet in flight. It then loads them outside the lock and puts
 * chunks or a failure into the upload queue. consume_pending_chunk clears the in-flight mark once
 * the main thread takes a result.
 */
#include "world/chunk_streaming/chunk_loading/chunk_load_scheduler.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <utility>

#include "utils/thread_name.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_load_failure.hpp"
#include "world/chunk_streaming/chunk_streaming_diagnostics.hpp"

namespace voxmire {

// Example: (0,0,0), (1,0,0), (0,1,0) give column (0,0) with two coordinates and priority 0, then
// column (1,0) with priority 1.
std::vector<ChunkColumnLoadRequest> build_load_requests(std::span<const ChunkCoord> coords,
                                                        std::int64_t request_version, double queued_at) {
    std::vector<ChunkColumnLoadRequest> requests;
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> index_of_column;
    for (std::size_t index = 0; index < coords.size(); ++index) {
        const ChunkCoord& coord = coords[index];
        // try_emplace inserts only on a column's first coordinate, so later ones find that
        // column's request index.
        const auto [it, opened] = index_of_column.try_emplace({coord.x, coord.z}, requests.size());
        if (opened) {
            requests.push_back({{}, request_version, static_cast<std::int64_t>(index), queued_at});
        }
        requests[it->second].coords.push_back(coord);
    }
    return requests;
}

ChunkLoadScheduler::ChunkLoadScheduler(int generation_worker_count, ChunkBatchLoader& chunk_loader,
                                       UploadQueue& upload_queue, ChunkStreamingDiagnostics* diagnostics)
    : chunk_loader_(chunk_loader), upload_queue_(upload_queue), diagnostics_(diagnostics) {
    const int thread_count = std::max(generation_worker_count, 1);
    worker_threads_.reserve(static_cast<std::size_t>(thread_count));
    for (int index = 0; index < thread_count; ++index) {
        worker_threads_.emplace_back([this, index] { run_loader_thread(index); });
    }
}

// Cancelling first empties the pending set, so entries still queued are skipped as stale. Joining
// then waits for the loads already running.
ChunkLoadScheduler::~ChunkLoadScheduler() {
    cancel_pending_chunk_loads();
    load_queue_.close();
    for (std::thread& thread : worker_threads_) {
        thread.join();
    }
}

void ChunkLoadScheduler::queue_chunks(std::span<const ChunkCoord> coords) {
    if (coords.empty()) {
        return;
    }
    std::int64_t version = 0;
    {
        std::lock_guard lock(pending_lock_);
        pending_chunks_.insert(coords.begin(), coords.end());
        // Read under the same lock as the insert, so a cancellation comes wholly before or wholly
        // after both.
        version = load_request_version_;
    }
    std::vector<ChunkColumnLoadRequest> requests = build_load_requests(coords, version, now());
    if (diagnostics_ != nullptr) {
        diagnostics_->record_load_requests_queued(static_cast<std::int64_t>(requests.size()),
                                                  static_cast<std::int64_t>(coords.size()));
    }
    for (ChunkColumnLoadRequest& request : requests) {
        const std::int64_t priority = request.near_to_far_priority;
        // The version is negated so that, at equal priority, the newer request sorts first. The
        // sequence counter breaks any remaining tie.
        load_queue_.put({priority, -request.request_version, load_request_sequence_++, std::move(request)});
    }
}

void ChunkLoadScheduler::cancel_pending_chunk_loads() {
    std::lock_guard lock(pending_lock_);
    // In-flight coordinates are left alone; they stay claimed until consume_pending_chunk or a
    // failed load releases them.
    ++load_request_version_;
    pending_chunks_.clear();
}

bool ChunkLoadScheduler::consume_pending_chunk(const ChunkCoord& coord) {
    std::lock_guard lock(pending_lock_);
    // Erased even for a stale coordinate, so a late result does not block a later reload.
    in_flight_chunks_.erase(coord);
    return pending_chunks_.erase(coord) > 0;
}

void ChunkLoadScheduler::wait_for_queued_chunk_loads() { load_queue_.wait_until_done(); }

std::size_t ChunkLoadScheduler::pending_chunk_count() const {
    std::lock_guard lock(pending_lock_);
    return pending_chunks_.size();
}

std::size_t ChunkLoadScheduler::in_flight_chunk_count() const {
    std::lock_guard lock(pending_lock_);
    return in_flight_chunks_.size();
}

std::int64_t ChunkLoadScheduler::current_load_request_version() const {
    std::lock_guard lock(pending_lock_);
    return load_request_version_;
}

bool ChunkLoadScheduler::is_chunk_load_pending(const ChunkCoord& coord) const {
    std::lock_guard lock(pending_lock_);
    return pending_chunks_.contains(coord);
}

void ChunkLoadScheduler::run_loader_thread(int index) {
    set_current_thread_name(("ChunkLoader-" + std::to_string(index + 1)).c_str());
    while (std::optional<PrioritizedChunkLoadRequest> entry = load_queue_.pop()) {
        try {
            load_request(entry->request);
        } catch (...) {
            // Only a put into an upload queue that its owner closed gets here: nobody takes
            // the result any more. The thread must live on to drain the queue.
        }
        // Counted for every entry, skipped or failed too, so wait_for_queued_chunk_loads can
        // return.
        load_queue_.task_done();
    }
}

void ChunkLoadScheduler::load_request(const ChunkColumnLoadRequest& request) {
    const Claim claim = claim_active_request_coords(request);
    const auto requested = static_cast<std::int64_t>(request.coords.size());
    if (diagnostics_ != nullptr) {
        // queued_at is 0.0 when no clock was read, and the wait is reported as zero.
        const double wait_seconds = request.queued_at == 0.0 ? 0.0 : now() - request.queued_at;
        diagnostics_->record_load_request_started(wait_seconds, requested,
                                                  static_cast<std::int64_t>(claim.claimed.size()), claim.stale,
                                                  claim.in_flight);
    }
    if (claim.claimed.empty()) {
        // The skip is recorded only when every coordinate was stale, not when some were already in
        // flight.
        if (diagnostics_ != nullptr && claim.stale == requested) {
            diagnostics_->record_stale_load_request_skipped(claim.stale);
        }
        return;
    }
    std::vector<std::shared_ptr<Chunk>> chunks;
    try {
        chunks = chunk_loader_.load_or_generate_chunks(claim.claimed);
    } catch (const ChunkLoadFailure& failure) {
        // Claims are released before reporting, so a later request may retry these coordinates.
        release_claims(claim.claimed);
        upload_queue_.put(failure);
        return;
    } catch (...) {
        release_claims(claim.claimed);
        // An error without its own coordinate is blamed on the first claimed one.
        upload_queue_.put(ChunkLoadFailure(claim.claimed.front(), std::current_exception()));
        return;
    }
    // These coordinates stay in flight until the main thread consumes each chunk.
    for (std::shared_ptr<Chunk>& chunk : chunks) {
        upload_queue_.put(std::move(chunk));
    }
}

ChunkLoadScheduler::Claim ChunkLoadScheduler::claim_active_request_coords(const ChunkColumnLoadRequest& request) {
    Claim claim;
    std::lock_guard lock(pending_lock_);
    for (const ChunkCoord& coord : request.coords) {
        // Example: A not pending, B pending and claimed by another thread, C pending gives stale
        // 1, in_flight 1, claimed [C].
        if (!pending_chunks_.contains(coord)) {
            ++claim.stale;
        } else if (!in_flight_chunks_.insert(coord).second) {
            ++claim.in_flight;
        } else {
            claim.claimed.push_back(coord);
        }
    }
    return claim;
}

void ChunkLoadScheduler::release_claims(std::span<const ChunkCoord> coords) {
    std::lock_guard lock(pending_lock_);
    for (const ChunkCoord& coord : coords) {
        in_flight_chunks_.erase(coord);
    }
}

double ChunkLoadScheduler::now() const {
    // Without diagnostics no time is needed, so the clock is not read.
    if (diagnostics_ == nullptr) {
        return 0.0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace voxmire
