// What chunk streaming needs of a world's save store: reads of saved snapshots for the loaders
// and batched region writes for the snapshot saver. The world's save manager is one.
#pragma once

#include "world/chunk_snapshot_reader.hpp"
#include "world/chunk_snapshot_store.hpp"

namespace voxmire {

class ChunkSaveStore : public ChunkSnapshotStore, public ChunkSnapshotReader {};

}  // namespace voxmire
