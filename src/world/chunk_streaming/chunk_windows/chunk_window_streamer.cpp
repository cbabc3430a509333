/*
 * Drives the move from the committed chunk window to a pending one and keeps the renderer in step.
 * A request builds the pending window and queues its missing chunks; each chunk that materialises
 * is staged for it, placed into the committed window, or cached. Once nothing is missing, the
 * preupload computes the shifted sky light within a budget, applies it to each entering chunk and
 * writes those chunks to the renderer in batches, recording a key per chunk. The prepare step
 * readies the renderer; the commit then checks the keys, uploads what remains, switches window and
 * bounds, and caches the chunks that leave. A serial per pending window ties the preupload cursor
 * and keys to that window, so replacing the window starts them over.
 */
#include "world/chunk_streaming/chunk_windows/chunk_window_streamer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <span>
#include <utility>

#include "world/chunk_streaming/chunk_storage/chunk_renderer_synchronizer.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"
#include "world/chunk_streaming/chunk_streaming_diagnostics.hpp"

namespace voxmire {
namespace {

using Clock = std::chrono::steady_clock;

// A day: a preparation that must finish within the call.
constexpr double UNBOUNDED_PREPARE_BUDGET_MS = 86'400'000.0;

// Milliseconds as a double, so stages shorter than a millisecond still register.
double ms_between(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Reads the clock only when timing is on, so unprofiled updates pay nothing.
class OptionalClock {
public:
    explicit OptionalClock(bool on) : on_(on) {}
    bool on() const { return on_; }
    Clock::time_point now() const { return on_ ? Clock::now() : Clock::time_point{}; }
    // When timing is off, `end` keeps its value and 0 is returned; callers that chain mark = next
    // then carry default time points, and every stage reads 0.
    double ms_since(Clock::time_point start, Clock::time_point& end) const {
        if (!on_) {
            return 0.0;
        }
        end = Clock::now();
        return ms_between(start, end);
    }

private:
    bool on_;
};

// Staged chunks first, then committed ones: the pending window's view of the world.
class StagedThenCommittedView final : public SkyLightChunkView {
public:
    explicit StagedThenCommittedView(const ChunkStore& store) : store_(store) {}
    // Dereferences whatever the store returns, so the coordinate must have either a staged or a
    // committed chunk.
    Chunk& chunk_at(const ChunkCoord& coord) const override { return *store_.get_staged_or_committed_chunk(coord); }

private:
    // Held by reference: the view is valid only while the store it was built from lives.
    const ChunkStore& store_;
};

ChunkCoordSet to_set(const std::vector<ChunkCoord>& coords) { return ChunkCoordSet(coords.begin(), coords.end()); }

// Uploads in one batch of the given kind, closing it also when an upload fails.
std::size_t upload_in_batch(ChunkRendererSynchronizer& synchronizer, std::span<const std::shared_ptr<Chunk>> chunks,
                            bool pending_batch) {
    // The batch kind is chosen once. A pending batch writes spare slots without changing what is
    // visible; a normal batch publishes derived values at its outermost end.
    pending_batch ? synchronizer.begin_pending_window_upload_batch() : synchronizer.begin_chunk_upload_batch();
    std::size_t uploaded = 0;
    try {
        uploaded = synchronizer.upload_chunks(chunks);
    } catch (...) {
        pending_batch ? synchronizer.end_pending_window_upload_batch() : synchronizer.end_chunk_upload_batch();
        throw;
    }
    pending_batch ? synchronizer.end_pending_window_upload_batch() : synchronizer.end_chunk_upload_batch();
    return uploaded;
}

}  // namespace

// The block and sky-light identity and revision of the chunk at upload time; comparing this key
// with a fresh one later shows whether either has changed since.
PreuploadedChunkKey PreuploadedChunkKey::of(const Chunk& chunk) {
    return {chunk.blocks_identity(), chunk.block_revision(), chunk.sky_light_identity(), chunk.sky_light_revision()};
}

// diagnostics may be null, and commits then report nothing to it.
ChunkWindowStreamer::ChunkWindowStreamer(ChunkRendererSynchronizer& synchronizer,
                                         std::shared_ptr<const ChunkWindowLayout> layout, ChunkStore& store,
                                         QueueMissingChunks queue_missing_chunks,
                                         ChunkStreamingDiagnostics* diagnostics)
    : synchronizer_(synchronizer),
      layout_(std::move(layout)),
      store_(store),
      queue_missing_chunks_(std::move(queue_missing_chunks)),
      diagnostics_(diagnostics),
      builder_(layout_, store_),
      staged_then_committed_view_(std::make_shared<StagedThenCommittedView>(store_)) {}

// The builder gets the same layout, so the windows it plans match the one used for bounds and
// capacity.
void ChunkWindowStreamer::set_chunk_window_layout(std::shared_ptr<const ChunkWindowLayout> layout) {
    layout_ = std::move(layout);
    builder_.set_layout(layout_);
}

// There are no bounds before the first window is committed.
std::optional<LoadedWorldBounds> ChunkWindowStreamer::get_loaded_world_bounds() const {
    if (!committed_center_) {
        return std::nullopt;
    }
    return layout_->loaded_world_bounds_for_chunk_window(*committed_center_);
}

void ChunkWindowStreamer::synchronize_renderer_loaded_world_bounds() {
    synchronizer_.synchronize_loaded_world_bounds(get_loaded_world_bounds());
}

// The centre is set before the window so that the bounds pushed last are computed around it; the
// previous delta is invalidated rather than recorded.
void ChunkWindowStreamer::commit_initial_window(const ChunkCoord& center, ChunkCoordSet chunk_window) {
    committed_center_ = center;
    replace_committed_chunk_window(std::move(chunk_window));
    mark_committed_chunk_window_changed();
    invalidate_committed_chunk_window_delta();
    synchronize_renderer_loaded_world_bounds();
}

void ChunkWindowStreamer::set_pending_window(std::unique_ptr<PendingChunkWindow> pending_window) {
    const bool replaced = pending_window_ != nullptr;
    pending_window_ = std::move(pending_window);
    // Serial 0 stands for no pending window. Each new window takes the next serial, which orphans
    // bookkeeping owned by any earlier window.
    pending_window_serial_ = pending_window_ ? next_pending_window_serial_++ : 0;
    // Bookkeeping is reset when a window is replaced, cleared or set; going from none to none
    // changes nothing.
    if (replaced || pending_window_) {
        reset_preupload_bookkeeping(pending_window_serial_);
    }
}

void ChunkWindowStreamer::set_committed_chunk_window(ChunkCoordSet chunk_window) {
    replace_committed_chunk_window(std::move(chunk_window));
}

void ChunkWindowStreamer::replace_committed_chunk_window(ChunkCoordSet chunk_window) {
    // The sky-light preparation borrows the committed set in place, so it must be dropped before
    // that set is replaced under it. The next advance rebuilds it.
    if (pending_window_) {
        pending_window_->sky_light_preparation.reset();
    }
    committed_chunk_window_ = std::move(chunk_window);
}

void ChunkWindowStreamer::set_committed_chunk_window_revision(std::int64_t revision) {
    committed_chunk_window_revision_ = revision;
    invalidate_committed_chunk_window_delta();
}

void ChunkWindowStreamer::reset_last_profiles() {
    last_request_profile_ = ChunkWindowRequestProfile{};
    last_commit_profile_ = ChunkWindowCommitProfile{};
}

void ChunkWindowStreamer::cache_staged_chunks() { store_.cache_staged_chunks(committed_chunk_window_); }

// Binds the cursor and keys to the given serial, empties them, and tells the renderer that its
// pending preparation is void; serial 0 after a commit leaves them owned by no window.
void ChunkWindowStreamer::reset_preupload_bookkeeping(std::uint64_t pending_window_serial) {
    preupload_owner_serial_ = pending_window_serial;
    preuploaded_keys_.clear();
    preupload_cursor_ = 0;
    synchronizer_.reset_pending_window_upload_preparation();
}

void ChunkWindowStreamer::request_pending_chunk_window(const ChunkCoord& center, const CancelLoads& cancel_loads,
                                                       std::shared_ptr<const ChunkWindowLayout> target_layout,
                                                       bool profile) {
    const OptionalClock clock(profile);
    // The previous profile is cleared even when this call returns early, so a repeated request for
    // the same centre reports an empty profile.
    if (profile) {
        last_request_profile_ = ChunkWindowRequestProfile{};
    }
    // A request for the centre that is already pending keeps that window and all its progress.
    if (pending_window_ && pending_window_->center_chunk_coord == center) {
        return;
    }
    if (!target_layout) {
        target_layout = layout_;
    }
    ChunkWindowRequestProfile request;
    request.requested = true;
    Clock::time_point mark = clock.now();
    Clock::time_point next{};

    // Staged chunks of the window being replaced are passed to the store's cache, together with
    // the committed window, before the staged map is emptied.
    cache_staged_chunks();
    request.cache_staged_ms = clock.ms_since(mark, next);
    mark = next;
    store_.staged_chunks().clear();
    request.clear_staged_ms = clock.ms_since(mark, next);
    mark = next;

    // Cancel before queueing: a later cancel would also cancel the new request.
    cancel_loads();
    request.cancel_loads_ms = clock.ms_since(mark, next);
    mark = next;

    // The builder plans against the committed centre and window, not against the old pending
    // window.
    PendingChunkWindowBuild build =
        builder_.build_window(center, target_layout, committed_center_, committed_chunk_window_);
    std::vector<ChunkCoord> missing_near_to_far = std::move(build.missing_chunk_coords_near_to_far);
    request.target_chunks = static_cast<std::int64_t>(build.target_chunk_window.size());
    request.missing_chunks = static_cast<std::int64_t>(missing_near_to_far.size());
    request.cached_chunks = build.cached_chunks;
    // Assigned directly rather than through set_pending_window, so the serial and bookkeeping are
    // reset explicitly just after.
    pending_window_ = std::make_unique<PendingChunkWindow>(PendingChunkWindow::from_owned_build(center, std::move(build)));
    pending_window_serial_ = next_pending_window_serial_++;
    reset_preupload_bookkeeping(pending_window_serial_);
    request.build_window_ms = clock.ms_since(mark, next);
    mark = next;

    // Queued only after the pending window exists, so chunks delivered for it find a window that
    // contains them.
    queue_missing_chunks_(missing_near_to_far, center);
    request.queue_missing_ms = clock.ms_since(mark, next);
    if (profile) {
        last_request_profile_ = request;
    }
}

void ChunkWindowStreamer::invalidate_pending_sky_light() {
    // There is nothing to invalidate when the light was never started.
    if (!pending_window_ || (!pending_window_->sky_light_preparation && !pending_window_->sky_light_updates)) {
        return;
    }
    pending_window_->sky_light_preparation.reset();
    pending_window_->sky_light_updates.reset();
    pending_window_->sky_light_prepare_ms = 0.0;
    // Applied coordinates and preupload keys go as well, because chunks already written carried
    // light from the discarded result.
    pending_window_->applied_sky_light_coords.clear();
    reset_preupload_bookkeeping(pending_window_serial_);
}

bool ChunkWindowStreamer::uses_spare_slot_path(const PendingChunkWindow& pending) const {
    // Only the preupload writes the spare slab, and it needs the bulk upload.
    if (!synchronizer_.supports_pending_window_upload() || !synchronizer_.supports_bulk_chunk_upload() ||
        !pending.uses_renderer_spare_slots || !committed_center_) {
        return false;
    }
    // Both windows must be full at the layout's capacity, and the centre must move by exactly one
    // chunk along one axis. A shift of (1, 0, 0) has Manhattan length 1 and qualifies; (1, 1, 0)
    // has length 2 and falls back to the normal upload path.
    const auto capacity = static_cast<std::size_t>(layout_->chunk_window_capacity());
    if (committed_chunk_window_.size() != capacity || pending.chunk_window.size() != capacity) {
        return false;
    }
    const ChunkCoord shift = pending.center_chunk_coord - *committed_center_;
    return std::abs(shift.x) + std::abs(shift.y) + std::abs(shift.z) == 1;
}

bool ChunkWindowStreamer::advance_pending_window_sky_light(PendingChunkWindow& pending,
                                                           std::optional<double> budget_ms) {
    // Finished light is kept until the commit, so later calls return at once.
    if (pending.sky_light_updates) {
        return true;
    }
    // Setting up counts against the budget.
    const Clock::time_point start = Clock::now();
    if (!pending.sky_light_preparation) {
        // Sorted so the preparation sees entering and leaving coordinates in a fixed order. The
        // shift is measured from the committed centre, which must exist.
        auto [entering, leaving] = PendingChunkWindowBuilder::window_diffs(pending, committed_chunk_window_);
        std::sort(entering.begin(), entering.end());
        std::sort(leaving.begin(), leaving.end());
        // Both windows are read in place: the pending window owns the preparation, and neither
        // set changes while it runs (the commit takes the target only once the light is done).
        pending.sky_light_preparation = std::make_unique<ShiftedSkyLightPreparation>(
            staged_then_committed_view_,
            ShiftedSkyLightPreparation::BorrowedWindows{committed_chunk_window_, pending.chunk_window},
            std::move(entering), std::move(leaving), pending.center_chunk_coord - *committed_center_);
    }
    // Without a budget there is no deadline, and the loop runs until the preparation completes, as
    // the non-bulk commit path needs.
    const std::optional<Clock::time_point> deadline =
        budget_ms ? std::optional(start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double, std::milli>(*budget_ms)))
                  : std::nullopt;
    // At least one operation per call; one that crosses the deadline completes.
    bool complete = pending.sky_light_preparation->advance();
    while (!complete && (!deadline || Clock::now() < *deadline)) {
        complete = pending.sky_light_preparation->advance();
    }
    // The time is added to the window's running total and to this update's figure, which the
    // preupload resets on each call.
    const double spent = ms_between(start, Clock::now());
    pending.sky_light_prepare_ms += spent;
    last_sky_light_prepare_ms_ += spent;
    if (!complete) {
        return false;
    }
    // The results move into sky_light_updates, and the preparation with its borrowed windows is
    // released.
    pending.sky_light_updates = pending.sky_light_preparation->updates();
    pending.sky_light_preparation.reset();
    return true;
}

bool ChunkWindowStreamer::is_preuploaded_and_current(const ChunkCoord& coord, const Chunk& chunk) const {
    const auto key = preuploaded_keys_.find(coord);
    return key != preuploaded_keys_.end() && key->second == PreuploadedChunkKey::of(chunk);
}

std::int64_t ChunkWindowStreamer::preupload_ready_pending_chunks(std::int64_t max_chunks, std::int64_t batch_size,
                                                                 double sky_light_budget_ms) {
    // Reset even on an early return, so the figure never carries over from an earlier update.
    last_sky_light_prepare_ms_ = 0.0;
    // Nothing is written while any chunk is still missing, without bulk upload, or for a
    // max_chunks of zero or less.
    if (!pending_window_ || max_chunks <= 0 || !pending_window_->missing_chunk_coords.empty() ||
        !synchronizer_.supports_bulk_chunk_upload()) {
        return 0;
    }
    PendingChunkWindow& pending = *pending_window_;
    // Keys and a cursor left by an earlier pending window are discarded before any use.
    if (preupload_owner_serial_ != pending_window_serial_) {
        reset_preupload_bookkeeping(pending_window_serial_);
    }
    const bool spare_slots = uses_spare_slot_path(pending);
    // Remembers whether the light was still unfinished when this call began.
    const bool map_missing_on_entry = !pending.sky_light_updates;
    if (!advance_pending_window_sky_light(pending, sky_light_budget_ms)) {
        return 0;
    }
    // The first spare-slot writes fall into a later update than the one that finished the light.
    if (map_missing_on_entry && spare_slots) {
        return 0;
    }
    // Entering coordinates come from the pending window when it stores them, otherwise from a
    // fresh diff against the committed window; the cursor indexes into this list across calls.
    const std::vector<ChunkCoord> entering =
        pending.entering_chunk_coords ? *pending.entering_chunk_coords
                                      : PendingChunkWindowBuilder::window_diffs(pending, committed_chunk_window_).first;
    // A batch size of 0 or less still sends one chunk per upload.
    const auto batch_limit = static_cast<std::size_t>(std::max<std::int64_t>(batch_size, 1));
    std::vector<std::shared_ptr<Chunk>> batch;
    std::vector<ChunkCoord> batch_coords;
    // One renderer batch spans every flush of this call: it opens at the first non-empty flush and
    // closes once at the end. With max_chunks 10 and batch_size 4 the flushes carry 4, 4 and 2
    // chunks, all inside one batch.
    bool batch_open = false;
    std::int64_t taken = 0;
    std::int64_t uploaded = 0;
    const auto close_batch = [&] {
        spare_slots ? synchronizer_.end_pending_window_upload_batch() : synchronizer_.end_chunk_upload_batch();
    };
    const auto flush = [&] {
        if (batch.empty()) {
            return;
        }
        if (!batch_open) {
            spare_slots ? synchronizer_.begin_pending_window_upload_batch() : synchronizer_.begin_chunk_upload_batch();
            batch_open = true;
        }
        uploaded += static_cast<std::int64_t>(synchronizer_.upload_chunks(batch));
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // Keys are recorded for every chunk sent, including those the renderer reported as
            // already current, so is_preuploaded_and_current skips them the next time.
            preuploaded_keys_[batch_coords[i]] = PreuploadedChunkKey::of(*batch[i]);
        }
        batch.clear();
        batch_coords.clear();
    };
    try {
        while (preupload_cursor_ < entering.size() && taken < max_chunks) {
            // The cursor moves past each coordinate as it is read, so the next call resumes after
            // it even when that coordinate was skipped.
            const ChunkCoord coord = entering[preupload_cursor_++];
            std::shared_ptr<Chunk> chunk;
            if (const auto staged = store_.staged_chunks().find(coord); staged != store_.staged_chunks().end()) {
                chunk = staged->second;
            } else if (const auto committed = store_.committed_chunks().find(coord);
                       committed != store_.committed_chunks().end()) {
                chunk = committed->second;
            } else {
                // A coordinate with neither a staged nor a committed chunk is passed over and not
                // revisited until the cursor is reset.
                continue;
            }
            // Each entering chunk gets its light once, and is recorded even when the result has no
            // entry for it, so the commit applies only the rest.
            if (!pending.applied_sky_light_coords.contains(coord)) {
                if (const auto entry = pending.sky_light_updates->find(coord);
                    entry != pending.sky_light_updates->end()) {
                    ChunkPointerMap single{{coord, chunk.get()}};
                    apply_sky_light_updates(ChunkMapView(single), SkyLightUpdates{{coord, entry->second}});
                }
                pending.applied_sky_light_coords.insert(coord);
            }
            // Already uploaded and unchanged: skipped without counting toward max_chunks.
            if (is_preuploaded_and_current(coord, *chunk)) {
                continue;
            }
            batch.push_back(std::move(chunk));
            batch_coords.push_back(coord);
            ++taken;
            if (batch.size() >= batch_limit) {
                flush();
            }
        }
        flush();
    } catch (...) {
        if (batch_open) {
            close_batch();
        }
        throw;
    }
    if (batch_open) {
        close_batch();
    }
    // Counts the chunks the renderer actually wrote, which can be fewer than those taken.
    return uploaded;
}

bool ChunkWindowStreamer::prepare_pending_window_renderer_completion(double budget_ms) {
    // With no pending window there is nothing to prepare.
    if (!pending_window_) {
        return true;
    }
    const PendingChunkWindow& pending = *pending_window_;
    // Not ready while chunks are missing or the light is unfinished.
    if (!pending.missing_chunk_coords.empty() || !pending.sky_light_updates) {
        return false;
    }
    // Off the spare-slot path the renderer has no pending upload to prepare.
    if (!uses_spare_slot_path(pending)) {
        return true;
    }
    const std::size_t entering_count =
        pending.entering_chunk_coords ? pending.entering_chunk_coords->size()
                                      : PendingChunkWindowBuilder::window_diffs(pending, committed_chunk_window_).first.size();
    // Keys hold only entering coordinates of the owning window. A key count below the entering
    // count therefore means some entering chunk was never uploaded, for example one that had no
    // chunk when the cursor passed it.
    if (preupload_owner_serial_ != pending_window_serial_ || preupload_cursor_ < entering_count ||
        preuploaded_keys_.size() < entering_count) {
        return false;
    }
    // The budget goes to the renderer, which answers true once its preparation is complete.
    return synchronizer_.prepare_pending_window_upload(budget_ms);
}

void ChunkWindowStreamer::commit_pending_window_if_ready(bool profile) {
    if (profile) {
        last_commit_profile_ = ChunkWindowCommitProfile{};
    }
    if (!pending_window_ || !pending_window_->missing_chunk_coords.empty()) {
        return;
    }
    PendingChunkWindow& pending = *pending_window_;
    // With bulk upload the light is left to the budgeted preupload and the commit waits; otherwise
    // it is computed here with no deadline.
    if (!pending.sky_light_updates) {
        if (synchronizer_.supports_bulk_chunk_upload()) {
            return;
        }
        advance_pending_window_sky_light(pending, std::nullopt);
    }
    const bool spare_slots = uses_spare_slot_path(pending);
    // On the spare-slot path the commit waits for the renderer's preparation.
    if (spare_slots && !synchronizer_.pending_window_upload_is_prepared()) {
        return;
    }
    // Timed when profiling, or when diagnostics need the upload time.
    const OptionalClock clock(profile || diagnostics_ != nullptr);
    ChunkWindowCommitProfile record;
    Clock::time_point mark = clock.now();
    Clock::time_point next{};

    if (spare_slots) {
        const std::vector<ChunkCoord> entering =
            pending.entering_chunk_coords
                ? *pending.entering_chunk_coords
                : PendingChunkWindowBuilder::window_diffs(pending, committed_chunk_window_).first;
        const bool owned = preupload_owner_serial_ == pending_window_serial_;
        // Valid only if this window owns the keys and the current key of every entering chunk
        // matches the key recorded at its upload.
        const bool valid = owned && std::ranges::all_of(entering, [&](const ChunkCoord& coord) {
                               const auto key = preuploaded_keys_.find(coord);
                               return key != preuploaded_keys_.end() &&
                                      key->second == PreuploadedChunkKey::of(*store_.get_staged_or_committed_chunk(coord));
                           });
        record.preupload_validation_ms = clock.ms_since(mark, next);
        mark = next;
        if (!valid) {
            // The next preupload rescans the slab and uploads the changed chunks again.
            preupload_cursor_ = 0;
            if (profile) {
                last_commit_profile_.preupload_validation_ms = record.preupload_validation_ms;
            }
            return;
        }
    }

    // Captured before mark_committed_chunk_window_changed, so the delta records the revision the
    // window had before this commit.
    const std::int64_t previous_revision = committed_chunk_window_revision_;
    auto [entering, removed] = PendingChunkWindowBuilder::window_diffs(pending, committed_chunk_window_);
    record.window_diff_ms = clock.ms_since(mark, next);
    mark = next;

    // Light left over from the preupload: results for coordinates whose chunks have not yet
    // received their light.
    SkyLightUpdates remaining;
    for (const auto& [coord, light] : *pending.sky_light_updates) {
        if (!pending.applied_sky_light_coords.contains(coord)) {
            remaining.emplace(coord, light);
        }
    }
    std::vector<ChunkCoord> retained_changed;
    if (!remaining.empty()) {
        // Applying the rest can change chunks beyond the entering ones. Those already in the
        // committed window stay visible and must be uploaded again; sorting gives them a fixed
        // order.
        for (const ChunkCoord& coord : apply_sky_light_updates(*staged_then_committed_view_, remaining)) {
            if (committed_chunk_window_.contains(coord)) {
                retained_changed.push_back(coord);
            }
        }
        std::sort(retained_changed.begin(), retained_changed.end());
    }
    record.sky_light_apply_ms = clock.ms_since(mark, next);
    mark = next;

    std::vector<std::shared_ptr<Chunk>> uploads;
    // Without spare slots the entering chunks are uploaded here, skipping those the preupload
    // already wrote unchanged; with spare slots they were validated above.
    if (!spare_slots) {
        for (const ChunkCoord& coord : entering) {
            const std::shared_ptr<Chunk>& chunk = store_.get_staged_or_committed_chunk(coord);
            if (!is_preuploaded_and_current(coord, *chunk)) {
                uploads.push_back(chunk);
            }
        }
    }
    // A retained chunk that is also entering is uploaded only once.
    const ChunkCoordSet entering_set = spare_slots ? ChunkCoordSet{} : to_set(entering);
    for (const ChunkCoord& coord : retained_changed) {
        if (!entering_set.contains(coord)) {
            uploads.push_back(store_.get_staged_or_committed_chunk(coord));
        }
    }
    std::int64_t uploaded = 0;
    if (!uploads.empty()) {
        // On the spare-slot path this is a pending batch, so these writes stay invisible until the
        // completion below.
        uploaded = static_cast<std::int64_t>(upload_in_batch(synchronizer_, uploads, spare_slots));
        // Those writes may have made the prepared column-top payloads stale; the completion
        // must not fail after the bounds switch, so finish them now.
        if (spare_slots && !synchronizer_.pending_window_upload_is_prepared()) {
            synchronizer_.prepare_pending_window_upload(UNBOUNDED_PREPARE_BUDGET_MS);
        }
    }
    record.upload_ms = clock.ms_since(mark, next);
    mark = next;
    const Clock::time_point finish_start = mark;

    // Entering chunks are handed to the store with the target window before the committed window
    // switches.
    store_.commit_staged_entering_chunks(entering, pending.chunk_window);
    record.staged_publish_ms = clock.ms_since(mark, next);
    mark = next;

    committed_center_ = pending.center_chunk_coord;
    // The retired window's nodes go to the next plan instead of being freed here.
    builder_.recycle_window_set(std::exchange(committed_chunk_window_, std::move(pending.chunk_window)));
    mark_committed_chunk_window_changed();
    // Bounds are published only after every entering chunk has been uploaded, as the renderer
    // requires, and before complete_pending_window_upload, which must come right after the new
    // bounds.
    synchronize_renderer_loaded_world_bounds();
    record.bounds_publish_ms = clock.ms_since(mark, next);
    mark = next;

    if (spare_slots) {
        synchronizer_.complete_pending_window_upload();
    }
    record.renderer_complete_ms = clock.ms_since(mark, next);
    mark = next;
    record.finish_commit_ms = clock.on() ? ms_between(finish_start, mark) : 0.0;

    record.entering_chunks = static_cast<std::int64_t>(entering.size());
    record.removed_chunks = static_cast<std::int64_t>(removed.size());
    // entering moves into the delta; removed is still needed below.
    record_delta(previous_revision, std::move(entering), removed);
    record.delta_publish_ms = clock.ms_since(mark, next);
    mark = next;

    std::vector<std::shared_ptr<Chunk>> leaving;
    leaving.reserve(removed.size());
    // A removed coordinate that has no committed chunk is skipped.
    for (const ChunkCoord& coord : removed) {
        if (std::shared_ptr<Chunk> chunk = store_.pop_committed_chunk(coord)) {
            // Block light depends on the window and must not come back with the chunk.
            chunk->clear_block_light();
            leaving.push_back(std::move(chunk));
        }
    }
    // Queued renderer updates for chunks that have just left are dropped.
    synchronizer_.discard_pending_render_updates(removed);
    store_.cache_inactive_chunks(leaving);
    record.cache_removed_ms = clock.ms_since(mark, next);
    mark = next;

    if (diagnostics_) {
        // Passed in seconds, converted from the upload stage's milliseconds.
        diagnostics_->record_window_commit(uploaded, record.upload_ms / 1000.0);
    }
    // Leftover staged chunks are cached and cleared, then the pending window and its bookkeeping
    // are released; serial 0 marks that none is pending.
    cache_staged_chunks();
    store_.staged_chunks().clear();
    record.sky_light_prepare_ms = pending.sky_light_prepare_ms;
    pending_window_.reset();
    pending_window_serial_ = 0;
    reset_preupload_bookkeeping(0);
    record.cleanup_ms = clock.ms_since(mark, next);

    if (profile) {
        record.committed = true;
        record.uploaded_chunks = uploaded;
        // The profile is stored only when asked for, marked as a commit with its upload count.
        last_commit_profile_ = record;
    }
}

// Pairs the revision from before the commit with the current one and the coordinates that changed.
void ChunkWindowStreamer::record_delta(std::int64_t previous_revision, std::vector<ChunkCoord> entering,
                                       std::vector<ChunkCoord> removed) {
    last_delta_ = CommittedChunkWindowDelta{previous_revision, committed_chunk_window_revision_, std::move(entering),
                                            std::move(removed)};
}

void ChunkWindowStreamer::handle_materialized_chunk(std::shared_ptr<Chunk> chunk) {
    const ChunkCoord coord = chunk->coord();
    // The pending window takes precedence: a chunk it contains is staged and stops counting as
    // missing, even when the committed window also holds it.
    if (pending_window_ && pending_window_->chunk_window.contains(coord)) {
        store_.stage_chunk(std::move(chunk));
        pending_window_->missing_chunk_coords.erase(coord);
    } else if (committed_chunk_window_.contains(coord)) {
        // The committed chunk is the visible, editable one; a late delivery never replaces it.
        if (!store_.has_committed_chunk(coord)) {
            // The reference is taken before ownership moves to the store, so the upload reaches
            // the stored chunk right after it is placed.
            Chunk& placed = *chunk;
            store_.set_committed_chunk(std::move(chunk));
            synchronizer_.upload_chunk(placed);
        }
    } else {
        // Chunks in neither window go to the inactive cache.
        store_.cache_inactive_chunk(std::move(chunk));
    }
}

}  // namespace voxmire
