#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"

#include <chrono>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "utils/errors.hpp"
#include "support/call_gate.hpp"
#include "support/log_capture.hpp"
#include "support/recording_streaming_diagnostics.hpp"
#include "support/chunk_snapshots.hpp"
#include "support/temp_dir.hpp"
#include "world/chunk_snapshot_store.hpp"
#include "world/chunk_streaming/chunk_streaming_diagnostics.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire {
namespace {

using testing::uniform_snapshot;

// A store that records every call, under the test's control.
class SaverSnapshotStore : public ChunkSnapshotStore {
public:
    void save_region_chunk_snapshots(std::span<const ChunkSnapshot> snapshots) override {
        const bool fail = gate.enter();
        std::lock_guard lock(mutex_);
        calls_.emplace_back(snapshots.begin(), snapshots.end());
        reads_ += 2;
        if (fail) {
            throw SaveLoadError("disk full");
        }
    }
    std::optional<std::int64_t> region_file_read_count() const override {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    void commit_chunk_snapshots(std::span<const ChunkSnapshot> snapshots,
                                const nlohmann::ordered_json& world_metadata) override {
        const bool fail = gate.enter();
        std::lock_guard lock(mutex_);
        commits_.push_back({{snapshots.begin(), snapshots.end()}, world_metadata});
        if (fail) {
            throw SaveLoadError("disk full");
        }
    }
    std::vector<std::vector<ChunkSnapshot>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    struct Commit {
        std::vector<ChunkSnapshot> snapshots;
        nlohmann::ordered_json world_metadata;
        bool operator==(const Commit&) const = default;
    };
    std::vector<Commit> commits() const {
        std::lock_guard lock(mutex_);
        return commits_;
    }

    testing::CallGate gate;

private:
    mutable std::mutex mutex_;
    std::int64_t reads_ = 0;
    std::vector<std::vector<ChunkSnapshot>> calls_;
    std::vector<Commit> commits_;
};

class CountingDiagnostics : public testing::RecordingStreamingDiagnostics {
public:
    void record_region_file_reads(std::int64_t count) override { reads += count; }
    std::atomic<std::int64_t> reads{0};
};

// Chunks in memory: each chunk's blocks all hold its current content byte.
class SaverTest : public ::testing::Test {
protected:
    void edit(const ChunkCoord& coord, std::uint8_t content) {
        chunks_[coord] = content;
        saver_.mark_chunk_needs_snapshot_save(coord);
    }
    ChunkSnapshotLookup lookup() {
        return [this](const ChunkCoord& coord) -> std::optional<ChunkSnapshot> {
            const auto it = chunks_.find(coord);
            if (it == chunks_.end()) {
                return std::nullopt;
            }
            return uniform_snapshot(coord, it->second);
        };
    }
    std::size_t queue(std::int64_t limit) { return saver_.queue_snapshot_saves_from_candidates(lookup(), limit); }
    void settle() {
        saver_.wait_for_queued_saves();
        saver_.process_save_results();
    }
    // Holds the store inside a first batch of one chunk, so that everything queued until
    // release() is waiting together when the thread next looks.
    void hold_in_gate_batch() {
        store_.gate.hold();
        saver_.mark_chunk_needs_snapshot_save({100, 0, 0});
        ASSERT_TRUE(saver_.queue_chunk_snapshot_save_if_needed({100, 0, 0},
                                                               [] { return uniform_snapshot({100, 0, 0}, 1); }));
        store_.gate.wait_entered(1);
    }

    SaverSnapshotStore store_;
    CountingDiagnostics diagnostics_;
    std::map<ChunkCoord, std::uint8_t> chunks_;
    ChunkSnapshotSaver saver_{&store_, &diagnostics_};
};

TEST_F(SaverTest, ThreeMarksSaveOnceAtTheLastRevision) {
    edit({1, 2, 3}, 1);
    edit({1, 2, 3}, 2);
    edit({1, 2, 3}, 3);
    EXPECT_EQ(saver_.chunk_save_revision({1, 2, 3}), 3);
    EXPECT_EQ(queue(8), 1u);
    EXPECT_EQ(queue(8), 0u) << "already queued at its current revision";
    settle();
    ASSERT_EQ(store_.calls().size(), 1u);
    EXPECT_EQ(store_.calls()[0], std::vector<ChunkSnapshot>{uniform_snapshot({1, 2, 3}, 3)});
    EXPECT_TRUE(saver_.chunk_coords_needing_save().empty());
    EXPECT_EQ(diagnostics_.reads.load(), 2);
    // Clean again: the next mark starts at revision 1.
    edit({1, 2, 3}, 4);
    EXPECT_EQ(saver_.chunk_save_revision({1, 2, 3}), 1);
}

// The player's record must reach the disk with the chunk edits it belongs to: held saves are
// written only as one commit with the world metadata queued after them.
TEST_F(SaverTest, HeldSavesGoOutOnlyWithTheWorldMetadataQueuedAfterThem) {
    int turns = 0;
    saver_.hold_saves_for_world_metadata([&] { return nlohmann::ordered_json{{"turn", ++turns}}; });
    edit({1, 0, 0}, 1);
    edit({2, 0, 0}, 1);
    EXPECT_EQ(queue(1), 1u);
    EXPECT_TRUE(saver_.saves_wait_for_world_metadata());
    EXPECT_FALSE(saver_.every_needed_save_queued()) << "{2, 0, 0} is still a candidate";
    EXPECT_EQ(queue(1), 1u);
    EXPECT_TRUE(saver_.every_needed_save_queued());
    // Longer than a batch gathers: unheld, the snapshots would be written by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(store_.calls().empty());
    EXPECT_TRUE(store_.commits().empty());

    saver_.queue_world_metadata_commit();
    EXPECT_FALSE(saver_.saves_wait_for_world_metadata());
    saver_.wait_for_queued_saves();
    edit({3, 0, 0}, 2);
    EXPECT_EQ(queue(8), 1u);
    // The wait itself takes metadata for the save still waiting, so it cannot wait for ever.
    settle();
    const auto commits = store_.commits();
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits[0], (SaverSnapshotStore::Commit{{uniform_snapshot({1, 0, 0}, 1), uniform_snapshot({2, 0, 0}, 1)},
                                                      {{"turn", 1}}}));
    EXPECT_EQ(commits[1], (SaverSnapshotStore::Commit{{uniform_snapshot({3, 0, 0}, 2)}, {{"turn", 2}}}));
    EXPECT_TRUE(store_.calls().empty());
    EXPECT_TRUE(saver_.chunk_coords_needing_save().empty());

    // Metadata alone is a commit too, and its failure is raised like a chunk's.
    store_.gate.fail_next_calls(1);
    saver_.queue_world_metadata_commit();
    saver_.wait_for_queued_saves();
    EXPECT_THROW(saver_.process_save_results(), SaveLoadError);
    EXPECT_EQ(store_.commits().back(), (SaverSnapshotStore::Commit{{}, {{"turn", 3}}}));
}

// Metadata taken while a commit was failing counts on that commit's edits: committed with only
// its own, it would describe blocks the disk never got. The thread refuses it, and once the main
// thread has seen both failures the edits of both go out with the next metadata.
TEST_F(SaverTest, HeldSavesAreRefusedWithMetadataTakenBeforeAFailureWasSeen) {
    int turns = 0;
    saver_.hold_saves_for_world_metadata([&] { return nlohmann::ordered_json{{"turn", ++turns}}; });
    store_.gate.fail_next_calls(1);
    store_.gate.hold();
    edit({1, 0, 0}, 1);
    EXPECT_EQ(queue(8), 1u);
    saver_.queue_world_metadata_commit();
    store_.gate.wait_entered(1);
    edit({2, 0, 0}, 2);
    EXPECT_EQ(queue(8), 1u);
    EXPECT_TRUE(saver_.every_needed_save_queued()) << "the failure is not seen yet";
    saver_.queue_world_metadata_commit();
    store_.gate.release();
    saver_.wait_for_queued_saves();

    std::vector<std::string> errors;
    for (int call = 0; call < 3; ++call) {
        try {
            saver_.process_save_results();
        } catch (const SaveLoadError& error) {
            errors.emplace_back(error.what());
        }
    }
    EXPECT_EQ(errors, (std::vector<std::string>{"disk full", "Save not committed: an earlier save failed after it was queued."}));
    EXPECT_EQ(store_.commits().size(), 1u) << "the second commit never reached the store";
    EXPECT_EQ(saver_.chunk_coords_needing_save(), (std::vector<ChunkCoord>{{1, 0, 0}, {2, 0, 0}}));

    EXPECT_EQ(saver_.queue_materialized_chunks_needing_snapshot_save(std::vector<ChunkCoord>{{1, 0, 0}, {2, 0, 0}}, lookup()),
              2u);
    saver_.queue_world_metadata_commit();
    settle();
    EXPECT_EQ(store_.commits().back(), (SaverSnapshotStore::Commit{{uniform_snapshot({1, 0, 0}, 1), uniform_snapshot({2, 0, 0}, 2)},
                                                                   {{"turn", 3}}}));
    EXPECT_TRUE(saver_.chunk_coords_needing_save().empty());
    EXPECT_TRUE(store_.calls().empty()) << "nothing is ever written without its metadata";
}

// A failed commit of the metadata alone (an autosave with no block edited) is seen like a failed
// batch of chunks: metadata taken after that is committed, again with no block edited, so the
// player's position, inventory and time keep being saved.
TEST_F(SaverTest, MetadataAloneIsCommittedAgainOnceItsFailureWasSeen) {
    int turns = 0;
    saver_.hold_saves_for_world_metadata([&] { return nlohmann::ordered_json{{"turn", ++turns}}; });
    store_.gate.fail_next_calls(1);
    saver_.queue_world_metadata_commit();
    saver_.wait_for_queued_saves();
    EXPECT_THROW(saver_.process_save_results(), SaveLoadError);
    for (int autosave = 0; autosave < 2; ++autosave) {
        SCOPED_TRACE(fmt::format("autosave {} after the failure", autosave + 1));
        saver_.queue_world_metadata_commit();
        saver_.wait_for_queued_saves();
        EXPECT_NO_THROW(saver_.process_save_results());
    }
    EXPECT_EQ(store_.commits(), (std::vector<SaverSnapshotStore::Commit>{
                                    {{}, {{"turn", 1}}}, {{}, {{"turn", 2}}}, {{}, {{"turn", 3}}}}));
    EXPECT_TRUE(store_.calls().empty());
}

// Holding, the synchronous save is a commit with fresh metadata, also of the metadata alone when
// its last commit failed.
TEST_F(SaverTest, HeldSynchronousSavesAreCommitsWithMetadata) {
    int turns = 0;
    saver_.hold_saves_for_world_metadata([&] { return nlohmann::ordered_json{{"turn", ++turns}}; });
    edit({1, 0, 0}, 1);
    saver_.save_materialized_chunks_needing_snapshot_save_now(std::vector<ChunkCoord>{{1, 0, 0}}, lookup());
    saver_.save_materialized_chunks_needing_snapshot_save_now(std::vector<ChunkCoord>{{1, 0, 0}}, lookup());
    saver_.save_materialized_chunks_needing_snapshot_save_now({}, lookup(), true);
    EXPECT_EQ(store_.commits(), (std::vector<SaverSnapshotStore::Commit>{{{uniform_snapshot({1, 0, 0}, 1)}, {{"turn", 1}}},
                                                                         {{}, {{"turn", 2}}}}));
    EXPECT_TRUE(store_.calls().empty());
}

TEST_F(SaverTest, MarkDuringWriteRequeuesAtTheNewRevision) {
    store_.gate.hold();
    edit({0, 0, 0}, 1);
    EXPECT_EQ(queue(8), 1u);
    store_.gate.wait_entered(1);
    edit({0, 0, 0}, 2);  // while revision 1 is being written
    EXPECT_EQ(queue(8), 1u) << "revision 2 is not queued yet";
    store_.gate.release();
    settle();
    EXPECT_EQ(store_.calls().size(), 2u);
    EXPECT_TRUE(saver_.chunk_coords_needing_save().empty());

    store_.gate.hold();
    edit({0, 0, 0}, 3);
    EXPECT_EQ(queue(8), 1u);
    store_.gate.wait_entered(3);
    edit({0, 0, 0}, 4);
    store_.gate.release();
    settle();
    // The success of revision 1 leaves the coordinate marked at revision 2.
    EXPECT_EQ(saver_.chunk_save_revision({0, 0, 0}), 2);
    EXPECT_EQ(queue(8), 1u);
    settle();
    EXPECT_EQ(store_.calls().back(), std::vector<ChunkSnapshot>{uniform_snapshot({0, 0, 0}, 4)});
    EXPECT_TRUE(saver_.chunk_coords_needing_save().empty());
}

TEST_F(SaverTest, WaitingRequestsAreWrittenTogetherUpTo1024) {
    hold_in_gate_batch();
    std::vector<ChunkCoord> coords;
    for (std::int64_t i = 0; i < 1030; ++i) {
        coords.push_back({i, 0, 0});
        edit(coords.back(), static_cast<std::uint8_t>(i));
    }
    EXPECT_EQ(saver_.queue_materialized_chunks_needing_snapshot_save(coords, lookup()), 1030u);
    store_.gate.release();
    settle();
    const auto calls = store_.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].size(), 1u);
    EXPECT_EQ(calls[1].size(), SAVE_BATCH_MAX_REQUESTS);
    EXPECT_EQ(calls[2].size(), 6u);
    EXPECT_EQ(calls[2].back(), uniform_snapshot({1029, 0, 0}, static_cast<std::uint8_t>(1029)));
}

TEST_F(SaverTest, FailuresAreRaisedOneAtATime) {
    hold_in_gate_batch();
    for (std::int64_t i = 0; i < 3; ++i) {
        edit({i, 0, 0}, 1);
    }
    EXPECT_EQ(queue(8), 3u);
    store_.gate.fail_next_calls(1);
    store_.gate.release();
    saver_.wait_for_queued_saves();
    EXPECT_EQ(saver_.queue_snapshot_saves_from_candidates(lookup(), 0), 0u) << "a limit of 0 processes nothing";
    // One batch of three failed: each call raises the next failure and leaves the rest.
    for (int call = 0; call < 3; ++call) {
        try {
            saver_.process_save_results();
            ADD_FAILURE() << "call " << call << " raised nothing";
        } catch (const SaveLoadError& error) {
            EXPECT_STREQ(error.what(), "disk full");
        }
    }
    EXPECT_NO_THROW(saver_.process_save_results());
    // Failed chunks still need saving and are queued again by a later flush.
    EXPECT_EQ(saver_.chunk_coords_needing_save().size(), 3u);
    EXPECT_EQ(saver_.queue_materialized_chunks_needing_snapshot_save(
                  std::vector<ChunkCoord>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, lookup()),
              3u);
    settle();
    EXPECT_TRUE(saver_.chunk_coords_needing_save().empty());
}

TEST_F(SaverTest, CandidateInspectionIsBounded) {
    for (std::int64_t i = 0; i < 40; ++i) {
        edit({i, 0, 0}, 1);
    }
    // Saved meanwhile by a scan: still candidates, no longer needing a save.
    std::vector<ChunkCoord> stale;
    for (std::int64_t i = 0; i < 40; ++i) {
        stale.push_back({i, 0, 0});
    }
    saver_.save_materialized_chunks_needing_snapshot_save_now(stale, lookup());
    edit({50, 0, 0}, 1);
    EXPECT_EQ(queue(8), 0u) << "32 stale candidates inspected, none queued";
    EXPECT_EQ(queue(8), 1u);
}

TEST_F(SaverTest, DroppedChunkIsStillWrittenAndLookedUpUntilThen) {
    store_.gate.hold();
    edit({7, 0, 0}, 5);
    EXPECT_TRUE(saver_.queue_chunk_snapshot_save_if_needed({7, 0, 0}, [] { return uniform_snapshot({7, 0, 0}, 5); }));
    chunks_.erase({7, 0, 0});  // dropped from memory with its save queued
    store_.gate.wait_entered(1);
    // A loader that reloads it meanwhile reads the queued snapshot, not the older file.
    ASSERT_NE(saver_.queued_snapshot({7, 0, 0}), nullptr);
    EXPECT_EQ(*saver_.queued_snapshot({7, 0, 0}), uniform_snapshot({7, 0, 0}, 5));
    EXPECT_EQ(queue(8), 0u) << "its candidate is skipped";
    store_.gate.release();
    settle();
    EXPECT_EQ(saver_.queued_snapshot({7, 0, 0}), nullptr);
    EXPECT_TRUE(saver_.chunk_coords_needing_save().empty());

    // A failed save keeps its snapshot visible: the file does not hold it.
    store_.gate.fail_next_calls(1);
    edit({8, 0, 0}, 6);
    EXPECT_EQ(queue(8), 1u);
    saver_.wait_for_queued_saves();
    EXPECT_THROW(saver_.process_save_results(), SaveLoadError);
    EXPECT_EQ(*saver_.queued_snapshot({8, 0, 0}), uniform_snapshot({8, 0, 0}, 6));
}

TEST_F(SaverTest, SynchronousSave) {
    edit({1, 0, 0}, 1);
    edit({2, 0, 0}, 2);
    const std::vector<ChunkCoord> coords{{1, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}};
    store_.gate.fail_next_calls(1);
    EXPECT_THROW(saver_.save_materialized_chunks_needing_snapshot_save_now(coords, lookup()), SaveLoadError);
    EXPECT_EQ(saver_.chunk_coords_needing_save().size(), 2u);
    saver_.save_materialized_chunks_needing_snapshot_save_now(coords, lookup());
    EXPECT_EQ(store_.calls().back().size(), 2u);
    EXPECT_TRUE(saver_.chunk_coords_needing_save().empty());

    // An error while taking a snapshot forgets that request.
    edit({4, 0, 0}, 1);
    EXPECT_THROW(saver_.queue_chunk_snapshot_save_if_needed({4, 0, 0}, []() -> ChunkSnapshot { throw StateError("x"); }),
                 StateError);
    EXPECT_EQ(queue(8), 1u);
    settle();

    // ... and in a synchronous save, the requests made before it too, so they are made again.
    edit({5, 0, 0}, 1);
    edit({6, 0, 0}, 1);
    const std::vector<ChunkCoord> pair{{5, 0, 0}, {6, 0, 0}};
    const ChunkSnapshotLookup failing = [this](const ChunkCoord& coord) -> std::optional<ChunkSnapshot> {
        if (coord == ChunkCoord{6, 0, 0}) {
            throw StateError("x");
        }
        return lookup()(coord);
    };
    EXPECT_THROW(saver_.save_materialized_chunks_needing_snapshot_save_now(pair, failing), StateError);
    saver_.save_materialized_chunks_needing_snapshot_save_now(pair, lookup());
    EXPECT_EQ(store_.calls().back().size(), 2u);
    EXPECT_TRUE(saver_.chunk_coords_needing_save().empty());
}

// A chunk whose background save failed after it left memory exists only as that snapshot;
// both scans write it from there.
TEST_F(SaverTest, ScansRewriteAFailedSaveOfADroppedChunk) {
    for (const bool synchronous : {false, true}) {
        const ChunkCoord coord{synchronous ? 10 : 9, 0, 0};
        store_.gate.fail_next_calls(1);
        edit(coord, 7);
        EXPECT_TRUE(saver_.queue_chunk_snapshot_save_if_needed(coord, [&] { return uniform_snapshot(coord, 7); }));
        chunks_.erase(coord);
        saver_.wait_for_queued_saves();
        EXPECT_THROW(saver_.process_save_results(), SaveLoadError);
        EXPECT_EQ(queue(8), 0u) << "its candidate is skipped: not in memory";
        if (synchronous) {
            saver_.save_materialized_chunks_needing_snapshot_save_now({}, lookup());
        } else {
            EXPECT_EQ(saver_.queue_materialized_chunks_needing_snapshot_save({}, lookup()), 1u);
            settle();
        }
        EXPECT_EQ(store_.calls().back(), std::vector<ChunkSnapshot>{uniform_snapshot(coord, 7)});
        EXPECT_TRUE(saver_.chunk_coords_needing_save().empty());
        EXPECT_EQ(saver_.queued_snapshot(coord), nullptr);
    }
}

TEST_F(SaverTest, ClearForgetsEverything) {
    edit({1, 0, 0}, 1);
    saver_.clear_snapshot_save_state();
    EXPECT_TRUE(saver_.chunk_coords_needing_save().empty());
    EXPECT_EQ(queue(8), 0u);
}

TEST(ChunkSnapshotSaverTest, WithoutAStoreNothingIsTracked) {
    ChunkSnapshotSaver saver;
    EXPECT_FALSE(saver.can_save_snapshots());
    saver.mark_chunk_needs_snapshot_save({0, 0, 0});
    EXPECT_TRUE(saver.chunk_coords_needing_save().empty());
    const auto lookup = [](const ChunkCoord& c) { return std::optional(uniform_snapshot(c, 1)); };
    EXPECT_EQ(saver.queue_snapshot_saves_from_candidates(lookup, 8), 0u);
    EXPECT_FALSE(saver.queue_chunk_snapshot_save_if_needed({0, 0, 0}, [] { return ChunkSnapshot{}; }));
    saver.wait_for_queued_saves();
}

TEST(ChunkSnapshotSaverTest, DestructionWritesWhatIsQueuedAndJoins) {
    SaverSnapshotStore store;
    {
        ChunkSnapshotSaver saver(&store);
        store.gate.hold();
        for (std::int64_t i = 0; i < 3; ++i) {
            saver.mark_chunk_needs_snapshot_save({i, 0, 0});
            saver.queue_chunk_snapshot_save_if_needed({i, 0, 0}, [i] { return uniform_snapshot({i, 0, 0}, 1); });
        }
        store.gate.release();
    }
    std::size_t written = 0;
    for (const auto& call : store.calls()) {
        written += call.size();
    }
    EXPECT_EQ(written, 3u);

    // A save still waiting for world metadata is not written: alone, it would reach the disk
    // without the record it belongs to.
    SaverSnapshotStore holding;
    const std::string log = testing::capture_log_output([&] {
        ChunkSnapshotSaver saver(&holding);
        saver.hold_saves_for_world_metadata([] { return nlohmann::ordered_json::object(); });
        saver.mark_chunk_needs_snapshot_save({5, 0, 0});
        saver.queue_chunk_snapshot_save_if_needed({5, 0, 0}, [] { return uniform_snapshot({5, 0, 0}, 1); });
    });
    EXPECT_TRUE(holding.calls().empty());
    EXPECT_TRUE(holding.commits().empty());
    EXPECT_NE(log.find("1 chunk saves were not written: the world metadata they belong to was never saved with them."),
              std::string::npos)
        << log;
}

// The saver against the real save manager, with loads running on other threads.
TEST(ChunkSnapshotSaverTest, SavesIntoRegionFiles) {
    testing::TempDir dir;
    WorldSaveManager manager("World", CHUNK_SIZE, dir.path());
    CountingDiagnostics diagnostics;
    ChunkSnapshotSaver saver(&manager, &diagnostics);
    std::atomic<bool> done{false};
    std::thread loader([&] {
        while (!done) {
            manager.load_chunk_snapshot({1, 0, 0});
        }
    });
    for (std::uint8_t generation = 1; generation <= 20; ++generation) {
        for (std::int64_t i = 0; i < 6; ++i) {
            saver.mark_chunk_needs_snapshot_save({i, 0, 0});
            saver.queue_chunk_snapshot_save_if_needed({i, 0, 0},
                                                      [&] { return uniform_snapshot({i, 0, 0}, generation); });
        }
    }
    saver.wait_for_queued_saves();
    saver.process_save_results();
    done = true;
    loader.join();
    EXPECT_TRUE(saver.chunk_coords_needing_save().empty());
    WorldSaveManager reader("World", CHUNK_SIZE, dir.path());
    EXPECT_EQ(reader.load_chunk_snapshot({5, 0, 0}), uniform_snapshot({5, 0, 0}, 20));
    EXPECT_EQ(reader.load_chunk_snapshot({4, 0, 0}), uniform_snapshot({4, 0, 0}, 20));
}

TEST(RecentBlockEditTrackerTest, ConsumesOnce) {
    RecentBlockEditTracker tracker;
    tracker.record({1, 0, 0}, 1, 2, 3);
    tracker.record({1, 0, 0}, 1, 2, 3);
    tracker.record({1, 0, 0}, 4, 5, 6);
    EXPECT_EQ(tracker.consume_for_chunk({1, 0, 0}).size(), 2u);
    EXPECT_TRUE(tracker.consume_for_chunk({1, 0, 0}).empty());
    EXPECT_TRUE(tracker.consume_for_chunk({2, 0, 0}).empty());
}

}  // namespace
}  // namespace voxmire
