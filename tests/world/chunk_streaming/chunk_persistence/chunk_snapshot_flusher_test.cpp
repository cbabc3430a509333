/*
 * Exercises the flush that runs before a save finishes: it drains the upload queue so chunks
 * delivered just before it are placed, writes every edit still pending, and records one flush in
 * the diagnostics. Failures left by earlier background saves or loads are logged, while a failure
 * of the flush's own final write is raised and leaves the edit pending. The fixture builds the
 * saver, chunk store, renderer synchronizer, load scheduler, queue processor and flusher around a
 * fake snapshot store and two committed chunks. When saves are held for a world record, every edit
 * reaches the disk only inside a commit with that record.
 */
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_flusher.hpp"

#include <map>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/call_gate.hpp"
#include "support/chunk_snapshots.hpp"
#include "support/log_capture.hpp"
#include "support/recording_renderer.hpp"
#include "support/recording_streaming_diagnostics.hpp"
#include "utils/errors.hpp"
#include "world/chunk_snapshot_store.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_load_failure.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_load_scheduler.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_renderer_synchronizer.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"
#include "world/chunk_streaming/upload_queue/main_thread_chunk_queue_processor.hpp"

namespace voxmire {
namespace {

// Keeps the newest saved content of every coordinate; calls can be told to fail.
class FakeStore : public ChunkSnapshotStore {
public:
    // The gate is entered before the mutex is taken, so a held gate blocks only the saver's thread
    // and the test can still read the accessors. A failing call is counted but records nothing.
    void save_region_chunk_snapshots(std::span<const ChunkSnapshot> snapshots) override {
        const bool fail = gate.enter();
        std::lock_guard lock(mutex_);
        ++calls_;
        if (fail) {
            throw SaveLoadError("disk full");
        }
        for (const ChunkSnapshot& snapshot : snapshots) {
            // Only the first block is kept, as the chunk's content; a later save of the same
            // coordinate overwrites the earlier one.
            saved_[snapshot.coord] = snapshot.blocks[0];
        }
    }
    // Same gate as region saves, so a failure set on it hits whichever of the two the saver calls
    // next. The record is replaced whole by each successful commit.
    void commit_chunk_snapshots(std::span<const ChunkSnapshot> snapshots,
                                const nlohmann::ordered_json& world_metadata) override {
        const bool fail = gate.enter();
        std::lock_guard lock(mutex_);
        ++commits_;
        if (fail) {
            throw SaveLoadError("disk full");
        }
        for (const ChunkSnapshot& snapshot : snapshots) {
            committed_[snapshot.coord] = snapshot.blocks[0];
        }
        committed_record_ = world_metadata;
    }
    // Reports no read count, so nothing is added to the diagnostics for region file reads.
    std::optional<std::int64_t> region_file_read_count() const override { return std::nullopt; }
    // What the commits wrote, chunks and record.
    std::pair<std::map<ChunkCoord, int>, nlohmann::ordered_json> committed() const {
        std::lock_guard lock(mutex_);
        return {committed_, committed_record_};
    }
    int commits() const {
        std::lock_guard lock(mutex_);
        return commits_;
    }
    std::map<ChunkCoord, int> saved() const {
        std::lock_guard lock(mutex_);
        return saved_;
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Public so each test can fail or hold the next store calls directly.
    testing::CallGate gate;

private:
    mutable std::mutex mutex_;
    std::map<ChunkCoord, int> saved_;
    int calls_ = 0;
    std::map<ChunkCoord, int> committed_;
    nlohmann::ordered_json committed_record_;
    int commits_ = 0;
};

// Returns no chunks, so the scheduler never produces loaded chunks for the processor.
class NoLoads : public ChunkBatchLoader {
public:
    std::vector<std::shared_ptr<Chunk>> load_or_generate_chunks(std::span<const ChunkCoord>) override { return {}; }
};

class NoPlacement : public MaterializedChunkPlacer {
public:
    // Any call fails the test; the chunk delivered in one test must therefore reach the store's
    // inactive cache another way, as that test checks.
    void handle_materialized_chunk(std::shared_ptr<Chunk>) override { ADD_FAILURE() << "nothing was requested"; }
    const ChunkCoordSet& committed_chunk_window() const override { return window; }
    ChunkCoordSet window;
};

// Committed chunks at x = 0 and 1, a chunk's content is its first block.
class FlusherTest : public ::testing::Test {
protected:
    // Members are constructed in declaration order, and each later one takes references to earlier
    // ones, so reordering them would hand over unconstructed objects. With no store the saver gets
    // null and tracks nothing.
    explicit FlusherTest(bool with_store = false) : saver_(with_store ? &disk_ : nullptr, &diagnostics_) {
        for (std::int64_t x = 0; x < 2; ++x) {
            placement_.window.insert({x, 0, 0});
            store_.set_committed_chunk(std::make_shared<Chunk>(ChunkCoord{x, 0, 0}));
        }
    }
    // The block is changed before marking, so any snapshot taken for the mark already holds the
    // new content.
    void edit(const ChunkCoord& coord, int content) {
        store_.committed_chunks().at(coord)->set_block_local(0, 0, 0, content);
        saver_.mark_chunk_needs_snapshot_save(coord);
    }
    // Read under the diagnostics' mutex, since the saver's thread may record into it concurrently.
    std::size_t flushes() {
        std::lock_guard lock(diagnostics_.mutex);
        return diagnostics_.save_flushes.size();
    }

    FakeStore disk_;
    testing::RecordingStreamingDiagnostics diagnostics_;
    ChunkSnapshotSaver saver_;
    ChunkStore store_{saver_, 64};
    testing::RecordingRenderer renderer_{1, 0};
    ChunkRendererSynchronizer synchronizer_{renderer_, store_};
    UploadQueue queue_;
    NoLoads loader_;
    ChunkLoadScheduler scheduler_{1, loader_, queue_};
    NoPlacement placement_;
    MainThreadChunkQueueProcessor processor_{queue_, scheduler_, placement_, synchronizer_, store_, 1};
    ChunkSnapshotFlusher flusher_{saver_, processor_, store_, &diagnostics_};
};

TEST_F(FlusherTest, WithoutAStoreNothingHappens) {
    edit({0, 0, 0}, 3);
    queue_.put(std::make_shared<Chunk>(ChunkCoord{5, 0, 0}));
    // Without a store nothing is queued, whether bounded or not, and the flush leaves the
    // delivered chunk in the upload queue and records no flush.
    EXPECT_EQ(flusher_.queue_materialized_chunk_snapshot_saves(8), 0u);
    EXPECT_EQ(flusher_.queue_materialized_chunk_snapshot_saves(std::nullopt), 0u);
    flusher_.flush_pending_materialized_chunk_snapshots();
    EXPECT_EQ(queue_.size(), 1u);
    EXPECT_EQ(flushes(), 0u);
    // The committed chunks are still listed for saving even though nothing can write them.
    EXPECT_EQ(flusher_.iter_materialized_chunks_for_saving().size(), 2u);
}

class StoredFlusherTest : public FlusherTest {
protected:
    StoredFlusherTest() : FlusherTest(true) {}
};

TEST_F(StoredFlusherTest, BoundedQueueingLooksChunksUpInTheStore) {
    edit({0, 0, 0}, 3);
    edit({1, 0, 0}, 4);
    // A limit of 1 queues one of the two edits; the unbounded call then queues the remaining one.
    EXPECT_EQ(flusher_.queue_materialized_chunk_snapshot_saves(1), 1u);
    EXPECT_EQ(flusher_.queue_materialized_chunk_snapshot_saves(std::nullopt), 1u);
    saver_.wait_for_queued_saves();
    EXPECT_EQ(disk_.saved(), (std::map<ChunkCoord, int>{{{0, 0, 0}, 3}, {{1, 0, 0}, 4}}));
}

TEST_F(StoredFlusherTest, AChunkDeliveredJustBeforeTheFlushIsPlacedAndWritten) {
    // Marked before delivery, so the flush must first place the chunk and then write it from the
    // store.
    saver_.mark_chunk_needs_snapshot_save({6, 0, 0});
    auto delivered = std::make_shared<Chunk>(ChunkCoord{6, 0, 0});
    delivered->set_block_local(0, 0, 0, 7);
    queue_.put(delivered);
    flusher_.flush_pending_materialized_chunk_snapshots();
    EXPECT_EQ(store_.inactive_chunk_cache().find({6, 0, 0}), delivered);
    EXPECT_EQ(disk_.saved(), (std::map<ChunkCoord, int>{{{6, 0, 0}, 7}}));
    EXPECT_TRUE(saver_.chunk_coords_needing_save().empty());
    EXPECT_EQ(flushes(), 1u);
}

TEST_F(StoredFlusherTest, EarlierFailuresAreLoggedAndEveryEditIsStillWritten) {
    edit({0, 0, 0}, 3);
    // The first save fails on the thread; that error stays unseen until the flush processes
    // results.
    disk_.gate.fail_next_calls(1);
    ASSERT_EQ(flusher_.queue_materialized_chunk_snapshot_saves(8), 1u);
    saver_.wait_for_queued_saves();
    edit({1, 0, 0}, 4);
    queue_.put(ChunkLoadFailure({9, 0, 9}, std::make_exception_ptr(std::runtime_error("worker lost"))));

    // The flush logs both the earlier save failure and the load failure instead of raising, then
    // writes both edits again.
    const std::string log = testing::capture_log_output([&] { flusher_.flush_pending_materialized_chunk_snapshots(); });
    EXPECT_EQ(disk_.saved(), (std::map<ChunkCoord, int>{{{0, 0, 0}, 3}, {{1, 0, 0}, 4}}));
    EXPECT_TRUE(saver_.chunk_coords_needing_save().empty());
    EXPECT_NE(log.find("disk full"), std::string::npos) << log;
    EXPECT_NE(log.find("worker lost"), std::string::npos) << log;
    EXPECT_EQ(queue_.size(), 0u);
    EXPECT_EQ(flushes(), 1u);
}

TEST_F(StoredFlusherTest, AnErrorOfTheFinalSaveIsRaisedAndTimed) {
    edit({0, 0, 0}, 3);
    disk_.gate.fail_next_calls(1);
    // The flush's own write fails: the error is raised and the edit stays pending, yet the flush
    // is still timed.
    EXPECT_THROW(flusher_.flush_pending_materialized_chunk_snapshots(), SaveLoadError);
    EXPECT_EQ(saver_.chunk_coords_needing_save(), (std::vector<ChunkCoord>{{0, 0, 0}}));
    EXPECT_EQ(flushes(), 1u);
    flusher_.flush_pending_materialized_chunk_snapshots();
    EXPECT_EQ(disk_.saved(), (std::map<ChunkCoord, int>{{{0, 0, 0}, 3}}));
}

// Holding for the world record, the flush commits every edit with the record: once when that
// succeeds, and after a failed commit (in play or its own) again on this thread with a fresh
// record, whose error is raised. Nothing is ever written without the record.
TEST_F(StoredFlusherTest, HoldingEveryEditGoesOutWithTheRecordAlsoAfterAFailedCommit) {
    int records = 0;
    // Each call of the callback increments the counter, so a record's number counts how many times
    // metadata was taken, including by failed commits.
    saver_.hold_saves_for_world_metadata([&] { return nlohmann::ordered_json{{"record", ++records}}; });
    const auto committed = [](std::map<ChunkCoord, int> chunks, int record) {
        return std::pair{std::move(chunks), nlohmann::ordered_json{{"record", record}}};
    };
    edit({0, 0, 0}, 3);
    flusher_.flush_pending_materialized_chunk_snapshots();
    EXPECT_EQ(disk_.committed(), committed({{{0, 0, 0}, 3}}, 1));
    EXPECT_EQ(disk_.commits(), 1) << "a flush that succeeds writes the record once";

    // A commit fails in play; the flush logs it and commits every edit with a new record.
    edit({0, 0, 0}, 5);
    edit({1, 0, 0}, 6);
    disk_.gate.fail_next_calls(1);
    // Both edits are queued and then wait for the record that the next line takes as record 2.
    ASSERT_EQ(flusher_.queue_materialized_chunk_snapshot_saves(8), 2u);
    saver_.queue_world_metadata_commit();
    saver_.wait_for_queued_saves();
    // The failed commit of record 2 is raised here; the flush that follows takes record 3 and
    // commits both edits.
    EXPECT_THROW(saver_.process_save_results(), SaveLoadError);
    const std::string log = testing::capture_log_output([&] { flusher_.flush_pending_materialized_chunk_snapshots(); });
    EXPECT_NE(log.find("disk full"), std::string::npos) << log;
    EXPECT_EQ(disk_.committed(), committed({{{0, 0, 0}, 5}, {{1, 0, 0}, 6}}, 3));

    // The flush's own commit fails on the thread: it is made again here.
    edit({1, 0, 0}, 7);
    disk_.gate.fail_next_calls(1);
    // Record 4 fails on the thread, so the flush commits again here with record 5.
    flusher_.flush_pending_materialized_chunk_snapshots();
    EXPECT_EQ(disk_.committed(), committed({{{0, 0, 0}, 5}, {{1, 0, 0}, 7}}, 5));
    // ... also when it holds the record alone.
    disk_.gate.fail_next_calls(1);
    // Holding no edit, record 6 fails and the retry commits record 7.
    flusher_.flush_pending_materialized_chunk_snapshots();
    EXPECT_EQ(disk_.committed(), committed({{{0, 0, 0}, 5}, {{1, 0, 0}, 7}}, 7));

    // Failing again, the error is raised and the disk keeps its last commit.
    edit({0, 0, 0}, 8);
    // Records 8 and 9 both fail, so the second error is raised and record 7 stays on disk.
    disk_.gate.fail_next_calls(2);
    EXPECT_THROW(flusher_.flush_pending_materialized_chunk_snapshots(), SaveLoadError);
    EXPECT_EQ(disk_.committed(), committed({{{0, 0, 0}, 5}, {{1, 0, 0}, 7}}, 7));
    EXPECT_EQ(saver_.chunk_coords_needing_save(), (std::vector<ChunkCoord>{{0, 0, 0}}));
    // While holding, the region save path is never used.
    EXPECT_EQ(disk_.calls(), 0);
    EXPECT_TRUE(disk_.saved().empty());
}

}  // namespace
}  // namespace voxmire
