/*
 * Writes chunk snapshots and world metadata commits in batches on one background thread, while the
 * main side tracks which chunks need a save. Each mark raises a per-coordinate revision. A request
 * records the revision it snapshotted, and a success clears the mark only if the revision is
 * unchanged. Requested snapshots stay in pending_snapshots_ until written, so a chunk that has
 * left memory can be requested again. The worker reports outcomes through save_result_queue_,
 * which process_save_results drains and raises from. While holding for world metadata, chunk saves
 * are written only together with a later metadata commit.
 */
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/logger.hpp"
#include "utils/errors.hpp"
#include "utils/thread_name.hpp"
#include "world/chunk_snapshot_store.hpp"
#include "world/chunk_streaming/chunk_streaming_diagnostics.hpp"

namespace voxmire {

// The worker starts only when saving is possible. The public queueing methods check
// can_save_snapshots first, so without it nothing reaches the queue.
ChunkSnapshotSaver::ChunkSnapshotSaver(ChunkSnapshotStore* store, ChunkStreamingDiagnostics* diagnostics)
    : store_(store), diagnostics_(diagnostics) {
    if (can_save_snapshots()) {
        save_worker_thread_ = std::thread([this] { run_saver_thread(); });
    }
}

// Closing the queue ends the worker's pop loop. The join then waits for the batch in progress and
// for any held requests to be dropped.
ChunkSnapshotSaver::~ChunkSnapshotSaver() {
    save_queue_.close();
    if (save_worker_thread_.joinable()) {
        save_worker_thread_.join();
    }
}

void ChunkSnapshotSaver::mark_chunk_needs_snapshot_save(const ChunkCoord& coord) {
    if (!can_save_snapshots()) {
        return;
    }
    std::lock_guard lock(save_state_mutex_);
    // Each mark raises the revision; two edits give revision 2. A finished save of revision 1 then
    // clears nothing, so the second edit is still saved.
    ++chunk_save_revisions_[coord];
    // candidate_set_ mirrors candidates_, so a coordinate marked many times waits in the FIFO only
    // once.
    if (candidate_set_.insert(coord).second) {
        candidates_.push_back(coord);
    }
}

void ChunkSnapshotSaver::clear_snapshot_save_state() {
    std::lock_guard lock(save_state_mutex_);
    chunk_save_revisions_.clear();
    queued_chunk_save_revisions_.clear();
    candidates_.clear();
    candidate_set_.clear();
}

// Reserves the current revision as queued under the lock, then takes the snapshot outside it, so a
// slow or throwing snapshot does not hold save_state_mutex_. Returns nothing when the coordinate
// is unmarked or its current revision is already queued.
std::optional<ChunkSaveRequest> ChunkSnapshotSaver::create_request_if_needed(const ChunkCoord& coord,
                                                                            const SnapshotSource& snapshot) {
    std::int64_t revision = 0;
    {
        std::lock_guard lock(save_state_mutex_);
        const auto current = chunk_save_revisions_.find(coord);
        if (current == chunk_save_revisions_.end()) {
            return std::nullopt;
        }
        const auto queued = queued_chunk_save_revisions_.find(coord);
        if (queued != queued_chunk_save_revisions_.end() && queued->second == current->second) {
            return std::nullopt;
        }
        revision = current->second;
        queued_chunk_save_revisions_[coord] = revision;
    }
    // A throwing or empty snapshot releases the reservation. Otherwise the coordinate would look
    // queued and would not be requested again until its next edit.
    std::optional<ChunkSnapshot> taken;
    try {
        taken = snapshot();
    } catch (...) {
        forget_queued_revision(coord, revision);
        throw;
    }
    if (!taken) {
        forget_queued_revision(coord, revision);
        return std::nullopt;
    }
    // The requested coordinate overrides the one inside the snapshot, so the written entry always
    // matches the key it was requested under.
    taken->coord = coord;
    return ChunkSaveRequest{coord, revision, std::make_shared<const ChunkSnapshot>(std::move(*taken)), nullptr};
}

// Erases only a matching revision, so a newer reservation made meanwhile stays in place.
void ChunkSnapshotSaver::forget_queued_revision(const ChunkCoord& coord, std::int64_t revision) {
    std::lock_guard lock(save_state_mutex_);
    const auto queued = queued_chunk_save_revisions_.find(coord);
    if (queued != queued_chunk_save_revisions_.end() && queued->second == revision) {
        queued_chunk_save_revisions_.erase(queued);
    }
}

void ChunkSnapshotSaver::forget_queued_revisions(const std::vector<ChunkSaveRequest>& requests) {
    for (const ChunkSaveRequest& request : requests) {
        forget_queued_revision(request.coord, request.revision);
    }
}

// The given coordinates, each once, then those held only as the snapshot of a save that has
// not reached the file: a chunk whose background save failed after it left memory exists
// nowhere else, and a flush must write it again.
std::vector<ChunkCoord> ChunkSnapshotSaver::coords_to_scan(std::span<const ChunkCoord> chunks) const {
    std::vector<ChunkCoord> coords;
    std::unordered_set<ChunkCoord, ChunkCoordHash> seen;
    for (const ChunkCoord& coord : chunks) {
        if (seen.insert(coord).second) {
            coords.push_back(coord);
        }
    }
    std::vector<ChunkCoord> held;
    {
        std::lock_guard lock(pending_mutex_);
        for (const auto& [coord, snapshot] : pending_snapshots_) {
            if (!seen.contains(coord)) {
                held.push_back(coord);
            }
        }
    }
    // Held coordinates are sorted, so their scan order does not follow the map's iteration order.
    std::sort(held.begin(), held.end());
    coords.insert(coords.end(), held.begin(), held.end());
    return coords;
}

// The chunk in memory, else the held snapshot: a chunk out of memory cannot have changed
// since its snapshot was taken.
std::optional<ChunkSaveRequest> ChunkSnapshotSaver::create_scan_request(const ChunkCoord& coord,
                                                                       const ChunkSnapshotLookup& chunk_for_coord) {
    return create_request_if_needed(coord, [&]() -> std::optional<ChunkSnapshot> {
        if (auto snapshot = chunk_for_coord(coord)) {
            return snapshot;
        }
        if (const auto held = queued_snapshot(coord)) {
            return *held;
        }
        return std::nullopt;
    });
}

// Releases the reservation first, then clears the mark only if no edit raised the revision
// meanwhile. The two steps take the lock separately.
void ChunkSnapshotSaver::record_successful_save(const ChunkCoord& coord, std::int64_t revision) {
    forget_queued_revision(coord, revision);
    std::lock_guard lock(save_state_mutex_);
    const auto current = chunk_save_revisions_.find(coord);
    if (current != chunk_save_revisions_.end() && current->second == revision) {
        chunk_save_revisions_.erase(current);
    }
}

// Published before it is queued. Otherwise the worker could write the snapshot and run
// forget_written before it was recorded, leaving it pending for good. saves_since_world_metadata_
// tells wait_for_queued_saves that a commit is still owed.
void ChunkSnapshotSaver::put_request(ChunkSaveRequest request) {
    publish_pending({request});
    save_queue_.put(std::move(request));
    saves_since_world_metadata_ = true;
}

// True when every marked coordinate has its current revision queued, and true when nothing is
// marked.
bool ChunkSnapshotSaver::every_needed_save_queued() const {
    std::lock_guard lock(save_state_mutex_);
    return std::all_of(chunk_save_revisions_.begin(), chunk_save_revisions_.end(), [&](const auto& entry) {
        const auto queued = queued_chunk_save_revisions_.find(entry.first);
        return queued != queued_chunk_save_revisions_.end() && queued->second == entry.second;
    });
}

// An empty function turns holding off.
void ChunkSnapshotSaver::hold_saves_for_world_metadata(std::function<nlohmann::ordered_json()> source) {
    world_metadata_source_ = std::move(source);
    hold_for_world_metadata_ = static_cast<bool>(world_metadata_source_);
}

void ChunkSnapshotSaver::queue_world_metadata_commit() {
    if (!can_save_snapshots() || !world_metadata_source_) {
        return;
    }
    // A commit request carries no coordinate or snapshot. failed_batches_seen records how many
    // failed batches the main thread knew of when queueing, so write_batch can refuse the commit
    // if another batch failed since.
    ChunkSaveRequest commit;
    commit.world_metadata = std::make_shared<const nlohmann::ordered_json>(world_metadata_source_());
    commit.failed_batches_seen = failed_batches_seen_;
    save_queue_.put(std::move(commit));
    saves_since_world_metadata_ = false;
}

bool ChunkSnapshotSaver::queue_chunk_snapshot_save_if_needed(const ChunkCoord& coord,
                                                             const std::function<ChunkSnapshot()>& snapshot) {
    if (!can_save_snapshots()) {
        return false;
    }
    // The plain snapshot is wrapped as never empty, so a request always follows when the revision
    // needs one.
    auto request = create_request_if_needed(coord, [&] { return std::optional<ChunkSnapshot>(snapshot()); });
    if (!request) {
        return false;
    }
    put_request(std::move(*request));
    return true;
}

std::size_t ChunkSnapshotSaver::queue_snapshot_saves_from_candidates(const ChunkSnapshotLookup& chunk_for_coord,
                                                                     std::int64_t max_save_requests) {
    // A limit of zero or less queues nothing. Results are processed first, so finished saves clear
    // their marks before candidates are judged.
    if (!can_save_snapshots() || max_save_requests <= 0) {
        return 0;
    }
    const auto limit = static_cast<std::size_t>(max_save_requests);
    process_save_results();
    std::size_t queued = 0;
    std::size_t inspected = 0;
    // At most 4 × limit candidates are popped per call (40 for a limit of 10), which bounds the
    // work when most need no save. A popped coordinate leaves the FIFO whether or not a save was
    // queued; one still marked is found again by a full scan or by its next mark.
    while (queued < limit && inspected < 4 * limit) {
        ChunkCoord coord;
        {
            std::lock_guard lock(save_state_mutex_);
            if (candidates_.empty()) {
                break;
            }
            coord = candidates_.front();
            candidates_.pop_front();
            candidate_set_.erase(coord);
        }
        ++inspected;
        auto request = create_request_if_needed(coord, [&] { return chunk_for_coord(coord); });
        if (request) {
            put_request(std::move(*request));
            ++queued;
        }
    }
    return queued;
}

std::size_t ChunkSnapshotSaver::queue_materialized_chunks_needing_snapshot_save(
    std::span<const ChunkCoord> chunks, const ChunkSnapshotLookup& chunk_for_coord) {
    if (!can_save_snapshots()) {
        return 0;
    }
    // The unbounded form processes results first, then scans the given coordinates plus every held
    // snapshot.
    process_save_results();
    return queue_scanned_saves(chunks, chunk_for_coord);
}

std::size_t ChunkSnapshotSaver::queue_scanned_saves(std::span<const ChunkCoord> chunks,
                                                    const ChunkSnapshotLookup& chunk_for_coord) {
    std::size_t queued = 0;
    for (const ChunkCoord& coord : coords_to_scan(chunks)) {
        if (auto request = create_scan_request(coord, chunk_for_coord)) {
            put_request(std::move(*request));
            ++queued;
        }
    }
    return queued;
}

std::size_t ChunkSnapshotSaver::queue_every_needed_save_with_world_metadata(std::span<const ChunkCoord> chunks,
                                                                            const ChunkSnapshotLookup& chunk_for_coord) {
    if (!can_save_snapshots()) {
        return 0;
    }
    const std::size_t queued = queue_scanned_saves(chunks, chunk_for_coord);
    // The commit is queued after the chunk requests, so the worker's batch up to this metadata
    // includes them.
    queue_world_metadata_commit();
    return queued;
}

void ChunkSnapshotSaver::save_materialized_chunks_needing_snapshot_save_now(std::span<const ChunkCoord> chunks,
                                                                            const ChunkSnapshotLookup& chunk_for_coord,
                                                                            bool world_metadata_unsaved) {
    if (!can_save_snapshots()) {
        return;
    }
    const bool commit = static_cast<bool>(world_metadata_source_);
    std::vector<ChunkSaveRequest> requests;
    try {
        for (const ChunkCoord& coord : coords_to_scan(chunks)) {
            if (auto request = create_scan_request(coord, chunk_for_coord)) {
                requests.push_back(std::move(*request));
            }
        }
    } catch (...) {
        // The requests made before the failing snapshot will not be written either; left
        // recorded as queued, their chunks would never be requested again.
        forget_queued_revisions(requests);
        throw;
    }
    // With nothing to write and no metadata owed, the store is not touched.
    if (requests.empty() && !(commit && world_metadata_unsaved)) {
        return;
    }
    // Published before the write, so after a failure the snapshots stay held for the next flush.
    publish_pending(requests);
    try {
        if (commit) {
            // Taken after the snapshots: the record describes a world whose edits are all in them.
            const nlohmann::ordered_json world_metadata = world_metadata_source_();
            save_requests(requests, &world_metadata);
        } else {
            save_requests(requests);
        }
    } catch (...) {
        forget_queued_revisions(requests);
        throw;
    }
    // On success, held snapshots that are still these are dropped, then marks whose revision did
    // not move are cleared.
    forget_written(requests);
    for (const ChunkSaveRequest& request : requests) {
        record_successful_save(request.coord, request.revision);
    }
}

// Raises at the first failure and leaves later results for the next call. The flusher's
// collect_failures calls it repeatedly until it returns normally.
void ChunkSnapshotSaver::process_save_results() {
    while (auto result = save_result_queue_.try_pop()) {
        if (const auto* failure = std::get_if<WorldMetadataSaveFailure>(&*result)) {
            // failed_batches_seen_ only grows, following the worker's count as far as results have
            // been read.
            failed_batches_seen_ = std::max(failed_batches_seen_, failure->failed_batches);
            std::rethrow_exception(failure->error);
        }
        if (const auto* failure = std::get_if<ChunkSaveFailure>(&*result)) {
            failed_batches_seen_ = std::max(failed_batches_seen_, failure->failed_batches);
            // A failed chunk keeps its mark. With its reservation released, the next scan or flush
            // requests it again.
            forget_queued_revision(failure->coord, failure->revision);
            std::rethrow_exception(failure->error);
        }
        // Any result that is not a failure is a success.
        const auto& success = std::get<ChunkSaveSuccess>(*result);
        record_successful_save(success.coord, success.revision);
    }
}

void ChunkSnapshotSaver::wait_for_queued_saves() {
    // wait_until_done needs a task_done for every put. Held requests get theirs only from
    // write_batch or drop_held_requests, so a commit must release them first.
    if (hold_for_world_metadata_ && saves_since_world_metadata_) {
        // Held, they would never be written and the wait never end.
        queue_world_metadata_commit();
    }
    if (can_save_snapshots()) {
        save_queue_.wait_until_done();
    }
}

// Null when no snapshot of the coordinate is waiting to be written.
std::shared_ptr<const ChunkSnapshot> ChunkSnapshotSaver::queued_snapshot(const ChunkCoord& coord) const {
    std::lock_guard lock(pending_mutex_);
    const auto it = pending_snapshots_.find(coord);
    return it == pending_snapshots_.end() ? nullptr : it->second;
}

bool ChunkSnapshotSaver::holds_queued_snapshots() const {
    std::lock_guard lock(pending_mutex_);
    return !pending_snapshots_.empty();
}

std::vector<ChunkCoord> ChunkSnapshotSaver::chunk_coords_needing_save() const {
    std::lock_guard lock(save_state_mutex_);
    std::vector<ChunkCoord> coords;
    for (const auto& [coord, revision] : chunk_save_revisions_) {
        coords.push_back(coord);
    }
    // Sorted so callers get the same order however the revisions map is laid out.
    std::sort(coords.begin(), coords.end());
    return coords;
}

std::optional<std::int64_t> ChunkSnapshotSaver::chunk_save_revision(const ChunkCoord& coord) const {
    std::lock_guard lock(save_state_mutex_);
    const auto it = chunk_save_revisions_.find(coord);
    return it == chunk_save_revisions_.end() ? std::nullopt : std::optional(it->second);
}

// Overwrites any older snapshot of the same coordinate, so the newest requested state is the one
// kept.
void ChunkSnapshotSaver::publish_pending(const std::vector<ChunkSaveRequest>& requests) {
    std::lock_guard lock(pending_mutex_);
    for (const ChunkSaveRequest& request : requests) {
        pending_snapshots_[request.coord] = request.snapshot;
    }
}

// Only after the file holds the snapshot, and only when no newer one was handed out since.
void ChunkSnapshotSaver::forget_written(const std::vector<ChunkSaveRequest>& requests) {
    std::lock_guard lock(pending_mutex_);
    for (const ChunkSaveRequest& request : requests) {
        // Metadata commits carry no snapshot.
        if (request.snapshot == nullptr) {
            continue;
        }
        const auto it = pending_snapshots_.find(request.coord);
        if (it != pending_snapshots_.end() && it->second == request.snapshot) {
            pending_snapshots_.erase(it);
        }
    }
}

// Copies the snapshots into one vector for a single store call. A metadata commit goes to
// commit_chunk_snapshots even with no snapshots, while an empty batch without metadata makes no
// store call.
void ChunkSnapshotSaver::save_requests(const std::vector<ChunkSaveRequest>& requests,
                                       const nlohmann::ordered_json* world_metadata) {
    std::vector<ChunkSnapshot> snapshots;
    snapshots.reserve(requests.size());
    for (const ChunkSaveRequest& request : requests) {
        if (request.snapshot != nullptr) {
            snapshots.push_back(*request.snapshot);
        }
    }
    // If the store gives no count, the read report is skipped.
    const std::optional<std::int64_t> reads_before = store_->region_file_read_count();
    // Reported on success and failure alike; loader threads' reads meanwhile count too.
    const auto report_reads = [&] {
        if (diagnostics_ == nullptr || !reads_before) {
            return;
        }
        // If the count is unavailable afterwards, the increase is taken as zero.
        const std::int64_t increase = store_->region_file_read_count().value_or(*reads_before) - *reads_before;
        if (increase > 0) {
            diagnostics_->record_region_file_reads(increase);
        }
    };
    try {
        if (world_metadata != nullptr) {
            store_->commit_chunk_snapshots(snapshots, *world_metadata);
        } else if (!snapshots.empty()) {
            store_->save_region_chunk_snapshots(snapshots);
        }
    } catch (...) {
        report_reads();
        throw;
    }
    report_reads();
}

// Gathers up to SAVE_BATCH_MAX_REQUESTS requests. Requests already queued are taken without
// waiting; when the queue runs dry, it waits only until SAVE_BATCH_COALESCE_SECONDS after the
// first request.
std::vector<ChunkSaveRequest> ChunkSnapshotSaver::drain_available_save_requests(ChunkSaveRequest first) {
    std::vector<ChunkSaveRequest> batch;
    batch.push_back(std::move(first));
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(SAVE_BATCH_COALESCE_SECONDS));
    while (batch.size() < SAVE_BATCH_MAX_REQUESTS) {
        auto next = save_queue_.try_pop();
        // After the deadline, only requests that are immediately available extend the batch.
        if (!next && std::chrono::steady_clock::now() < deadline) {
            next = save_queue_.pop_until(deadline);
        }
        if (!next) {
            break;
        }
        batch.push_back(std::move(*next));
    }
    return batch;
}

// Writes the whole batch in one store call with the batch's last metadata, if any. It then reports
// one result per snapshot and marks every request done, failed or not.
void ChunkSnapshotSaver::write_batch(const std::vector<ChunkSaveRequest>& batch) {
    const ChunkSaveRequest* commit = nullptr;
    std::size_t last_snapshot = batch.size();
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (batch[i].world_metadata != nullptr) {
            commit = &batch[i];
        }
        if (batch[i].snapshot != nullptr) {
            last_snapshot = i;
        }
    }
    std::exception_ptr error;
    try {
        // Refused when the worker's failure count differs from what the main thread had seen when
        // it queued the commit. For example, seen 0 but a batch failed after queueing, making the
        // count 1: the metadata would otherwise reach the file without that batch's edits.
        if (commit != nullptr && commit->failed_batches_seen != failed_batches_) {
            throw SaveLoadError("Save not committed: an earlier save failed after it was queued.");
        }
        save_requests(batch, commit != nullptr ? commit->world_metadata.get() : nullptr);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        forget_written(batch);
    } else {
        // Counted before any result is queued, so each failure result carries the new count.
        ++failed_batches_;
    }
    // The last failure takes this thread's reference to the error, so that the error is
    // always destroyed by the thread that processes the results.
    if (error && last_snapshot == batch.size()) {
        // A batch with no snapshots reports its failure once, as a metadata failure; a batch with
        // snapshots reports it through each chunk failure instead.
        save_result_queue_.put(WorldMetadataSaveFailure{std::move(error), failed_batches_});
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const ChunkSaveRequest& request = batch[i];
        if (request.snapshot == nullptr) {
            continue;
        }
        if (!error) {
            save_result_queue_.put(ChunkSaveSuccess{request.coord, request.revision});
        } else if (i < last_snapshot) {
            save_result_queue_.put(ChunkSaveFailure{request.coord, request.revision, error, failed_batches_});
        } else {
            save_result_queue_.put(ChunkSaveFailure{request.coord, request.revision, std::move(error), failed_batches_});
        }
    }
    // One task_done per request, metadata commits included, matching each put.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        save_queue_.task_done();
    }
}

void ChunkSnapshotSaver::run_saver_thread() {
    set_current_thread_name("ChunkSaver");
    std::vector<ChunkSaveRequest> held;
    while (auto first = save_queue_.pop()) {
        std::vector<ChunkSaveRequest> arrived = drain_available_save_requests(std::move(*first));
        std::move(arrived.begin(), arrived.end(), std::back_inserter(held));
        // While holding, only the requests up to the last metadata are committed; the rest wait
        // for the metadata that the main thread queues after them.
        std::size_t ready = held.size();
        // For example, held = [A, B, M, C] with metadata M at index 2 gives ready = 3: A, B and M
        // are written while C waits for the next commit. With no metadata held, ready is 0 and
        // nothing is written.
        if (hold_for_world_metadata_) {
            const auto last = std::find_if(held.rbegin(), held.rend(),
                                           [](const ChunkSaveRequest& request) { return request.world_metadata != nullptr; });
            ready = static_cast<std::size_t>(held.rend() - last);
        }
        if (ready == 0) {
            continue;
        }
        std::vector<ChunkSaveRequest> batch(std::make_move_iterator(held.begin()),
                                            std::make_move_iterator(held.begin() + static_cast<std::ptrdiff_t>(ready)));
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(ready));
        write_batch(batch);
    }
    // Once the queue has closed, requests still waiting for metadata are dropped, not written.
    if (!held.empty()) {
        drop_held_requests(held);
    }
}

// Closing with edits still waiting for metadata: only the owner's save failed to queue it, and
// written alone they would reach the disk without the player's record they belong to. The last
// whole save stays as it is.
void ChunkSnapshotSaver::drop_held_requests(const std::vector<ChunkSaveRequest>& held) {
    log_to_channel(LogLevel::Warning, fmt::format("{} chunk saves were not written: the world metadata they belong "
                                                  "to was never saved with them.",
                                                  held.size()));
    for (std::size_t i = 0; i < held.size(); ++i) {
        save_queue_.task_done();
    }
}

// Collects edited local cells per chunk until consume_for_chunk takes them.
void RecentBlockEditTracker::record(const ChunkCoord& coord, int lx, int ly, int lz) {
    edited_blocks_by_chunk_[coord].insert({lx, ly, lz});
}

// Hands over the chunk's cells and removes them, so each recorded edit is returned once. An
// unknown chunk gives an empty collection.
RecentBlockEditTracker::LocalCells RecentBlockEditTracker::consume_for_chunk(const ChunkCoord& coord) {
    const auto it = edited_blocks_by_chunk_.find(coord);
    if (it == edited_blocks_by_chunk_.end()) {
        return {};
    }
    LocalCells cells = std::move(it->second);
    edited_blocks_by_chunk_.erase(it);
    return cells;
}

}  // namespace voxmire
