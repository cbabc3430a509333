/*
 * Holds the committed, staged and cached chunk maps and moves shared pointers between them.
 * Staging fills staged_chunks_, and the commit calls move staged entries whose coordinates are in
 * the target window into committed_chunks_. Chunks leaving the window go to an insertion-ordered
 * cache, which pairs a list that holds the order with an index of list iterators; both must always
 * change together. When the cache grows past its limit, the oldest entries are handed to the
 * snapshot saver and then removed. Lookups search the maps in an order that differs by method.
 */
#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"

#include <utility>

#include "utils/errors.hpp"
#include "utils/text_format.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"

namespace voxmire {

namespace {

// Moves the pointer out before erasing, and returns null when the coordinate is absent, so callers
// can test the result directly in an if.
std::shared_ptr<Chunk> pop_from(ChunkMap& chunks, const ChunkCoord& coord) {
    const auto found = chunks.find(coord);
    if (found == chunks.end()) {
        return nullptr;
    }
    std::shared_ptr<Chunk> chunk = std::move(found->second);
    chunks.erase(found);
    return chunk;
}

}  // namespace

// Returns a copy of the stored pointer, or null when the coordinate is absent.
std::shared_ptr<Chunk> InsertionOrderedChunkMap::find(const ChunkCoord& coord) const {
    const auto found = index_.find(coord);
    return found == index_.end() ? nullptr : *found->second;
}

void InsertionOrderedChunkMap::insert_most_recent(std::shared_ptr<Chunk> chunk) {
    const ChunkCoord coord = chunk->coord();
    const auto found = index_.find(coord);
    // For an existing coordinate, the pointer is replaced in place and its node is spliced to the
    // end. Splicing keeps list iterators valid, so the index entry needs no update.
    if (found != index_.end()) {
        *found->second = std::move(chunk);
        entries_.splice(entries_.end(), entries_, found->second);
        return;
    }
    entries_.push_back(std::move(chunk));
    // The index stores an iterator to the element just appended, which is now the last one.
    index_.emplace(coord, std::prev(entries_.end()));
}

std::shared_ptr<Chunk> InsertionOrderedChunkMap::pop(const ChunkCoord& coord) {
    const auto found = index_.find(coord);
    if (found == index_.end()) {
        return nullptr;
    }
    // Moved out before the list node and then the index entry are erased.
    std::shared_ptr<Chunk> chunk = std::move(*found->second);
    entries_.erase(found->second);
    index_.erase(found);
    return chunk;
}

void InsertionOrderedChunkMap::clear() {
    entries_.clear();
    index_.clear();
}

ChunkStore::ChunkStore(ChunkSnapshotSaver& snapshot_saver, std::int64_t max_cached_chunks)
    : snapshot_saver_(snapshot_saver), max_cached_chunks_(max_cached_chunks) {}

void ChunkStore::clear_materialized_chunks() {
    committed_chunks_.clear();
    staged_chunks_.clear();
    inactive_chunk_cache_.clear();
}

// insert_or_assign replaces any chunk already committed at the coordinate.
void ChunkStore::set_committed_chunk(std::shared_ptr<Chunk> chunk) {
    const ChunkCoord coord = chunk->coord();
    committed_chunks_.insert_or_assign(coord, std::move(chunk));
}

std::shared_ptr<Chunk> ChunkStore::pop_committed_chunk(const ChunkCoord& coord) {
    return pop_from(committed_chunks_, coord);
}

const std::shared_ptr<Chunk>& ChunkStore::get_staged_or_committed_chunk(const ChunkCoord& coord) const {
    // Staged is checked first, so a coordinate present in both returns the pending window's chunk.
    // The returned reference lasts only until that map entry is removed.
    if (const auto staged = staged_chunks_.find(coord); staged != staged_chunks_.end()) {
        return staged->second;
    }
    if (const auto committed = committed_chunks_.find(coord); committed != committed_chunks_.end()) {
        return committed->second;
    }
    throw LookupError("No staged or committed chunk at " + format_tuple({coord.x, coord.y, coord.z}) + ".");
}

std::shared_ptr<Chunk> ChunkStore::get_materialized_chunk(const ChunkCoord& coord) const {
    // Committed first, the reverse of get_staged_or_committed_chunk; the cache is the last resort.
    if (const auto committed = committed_chunks_.find(coord); committed != committed_chunks_.end()) {
        return committed->second;
    }
    if (const auto staged = staged_chunks_.find(coord); staged != staged_chunks_.end()) {
        return staged->second;
    }
    return inactive_chunk_cache_.find(coord);
}

void ChunkStore::stage_chunk(std::shared_ptr<Chunk> chunk) {
    const ChunkCoord coord = chunk->coord();
    staged_chunks_.insert_or_assign(coord, std::move(chunk));
}

std::shared_ptr<Chunk> ChunkStore::pop_cached_chunk(const ChunkCoord& coord) { return inactive_chunk_cache_.pop(coord); }

void ChunkStore::commit_staged_chunks(const ChunkCoordSet& target_chunk_window) {
    // erase returns the next iterator, which lets the loop move entries while it walks the map.
    for (auto it = staged_chunks_.begin(); it != staged_chunks_.end();) {
        if (target_chunk_window.contains(it->first)) {
            committed_chunks_.insert_or_assign(it->first, std::move(it->second));
            it = staged_chunks_.erase(it);
        } else {
            ++it;
        }
    }
}

void ChunkStore::commit_staged_entering_chunks(std::span<const ChunkCoord> entering_chunk_coords,
                                               const ChunkCoordSet& target_chunk_window) {
    for (const ChunkCoord& coord : entering_chunk_coords) {
        // pop_from yields null for coordinates that are not staged, and those are skipped.
        if (std::shared_ptr<Chunk> chunk = pop_from(staged_chunks_, coord)) {
            committed_chunks_.insert_or_assign(coord, std::move(chunk));
        }
    }
    // Skips the full scan when every staged chunk was among the entering ones.
    if (!staged_chunks_.empty()) {
        commit_staged_chunks(target_chunk_window);
    }
}

std::vector<std::shared_ptr<Chunk>> ChunkStore::iter_materialized_chunks_for_saving() const {
    std::vector<std::shared_ptr<Chunk>> chunks;
    chunks.reserve(committed_chunks_.size() + staged_chunks_.size() + inactive_chunk_cache_.size());
    for (const auto& [coord, chunk] : committed_chunks_) {
        chunks.push_back(chunk);
    }
    for (const auto& [coord, chunk] : staged_chunks_) {
        chunks.push_back(chunk);
    }
    chunks.insert(chunks.end(), inactive_chunk_cache_.begin(), inactive_chunk_cache_.end());
    return chunks;
}

void ChunkStore::cache_inactive_chunk(std::shared_ptr<Chunk> chunk) {
    inactive_chunk_cache_.insert_most_recent(std::move(chunk));
    evict_overflow();
}

void ChunkStore::cache_inactive_chunks(std::span<const std::shared_ptr<Chunk>> chunks) {
    for (const std::shared_ptr<Chunk>& chunk : chunks) {
        // No eviction happens until all chunks are in. With a limit of 64, 60 cached and 10 added,
        // the size reaches 70 and the 6 oldest earlier entries are evicted.
        inactive_chunk_cache_.insert_most_recent(chunk);
    }
    evict_overflow();
}

void ChunkStore::cache_staged_chunks(const ChunkCoordSet& committed_chunk_window) {
    // The chunks are copied into the cache and remain in the staged map as well.
    for (const auto& [coord, chunk] : staged_chunks_) {
        if (!committed_chunk_window.contains(coord)) {
            inactive_chunk_cache_.insert_most_recent(chunk);
        }
    }
    evict_overflow();
}

void ChunkStore::evict_overflow() {
    // The size is compared as a signed 64-bit value against the limit; with a limit of 64 and 66
    // cached, two chunks are evicted. A limit of zero or below empties the cache.
    while (static_cast<std::int64_t>(inactive_chunk_cache_.size()) > max_cached_chunks_) {
        // Handed over before it is removed: if queueing the save fails, the chunk stays cached.
        const std::shared_ptr<Chunk> oldest = inactive_chunk_cache_.oldest();
        const Chunk& chunk = *oldest;
        // The saver decides whether a save is needed; the local pointer `oldest` keeps the chunk
        // alive for this call.
        snapshot_saver_.queue_chunk_snapshot_save_if_needed(chunk.coord(), [&chunk] { return chunk.to_snapshot(); });
        inactive_chunk_cache_.pop(chunk.coord());
    }
}

}  // namespace voxmire
