// Drains the upload queue on the main thread within per-update budgets. Each item is a chunk
// the active load request waits for (placed by the window streamer), a render-update trigger
// (the very chunk committed at its coordinate, whose change must reach the GPU), a stale result
// (cached when nothing newer is in memory, else dropped) or a load failure, whose carried error
// is raised.
//
// Main thread only; every collaborator must outlive the processor.
#pragma once

#include <cstdint>
#include <memory>

#include "world/chunk.hpp"
#include "world/chunk_streaming/upload_queue.hpp"
#include "world/lighting/sky_light.hpp"

namespace voxmire {

class ChunkLoadScheduler;
class ChunkRendererSynchronizer;
class ChunkStore;
class ChunkStreamingDiagnostics;

inline constexpr std::int64_t MAX_MATERIALIZED_QUEUE_ITEMS_PER_UPDATE = 64;

// Render updates per update: 1 for a render distance of 1 or less, else 4.
constexpr int max_render_updates_for_render_distance(int render_distance) { return render_distance <= 1 ? 1 : 4; }

// What the processor needs of the window streamer.
class MaterializedChunkPlacer {
public:
    virtual ~MaterializedChunkPlacer() = default;
    // Places a chunk that the active load request asked for.
    virtual void handle_materialized_chunk(std::shared_ptr<Chunk> chunk) = 0;
    virtual const ChunkCoordSet& committed_chunk_window() const = 0;
};

class MainThreadChunkQueueProcessor {
public:
    MainThreadChunkQueueProcessor(UploadQueue& upload_queue, ChunkLoadScheduler& scheduler,
                                  MaterializedChunkPlacer& window_streamer, ChunkRendererSynchronizer& synchronizer,
                                  ChunkStore& store, int render_distance,
                                  ChunkStreamingDiagnostics* diagnostics = nullptr);

    // Takes at most max_materialized_queue_items_per_update() items (64) and applies at most max_render_updates_per_update() render
    // updates; with `process_all_available` every item there is, deferring nothing. Triggers
    // over the budget go back to the tail in their order. A load failure raises its carried
    // error after the items before it were handled and the deferred triggers are back.
    void process(bool process_all_available = false);

    int max_render_updates_per_update() const { return max_render_updates_per_update_; }
    void set_max_render_updates_per_update(int max_render_updates) { max_render_updates_per_update_ = max_render_updates; }
    // On reconfiguration.
    void set_render_distance(int render_distance) {
        max_render_updates_per_update_ = max_render_updates_for_render_distance(render_distance);
    }
    std::int64_t max_materialized_queue_items_per_update() const { return max_materialized_queue_items_per_update_; }
    void set_max_materialized_queue_items_per_update(std::int64_t max_items) {
        max_materialized_queue_items_per_update_ = max_items;
    }

private:
    struct Pass;
    void handle_chunk(std::shared_ptr<Chunk> chunk, bool process_all_available, Pass& pass);
    void finish(Pass& pass);

    UploadQueue& upload_queue_;
    ChunkLoadScheduler& scheduler_;
    MaterializedChunkPlacer& window_streamer_;
    ChunkRendererSynchronizer& synchronizer_;
    ChunkStore& store_;
    ChunkStreamingDiagnostics* diagnostics_;
    int max_render_updates_per_update_;
    std::int64_t max_materialized_queue_items_per_update_ = MAX_MATERIALIZED_QUEUE_ITEMS_PER_UPDATE;
};

}  // namespace voxmire
