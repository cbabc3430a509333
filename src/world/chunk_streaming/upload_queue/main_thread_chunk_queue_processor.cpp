/*
 * Drains the upload queue on the main thread for one update. process pops items until the queue is
 * empty or the item budget is spent, raises any carried load failure, and hands each chunk to
 * handle_chunk. handle_chunk routes the chunk to the window streamer, the renderer synchronizer,
 * the store's inactive cache or nowhere. A Pass collects the counters and the triggers deferred by
 * the render budget. finish runs on both the normal and the throwing exit, puts those triggers
 * back on the queue and reports the counters.
 */
#include "world/chunk_streaming/upload_queue/main_thread_chunk_queue_processor.hpp"

#include <exception>
#include <utility>
#include <vector>

#include "world/chunk_streaming/chunk_loading/chunk_load_scheduler.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_renderer_synchronizer.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"
#include "world/chunk_streaming/chunk_streaming_diagnostics.hpp"

namespace voxmire {

// Per-call state: each process call makes a fresh one, so neither budget carries over from one
// update to the next.
struct MainThreadChunkQueueProcessor::Pass {
    std::int64_t processed_items = 0;
    std::int64_t render_updates = 0;
    std::int64_t stale_cached_chunks = 0;
    bool render_budget_exhausted = false;
    std::vector<std::shared_ptr<Chunk>> deferred_triggers;
};

MainThreadChunkQueueProcessor::MainThreadChunkQueueProcessor(UploadQueue& upload_queue, ChunkLoadScheduler& scheduler,
                                                             MaterializedChunkPlacer& window_streamer,
                                                             ChunkRendererSynchronizer& synchronizer, ChunkStore& store,
                                                             int render_distance,
                                                             ChunkStreamingDiagnostics* diagnostics)
    : upload_queue_(upload_queue),
      scheduler_(scheduler),
      window_streamer_(window_streamer),
      synchronizer_(synchronizer),
      store_(store),
      diagnostics_(diagnostics),
      max_render_updates_per_update_(max_render_updates_for_render_distance(render_distance)) {}

void MainThreadChunkQueueProcessor::process(bool process_all_available) {
    Pass pass;
    try {
        // With process_all_available the item budget is ignored, and only an empty queue ends the
        // loop.
        while (process_all_available || pass.processed_items < max_materialized_queue_items_per_update_) {
            std::optional<UploadQueueItem> item = upload_queue_.try_pop();
            if (!item) {
                break;
            }
            ++pass.processed_items;
            // A failure counts as processed before it is raised. A carried exception is rethrown
            // as it is; otherwise the failure record itself is thrown.
            if (const auto* failure = std::get_if<ChunkLoadFailure>(&*item)) {
                if (failure->error) {
                    std::rethrow_exception(failure->error);
                }
                throw *failure;
            }
            handle_chunk(std::get<std::shared_ptr<Chunk>>(std::move(*item)), process_all_available, pass);
        }
    } catch (...) {
        finish(pass);
        throw;
    }
    finish(pass);
}

void MainThreadChunkQueueProcessor::handle_chunk(std::shared_ptr<Chunk> chunk, bool process_all_available, Pass& pass) {
    const ChunkCoord coord = chunk->coord();
    // A chunk that the active request waits for goes to the window streamer first, whatever else
    // is known about its coordinate.
    if (scheduler_.consume_pending_chunk(coord)) {
        window_streamer_.handle_materialized_chunk(std::move(chunk));
        return;
    }
    const ChunkCoordSet& committed_window = window_streamer_.committed_chunk_window();
    const auto committed = store_.committed_chunks().find(coord);
    // Only the very chunk committed at its coordinate is a trigger: a stale delivery of a
    // committed coordinate must neither replace that chunk nor use up its update.
    const bool is_committed_chunk = committed != store_.committed_chunks().end() && committed->second == chunk;
    if (is_committed_chunk && synchronizer_.needs_render_update(coord)) {
        // Once one trigger is deferred the flag stays set, so every later trigger in the pass is
        // deferred too and they return to the tail in their order. With a budget of 4 and each
        // apply adding 1, the fifth and later triggers are deferred.
        if (!process_all_available &&
            (pass.render_budget_exhausted || pass.render_updates >= max_render_updates_per_update_)) {
            pass.render_budget_exhausted = true;
            pass.deferred_triggers.push_back(std::move(chunk));
        } else {
            pass.render_updates += synchronizer_.apply_chunk_render_update(chunk, committed_window);
        }
        return;
    }
    // Any other delivery for a coordinate in the committed window or in the store's committed map
    // is dropped.
    if (committed_window.contains(coord) || committed != store_.committed_chunks().end()) {
        return;
    }
    // A stale result is cached only when the store holds no materialized chunk at that coordinate,
    // so it never replaces one already in memory.
    if (store_.get_materialized_chunk(coord) == nullptr) {
        store_.cache_inactive_chunk(std::move(chunk));
        ++pass.stale_cached_chunks;
    }
}

void MainThreadChunkQueueProcessor::finish(Pass& pass) {
    // These are re-queued only after the loop, so a pass never pops its own deferred triggers.
    for (std::shared_ptr<Chunk>& trigger : pass.deferred_triggers) {
        upload_queue_.put(std::move(trigger));
    }
    if (diagnostics_ != nullptr && pass.processed_items > 0) {
        diagnostics_->record_queue_process(pass.processed_items, pass.render_updates, pass.stale_cached_chunks);
    }
}

}  // namespace voxmire
