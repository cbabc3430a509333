// The scene's block-light coordination: the source index follows the committed window, a single
// new source is merged at once, and every other change goes to one background rebuild at a time,
// whose result is installed only while both its rebuild and its window revision are current.
#include <vector>

#include "core/rendering/scene_renderer.hpp"
#include "world/scene/scene.hpp"

namespace voxmire {

CommittedChunkMap<ChunkMap> Scene::committed_chunk_lookup() { return CommittedChunkMap<ChunkMap>(chunk_manager_.committed_chunks()); }

bool Scene::sync_block_light_source_index_for_committed_chunks() {
    const std::int64_t revision = window_revision();
    if (revision == block_light_source_index_chunk_window_revision_) {
        return false;
    }
    const CommittedChunkMap<ChunkMap> chunks = committed_chunk_lookup();
    const CommittedChunkWindowDelta& delta = chunk_manager_.last_committed_chunk_window_delta();
    bool changed = false;
    if (delta.revision == revision && delta.previous_revision == block_light_source_index_chunk_window_revision_) {
        changed = block_light_source_index_.sync_chunk_window_delta(chunks, delta.entering_chunk_coords,
                                                                    delta.removed_chunk_coords);
    } else {
        changed = block_light_source_index_.sync_committed_chunks(chunks);
    }
    block_light_source_index_chunk_window_revision_ = revision;
    return changed;
}

void Scene::upload_block_light_chunks(const std::set<ChunkCoord>& dirty_chunk_coords) {
    if (dirty_chunk_coords.empty()) {
        return;
    }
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

bool Scene::rebuild_block_lights_for_committed_chunks() {
    const CommittedChunkMap<ChunkMap> chunks = committed_chunk_lookup();
    const std::vector<BlockLightSource> sources = block_light_source_index_.iter_sources_affecting_chunks(chunks);
    const std::set<ChunkCoord> dirty = block_light_manager_.rebuild(chunks, sources);
    block_light_chunk_window_revision_ = window_revision();
    queued_block_light_chunk_window_revision_ = block_light_chunk_window_revision_;
    upload_block_light_chunks(dirty);
    return !dirty.empty();
}

bool Scene::sync_block_lights_for_committed_chunks() {
    if (window_revision() == block_light_chunk_window_revision_) {
        return false;
    }
    return rebuild_block_lights_for_committed_chunks();
}

void Scene::queue_block_light_rebuild_for_committed_chunks() {
    // Moving the revision alone makes a result still in the worker stale.
    ++block_light_rebuild_revision_;
    queued_block_light_chunk_window_revision_ = window_revision();
    if (block_light_rebuild_scheduler_->has_pending_work()) {
        has_deferred_block_light_rebuild_ = true;
        return;
    }
    has_deferred_block_light_rebuild_ = false;
    submit_block_light_rebuild_for_committed_chunks();
}

void Scene::submit_block_light_rebuild_for_committed_chunks() {
    const CommittedChunkMap<ChunkMap> chunks = committed_chunk_lookup();
    const std::vector<BlockLightSource> sources = block_light_source_index_.iter_sources_affecting_chunks(chunks);
    const std::int64_t revision = window_revision();
    BlockLightRebuildInput input =
        create_block_light_rebuild_input(block_light_rebuild_revision_, revision, chunks, sources);
    queued_block_light_chunk_window_revision_ = revision;
    block_light_rebuild_scheduler_->request_rebuild(std::move(input));
}

void Scene::submit_deferred_block_light_rebuild_if_idle() {
    if (has_deferred_block_light_rebuild_ && !block_light_rebuild_scheduler_->has_pending_work()) {
        has_deferred_block_light_rebuild_ = false;
        submit_block_light_rebuild_for_committed_chunks();
    }
}

bool Scene::process_completed_block_light_rebuilds() {
    const std::optional<BlockLightRebuildResult> result =
        block_light_rebuild_scheduler_->poll_completed_result(block_light_rebuild_revision_, window_revision());
    if (!result) {
        submit_deferred_block_light_rebuild_if_idle();
        return false;
    }
    const std::set<ChunkCoord> dirty =
        block_light_manager_.apply_rebuild_result(committed_chunk_lookup(), result->light_by_chunk);
    block_light_chunk_window_revision_ = result->chunk_window_revision;
    queued_block_light_chunk_window_revision_ = result->chunk_window_revision;
    upload_block_light_chunks(dirty);
    submit_deferred_block_light_rebuild_if_idle();
    return !dirty.empty();
}

bool Scene::queue_block_light_rebuild_for_changed_chunk_window(bool source_index_changed) {
    const std::int64_t revision = window_revision();
    if (revision == block_light_chunk_window_revision_ || revision == queued_block_light_chunk_window_revision_) {
        return false;
    }
    const auto light_is_exact = [&] {
        block_light_chunk_window_revision_ = revision;
        queued_block_light_chunk_window_revision_ = revision;
        return false;
    };
    if (!block_light_source_index_.has_sources() && !block_light_manager_.has_lit_chunks()) {
        return light_is_exact();
    }
    const CommittedChunkMap<ChunkMap> chunks = committed_chunk_lookup();
    const CommittedChunkWindowDelta& delta = chunk_manager_.last_committed_chunk_window_delta();
    const bool one_commit_from_exact_light = !source_index_changed &&
                                             !block_light_rebuild_scheduler_->has_pending_work() &&
                                             !has_deferred_block_light_rebuild_ && delta.revision == revision &&
                                             delta.previous_revision == block_light_chunk_window_revision_;
    if (one_commit_from_exact_light) {
        std::vector<ChunkCoord> moved = delta.entering_chunk_coords;
        moved.insert(moved.end(), delta.removed_chunk_coords.begin(), delta.removed_chunk_coords.end());
        const std::set<ChunkCoord>& lit = block_light_manager_.lit_chunk_coords();
        bool touches_lit_chunk = false;
        for (const ChunkCoord& coord : moved) {
            touches_lit_chunk = touches_lit_chunk || lit.contains(coord);
        }
        if (!touches_lit_chunk && !block_light_source_index_.has_source_affecting_chunks(chunks, moved)) {
            return light_is_exact();
        }
    }
    if (block_light_source_index_.iter_sources_affecting_chunks(chunks).empty() &&
        !block_light_manager_.has_lit_chunks()) {
        return light_is_exact();
    }
    queue_block_light_rebuild_for_committed_chunks();
    return true;
}

void Scene::add_block_light_source_now(const BlockLightSource& source) {
    const std::set<ChunkCoord> dirty = block_light_manager_.add_source(committed_chunk_lookup(), source);
    block_light_chunk_window_revision_ = window_revision();
    upload_block_light_chunks(dirty);
    // A running job was computed without this source: drop it for a fresh one.
    if (block_light_rebuild_scheduler_->has_pending_work()) {
        queue_block_light_rebuild_for_committed_chunks();
    }
}

bool Scene::block_light_edit_needs_rebuild(const WorldCell& cell) const {
    if (!block_light_source_index_.has_sources()) {
        return block_light_manager_.has_lit_chunks();
    }
    return block_light_source_index_.has_source_affecting_position(cell);
}

void Scene::apply_block_edit_light(const WorldCell& cell, int block_id,
                                   const std::shared_ptr<const ChunkBytes>& previous_block_light, bool had_block_light) {
    const ChunkCoord chunk_coord = chunk_manager_.get_chunk_coord(cell);
    const std::optional<BlockLightSource> previous = block_light_source_index_.source_at(chunk_coord, cell);
    const bool changed = block_light_source_index_.update_block(chunk_coord, cell, block_id);
    const std::optional<BlockLightSource> current = block_light_source_index_.source_at(chunk_coord, cell);
    // The write cleared the chunk's light; the old field stays visible until new light lands.
    const auto restore_previous_light = [&] {
        if (had_block_light) {
            if (const auto location = committed_voxel_world_.get_committed_chunk_location(cell.x, cell.y, cell.z)) {
                location->chunk->set_block_light(previous_block_light);
            }
        }
    };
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

std::int64_t Scene::get_block_at_cell(const WorldCell& cell) const {
    return committed_voxel_world_.get_block_at_grid(cell.x, cell.y, cell.z);
}

void Scene::add_placed_light_source(const BlockLightSource& source) {
    block_light_source_index_.add_placed_source(source);
    add_block_light_source_now(source);
}

bool Scene::remove_placed_light_source(const WorldCell& cell) {
    return block_light_source_index_.remove_placed_source(cell).has_value();
}

void Scene::request_block_light_rebuild() { queue_block_light_rebuild_for_committed_chunks(); }

void Scene::replace_placed_light_sources(std::span<const BlockLightSource> sources) {
    block_light_source_index_.replace_placed_sources(sources);
}

bool Scene::update_block_light_sources_for_fluid_changes(const std::vector<WorldCell>& changed_cells) {
    bool changed = false;
    for (const WorldCell& cell : changed_cells) {
        const int block = committed_voxel_world_.get_block_at_grid(cell.x, cell.y, cell.z);
        changed = block_light_source_index_.update_block(chunk_manager_.get_chunk_coord(cell), cell, block) || changed;
    }
    return changed;
}

}  // namespace voxmire
