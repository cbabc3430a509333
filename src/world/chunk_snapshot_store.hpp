// What the chunk snapshot saver needs of a save store: a batched merge of snapshots into
// their region files, optionally committed together with the world's metadata, and,
// optionally, the count of region files read so far.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <nlohmann/json_fwd.hpp>

#include "world/chunk_snapshot.hpp"

namespace voxmire {

class ChunkSnapshotStore {
public:
    virtual ~ChunkSnapshotStore() = default;
    // Writes the snapshots, a later one of a coordinate winning; may be called from the saver
    // thread and the main thread. Throws on failure.
    virtual void save_region_chunk_snapshots(std::span<const ChunkSnapshot> snapshots) = 0;
    // Writes the snapshots and the world metadata as one commit: a process ended at any moment
    // leaves the store with all of them or, once it is opened again, with none. A store that
    // keeps no world metadata writes the snapshots alone. The saver thread, or the main thread
    // while no request waits on the saver thread (a flush's last commit). Throws on failure.
    virtual void commit_chunk_snapshots(std::span<const ChunkSnapshot> snapshots,
                                        const nlohmann::ordered_json& world_metadata) {
        static_cast<void>(world_metadata);
        save_region_chunk_snapshots(snapshots);
    }
    // Region file reads so far, or nothing when the store does not count them.
    virtual std::optional<std::int64_t> region_file_read_count() const = 0;
};

}  // namespace voxmire
