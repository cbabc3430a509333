// The two save sequences built on the snapshot saver: the bounded queueing of every chunk
// manager update and of the autosave, and the blocking flush of the shutdown save and of a
// render-distance reload.
//
// The blocking flush saves everything it can before it reports anything: failures of earlier
// background saves and loads are logged, every chunk still needing a save (failed ones
// included) is written in one batch, and only an error of that last save is raised, so one
// failed background save never costs the other edits. A saver that holds its saves for the
// world metadata gets the metadata behind every edit, and that last batch is then one commit
// with the metadata: after a failed commit, nothing reaches the disk without its record.
//
// Main thread only; every collaborator must outlive the flusher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "world/chunk.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"

namespace voxmire {

class ChunkStore;
class ChunkStreamingDiagnostics;
class MainThreadChunkQueueProcessor;

class ChunkSnapshotFlusher {
public:
    ChunkSnapshotFlusher(ChunkSnapshotSaver& saver, MainThreadChunkQueueProcessor& queue_processor, ChunkStore& store,
                         ChunkStreamingDiagnostics* diagnostics = nullptr);

    // With a limit: from the saver's candidates, looking chunks up in the store; without one:
    // a scan of every chunk in memory. Returns the number of saves queued; a failed background
    // save is raised.
    std::size_t queue_materialized_chunk_snapshot_saves(std::optional<std::int64_t> max_save_requests);
    // Blocks until every chunk in memory that needs a save, and every failed save of a chunk
    // out of memory, is written (holding: committed with the saver's world metadata, which is
    // written even when no chunk needs a save). Raises only an error of its own final save.
    void flush_pending_materialized_chunk_snapshots();
    // Committed chunks, then staged ones, then the inactive cache.
    std::vector<std::shared_ptr<Chunk>> iter_materialized_chunks_for_saving() const;

private:
    ChunkSnapshotLookup snapshot_lookup() const;
    std::vector<ChunkCoord> coords_in_memory() const;
    void flush_steps(std::vector<std::exception_ptr>& earlier_failures);

    ChunkSnapshotSaver& saver_;
    MainThreadChunkQueueProcessor& queue_processor_;
    ChunkStore& store_;
    ChunkStreamingDiagnostics* diagnostics_;
};

}  // namespace voxmire
