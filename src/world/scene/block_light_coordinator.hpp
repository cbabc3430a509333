// The scene's block-light coordination: the source index kept in step with the committed chunk
// window, the installed light field, and the background rebuild with its bookkeeping. A single
// new source is merged at once; every other change goes to one background rebuild at a time,
// whose result is installed only while both its rebuild and its window revision are current.
// Only chunks whose light changed go to the renderer. It is also what the placed-item store
// needs of the world: the block in a cell and the light of light-emitting items.
// Main thread only; the scene builds one and drives it from its fixed step and its edits.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"
#include "world/lighting/block_light.hpp"
#include "world/lighting/block_light_sources.hpp"
#include "world/scene/placed_item_store.hpp"

namespace voxmire {

class ChunkManager;
class CommittedVoxelWorld;
class SceneRenderer;

class BlockLightCoordinator final : public PlacedItemWorld {
public:
    // Without an executor the scheduler owns one fresh worker process; a given one must outlive
    // the coordinator. The renderer, chunk manager and voxel view must outlive it too.
    BlockLightCoordinator(SceneRenderer& renderer, ChunkManager& chunk_manager, CommittedVoxelWorld& voxels,
                          BlockLightRebuildExecutor* executor);
    BlockLightCoordinator(const BlockLightCoordinator&) = delete;
    BlockLightCoordinator& operator=(const BlockLightCoordinator&) = delete;

    // Whether the source set changed.
    bool sync_block_light_source_index_for_committed_chunks();
    // Whether a rebuild was requested.
    bool queue_block_light_rebuild_for_changed_chunk_window(bool source_index_changed);
    // Whether any chunk's light changed.
    bool process_completed_block_light_rebuilds();
    // Rebuilds on this thread when the window moved since the light was last exact.
    bool sync_block_lights_for_committed_chunks();
    void queue_block_light_rebuild_for_committed_chunks();
    // Whether a fluid change made or unmade a source.
    bool update_block_light_sources_for_fluid_changes(const std::vector<WorldCell>& changed_cells);
    // The light side of a block edit already written; the write cleared the chunk's light.
    void apply_block_edit_light(const WorldCell& cell, int block_id,
                                const std::shared_ptr<const ChunkBytes>& previous_block_light, bool had_block_light);
    // Final: stops the rebuild worker, waiting for a running job.
    void shutdown() { rebuild_scheduler_->shutdown(true, true); }

    BlockLightSourceIndex& source_index() { return source_index_; }
    const BlockLightSourceIndex& source_index() const { return source_index_; }
    BlockLightManager& manager() { return manager_; }
    const BlockLightManager& manager() const { return manager_; }
    BlockLightRebuildScheduler& rebuild_scheduler() { return *rebuild_scheduler_; }
    const BlockLightRebuildScheduler& rebuild_scheduler() const { return *rebuild_scheduler_; }

    // The bookkeeping, read by the step profile, tests and the diagnostics.
    std::int64_t block_light_chunk_window_revision() const { return block_light_chunk_window_revision_; }
    std::int64_t queued_block_light_chunk_window_revision() const { return queued_block_light_chunk_window_revision_; }
    std::int64_t block_light_rebuild_revision() const { return block_light_rebuild_revision_; }
    bool has_deferred_block_light_rebuild() const { return has_deferred_block_light_rebuild_; }

    // --- PlacedItemWorld ---
    std::int64_t get_block_at_cell(const WorldCell& cell) const override;
    void add_placed_light_source(const BlockLightSource& source) override;
    bool remove_placed_light_source(const WorldCell& cell) override;
    void request_block_light_rebuild() override;
    void replace_placed_light_sources(std::span<const BlockLightSource> sources) override;

private:
    CommittedChunkMap<ChunkMap> committed_chunk_lookup();
    std::int64_t window_revision() const;
    bool rebuild_block_lights_for_committed_chunks();
    void submit_block_light_rebuild_for_committed_chunks();
    void submit_deferred_block_light_rebuild_if_idle();
    void upload_block_light_chunks(const std::set<ChunkCoord>& dirty_chunk_coords);
    bool block_light_edit_needs_rebuild(const WorldCell& cell) const;
    // Merges one new source into the installed light at once.
    void add_block_light_source_now(const BlockLightSource& source);

    SceneRenderer& renderer_;
    ChunkManager& chunk_manager_;
    CommittedVoxelWorld& voxels_;
    BlockLightSourceIndex source_index_;
    BlockLightManager manager_;
    std::unique_ptr<BlockLightRebuildScheduler> rebuild_scheduler_;

    std::int64_t block_light_source_index_chunk_window_revision_ = -1;
    std::int64_t block_light_chunk_window_revision_ = -1;
    std::int64_t queued_block_light_chunk_window_revision_ = -1;
    bool has_deferred_block_light_rebuild_ = false;
    std::int64_t block_light_rebuild_revision_ = 0;
};

}  // namespace voxmire
