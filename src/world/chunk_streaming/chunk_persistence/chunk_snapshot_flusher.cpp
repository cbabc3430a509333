#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_flusher.hpp"

#include <algorithm>
#include <chrono>
#include <exception>

#include "core/logger.hpp"
#include "utils/errors.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"
#include "world/chunk_streaming/chunk_streaming_diagnostics.hpp"
#include "world/chunk_streaming/upload_queue/main_thread_chunk_queue_processor.hpp"

namespace voxmire {

namespace {

// Calls `step` until it returns normally, keeping each error it raised. Each raising call
// consumes what it raised (a save result, a queue item), so this ends.
template <typename Step>
void collect_failures(Step step, std::vector<std::exception_ptr>& failures) {
    for (;;) {
        try {
            step();
            return;
        } catch (...) {
            failures.push_back(std::current_exception());
        }
    }
}

}  // namespace

ChunkSnapshotFlusher::ChunkSnapshotFlusher(ChunkSnapshotSaver& saver, MainThreadChunkQueueProcessor& queue_processor,
                                           ChunkStore& store, ChunkStreamingDiagnostics* diagnostics)
    : saver_(saver), queue_processor_(queue_processor), store_(store), diagnostics_(diagnostics) {}

std::size_t ChunkSnapshotFlusher::queue_materialized_chunk_snapshot_saves(std::optional<std::int64_t> max_save_requests) {
    const ChunkSnapshotLookup lookup = snapshot_lookup();
    if (max_save_requests) {
        return saver_.queue_snapshot_saves_from_candidates(lookup, *max_save_requests);
    }
    return saver_.queue_materialized_chunks_needing_snapshot_save(coords_in_memory(), lookup);
}

void ChunkSnapshotFlusher::flush_pending_materialized_chunk_snapshots() {
    if (!saver_.can_save_snapshots()) {
        return;
    }
    // Timed only for a collector.
    const auto started =
        diagnostics_ != nullptr ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    std::vector<std::exception_ptr> earlier_failures;
    std::exception_ptr final_error;
    try {
        flush_steps(earlier_failures);
    } catch (...) {
        final_error = std::current_exception();
    }
    for (const std::exception_ptr& failure : earlier_failures) {
        log_to_channel(LogLevel::Warning,
                       "Chunk save or load failed before the save flush: " + describe_exception(failure));
    }
    if (diagnostics_ != nullptr) {
        diagnostics_->record_save_flush(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    if (final_error) {
        std::rethrow_exception(final_error);
    }
}

void ChunkSnapshotFlusher::flush_steps(std::vector<std::exception_ptr>& earlier_failures) {
    collect_failures([this] { saver_.process_save_results(); }, earlier_failures);
    // Chunks that loader threads delivered are placed, so that they are saved too.
    collect_failures([this] { queue_processor_.process(true); }, earlier_failures);
    const bool committed = saver_.holds_saves_for_world_metadata();
    if (committed) {
        // Every edit goes out with the record it belongs to, the record written last.
        saver_.queue_every_needed_save_with_world_metadata(coords_in_memory(), snapshot_lookup());
    }
    saver_.wait_for_queued_saves();
    const std::size_t failures_before = earlier_failures.size();
    collect_failures([this] { saver_.process_save_results(); }, earlier_failures);
    // Failed coordinates are still marked, so this writes them again: holding, as one commit
    // with the record, which a failed commit did not write either.
    saver_.save_materialized_chunks_needing_snapshot_save_now(coords_in_memory(), snapshot_lookup(),
                                                              committed && earlier_failures.size() > failures_before);
}

std::vector<std::shared_ptr<Chunk>> ChunkSnapshotFlusher::iter_materialized_chunks_for_saving() const {
    return store_.iter_materialized_chunks_for_saving();
}

ChunkSnapshotLookup ChunkSnapshotFlusher::snapshot_lookup() const {
    return [this](const ChunkCoord& coord) -> std::optional<ChunkSnapshot> {
        if (const std::shared_ptr<Chunk> chunk = store_.get_materialized_chunk(coord)) {
            return chunk->to_snapshot();
        }
        return std::nullopt;
    };
}

std::vector<ChunkCoord> ChunkSnapshotFlusher::coords_in_memory() const {
    std::vector<ChunkCoord> coords;
    for (const std::shared_ptr<Chunk>& chunk : store_.iter_materialized_chunks_for_saving()) {
        coords.push_back(chunk->coord());
    }
    return coords;
}

}  // namespace voxmire
