// Every materialised chunk (its arrays exist on the CPU because it was read from a saved
// snapshot or generated) in one of three places: committed (visible, editable, the only chunks
// gameplay reads), staged (ready for the pending window, not visible) or the inactive cache
// (chunks that recently left the window, kept for reuse). The cache is bounded: the least
// recently cached chunk is handed to the snapshot saver, so its unsaved edits are queued, and
// only then forgotten.
//
// Main thread only. The three containers are created once and only cleared or changed, never
// replaced: the chunk manager hands out references to them (block light reads the committed
// map as it is).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "world/chunk.hpp"
#include "world/lighting/sky_light.hpp"

namespace voxmire {

class ChunkSnapshotSaver;

using ChunkMap = std::unordered_map<ChunkCoord, std::shared_ptr<Chunk>, ChunkCoordHash>;

// A map from coordinate to chunk that remembers the order of insertion; inserting an existing
// coordinate replaces its chunk and makes it the most recent. Reading does not change the order.
class InsertionOrderedChunkMap {
public:
    using Entries = std::list<std::shared_ptr<Chunk>>;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool contains(const ChunkCoord& coord) const { return index_.contains(coord); }
    std::shared_ptr<Chunk> find(const ChunkCoord& coord) const;
    // Oldest first.
    Entries::const_iterator begin() const { return entries_.begin(); }
    Entries::const_iterator end() const { return entries_.end(); }

    void insert_most_recent(std::shared_ptr<Chunk> chunk);
    std::shared_ptr<Chunk> pop(const ChunkCoord& coord);
    const std::shared_ptr<Chunk>& oldest() const { return entries_.front(); }
    void clear();

private:
    Entries entries_;
    std::unordered_map<ChunkCoord, Entries::iterator, ChunkCoordHash> index_;
};

inline constexpr std::int64_t MIN_CACHED_CHUNKS = 64;

class ChunkStore {
public:
    // The saver receives every evicted chunk; it must outlive the store.
    ChunkStore(ChunkSnapshotSaver& snapshot_saver, std::int64_t max_cached_chunks);
    ChunkStore(const ChunkStore&) = delete;
    ChunkStore& operator=(const ChunkStore&) = delete;

    ChunkMap& committed_chunks() { return committed_chunks_; }
    const ChunkMap& committed_chunks() const { return committed_chunks_; }
    ChunkMap& staged_chunks() { return staged_chunks_; }
    const ChunkMap& staged_chunks() const { return staged_chunks_; }
    const InsertionOrderedChunkMap& inactive_chunk_cache() const { return inactive_chunk_cache_; }

    std::int64_t max_cached_chunks() const { return max_cached_chunks_; }
    // Set by the manager at construction and on every reconfiguration: max(64, 2 x capacity).
    // Takes effect at the next caching.
    void set_max_cached_chunks(std::int64_t max_cached_chunks) { max_cached_chunks_ = max_cached_chunks; }

    void clear_materialized_chunks();

    bool has_committed_chunk(const ChunkCoord& coord) const { return committed_chunks_.contains(coord); }
    void set_committed_chunk(std::shared_ptr<Chunk> chunk);
    std::shared_ptr<Chunk> pop_committed_chunk(const ChunkCoord& coord);
    // The staged chunk, else the committed one. Callers ask only for coordinates of a complete
    // pending window; a coordinate with neither is a LookupError.
    const std::shared_ptr<Chunk>& get_staged_or_committed_chunk(const ChunkCoord& coord) const;
    // The committed chunk, else the staged one, else the cached one; null when none.
    std::shared_ptr<Chunk> get_materialized_chunk(const ChunkCoord& coord) const;

    void stage_chunk(std::shared_ptr<Chunk> chunk);
    std::shared_ptr<Chunk> pop_cached_chunk(const ChunkCoord& coord);
    // Moves every staged chunk whose coordinate is in the target set to the committed map.
    void commit_staged_chunks(const ChunkCoordSet& target_chunk_window);
    // Moves the staged entering chunks first; only if anything is still staged, then the rest
    // of the target set's.
    void commit_staged_entering_chunks(std::span<const ChunkCoord> entering_chunk_coords,
                                       const ChunkCoordSet& target_chunk_window);

    // Every committed chunk, then every staged one, then every cached one.
    std::vector<std::shared_ptr<Chunk>> iter_materialized_chunks_for_saving() const;

    // Caches the chunk as the most recent and evicts overflow.
    void cache_inactive_chunk(std::shared_ptr<Chunk> chunk);
    // Caches each chunk in order, then evicts overflow once.
    void cache_inactive_chunks(std::span<const std::shared_ptr<Chunk>> chunks);
    // Caches every staged chunk outside the committed window; the caller empties the staging
    // map afterwards.
    void cache_staged_chunks(const ChunkCoordSet& committed_chunk_window);

private:
    void evict_overflow();

    ChunkSnapshotSaver& snapshot_saver_;
    std::int64_t max_cached_chunks_;
    ChunkMap committed_chunks_;
    ChunkMap staged_chunks_;
    InsertionOrderedChunkMap inactive_chunk_cache_;
};

}  // namespace voxmire
