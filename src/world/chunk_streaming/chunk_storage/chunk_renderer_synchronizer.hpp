// The only caller of the renderer's chunk upload operations. It reads once which optional
// operations the renderer offers and falls back when one is missing, and it keeps the
// render-update state of committed chunks that gameplay changed: single-chunk updates and
// atomic groups (an edit and the chunks whose light it repaired) that reach the GPU in one
// batch. A mark puts the chunk on the upload queue as a trigger; the queue processor applies
// the update when it takes the trigger.
//
// Main thread only; the renderer and the store must outlive the synchroniser.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

#include "world/chunk.hpp"
#include "world/chunk_streaming/chunk_upload_renderer.hpp"
#include "world/chunk_streaming/upload_queue.hpp"
#include "world/lighting/sky_light.hpp"

namespace voxmire {

class ChunkStore;

class ChunkRendererSynchronizer {
public:
    ChunkRendererSynchronizer(ChunkUploadRenderer& renderer, ChunkStore& store);

    bool supports_bulk_chunk_upload() const { return supports_bulk_chunk_upload_; }
    bool supports_pending_window_upload() const { return supports_pending_window_upload_; }

    // A committed chunk changed: it needs an upload, and it is queued as a trigger unless it
    // already is one. Chunks outside the committed window are ignored.
    void mark_chunk_needs_render_update(const std::shared_ptr<Chunk>& chunk, const ChunkCoordSet& committed_chunk_window,
                                        UploadQueue& upload_queue);
    // The committed ones among `coords` must reach the GPU together when the trigger is
    // processed; marks for the same trigger before then extend its group without queueing again.
    void mark_chunks_need_atomic_render_update(const std::shared_ptr<Chunk>& trigger_chunk, const ChunkCoordSet& coords,
                                               const ChunkCoordSet& committed_chunk_window, UploadQueue& upload_queue);
    // The coordinate needs an update or is a queued trigger.
    bool needs_render_update(const ChunkCoord& coord) const;
    // Applies the update that a chunk taken from the queue stands for; returns the number of
    // render updates spent (0 when nothing was uploaded). Never installs a chunk object in place
    // of another one committed at its coordinate.
    int apply_chunk_render_update(const std::shared_ptr<Chunk>& chunk, const ChunkCoordSet& committed_chunk_window);
    // Forgets the coordinate as needing an update and as a trigger, drops its group and removes
    // it from every other group.
    void discard_pending_render_update(const ChunkCoord& coord);
    void discard_pending_render_updates(std::span<const ChunkCoord> coords);
    void clear_pending_render_updates();

    // Empties the renderer's whole volume, as a whole-window load does before it uploads; the
    // pending render updates are the caller's to clear.
    void clear_voxel_volume();
    // Every result but false counts as uploaded.
    bool upload_chunk(Chunk& chunk);
    // The renderer's bulk upload when offered, else upload_chunk for each chunk in order.
    std::size_t upload_chunks(std::span<const std::shared_ptr<Chunk>> chunks);
    void begin_chunk_upload_batch();
    void end_chunk_upload_batch();
    // The renderer's pending-window batch with the pending-window path, else the plain batch.
    void begin_pending_window_upload_batch();
    void end_pending_window_upload_batch();
    // The remaining four forward only with the pending-window path; without it preparation is
    // never needed.
    void complete_pending_window_upload();
    bool prepare_pending_window_upload(double budget_ms);
    bool pending_window_upload_is_prepared() const;
    void reset_pending_window_upload_preparation();
    // The renderer's loaded bounds change only here; nothing for absent bounds.
    void synchronize_loaded_world_bounds(const std::optional<LoadedWorldBounds>& bounds);

    const ChunkCoordSet& chunk_coords_needing_render_update() const { return chunk_coords_needing_render_update_; }
    const ChunkCoordSet& render_update_trigger_coords() const { return render_update_trigger_coords_; }
    const std::unordered_map<ChunkCoord, ChunkCoordSet, ChunkCoordHash>& atomic_render_update_coords_by_trigger() const {
        return atomic_render_update_coords_by_trigger_;
    }

private:
    void queue_trigger(const std::shared_ptr<Chunk>& chunk, UploadQueue& upload_queue);
    int apply_single_render_update(const std::shared_ptr<Chunk>& chunk, const ChunkCoordSet& committed_chunk_window);
    int apply_group_render_update(const ChunkCoord& trigger, const ChunkCoordSet& group,
                                  const ChunkCoordSet& committed_chunk_window);

    ChunkUploadRenderer& renderer_;
    ChunkStore& store_;
    bool supports_bulk_chunk_upload_;
    bool supports_chunk_upload_batches_;
    bool supports_pending_window_upload_;

    ChunkCoordSet chunk_coords_needing_render_update_;
    std::unordered_map<ChunkCoord, ChunkCoordSet, ChunkCoordHash> atomic_render_update_coords_by_trigger_;
    ChunkCoordSet render_update_trigger_coords_;
};

}  // namespace voxmire
