/*
 * Checks how SavedChunkSnapshotLoader picks among the read paths of a ChunkSnapshotReader, and
 * what it returns when a read throws. The first tests use FakeReader, which has set capabilities
 * and a switchable failure and records every call, so the expected call counts can be asserted.
 * HeldSnapshotTest puts a real WorldSaveManager behind a GatedStore and a ChunkSnapshotSaver. A
 * queued save then stays unwritten, so the loader must serve the held copy in place of the older
 * file on disk.
 */
#include "world/chunk_streaming/chunk_loading/saved_chunk_snapshot_loader.hpp"

#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "support/call_gate.hpp"
#include "support/gated_snapshot_store.hpp"
#include "support/chunk_snapshots.hpp"
#include "support/temp_dir.hpp"
#include "utils/errors.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire {
namespace {

using testing::GatedStore;
using testing::uniform_snapshot;

// A store with chosen capabilities that records how it was asked.
class FakeReader : public ChunkSnapshotReader {
public:
    // Each flag is the answer to the matching can_* query. region_files is passed through
    // unchanged by probe_region_files, and an empty optional stands for a reader that cannot tell.
    struct Capabilities {
        bool timed_single = false;
        bool batches = false;
        bool timed_batches = false;
        std::optional<bool> region_files;
    };
    explicit FakeReader(Capabilities caps) : caps_(caps) {}

    // Records the coordinate and counts a timed call when the recorder passed tests true. It then
    // throws if a failure is set, so a failing call is still visible in the records.
    std::optional<ChunkSnapshot> load_chunk_snapshot(const ChunkCoord& coord,
                                                     const ChunkSnapshotLoadTimingRecorder& timing) override {
        // The lock serializes the call records and the lookup in saved.
        std::lock_guard lock(mutex_);
        single_calls.push_back(coord);
        timed_calls += timing ? 1 : 0;
        // Throwing after the call is recorded lets tests see that the path was attempted even when
        // it failed.
        fail_if_asked();
        const auto it = saved.find(coord);
        return it == saved.end() ? std::nullopt : std::optional(it->second);
    }
    // Records the whole request as one entry of batch_calls. Only coordinates present in saved
    // come back, so an absent chunk is simply missing from the map.
    ChunkSnapshotMap load_chunk_snapshots(std::span<const ChunkCoord> coords,
                                          const ChunkSnapshotLoadTimingRecorder& timing) override {
        std::lock_guard lock(mutex_);
        batch_calls.emplace_back(coords.begin(), coords.end());
        timed_calls += timing ? 1 : 0;
        fail_if_asked();
        ChunkSnapshotMap found;
        for (const ChunkCoord& coord : coords) {
            if (const auto it = saved.find(coord); it != saved.end()) {
                found.emplace(coord, it->second);
            }
        }
        return found;
    }
    bool can_time_single_loads() const override { return caps_.timed_single; }
    bool can_load_batches() const override { return caps_.batches; }
    bool can_time_batch_loads() const override { return caps_.timed_batches; }
    std::optional<bool> probe_region_files() const override { return caps_.region_files; }

    // Snapshots the fake serves, keyed by coordinate. Each test fills this before loading.
    std::map<ChunkCoord, ChunkSnapshot> saved;
    std::vector<ChunkCoord> single_calls;
    std::vector<std::vector<ChunkCoord>> batch_calls;
    int timed_calls = 0;
    // Checked on every load of either kind: save_format throws SaveLoadError and other throws
    // std::runtime_error.
    enum class Failure { none, save_format, other } failure = Failure::none;

private:
    void fail_if_asked() const {
        if (failure == Failure::save_format) {
            throw SaveLoadError("bad region");
        }
        if (failure == Failure::other) {
            throw std::runtime_error("disk gone");
        }
    }
    Capabilities caps_;
    std::mutex mutex_;
};

// A non-empty recorder that discards its timings, so the only reason a load goes untimed is the
// reader's capabilities.
const ChunkSnapshotLoadTimingRecorder kRecorder = [](const ChunkSnapshotLoadTiming&) {};

TEST(SavedChunkSnapshotLoaderTest, UsesTheFastestReadTheStoreOffers) {
    struct Case {
        const char* name;
        FakeReader::Capabilities caps;
        std::size_t batch_calls;
        std::size_t single_calls;
        int timed_calls;
    };
    // Columns are batch calls, single calls and timed calls. The last row has timed singles but no
    // batches: the loader falls back to three single reads and passes no recorder to any of them.
    const std::vector<Case> cases = {
        {"singles only", {}, 0, 3, 0},
        {"untimed batches", {false, true, false, {}}, 1, 0, 0},
        {"timed batches", {false, true, true, {}}, 1, 0, 1},
        {"timed singles, no batches", {true, false, false, {}}, 0, 3, 0},
    };
    // Only the middle coordinate is saved, so every case must yield exactly one snapshot,
    // whichever path it takes.
    const std::vector<ChunkCoord> coords = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    for (const Case& c : cases) {
        FakeReader reader(c.caps);
        reader.saved.emplace(ChunkCoord{1, 0, 0}, uniform_snapshot({1, 0, 0}, 9));
        SavedChunkSnapshotLoader loader(&reader);
        const ChunkSnapshotMap found = loader.load_chunk_snapshots(coords, kRecorder);
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found.at({1, 0, 0}), uniform_snapshot({1, 0, 0}, 9)) << c.name;
        EXPECT_EQ(reader.batch_calls.size(), c.batch_calls) << c.name;
        EXPECT_EQ(reader.single_calls.size(), c.single_calls) << c.name;
        EXPECT_EQ(reader.timed_calls, c.timed_calls) << c.name << ": the fallback reads one by one without timing";
    }
}

// Batch capabilities are all on, but a single load is timed only when can_time_single_loads is
// true: one timed call for true, none for false.
TEST(SavedChunkSnapshotLoaderTest, SingleLoadsPassTheRecorderOnlyWhenTimed) {
    for (const bool timed : {false, true}) {
        FakeReader reader({timed, true, true, {}});
        SavedChunkSnapshotLoader loader(&reader);
        EXPECT_EQ(loader.load_chunk_snapshot({0, 0, 0}, kRecorder), std::nullopt);
        EXPECT_EQ(reader.timed_calls, timed ? 1 : 0);
    }
}

// Runs for both the per-coordinate and the batch paths. With a save-format error the saved chunk
// counts as absent, giving an empty map and nullopt, while any other exception escapes to the
// caller.
TEST(SavedChunkSnapshotLoaderTest, SaveFormatErrorsMeanMissingOtherErrorsPass) {
    for (const bool batches : {false, true}) {
        FakeReader reader({false, batches, false, {}});
        reader.saved.emplace(ChunkCoord{0, 0, 0}, uniform_snapshot({0, 0, 0}, 1));
        SavedChunkSnapshotLoader loader(&reader);
        const std::vector<ChunkCoord> coords = {{0, 0, 0}};
        reader.failure = FakeReader::Failure::save_format;
        EXPECT_TRUE(loader.load_chunk_snapshots(coords).empty());
        EXPECT_EQ(loader.load_chunk_snapshot({0, 0, 0}), std::nullopt);
        reader.failure = FakeReader::Failure::other;
        EXPECT_THROW(loader.load_chunk_snapshots(coords), std::runtime_error);
        EXPECT_THROW(loader.load_chunk_snapshot({0, 0, 0}), std::runtime_error);
    }
}

// A loader without a reader can skip the lookup and finds nothing. A reader's probe decides
// otherwise: an empty optional does not allow skipping, false allows it, and true does not.
TEST(SavedChunkSnapshotLoaderTest, SkipsTheLookupOnlyWhenNothingCanBeFound) {
    EXPECT_TRUE(SavedChunkSnapshotLoader().can_skip_snapshot_lookup());
    EXPECT_TRUE(SavedChunkSnapshotLoader().load_chunk_snapshots(std::vector<ChunkCoord>{{0, 0, 0}}).empty());
    EXPECT_FALSE(SavedChunkSnapshotLoader().can_attach_snapshot_arrays());
    FakeReader without_probe({});
    EXPECT_FALSE(SavedChunkSnapshotLoader(&without_probe).can_skip_snapshot_lookup());
    FakeReader empty({false, false, false, false});
    EXPECT_TRUE(SavedChunkSnapshotLoader(&empty).can_skip_snapshot_lookup());
    FakeReader with_files({false, false, false, true});
    EXPECT_FALSE(SavedChunkSnapshotLoader(&with_files).can_skip_snapshot_lookup());
}

class HeldSnapshotTest : public ::testing::Test {
protected:
    // Releases the gate so that a write still waiting in the store can go on before the members
    // are destroyed.
    void TearDown() override { store_.gate.release(); }
    // Edits the chunk in memory and queues its save, which stays unwritten at the gate.
    void queue_held_edit(const ChunkCoord& coord, std::uint8_t content) {
        // The gate is held before the save is queued, so the write stops inside the store.
        // wait_entered(1) returns once it has entered, leaving the edit queued but not on disk.
        store_.gate.hold();
        saver_.mark_chunk_needs_snapshot_save(coord);
        ASSERT_TRUE(saver_.queue_chunk_snapshot_save_if_needed(coord, [&] { return uniform_snapshot(coord, content); }));
        store_.gate.wait_entered(1);
    }

    // Members are built in declaration order and destroyed in reverse. The manager therefore
    // exists before the store that wraps it, and the loader and saver go before what they point
    // to.
    testing::TempDir dir_;
    WorldSaveManager manager_{"held", CHUNK_SIZE, dir_.path()};
    GatedStore store_{manager_};
    ChunkSnapshotSaver saver_{&store_};
    SavedChunkSnapshotLoader loader_{&manager_, &saver_};
};

// The files hold contents 1 and 2, and the held edit holds 7. Both the single and the batch path
// must return 7 for (0, 0, 0), and (2, 0, 0) was never saved, so the batch finds 2 chunks.
TEST_F(HeldSnapshotTest, HeldSnapshotWinsOverTheOlderFile) {
    manager_.save_chunk_snapshot(uniform_snapshot({0, 0, 0}, 1));
    manager_.save_chunk_snapshot(uniform_snapshot({1, 0, 0}, 2));
    queue_held_edit({0, 0, 0}, 7);
    EXPECT_EQ(loader_.load_chunk_snapshot({0, 0, 0}), uniform_snapshot({0, 0, 0}, 7));
    const ChunkSnapshotMap found = loader_.load_chunk_snapshots(std::vector<ChunkCoord>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found.at({0, 0, 0}), uniform_snapshot({0, 0, 0}, 7));
    EXPECT_EQ(found.at({1, 0, 0}), uniform_snapshot({1, 0, 0}, 2));
    EXPECT_TRUE(loader_.can_attach_snapshot_arrays());
}

// A fresh world with no files may skip the lookup. A held edit forbids skipping before any file
// exists, and once the write is released and finished, the region file on disk keeps forbidding it
// and serves the same content.
TEST_F(HeldSnapshotTest, AWorldWhoseOnlyCopyIsHeldIsNotSkipped) {
    EXPECT_TRUE(loader_.can_skip_snapshot_lookup());
    queue_held_edit({3, 0, 0}, 5);
    EXPECT_FALSE(loader_.can_skip_snapshot_lookup());
    EXPECT_EQ(loader_.load_chunk_snapshot({3, 0, 0}), uniform_snapshot({3, 0, 0}, 5));
    store_.gate.release();
    saver_.wait_for_queued_saves();
    EXPECT_FALSE(loader_.can_skip_snapshot_lookup()) << "the written region file";
    EXPECT_EQ(loader_.load_chunk_snapshot({3, 0, 0}), uniform_snapshot({3, 0, 0}, 5));
}

}  // namespace
}  // namespace voxmire
