/*
 * Looks up chunk snapshots first among those the saver still holds queued, then in the store. A
 * SaveLoadError from the store counts as "not found". A store that cannot batch is asked one
 * coordinate at a time, and a timing recorder is passed only when the store can time that kind of
 * load.
 */
#include "world/chunk_streaming/chunk_loading/saved_chunk_snapshot_loader.hpp"

#include <vector>

#include "utils/errors.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"

namespace voxmire {

SavedChunkSnapshotLoader::SavedChunkSnapshotLoader(ChunkSnapshotReader* store, const ChunkSnapshotSaver* saver)
    : store_(store), saver_(saver), can_attach_snapshot_arrays_(store != nullptr && store->returns_detached_chunk_snapshots()) {}

bool SavedChunkSnapshotLoader::can_name_regions() const {
    // Region naming is probed with the origin coordinate, and that one answer is taken to hold for
    // every coordinate.
    return store_ != nullptr && store_->chunk_region_of(ChunkCoord{0, 0, 0}).has_value();
}

RegionCoord SavedChunkSnapshotLoader::chunk_region_coord(const ChunkCoord& coord) const {
    // Requires can_name_regions(); otherwise store_ is null or value() throws
    // std::bad_optional_access.
    return store_->chunk_region_of(coord).value();
}

std::optional<ChunkSnapshot> SavedChunkSnapshotLoader::load_chunk_snapshot(
    const ChunkCoord& coord, const ChunkSnapshotLoadTimingRecorder& timing) const {
    if (saver_ != nullptr) {
        // A queued copy is returned in preference to the store.
        if (const auto held = saver_->queued_snapshot(coord)) {
            return *held;
        }
    }
    return load_stored_snapshot(coord, timing);
}

ChunkSnapshotMap SavedChunkSnapshotLoader::load_chunk_snapshots(std::span<const ChunkCoord> coords,
                                                                const ChunkSnapshotLoadTimingRecorder& timing) const {
    // With nothing queued, the whole batch goes straight to the store.
    if (saver_ == nullptr || !saver_->holds_queued_snapshots()) {
        return load_stored_snapshots(coords, timing);
    }
    ChunkSnapshotMap held;
    std::vector<ChunkCoord> from_disk;
    for (const ChunkCoord& coord : coords) {
        if (const auto snapshot = saver_->queued_snapshot(coord)) {
            held.insert_or_assign(coord, *snapshot);
        } else {
            from_disk.push_back(coord);
        }
    }
    // The store is not called when every coordinate was held.
    ChunkSnapshotMap found = from_disk.empty() ? ChunkSnapshotMap{} : load_stored_snapshots(from_disk, timing);
    // The keys are disjoint because from_disk holds only coordinates missing from held, so every
    // held entry moves into found.
    found.merge(held);
    return found;
}

bool SavedChunkSnapshotLoader::can_skip_snapshot_lookup() const {
    // Lookup may be skipped only when nothing is queued and either there is no store or the store
    // reports for certain that it has no region files. An unknown answer means a lookup.
    if (saver_ != nullptr && saver_->holds_queued_snapshots()) {
        return false;
    }
    if (store_ == nullptr) {
        return true;
    }
    const std::optional<bool> has_region_files = store_->probe_region_files();
    return has_region_files.has_value() && !*has_region_files;
}

std::optional<ChunkSnapshot> SavedChunkSnapshotLoader::load_stored_snapshot(
    const ChunkCoord& coord, const ChunkSnapshotLoadTimingRecorder& timing) const {
    if (store_ == nullptr) {
        return std::nullopt;
    }
    // The caller's recorder is replaced by an empty one unless the store can time single loads.
    const ChunkSnapshotLoadTimingRecorder& recorder =
        store_->can_time_single_loads() ? timing : ChunkSnapshotLoadTimingRecorder{};
    try {
        return store_->load_chunk_snapshot(coord, recorder);
    } catch (const SaveLoadError&) {
        return std::nullopt;
    }
}

ChunkSnapshotMap SavedChunkSnapshotLoader::load_stored_snapshots(std::span<const ChunkCoord> coords,
                                                                 const ChunkSnapshotLoadTimingRecorder& timing) const {
    if (store_ == nullptr) {
        return {};
    }
    // Per-coordinate fallback: each lookup gets an empty recorder, and a failure drops only that
    // coordinate.
    if (!store_->can_load_batches()) {
        ChunkSnapshotMap found;
        for (const ChunkCoord& coord : coords) {
            if (auto snapshot = load_stored_snapshot(coord, {})) {
                found.insert_or_assign(coord, std::move(*snapshot));
            }
        }
        return found;
    }
    const ChunkSnapshotLoadTimingRecorder& recorder =
        store_->can_time_batch_loads() ? timing : ChunkSnapshotLoadTimingRecorder{};
    try {
        return store_->load_chunk_snapshots(coords, recorder);
    } catch (const SaveLoadError&) {
        return {};
    }
}

}  // namespace voxmire
