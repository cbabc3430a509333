/*
 * Default batch read for stores that offer none: it always throws StateError, matching
 * can_load_batches() answering false.
 */
#include "world/chunk_snapshot_reader.hpp"

#include "utils/errors.hpp"

namespace voxmire {

ChunkSnapshotMap ChunkSnapshotReader::load_chunk_snapshots(std::span<const ChunkCoord> /*coords*/,
                                                           const ChunkSnapshotLoadTimingRecorder& /*timing*/) {
    throw StateError("This chunk snapshot store has no batch loads.");
}

}  // namespace voxmire
