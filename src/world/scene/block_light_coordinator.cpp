/*
 * Keeps block light in step with the committed chunk window, with block edits and with placed
 * light sources. It tracks several counters: the window revision the source index is synced to,
 * the revision whose light is applied, the revision handed to the worker, and a rebuild counter
 * that marks older worker results stale. Light is computed either synchronously (a full rebuild,
 * or adding one source) or by a background scheduler that runs one job at a time. A request made
 * while a job is pending is kept as a single deferred flag and submitted once a poll finds the
 * scheduler idle. After each light change, only the dirty chunks that are still committed are
 * uploaded to the renderer.
 */
#include "world/scene/block_light_coordinator.hpp"

#include <vector>

#include "core/rendering/scene_renderer.hpp"
#include "world/chunk_manager.hpp"
#include "world/voxel_world.hpp"

namespace voxmire {

namespace {

// With an executor the scheduler runs its jobs on it; without one it uses its default
// construction.
std::unique_ptr<BlockLightRebuildScheduler> make_block_light_rebuild_scheduler(BlockLightRebuildExecutor* executor) {
    if (executor != nullptr) {
        return std::make_unique<BlockLightRebuildScheduler>(*executor);
    }
    return std::make_unique<BlockLightRebuildScheduler>();
}

}  // namespace

BlockLightCoordinator::BlockLightCoordinator(SceneRenderer& renderer, ChunkManager& chunk_manager,
                                             CommittedVoxelWorld& voxels, BlockLightRebuildExecutor* executor)
    : renderer_(renderer),
      chunk_manager_(chunk_manager),
      voxels_(voxels),
      rebuild_scheduler_(make_block_light_rebuild_scheduler(executor)) {}

std::int64_t BlockLightCoordinator::window_revision() const { return chunk_manager_.committed_chunk_window_revision(); }

CommittedChunkMap<ChunkMap> BlockLightCoordinator::committed_chunk_lookup() { return CommittedChunkMap<ChunkMap>(chunk_manager_.committed_chunks()); }

// Returns whether the index changed. The incremental path is taken only when the last delta leads
// exactly from the synced revision to the current one. For example, synced at 7 with a delta 7→8
// applies only the entering and removed chunks, but synced at 7 with a delta 8→9 misses revision 8
// and resyncs everything.
bool BlockLightCoordinator::sync_block_light_source_index_for_committed_chunks() {
    const std::int64_t revision = window_revision();
    if (revision == block_light_source_index_chunk_window_revision_) {
        return false;
    }
    const CommittedChunkMap<ChunkMap> chunks = committed_chunk_lookup();
    const CommittedChunkWindowDelta& delta = chunk_manager_.last_committed_chunk_window_delta();
    bool changed = false;
    if (delta.revision == revision && delta.previous_revision == block_light_source_index_chunk_window_revision_) {
        changed = source_index_.sync_chunk_window_delta(chunks, delta.entering_chunk_coords,
                                                                    delta.removed_chunk_coords);
    } else {
        changed = source_index_.sync_committed_chunks(chunks);
    }
    block_light_source_index_chunk_window_revision_ = revision;
    return changed;
}

void BlockLightCoordinator::upload_block_light_chunks(const std::set<ChunkCoord>& dirty_chunk_coords) {
    if (dirty_chunk_coords.empty()) {
        return;
    }
    // Chunks that left the window since being marked dirty are skipped.
    const ChunkMap& committed = chunk_manager_.committed_chunks();
    std::vector<std::shared_ptr<Chunk>> chunks;
    for (const ChunkCoord& coord : dirty_chunk_coords) {
        if (const auto found = committed.find(coord); found != committed.end()) {
            chunks.push_back(found->second);
        }
    }
    if (!chunks.empty()) {
        renderer_.upload_block_light_chunks(chunks);
    }
}

// Synchronous full rebuild. The applied and queued revisions are both set to the current window,
// so queue_block_light_rebuild_for_changed_chunk_window treats this window as done.
bool BlockLightCoordinator::rebuild_block_lights_for_committed_chunks() {
    const CommittedChunkMap<ChunkMap> chunks = committed_chunk_lookup();
    const std::vector<BlockLightSource> sources = source_index_.iter_sources_affecting_chunks(chunks);
    const std::set<ChunkCoord> dirty = manager_.rebuild(chunks, sources);
    block_light_chunk_window_revision_ = window_revision();
    queued_block_light_chunk_window_revision_ = block_light_chunk_window_revision_;
    upload_block_light_chunks(dirty);
    return !dirty.empty();
}

bool BlockLightCoordinator::sync_block_lights_for_committed_chunks() {
    if (window_revision() == block_light_chunk_window_revision_) {
        return false;
    }
    return rebuild_block_lights_for_committed_chunks();
}

void BlockLightCoordinator::queue_block_light_rebuild_for_committed_chunks() {
    // Moving the revision alone makes a result still in the worker stale.
    ++block_light_rebuild_revision_;
    queued_block_light_chunk_window_revision_ = window_revision();
    // Only one job runs at a time. A request made meanwhile sets a single flag, so several
    // requests collapse into one deferred rebuild, which reads the committed state when it is
    // submitted.
    if (rebuild_scheduler_->has_pending_work()) {
        has_deferred_block_light_rebuild_ = true;
        return;
    }
    has_deferred_block_light_rebuild_ = false;
    submit_block_light_rebuild_for_committed_chunks();
}

void BlockLightCoordinator::submit_block_light_rebuild_for_committed_chunks() {
    const CommittedChunkMap<ChunkMap> chunks = committed_chunk_lookup();
    const std::vector<BlockLightSource> sources = source_index_.iter_sources_affecting_chunks(chunks);
    const std::int64_t revision = window_revision();
    // The input is tagged with both the rebuild counter and the window revision, so its result can
    // be matched against the values current at poll time.
    BlockLightRebuildInput input =
        create_block_light_rebuild_input(block_light_rebuild_revision_, revision, chunks, sources);
    queued_block_light_chunk_window_revision_ = revision;
    rebuild_scheduler_->request_rebuild(std::move(input));
}

void BlockLightCoordinator::submit_deferred_block_light_rebuild_if_idle() {
    if (has_deferred_block_light_rebuild_ && !rebuild_scheduler_->has_pending_work()) {
        has_deferred_block_light_rebuild_ = false;
        submit_block_light_rebuild_for_committed_chunks();
    }
}

bool BlockLightCoordinator::process_completed_block_light_rebuilds() {
    // With no result, a deferred rebuild may start now. With a result, the applied revision is
    // taken from the result rather than from the current window, so a window that has moved since
    // counts as not yet lit.
    const std::optional<BlockLightRebuildResult> result =
        rebuild_scheduler_->poll_completed_result(block_light_rebuild_revision_, window_revision());
    if (!result) {
        submit_deferred_block_light_rebuild_if_idle();
        return false;
    }
    const std::set<ChunkCoord> dirty =
        manager_.apply_rebuild_result(committed_chunk_lookup(), result->light_by_chunk);
    block_light_chunk_window_revision_ = result->chunk_window_revision;
    queued_block_light_chunk_window_revision_ = result->chunk_window_revision;
    upload_block_light_chunks(dirty);
    submit_deferred_block_light_rebuild_if_idle();
    return !dirty.empty();
}

bool BlockLightCoordinator::queue_block_light_rebuild_for_changed_chunk_window(bool source_index_changed) {
    const std::int64_t revision = window_revision();
    // Does nothing if this revision is already lit or already queued. Returns true only when a
    // rebuild is queued.
    if (revision == block_light_chunk_window_revision_ || revision == queued_block_light_chunk_window_revision_) {
        return false;
    }
    const auto light_is_exact = [&] {
        block_light_chunk_window_revision_ = revision;
        queued_block_light_chunk_window_revision_ = revision;
        return false;
    };
    // No sources and no lit chunks: there is no light to add or clear, so the window is marked
    // exact without computing anything.
    if (!source_index_.has_sources() && !manager_.has_lit_chunks()) {
        return light_is_exact();
    }
    const CommittedChunkMap<ChunkMap> chunks = committed_chunk_lookup();
    const CommittedChunkWindowDelta& delta = chunk_manager_.last_committed_chunk_window_delta();
    // Light is exact at the applied revision; the source index is unchanged and no job is pending
    // or deferred; and the last delta goes straight from the applied revision to the current one.
    const bool one_commit_from_exact_light = !source_index_changed &&
                                             !rebuild_scheduler_->has_pending_work() &&
                                             !has_deferred_block_light_rebuild_ && delta.revision == revision &&
                                             delta.previous_revision == block_light_chunk_window_revision_;
    if (one_commit_from_exact_light) {
        std::vector<ChunkCoord> moved = delta.entering_chunk_coords;
        moved.insert(moved.end(), delta.removed_chunk_coords.begin(), delta.removed_chunk_coords.end());
        const std::set<ChunkCoord>& lit = manager_.lit_chunk_coords();
        bool touches_lit_chunk = false;
        for (const ChunkCoord& coord : moved) {
            touches_lit_chunk = touches_lit_chunk || lit.contains(coord);
        }
        // If no lit chunk entered or left and no source reaches the moved chunks, the old light is
        // still correct for the new window.
        if (!touches_lit_chunk && !source_index_.has_source_affecting_chunks(chunks, moved)) {
            return light_is_exact();
        }
    }
    if (source_index_.iter_sources_affecting_chunks(chunks).empty() &&
        !manager_.has_lit_chunks()) {
        return light_is_exact();
    }
    queue_block_light_rebuild_for_committed_chunks();
    return true;
}

// Lights the new source immediately, so it shows without waiting for the worker.
void BlockLightCoordinator::add_block_light_source_now(const BlockLightSource& source) {
    const std::set<ChunkCoord> dirty = manager_.add_source(committed_chunk_lookup(), source);
    block_light_chunk_window_revision_ = window_revision();
    upload_block_light_chunks(dirty);
    // A running job was computed without this source: drop it for a fresh one.
    if (rebuild_scheduler_->has_pending_work()) {
        queue_block_light_rebuild_for_committed_chunks();
    }
}

// With no sources, a rebuild is needed only to clear light still left in some chunk. Otherwise it
// depends on whether any source reaches this cell.
bool BlockLightCoordinator::block_light_edit_needs_rebuild(const WorldCell& cell) const {
    if (!source_index_.has_sources()) {
        return manager_.has_lit_chunks();
    }
    return source_index_.has_source_affecting_position(cell);
}

void BlockLightCoordinator::apply_block_edit_light(const WorldCell& cell, int block_id,
                                   const std::shared_ptr<const ChunkBytes>& previous_block_light, bool had_block_light) {
    const ChunkCoord chunk_coord = chunk_manager_.get_chunk_coord(cell);
    const std::optional<BlockLightSource> previous = source_index_.source_at(chunk_coord, cell);
    const bool changed = source_index_.update_block(chunk_coord, cell, block_id);
    const std::optional<BlockLightSource> current = source_index_.source_at(chunk_coord, cell);
    // The write cleared the chunk's light; the old field stays visible until new light lands.
    const auto restore_previous_light = [&] {
        if (had_block_light) {
            if (const auto location = voxels_.get_committed_chunk_location(cell.x, cell.y, cell.z)) {
                location->chunk->set_block_light(previous_block_light);
            }
        }
    };
    // A new source where there was none can be added incrementally. Any other change, or an edit
    // in a lit area, needs a full rebuild.
    if (changed && !previous && current) {
        restore_previous_light();
        add_block_light_source_now(*current);
        return;
    }
    if (changed || had_block_light || block_light_edit_needs_rebuild(cell)) {
        restore_previous_light();
        queue_block_light_rebuild_for_committed_chunks();
    }
}

// Returns the value from get_block_at_grid widened to int64.
std::int64_t BlockLightCoordinator::get_block_at_cell(const WorldCell& cell) const {
    return voxels_.get_block_at_grid(cell.x, cell.y, cell.z);
}

// Registers the source in the index first, so later rebuilds include it, then lights it
// immediately.
void BlockLightCoordinator::add_placed_light_source(const BlockLightSource& source) {
    source_index_.add_placed_source(source);
    add_block_light_source_now(source);
}

// Only removes the source from the index and does not touch the light. Returns whether a source
// was at that cell.
bool BlockLightCoordinator::remove_placed_light_source(const WorldCell& cell) {
    return source_index_.remove_placed_source(cell).has_value();
}

void BlockLightCoordinator::request_block_light_rebuild() { queue_block_light_rebuild_for_committed_chunks(); }

// Replaces the index's placed sources without recomputing any light.
void BlockLightCoordinator::replace_placed_light_sources(std::span<const BlockLightSource> sources) {
    source_index_.replace_placed_sources(sources);
}

// Re-reads each changed cell's block and updates the index. Calling update_block before `||
// changed` updates every cell, even after an earlier cell has returned true.
bool BlockLightCoordinator::update_block_light_sources_for_fluid_changes(const std::vector<WorldCell>& changed_cells) {
    bool changed = false;
    for (const WorldCell& cell : changed_cells) {
        const int block = voxels_.get_block_at_grid(cell.x, cell.y, cell.z);
        changed = source_index_.update_block(chunk_manager_.get_chunk_coord(cell), cell, block) || changed;
    }
    return changed;
}

}  // namespace voxmire
