/*
 * Keeps the render-update state of committed chunks and turns it into renderer uploads. A mark
 * records coordinates in the needing-update set, and for atomic marks also in a group keyed by the
 * trigger's coordinate. It then queues the trigger chunk, at most once while it stays a trigger.
 * When the queue processor hands that chunk back to apply_chunk_render_update, an existing group
 * becomes one batched upload, and otherwise a single chunk is uploaded. The renderer's optional
 * operations are read once at construction, and each wrapper below either forwards or falls back
 * to a plainer path.
 */
#include "world/chunk_streaming/chunk_storage/chunk_renderer_synchronizer.hpp"

#include <algorithm>
#include <vector>

#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"

namespace voxmire {

// The three capability flags are read only here, so later wrappers act on the renderer's answers
// at construction time.
ChunkRendererSynchronizer::ChunkRendererSynchronizer(ChunkUploadRenderer& renderer, ChunkStore& store)
    : renderer_(renderer),
      store_(store),
      supports_bulk_chunk_upload_(renderer.supports_bulk_chunk_upload()),
      supports_chunk_upload_batches_(renderer.supports_chunk_upload_batches()),
      supports_pending_window_upload_(renderer.supports_pending_window_upload()) {}

void ChunkRendererSynchronizer::mark_chunk_needs_render_update(const std::shared_ptr<Chunk>& chunk,
                                                               const ChunkCoordSet& committed_chunk_window,
                                                               UploadQueue& upload_queue) {
    // A mark outside the window changes no state, so needs_render_update stays false for that
    // coordinate.
    if (!committed_chunk_window.contains(chunk->coord())) {
        return;
    }
    chunk_coords_needing_render_update_.insert(chunk->coord());
    // Repeated marks of the same chunk before it is processed produce one queue entry, because
    // queue_trigger queues only a coordinate that is not yet a trigger.
    queue_trigger(chunk, upload_queue);
}

void ChunkRendererSynchronizer::mark_chunks_need_atomic_render_update(const std::shared_ptr<Chunk>& trigger_chunk,
                                                                      const ChunkCoordSet& coords,
                                                                      const ChunkCoordSet& committed_chunk_window,
                                                                      UploadQueue& upload_queue) {
    // Filters to the committed window first: coords {A, B, C} with only A and C committed adds
    // just A and C to the group.
    std::vector<ChunkCoord> committed;
    for (const ChunkCoord& coord : coords) {
        if (committed_chunk_window.contains(coord)) {
            committed.push_back(coord);
        }
    }
    // Returning here matters because operator[] below would otherwise create an empty group and
    // the trigger would be queued for nothing.
    if (committed.empty()) {
        return;
    }
    // operator[] creates the group on the first mark for this trigger and returns the same set on
    // later marks, so those marks only extend it. The trigger itself need not be among coords.
    ChunkCoordSet& group = atomic_render_update_coords_by_trigger_[trigger_chunk->coord()];
    for (const ChunkCoord& coord : committed) {
        chunk_coords_needing_render_update_.insert(coord);
        group.insert(coord);
    }
    queue_trigger(trigger_chunk, upload_queue);
}

void ChunkRendererSynchronizer::queue_trigger(const std::shared_ptr<Chunk>& chunk, UploadQueue& upload_queue) {
    // insert(...).second is true only for a coordinate that was not already a trigger.
    if (render_update_trigger_coords_.insert(chunk->coord()).second) {
        try {
            upload_queue.put(chunk);
        } catch (...) {
            render_update_trigger_coords_.erase(chunk->coord());
            throw;
        }
    }
}

bool ChunkRendererSynchronizer::needs_render_update(const ChunkCoord& coord) const {
    // A group trigger that is not itself in its group counts here only through the trigger set.
    return chunk_coords_needing_render_update_.contains(coord) || render_update_trigger_coords_.contains(coord);
}

int ChunkRendererSynchronizer::apply_chunk_render_update(const std::shared_ptr<Chunk>& chunk,
                                                         const ChunkCoordSet& committed_chunk_window) {
    const ChunkCoord coord = chunk->coord();
    // A delivered chunk whose coordinate owns a group stands for the whole group; any other chunk
    // is a single update.
    const auto found = atomic_render_update_coords_by_trigger_.find(coord);
    if (found == atomic_render_update_coords_by_trigger_.end()) {
        return apply_single_render_update(chunk, committed_chunk_window);
    }
    // Moved to a local and erased before applying, so while apply_group_render_update runs the map
    // holds no group for this trigger, and a later mark starts a fresh one.
    const ChunkCoordSet group = std::move(found->second);
    atomic_render_update_coords_by_trigger_.erase(found);
    return apply_group_render_update(coord, group, committed_chunk_window);
}

int ChunkRendererSynchronizer::apply_single_render_update(const std::shared_ptr<Chunk>& chunk,
                                                          const ChunkCoordSet& committed_chunk_window) {
    const ChunkCoord coord = chunk->coord();
    // Clears this coordinate from all three structures and from other triggers' groups, since this
    // upload covers it; this happens even when the coordinate has left the window.
    discard_pending_render_update(coord);
    if (!committed_chunk_window.contains(coord)) {
        return 0;
    }
    // A trigger is the chunk already committed here; a stale delivery of another object must
    // not replace a committed chunk that may hold edits, so the committed one is uploaded.
    const auto committed = store_.committed_chunks().find(coord);
    // Falls back to the delivered chunk only when nothing is committed at the coordinate; that
    // chunk is then committed below.
    const std::shared_ptr<Chunk> target = committed != store_.committed_chunks().end() ? committed->second : chunk;
    // Pointer comparison: true when nothing was committed, and also when the delivered object is
    // the committed one, in which case set_committed_chunk reassigns the same pointer.
    if (target == chunk) {
        store_.set_committed_chunk(chunk);
    }
    upload_chunk(*target);
    // The dirty flag is cleared and 1 is returned whatever upload_chunk reported.
    target->is_dirty = false;
    return 1;
}

int ChunkRendererSynchronizer::apply_group_render_update(const ChunkCoord& trigger, const ChunkCoordSet& group,
                                                         const ChunkCoordSet& committed_chunk_window) {
    // The discard covers the trigger coordinate only; the group was already removed from the map
    // by the caller.
    if (!committed_chunk_window.contains(trigger)) {
        discard_pending_render_update(trigger);
        return 0;
    }
    // Removing the trigger lets a later mark queue it again.
    render_update_trigger_coords_.erase(trigger);
    // Read now, not at marking time, so edits made after the mark are uploaded too.
    std::vector<ChunkCoord> coords;
    for (const ChunkCoord& coord : group) {
        chunk_coords_needing_render_update_.erase(coord);
        // Members that left the window or have no committed chunk are still erased from the
        // needing set, but they are not uploaded.
        if (committed_chunk_window.contains(coord) && store_.has_committed_chunk(coord)) {
            coords.push_back(coord);
        }
    }
    if (coords.empty()) {
        return 0;
    }
    // Sorted by ChunkCoord's ordering, so the upload order does not depend on hash-set iteration.
    std::sort(coords.begin(), coords.end());
    std::vector<std::shared_ptr<Chunk>> chunks;
    chunks.reserve(coords.size());
    for (const ChunkCoord& coord : coords) {
        // at() finds every coordinate, because each one passed has_committed_chunk above and
        // nothing in between changes the map.
        chunks.push_back(store_.committed_chunks().at(coord));
    }
    // The catch closes the batch before rethrowing, so a failed upload does not leave the renderer
    // inside an open batch.
    begin_chunk_upload_batch();
    std::size_t uploaded = 0;
    try {
        uploaded = upload_chunks(chunks);
    } catch (...) {
        end_chunk_upload_batch();
        throw;
    }
    end_chunk_upload_batch();
    // Every chunk of the group is marked clean, even when upload_chunks reports fewer uploads.
    for (const std::shared_ptr<Chunk>& chunk : chunks) {
        chunk->is_dirty = false;
    }
    // A non-empty group spends at least one update: if 3 chunks are sent and the renderer reports
    // 0, the result is 1; if it reports 3, the result is 3.
    return std::max(static_cast<int>(uploaded), 1);
}

void ChunkRendererSynchronizer::discard_pending_render_update(const ChunkCoord& coord) {
    chunk_coords_needing_render_update_.erase(coord);
    render_update_trigger_coords_.erase(coord);
    // erase drops the group this coordinate owns, and the loop removes it from other triggers'
    // groups; groups left empty stay in the map.
    atomic_render_update_coords_by_trigger_.erase(coord);
    for (auto& [trigger, group] : atomic_render_update_coords_by_trigger_) {
        group.erase(coord);
    }
}

void ChunkRendererSynchronizer::discard_pending_render_updates(std::span<const ChunkCoord> coords) {
    if (coords.empty()) {
        return;
    }
    // The set removes duplicates and gives constant-time lookups, so all groups are filtered in
    // one pass instead of one pass per coordinate.
    const ChunkCoordSet discarded(coords.begin(), coords.end());
    for (const ChunkCoord& coord : discarded) {
        chunk_coords_needing_render_update_.erase(coord);
        render_update_trigger_coords_.erase(coord);
        atomic_render_update_coords_by_trigger_.erase(coord);
    }
    for (auto& [trigger, group] : atomic_render_update_coords_by_trigger_) {
        std::erase_if(group, [&discarded](const ChunkCoord& coord) { return discarded.contains(coord); });
    }
}

void ChunkRendererSynchronizer::clear_pending_render_updates() {
    chunk_coords_needing_render_update_.clear();
    // The upload queue is left alone: a trigger already queued later arrives with no state and
    // takes the single-chunk path.
    atomic_render_update_coords_by_trigger_.clear();
    render_update_trigger_coords_.clear();
}

// Pending render updates are not touched here.
void ChunkRendererSynchronizer::clear_voxel_volume() { renderer_.clear_voxel_volume(); }

bool ChunkRendererSynchronizer::upload_chunk(Chunk& chunk) { return renderer_.upload_chunk(chunk); }

std::size_t ChunkRendererSynchronizer::upload_chunks(std::span<const std::shared_ptr<Chunk>> chunks) {
    // With bulk support, the count is whatever the renderer reports; otherwise each true result of
    // upload_chunk counts 1, so 4 chunks with one failure give 3.
    if (supports_bulk_chunk_upload_) {
        return renderer_.upload_chunks(chunks);
    }
    std::size_t uploaded = 0;
    for (const std::shared_ptr<Chunk>& chunk : chunks) {
        uploaded += upload_chunk(*chunk) ? 1 : 0;
    }
    return uploaded;
}

void ChunkRendererSynchronizer::begin_chunk_upload_batch() {
    // Without batch support, begin and end are both no-ops, so callers can pair them
    // unconditionally.
    if (supports_chunk_upload_batches_) {
        renderer_.begin_chunk_upload_batch();
    }
}

void ChunkRendererSynchronizer::end_chunk_upload_batch() {
    if (supports_chunk_upload_batches_) {
        renderer_.end_chunk_upload_batch();
    }
}

void ChunkRendererSynchronizer::begin_pending_window_upload_batch() {
    // The fallback may itself be a no-op when plain batches are not offered either.
    if (supports_pending_window_upload_) {
        renderer_.begin_pending_window_upload_batch();
    } else {
        begin_chunk_upload_batch();
    }
}

void ChunkRendererSynchronizer::end_pending_window_upload_batch() {
    if (supports_pending_window_upload_) {
        renderer_.end_pending_window_upload_batch();
    } else {
        end_chunk_upload_batch();
    }
}

void ChunkRendererSynchronizer::complete_pending_window_upload() {
    if (supports_pending_window_upload_) {
        renderer_.complete_pending_window_upload();
    }
}

bool ChunkRendererSynchronizer::prepare_pending_window_upload(double budget_ms) {
    // Without the pending-window path this reports ready at once, so a caller that waits for
    // preparation finishes immediately.
    return supports_pending_window_upload_ ? renderer_.prepare_pending_window_upload(budget_ms) : true;
}

bool ChunkRendererSynchronizer::pending_window_upload_is_prepared() const {
    return supports_pending_window_upload_ ? renderer_.pending_window_upload_is_prepared() : true;
}

void ChunkRendererSynchronizer::reset_pending_window_upload_preparation() {
    if (supports_pending_window_upload_) {
        renderer_.reset_pending_window_upload_preparation();
    }
}

void ChunkRendererSynchronizer::synchronize_loaded_world_bounds(const std::optional<LoadedWorldBounds>& bounds) {
    // Absent bounds leave the renderer's previous bounds in place.
    if (bounds) {
        renderer_.set_loaded_world_bounds(bounds->min_voxel, bounds->max_voxel);
    }
}

}  // namespace voxmire
