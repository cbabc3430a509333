// What chunk loading needs of a store of saved chunks: single and batch reads, with the timing
// recorder, and the answers that let a loader pick its fastest path. A store offers what it
// can; the loader falls back to single reads, to fixed-size batches and to always searching.
// Reads may be called from any thread at once; the store orders its own file access.
#pragma once

#include <optional>
#include <span>
#include <unordered_map>

#include "world/chunk_snapshot.hpp"
#include "world/chunk_snapshot_load_timing.hpp"
#include "world/region_file.hpp"

namespace voxmire {

using ChunkSnapshotMap = std::unordered_map<ChunkCoord, ChunkSnapshot, ChunkCoordHash>;

class ChunkSnapshotReader {
public:
    virtual ~ChunkSnapshotReader() = default;

    // Whether handed-out snapshots own their arrays, free for a chunk to adopt.
    virtual bool returns_detached_chunk_snapshots() const { return false; }

    // The saved chunk or none. SaveLoadError when the store cannot read it; `timing`, when
    // the store times its reads (can_time_single_loads), gets one record per region read.
    virtual std::optional<ChunkSnapshot> load_chunk_snapshot(const ChunkCoord& coord,
                                                             const ChunkSnapshotLoadTimingRecorder& timing) = 0;
    virtual bool can_time_single_loads() const { return false; }

    // The saved chunks among `coords`, when can_load_batches() answers true (otherwise
    // StateError). `timing` is used only when can_time_batch_loads() answers true.
    virtual bool can_load_batches() const { return false; }
    virtual bool can_time_batch_loads() const { return false; }
    virtual ChunkSnapshotMap load_chunk_snapshots(std::span<const ChunkCoord> coords,
                                                  const ChunkSnapshotLoadTimingRecorder& timing);

    // The region file holding a chunk, or none when the store has no such grouping.
    virtual std::optional<RegionCoord> chunk_region_of(const ChunkCoord& /*coord*/) const { return std::nullopt; }
    // Whether any saved chunk may exist; none when the store cannot tell cheaply.
    virtual std::optional<bool> probe_region_files() const { return std::nullopt; }
};

}  // namespace voxmire
