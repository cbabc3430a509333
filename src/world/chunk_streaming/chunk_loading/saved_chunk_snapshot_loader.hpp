// The one place where chunk loading reads saved chunks. It picks the fastest reads the store
// offers, treats a save-format error as a missing snapshot (so an unreadable chunk is generated
// again), and serves a snapshot the saver still holds for a save not yet written before the
// file: a chunk that left memory with its save queued comes back with its edits, never with
// the region file's older content.
//
// Built once per chunk loader; read-only afterwards, so loader threads, start-up threads and
// the main thread call it at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "world/chunk_snapshot_reader.hpp"

namespace voxmire {

class ChunkSnapshotSaver;

// Coordinates per snapshot batch when the store cannot name a chunk's region.
inline constexpr std::size_t STARTUP_FALLBACK_SNAPSHOT_LOAD_BATCH_SIZE = 128;

class SavedChunkSnapshotLoader {
public:
    // No store: a world without persistence. No saver: nothing is held before the disk. Both
    // must outlive the loader.
    explicit SavedChunkSnapshotLoader(ChunkSnapshotReader* store = nullptr, const ChunkSnapshotSaver* saver = nullptr);

    bool can_load_saved_snapshots() const { return store_ != nullptr; }
    bool can_attach_snapshot_arrays() const { return can_attach_snapshot_arrays_; }
    bool can_name_regions() const;
    // Only when can_name_regions().
    RegionCoord chunk_region_coord(const ChunkCoord& coord) const;

    // The held or saved snapshot of the coordinate, or none. Errors other than SaveLoadError
    // pass to the caller.
    std::optional<ChunkSnapshot> load_chunk_snapshot(const ChunkCoord& coord,
                                                     const ChunkSnapshotLoadTimingRecorder& timing = {}) const;
    // The held or saved snapshots among `coords`; the disk is read only for coordinates
    // without a held one. A SaveLoadError of a read leaves its coordinates missing.
    ChunkSnapshotMap load_chunk_snapshots(std::span<const ChunkCoord> coords,
                                          const ChunkSnapshotLoadTimingRecorder& timing = {}) const;
    // True when no saved or held chunk can exist: no store, or a store that can tell that it
    // holds no region file, and no snapshot held by the saver.
    bool can_skip_snapshot_lookup() const;

private:
    std::optional<ChunkSnapshot> load_stored_snapshot(const ChunkCoord& coord,
                                                      const ChunkSnapshotLoadTimingRecorder& timing) const;
    ChunkSnapshotMap load_stored_snapshots(std::span<const ChunkCoord> coords,
                                           const ChunkSnapshotLoadTimingRecorder& timing) const;

    ChunkSnapshotReader* store_;
    const ChunkSnapshotSaver* saver_;
    bool can_attach_snapshot_arrays_;
};

}  // namespace voxmire
