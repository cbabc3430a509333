/*
 * Tests the scheduler that groups requested chunk coordinates into per-column requests, orders
 * them in a priority queue, and has worker threads pass them to a batch loader, delivering chunks
 * or failures to an upload queue. A fake loader can hold each call at a gate, throw for chosen
 * coordinates and flag a coordinate loaded by two calls at once. This lets the tests stop a load
 * mid-flight and then cancel or requeue around it. They check versioning after a cancel, the
 * pending and in-flight counts, the diagnostics reported per started request, thread naming and
 * joining, and that destruction waits for running work.
 */
#include "world/chunk_streaming/chunk_loading/chunk_load_scheduler.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "support/call_gate.hpp"
#include "support/recording_streaming_diagnostics.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_load_failure.hpp"

namespace voxmire {
namespace {

using Coords = std::vector<ChunkCoord>;

TEST(ChunkLoadRequestsTest, CoordinatesAreGroupedByColumnInListOrder) {
    const Coords coords = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 2, 0}};
    // Columns keep the order of their first appearance. Each request carries the version 3 and, as
    // its third field, the list index of its column's first coordinate, so (1, 0, 0) at index 2
    // gives 2.
    const std::vector<ChunkColumnLoadRequest> requests = build_load_requests(coords, 3, 12.5);
    EXPECT_EQ(requests, (std::vector<ChunkColumnLoadRequest>{{{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}, 3, 0},
                                                             {{{1, 0, 0}}, 3, 2}}));
    EXPECT_EQ(requests[1].queued_at, 12.5);
    // An empty list yields no requests; the queued time may be left out.
    EXPECT_TRUE(build_load_requests({}, 0).empty());
}

TEST(ChunkLoadRequestsTest, EntriesOrderByPriorityThenNewerVersionThenSequence) {
    struct Case {
        PrioritizedChunkLoadRequest first;
        PrioritizedChunkLoadRequest second;
    };
    const Case cases[] = {
        {{0, -5, 9, {}}, {1, -9, 0, {}}},  // the nearer column whatever the version and sequence
        {{2, -4, 9, {}}, {2, -3, 0, {}}},  // at equal distance the newer request
        {{2, -3, 4, {}}, {2, -3, 5, {}}},  // then submission order
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.first < c.second);
        EXPECT_FALSE(c.second < c.first);
    }
    BlockingPriorityQueue<PrioritizedChunkLoadRequest> queue;
    // The entries go in with sequences 5, 4, 0, 9, so the pop order below cannot come from
    // insertion order.
    for (const Case& c : {cases[2], cases[0]}) {
        queue.put(c.second);
        queue.put(c.first);
    }
    std::vector<std::int64_t> sequences;
    while (auto entry = queue.try_pop()) {
        sequences.push_back(entry->sequence);
    }
    // Priority 0 pops first (sequence 9), then priority 1 (sequence 0), then the two priority-2
    // entries by sequence, 4 before 5.
    EXPECT_EQ(sequences, (std::vector<std::int64_t>{9, 0, 4, 5}));
}

// A loader whose calls can be held at their start; it blames a coordinate listed in `failing`
// and flags a coordinate loaded by two calls at once.
class FakeBatchLoader : public ChunkBatchLoader {
public:
    // Records the call and marks overlap when a coordinate is already in loading_ from another
    // call. This happens under the lock, but the gate is entered outside it, so calls() and
    // overlapped() stay readable while a call is held.
    std::vector<std::shared_ptr<Chunk>> load_or_generate_chunks(std::span<const ChunkCoord> coords) override {
        {
            std::lock_guard lock(mutex_);
            calls_.emplace_back(coords.begin(), coords.end());
            for (const ChunkCoord& coord : coords) {
                overlapped_ |= !loading_.insert(coord).second;
            }
        }
        gate.enter();
        std::vector<std::shared_ptr<Chunk>> chunks;
        for (const ChunkCoord& coord : coords) {
            chunks.push_back(std::make_shared<Chunk>(coord));
        }
        // Coordinates leave loading_ before any throw, so a failed call never makes a later call
        // look like an overlap.
        std::lock_guard lock(mutex_);
        for (const ChunkCoord& coord : coords) {
            loading_.erase(coord);
        }
        // The first coordinate in list order found in a set decides the throw: a plain error for
        // failing, or a ChunkLoadFailure already naming the coordinate for failing_with_record.
        for (const ChunkCoord& coord : coords) {
            if (failing.contains(coord)) {
                throw std::runtime_error("disk on fire");
            }
            if (failing_with_record.contains(coord)) {
                throw ChunkLoadFailure(coord, std::make_exception_ptr(std::runtime_error("blamed")));
            }
        }
        return chunks;
    }
    std::vector<Coords> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool overlapped() const {
        std::lock_guard lock(mutex_);
        return overlapped_;
    }

    testing::CallGate gate;
    // Set before anything is queued.
    std::set<ChunkCoord> failing;
    std::set<ChunkCoord> failing_with_record;

private:
    mutable std::mutex mutex_;
    std::vector<Coords> calls_;
    std::set<ChunkCoord> loading_;
    bool overlapped_ = false;
};

class ChunkLoadSchedulerTest : public ::testing::Test {
protected:
    // Every scheduler shares the fixture's loader, upload queue and diagnostics, which are
    // declared in the fixture and so outlive a scheduler a test resets.
    std::unique_ptr<ChunkLoadScheduler> scheduler(int threads) {
        return std::make_unique<ChunkLoadScheduler>(threads, loader_, uploads_, &diagnostics_);
    }
    std::vector<UploadQueueItem> drain() {
        std::vector<UploadQueueItem> items;
        while (auto item = uploads_.try_pop()) {
            items.push_back(std::move(*item));
        }
        return items;
    }
    // Throws std::bad_variant_access if the item holds a failure rather than a chunk.
    static ChunkCoord coord_of(const UploadQueueItem& item) {
        return std::get<std::shared_ptr<Chunk>>(item)->coord();
    }

    FakeBatchLoader loader_;
    UploadQueue uploads_;
    testing::RecordingStreamingDiagnostics diagnostics_;
};

// Reads each thread's name from /proc/self/task/<tid>/comm, so these tests rely on Linux procfs.
std::set<std::string> thread_names() {
    std::set<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.insert(name);
    }
    return names;
}

TEST_F(ChunkLoadSchedulerTest, StartsNamedThreadsAndJoinsThemWhenDestroyed) {
    const std::set<std::string> wanted = {"ChunkLoader-1", "ChunkLoader-2", "ChunkLoader-3"};
    auto loaders = scheduler(3);
    EXPECT_EQ(loaders->worker_thread_count(), 3);
    // A thread names itself first thing; wait for that rather than guess a delay.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::set<std::string> names = thread_names();
    while (!std::includes(names.begin(), names.end(), wanted.begin(), wanted.end()) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        names = thread_names();
    }
    EXPECT_TRUE(std::includes(names.begin(), names.end(), wanted.begin(), wanted.end()));
    // An empty list reports no queued request.
    loaders->queue_chunks({});
    EXPECT_TRUE(diagnostics_.requests_queued.empty());
    loaders.reset();
    // The kernel drops a joined thread's entry a moment after the join returns, later on a busy
    // machine: wait for that event, with a limit far beyond it.
    const auto loader_names = [] {
        std::set<std::string> left;
        for (const std::string& name : thread_names()) {
            if (name.rfind("ChunkLoader-", 0) == 0) {
                left.insert(name);
            }
        }
        return left;
    };
    const auto gone_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!loader_names().empty() && std::chrono::steady_clock::now() < gone_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(loader_names(), std::set<std::string>{});
}

// The loader, the upload queue and the diagnostics are the owner's, gone soon after the
// scheduler: its destruction must wait for a loader still at work, whose chunk then is already
// in the upload queue, rather than leave the thread running on.
TEST_F(ChunkLoadSchedulerTest, DestructionWaitsForALoaderHeldInItsWork) {
    auto loaders = scheduler(1);
    loader_.gate.hold();
    loaders->queue_chunks(Coords{{2, 0, 3}});
    loader_.gate.wait_entered(1);
    // Destruction runs on another thread, and drain runs only after reset returns, so whatever
    // drain finds was queued before destruction ended.
    auto destroyed = std::async(std::launch::async, [&] {
        loaders.reset();
        return drain();
    });
    // Only "not yet": the pass condition is what the destruction hands over once it returns.
    EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "destruction returned while its loader was still held";
    loader_.gate.release();
    const std::vector<UploadQueueItem> delivered = destroyed.get();
    ASSERT_EQ(delivered.size(), 1u) << "destruction returned before its running load ended";
    EXPECT_EQ(coord_of(delivered[0]), (ChunkCoord{2, 0, 3}));
}

TEST_F(ChunkLoadSchedulerTest, CoordinateRequeuedWhileInFlightIsLoadedOnce) {
    auto loaders = scheduler(1);
    const Coords a = {{4, -1, 7}};
    loader_.gate.hold();
    loaders->queue_chunks(a);
    loader_.gate.wait_entered(1);
    // The cancel leaves the coordinate in flight; requeuing it must not start a second load.
    loaders->cancel_pending_chunk_loads();
    loaders->queue_chunks(a);
    loader_.gate.release();
    loaders->wait_for_queued_chunk_loads();

    EXPECT_EQ(loader_.calls(), std::vector<Coords>{a});
    const std::vector<UploadQueueItem> items = drain();
    ASSERT_EQ(items.size(), 1u);
    // The newer request wants this coordinate, so the delivered chunk is consumed as pending.
    EXPECT_TRUE(loaders->consume_pending_chunk(coord_of(items[0])));
    EXPECT_EQ(loaders->in_flight_chunk_count(), 0u);
    EXPECT_EQ(loaders->pending_chunk_count(), 0u);
    std::lock_guard lock(diagnostics_.mutex);
    ASSERT_EQ(diagnostics_.requests_started.size(), 2u);
    // The requeued request starts with its one coordinate already in flight and none left to load,
    // which is not counted as stale.
    EXPECT_EQ(diagnostics_.requests_started[1].in_flight, 1);
    EXPECT_EQ(diagnostics_.requests_started[1].active, 0);
    EXPECT_TRUE(diagnostics_.stale_requests_skipped.empty());
}

TEST_F(ChunkLoadSchedulerTest, ChunkDeliveredAfterACancelAnswersNoRequest) {
    auto loaders = scheduler(1);
    loader_.gate.hold();
    loaders->queue_chunks(Coords{{1, 2, 3}});
    loader_.gate.wait_entered(1);
    loaders->cancel_pending_chunk_loads();
    // The cancel moves the version from 0 to 1 and drops the pending status, but the running load
    // still counts as in flight until it ends.
    EXPECT_EQ(loaders->current_load_request_version(), 1);
    EXPECT_FALSE(loaders->is_chunk_load_pending({1, 2, 3}));
    EXPECT_EQ(loaders->in_flight_chunk_count(), 1u);
    loader_.gate.release();
    loaders->wait_for_queued_chunk_loads();

    const std::vector<UploadQueueItem> items = drain();
    ASSERT_EQ(items.size(), 1u);
    // No request wants (1, 2, 3) any more, so the chunk is refused, yet its in-flight claim is
    // still released.
    EXPECT_FALSE(loaders->consume_pending_chunk(coord_of(items[0])));
    EXPECT_EQ(loaders->in_flight_chunk_count(), 0u);
}

TEST_F(ChunkLoadSchedulerTest, StaleCoordinatesAreSkippedWhenTaken) {
    auto loaders = scheduler(1);
    const ChunkCoord blocker{0, 0, 0};
    const ChunkCoord p1{5, 0, 5}, p2{5, 1, 5}, p3{5, 2, 5};
    const ChunkCoord y{1, 0, 0}, z{2, 0, 0};
    loader_.gate.hold();
    loaders->queue_chunks(Coords{blocker, p1, p2, p3, {9, 0, 9}});
    loader_.gate.wait_entered(1);
    loaders->cancel_pending_chunk_loads();
    // The new request wants p2 again, at a later place in its list.
    loaders->queue_chunks(Coords{y, z, p2});
    loader_.gate.release();
    loaders->wait_for_queued_chunk_loads();

    // New y (0, v1); new z (1, v1) before old p (1, v0); old column 9 (4, v0) is all stale;
    // new p2 (2, v1) finds p2 in flight.
    EXPECT_EQ(loader_.calls(), (std::vector<Coords>{{blocker}, {y}, {z}, {p2}}));
    EXPECT_EQ(drain().size(), 4u);
    std::lock_guard lock(diagnostics_.mutex);
    // Six requests start: the three old columns and the three new ones.
    ASSERT_EQ(diagnostics_.requests_started.size(), 6u);
    // Index 3 is the old p column: of p1, p2 and p3 only p2 is still wanted, so one is loaded and
    // two are stale.
    const auto& partly = diagnostics_.requests_started[3];
    EXPECT_EQ(std::tie(partly.requested, partly.active, partly.stale, partly.in_flight),
              std::make_tuple(std::int64_t{3}, std::int64_t{1}, std::int64_t{2}, std::int64_t{0}));
    // The new p2 request finds p2 already loading from the old column.
    EXPECT_EQ(diagnostics_.requests_started[4].in_flight, 1);
    // Column 9's lone coordinate is stale, so it never reaches the loader and is only reported as
    // skipped.
    EXPECT_EQ(diagnostics_.stale_requests_skipped, std::vector<std::int64_t>{1});
    ASSERT_EQ(diagnostics_.requests_queued.size(), 2u);
    // The first list spans three columns.
    EXPECT_EQ(diagnostics_.requests_queued[0].count, 3);
    EXPECT_EQ(diagnostics_.requests_queued[0].seconds, 5.0);
}

TEST_F(ChunkLoadSchedulerTest, AFailureLeavesOneItemAndNoClaims) {
    loader_.failing = {{3, 1, 0}};
    loader_.failing_with_record = {{7, 1, 7}};
    auto loaders = scheduler(2);
    // Each column goes to the loader as one call: (3, 1, 0) makes its call throw a plain error,
    // and (7, 1, 7) makes its call throw a ChunkLoadFailure.
    loaders->queue_chunks(Coords{{3, 0, 0}, {3, 1, 0}, {7, 0, 7}, {7, 1, 7}});
    loaders->wait_for_queued_chunk_loads();

    std::vector<UploadQueueItem> items = drain();
    ASSERT_EQ(items.size(), 2u);
    std::map<ChunkCoord, std::string> failures;
    for (const UploadQueueItem& item : items) {
        const ChunkLoadFailure& failure = std::get<ChunkLoadFailure>(item);
        failures.emplace(failure.coord, failure.what());
    }
    // The plain error is blamed on its column's first coordinate, (3, 0, 0), while the
    // ChunkLoadFailure keeps the coordinate it names; either way each column yields one item and
    // no chunks.
    EXPECT_EQ(failures, (std::map<ChunkCoord, std::string>{
                            {{3, 0, 0}, "Failed to load chunk (3, 0, 0): disk on fire"},
                            {{7, 1, 7}, "Failed to load chunk (7, 1, 7): blamed"}}));
    // In-flight claims are released on failure, while all four coordinates stay pending because
    // nothing consumed them.
    EXPECT_EQ(loaders->in_flight_chunk_count(), 0u);
    EXPECT_EQ(loaders->pending_chunk_count(), 4u);
}

TEST_F(ChunkLoadSchedulerTest, WaitAfterACancelReturnsWhenTheRunningLoadEnds) {
    auto loaders = scheduler(1);
    loader_.gate.hold();
    loaders->queue_chunks(Coords{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    loader_.gate.wait_entered(1);
    loaders->cancel_pending_chunk_loads();
    // The wait must not return while the held load, begun before the cancel, is still running.
    auto waited = std::async(std::launch::async, [&] { loaders->wait_for_queued_chunk_loads(); });
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    loader_.gate.release();
    waited.get();
    // Each coordinate is its own column; after the cancel only the one already taken was loaded.
    EXPECT_EQ(loader_.calls(), (std::vector<Coords>{{{0, 0, 0}}}));
    EXPECT_EQ(drain().size(), 1u);
}

TEST_F(ChunkLoadSchedulerTest, CancelAndRequeueUnderLoad) {
    auto loaders = scheduler(4);
    // 150 rounds on four threads, each cancelling and requeuing a window of 18 coordinates in 9
    // columns. The window's x range slides with round % 5, so each new window overlaps loads still
    // running from earlier rounds.
    for (int round = 0; round < 150; ++round) {
        Coords window;
        for (std::int64_t y = 0; y < 2; ++y) {
            for (std::int64_t z = 0; z < 3; ++z) {
                for (std::int64_t x = round % 5; x < round % 5 + 3; ++x) {
                    window.push_back({x, y, z});
                }
            }
        }
        loaders->cancel_pending_chunk_loads();
        loaders->queue_chunks(window);
        for (const UploadQueueItem& item : drain()) {
            loaders->consume_pending_chunk(coord_of(item));
        }
        // The counts are read only to contend for the scheduler's state while workers run; their
        // values are ignored.
        loaders->pending_chunk_count();
        loaders->in_flight_chunk_count();
    }
    loaders->wait_for_queued_chunk_loads();
    for (const UploadQueueItem& item : drain()) {
        loaders->consume_pending_chunk(coord_of(item));
    }
    // No coordinate was ever inside two loader calls at once.
    EXPECT_FALSE(loader_.overlapped());
    EXPECT_EQ(loaders->in_flight_chunk_count(), 0u);
    // The last window was not cancelled: every coordinate of it was delivered and consumed.
    EXPECT_EQ(loaders->pending_chunk_count(), 0u);
}

}  // namespace
}  // namespace voxmire
