/*
 * Exercises ChunkStore's three maps of chunks: committed, staged and a bounded inactive cache
 * whose iteration order runs from oldest to most recently cached. The tests check that overflowing
 * the cache hands a chunk marked for saving to the ChunkSnapshotSaver before evicting it. They
 * also check which map each lookup prefers when several hold the same coordinate, and how staged
 * chunks are committed or moved into the cache. Small helpers build empty chunks along X and read
 * back the cache order.
 */
#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"

#include <mutex>

#include <gtest/gtest.h>

#include "utils/errors.hpp"
#include "world/chunk_snapshot_store.hpp"
#include "world/lighting/block_light.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"

namespace voxmire {
namespace {

// Snapshot store that appends every saved batch in arrival order and reports no region file read
// count; the mutex lets the test read the list while the saver's queued saves write to it.
class RecordingSnapshotStore : public ChunkSnapshotStore {
public:
    void save_region_chunk_snapshots(std::span<const ChunkSnapshot> snapshots) override {
        std::lock_guard lock(mutex_);
        saved_.insert(saved_.end(), snapshots.begin(), snapshots.end());
    }
    std::optional<std::int64_t> region_file_read_count() const override { return std::nullopt; }
    // Returns a copy taken under the lock, so the caller never reads the vector while a save
    // appends to it.
    std::vector<ChunkSnapshot> saved() const {
        std::lock_guard lock(mutex_);
        return saved_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ChunkSnapshot> saved_;
};

// Only the X coordinate is usually given, so chunk_at(i) lines empty chunks up along the X axis.
std::shared_ptr<Chunk> chunk_at(std::int64_t x, std::int64_t y = 0, std::int64_t z = 0) {
    return std::make_shared<Chunk>(ChunkCoord{x, y, z});
}

// Front of the result is the oldest cached chunk and back the most recent, as the eviction tests
// read it.
std::vector<ChunkCoord> cached_order(const ChunkStore& store) {
    std::vector<ChunkCoord> coords;
    for (const std::shared_ptr<Chunk>& chunk : store.inactive_chunk_cache()) {
        coords.push_back(chunk->coord());
    }
    return coords;
}

// The edited chunk is cached first, so it is the oldest once the 64 slots are full, and the 65th
// chunk pushes exactly it out.
TEST(ChunkStoreTest, OverflowHandsTheOldestChunkToTheSaverThenEvictsIt) {
    RecordingSnapshotStore disk;
    ChunkSnapshotSaver saver(&disk);
    ChunkStore store(saver, 64);
    const auto edited = chunk_at(0);
    edited->set_block_local(1, 2, 3, 5);
    // Only this coordinate gets a save revision; the 63 clean chunks are never marked, which is
    // why exactly one snapshot reaches disk.
    saver.mark_chunk_needs_snapshot_save(edited->coord());
    store.cache_inactive_chunk(edited);
    for (int i = 1; i < 64; ++i) {
        store.cache_inactive_chunk(chunk_at(i));
    }
    ASSERT_EQ(store.inactive_chunk_cache().size(), 64u);
    ASSERT_TRUE(saver.chunk_save_revision(edited->coord()).has_value());

    store.cache_inactive_chunk(chunk_at(64));
    // The eviction queues the save, so the test waits before reading disk.saved().
    saver.wait_for_queued_saves();
    ASSERT_EQ(disk.saved().size(), 1u);
    // The saved snapshot must equal the chunk's own snapshot, including the block set at (1, 2,
    // 3).
    EXPECT_EQ(disk.saved()[0], edited->to_snapshot());
    EXPECT_EQ(store.inactive_chunk_cache().size(), 64u);
    EXPECT_FALSE(store.inactive_chunk_cache().contains(edited->coord()));
    EXPECT_EQ(cached_order(store).front(), (ChunkCoord{1, 0, 0}));
    EXPECT_EQ(cached_order(store).back(), (ChunkCoord{64, 0, 0}));
}

// Capacity 3 makes the eviction after a batch easy to trace by hand.
TEST(ChunkStoreTest, CachingOrderAndBatches) {
    ChunkSnapshotSaver saver;
    ChunkStore store(saver, 3);
    const auto a = chunk_at(1), b = chunk_at(2), c = chunk_at(3);
    store.cache_inactive_chunks(std::vector{a, b, c});
    // Reading leaves the order alone; caching again makes a chunk the most recent.
    EXPECT_EQ(store.get_materialized_chunk(a->coord()), a);
    // A different object at an already cached coordinate replaces the entry and moves it to the
    // newest end: [1, 2, 3] becomes [2, 3, 1].
    const auto a_again = chunk_at(1);
    store.cache_inactive_chunk(a_again);
    EXPECT_EQ(cached_order(store), (std::vector<ChunkCoord>{{2, 0, 0}, {3, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(store.inactive_chunk_cache().find(a->coord()), a_again);

    // A removed slab goes in first, then one eviction pass trims the oldest.
    store.cache_inactive_chunks(std::vector{chunk_at(4), chunk_at(5)});
    // The batch first makes [2, 3, 1, 4, 5]; trimming to 3 drops the two oldest, 2 and 3, leaving
    // [1, 4, 5].
    EXPECT_EQ(cached_order(store), (std::vector<ChunkCoord>{{1, 0, 0}, {4, 0, 0}, {5, 0, 0}}));
    EXPECT_EQ(store.pop_cached_chunk({4, 0, 0})->coord(), (ChunkCoord{4, 0, 0}));
    // Popping removes the entry, so a second pop of the same coordinate finds nothing and returns
    // null.
    EXPECT_EQ(store.pop_cached_chunk({4, 0, 0}), nullptr);
}

// Three distinct chunk objects share coordinate (0, 0, 0) so each lookup's preferred map can be
// told apart by identity.
TEST(ChunkStoreTest, LookupsPreferCommittedThenStagedThenCached) {
    ChunkSnapshotSaver saver;
    ChunkStore store(saver, 64);
    const auto committed = chunk_at(0), staged = chunk_at(0), cached = chunk_at(0), only_staged = chunk_at(1);
    store.cache_inactive_chunk(cached);
    EXPECT_EQ(store.get_materialized_chunk({0, 0, 0}), cached);
    store.stage_chunk(staged);
    EXPECT_EQ(store.get_materialized_chunk({0, 0, 0}), staged);
    store.set_committed_chunk(committed);
    EXPECT_EQ(store.get_materialized_chunk({0, 0, 0}), committed);
    // Unlike get_materialized_chunk, this lookup prefers the staged chunk over the committed one.
    EXPECT_EQ(store.get_staged_or_committed_chunk({0, 0, 0}), staged);
    store.stage_chunk(only_staged);
    EXPECT_EQ(store.get_staged_or_committed_chunk({1, 0, 0}), only_staged);
    // A coordinate in no map throws LookupError here, while get_materialized_chunk returns null
    // for it.
    EXPECT_THROW(store.get_staged_or_committed_chunk({2, 0, 0}), LookupError);
    EXPECT_EQ(store.get_materialized_chunk({2, 0, 0}), nullptr);
    // Block light reads the committed map as it is.
    const CommittedChunkMap committed_view(store.committed_chunks());
    // The view hands out the raw pointer of the committed chunk itself.
    EXPECT_EQ(committed_view.find_chunk({0, 0, 0}), committed.get());

    // Four chunks come back: committed, the two staged and the cached one; committed is first and
    // cached last, while the order of the two staged is not checked.
    const std::vector<std::shared_ptr<Chunk>> for_saving = store.iter_materialized_chunks_for_saving();
    ASSERT_EQ(for_saving.size(), 4u);
    EXPECT_EQ(for_saving[0], committed);
    EXPECT_EQ(for_saving[3], cached);

    EXPECT_EQ(store.pop_committed_chunk({0, 0, 0}), committed);
    EXPECT_FALSE(store.has_committed_chunk({0, 0, 0}));
    // The reference is taken before clearing and still reads as empty afterwards, so clearing
    // empties the committed map in place.
    ChunkMap& committed_map = store.committed_chunks();
    store.clear_materialized_chunks();
    EXPECT_TRUE(committed_map.empty() && store.staged_chunks().empty() && store.inactive_chunk_cache().empty());
}

TEST(ChunkStoreTest, CommittingAndCachingStagedChunks) {
    ChunkSnapshotSaver saver;
    ChunkStore store(saver, 64);
    const auto entering = chunk_at(1), retained = chunk_at(0), outside = chunk_at(9);
    // A placeholder chunk is committed at (0, 0, 0) so the commit below has to replace it with the
    // staged one.
    store.set_committed_chunk(chunk_at(0));
    for (const auto& chunk : {entering, retained, outside}) {
        store.stage_chunk(chunk);
    }
    const ChunkCoordSet target{{0, 0, 0}, {1, 0, 0}};
    const std::vector<ChunkCoord> entering_coords{{1, 0, 0}};
    // Both the entering chunk and the staged chunk inside the target replace committed entries;
    // the chunk at (9, 0, 0), outside the target, stays staged.
    store.commit_staged_entering_chunks(entering_coords, target);
    EXPECT_EQ(store.committed_chunks().at({1, 0, 0}), entering);
    EXPECT_EQ(store.committed_chunks().at({0, 0, 0}), retained);
    ASSERT_EQ(store.staged_chunks().size(), 1u);

    // Staged chunks outside the target go to the cache; the test clears the staged map itself,
    // leaving only chunk 9 cached.
    store.cache_staged_chunks(target);
    store.staged_chunks().clear();
    EXPECT_EQ(store.inactive_chunk_cache().find({9, 0, 0}), outside);
    EXPECT_EQ(store.inactive_chunk_cache().size(), 1u);
}

}  // namespace
}  // namespace voxmire
