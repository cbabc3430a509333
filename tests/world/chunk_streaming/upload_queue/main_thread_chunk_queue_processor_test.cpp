/*
 * Drives MainThreadChunkQueueProcessor over an upload queue that carries render triggers for
 * edited committed chunks, freshly loaded chunks and load failures. Each process() call takes
 * items in order. Committed chunks are uploaded to the recording renderer up to the render budget,
 * and the rest are put back. Requested loads go to the placer, and unrequested chunks outside the
 * committed window land in the store's inactive cache. A failure rethrows its own exception. The
 * fixture commits a 3 x 3 layer of chunks around the origin, and each pass records three counts in
 * the diagnostics for the tests to compare.
 */
#include "world/chunk_streaming/upload_queue/main_thread_chunk_queue_processor.hpp"

#include <array>
#include <mutex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/recording_renderer.hpp"
#include "support/recording_streaming_diagnostics.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_load_scheduler.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_renderer_synchronizer.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"

namespace voxmire {
namespace {

using testing::RecordedSlot;
using Counts = std::array<std::int64_t, 3>;

// Answers each coordinate at once with a new empty chunk, in request order.
class InstantLoader : public ChunkBatchLoader {
public:
    std::vector<std::shared_ptr<Chunk>> load_or_generate_chunks(std::span<const ChunkCoord> coords) override {
        std::vector<std::shared_ptr<Chunk>> chunks;
        for (const ChunkCoord& coord : coords) {
            chunks.push_back(std::make_shared<Chunk>(coord));
        }
        return chunks;
    }
};

// The streamer's side: keeps what it is handed.
class FakePlacer : public MaterializedChunkPlacer {
public:
    // Holds a reference to the fixture's window_, so coordinates inserted after construction are
    // seen; window_ must be declared before placer_.
    explicit FakePlacer(const ChunkCoordSet& window) : window_(window) {}
    void handle_materialized_chunk(std::shared_ptr<Chunk> chunk) override { placed.push_back(std::move(chunk)); }
    const ChunkCoordSet& committed_chunk_window() const override { return window_; }
    std::vector<std::shared_ptr<Chunk>> placed;

private:
    const ChunkCoordSet& window_;
};

// A committed window of R 1, V 0 around (0, 0, 0), every chunk committed.
class QueueProcessorTest : public ::testing::Test {
protected:
    // Commits a chunk at each of the nine coordinates with x and z in -1..1 and y 0, and lists
    // them in window_.
    QueueProcessorTest() {
        for (std::int64_t x = -1; x <= 1; ++x) {
            for (std::int64_t z = -1; z <= 1; ++z) {
                window_.insert({x, 0, z});
                store_.set_committed_chunk(std::make_shared<Chunk>(ChunkCoord{x, 0, z}));
            }
        }
    }
    // Returns the store's own pointer, so tests can compare by identity with what was queued or
    // uploaded.
    const std::shared_ptr<Chunk>& committed(const ChunkCoord& coord) { return store_.committed_chunks().at(coord); }
    // Changes a block so the chunk differs from what was uploaded, then has the synchronizer queue
    // it as a render trigger.
    void edit(const ChunkCoord& coord) {
        committed(coord)->set_block_local(1, 2, 3, 4);
        synchronizer_.mark_chunk_needs_render_update(committed(coord), window_, queue_);
    }
    // Drains the queue and puts every item back in the same order, so looking does not change it;
    // it expects only chunks, since std::get throws on any other alternative.
    std::vector<std::shared_ptr<Chunk>> queued_chunks() {
        std::vector<std::shared_ptr<Chunk>> chunks;
        while (auto item = queue_.try_pop()) {
            chunks.push_back(std::get<std::shared_ptr<Chunk>>(*item));
        }
        for (const auto& chunk : chunks) {
            queue_.put(chunk);
        }
        return chunks;
    }
    // Keeps only the renderer calls that begin with "upload_chunk"; rfind from position 0 is a
    // prefix test.
    std::vector<std::string> uploads() {
        std::vector<std::string> calls;
        for (const std::string& call : renderer_.calls()) {
            if (call.rfind("upload_chunk", 0) == 0) {
                calls.push_back(call);
            }
        }
        return calls;
    }
    // Reads under the diagnostics' mutex; with no pass recorded, the counts read as zeros. The
    // tests read the three counts as items taken, chunks uploaded and chunks cached.
    Counts last_pass() {
        std::lock_guard lock(diagnostics_.mutex);
        return diagnostics_.queue_passes.empty() ? Counts{} : diagnostics_.queue_passes.back();
    }

    testing::RecordingRenderer renderer_{1, 0};
    ChunkSnapshotSaver saver_;
    ChunkStore store_{saver_, 64};
    ChunkRendererSynchronizer synchronizer_{renderer_, store_};
    ChunkCoordSet window_;
    UploadQueue queue_;
    InstantLoader loader_;
    ChunkLoadScheduler scheduler_{1, loader_, queue_};
    FakePlacer placer_{window_};
    testing::RecordingStreamingDiagnostics diagnostics_;
    // The 1 passed here gives a budget of one render update per pass, as the first test checks.
    MainThreadChunkQueueProcessor processor_{queue_, scheduler_, placer_, synchronizer_, store_, 1, &diagnostics_};
};

// Five edits queue five triggers. A normal pass uploads only the first and puts the other four
// back in their order, and the next pass takes the next one.
TEST_F(QueueProcessorTest, TriggersOverTheRenderBudgetGoBackInTheirOrder) {
    EXPECT_EQ(processor_.max_render_updates_per_update(), 1);
    const std::vector<ChunkCoord> edited = {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const ChunkCoord& coord : edited) {
        edit(coord);
    }
    processor_.process();
    EXPECT_EQ(uploads(), std::vector<std::string>{"upload_chunk (0, 0, 0)"});
    std::vector<std::shared_ptr<Chunk>> expected;
    for (std::size_t i = 1; i < edited.size(); ++i) {
        expected.push_back(committed(edited[i]));
    }
    EXPECT_EQ(queued_chunks(), expected);
    EXPECT_EQ(last_pass(), (Counts{5, 1, 0}));

    processor_.process();
    EXPECT_EQ(uploads(), (std::vector<std::string>{"upload_chunk (0, 0, 0)", "upload_chunk (1, 0, 0)"}));
    // process(true) uploads the remaining three regardless of the budget.
    processor_.process(true);
    EXPECT_EQ(uploads().size(), 5u);
    EXPECT_TRUE(queued_chunks().empty());

    // Raising the render distance to 2 raises the budget to 4.
    processor_.set_render_distance(2);
    EXPECT_EQ(processor_.max_render_updates_per_update(), 4);
}

// Two requested loads are placed in request order. Two unrequested chunks at (7, 0, 7), outside
// the window, reach the cache; the first stays there and the second does not replace it.
TEST_F(QueueProcessorTest, RequestedChunksArePlacedAndStaleOnesCachedOnce) {
    const std::vector<ChunkCoord> wanted = {{3, 0, 0}, {3, 1, 0}};
    scheduler_.queue_chunks(wanted);
    scheduler_.wait_for_queued_chunk_loads();
    const auto first = std::make_shared<Chunk>(ChunkCoord{7, 0, 7});
    queue_.put(first);
    queue_.put(std::make_shared<Chunk>(ChunkCoord{7, 0, 7}));
    processor_.process();

    ASSERT_EQ(placer_.placed.size(), 2u);
    EXPECT_EQ(placer_.placed[1]->coord(), (ChunkCoord{3, 1, 0}));
    EXPECT_EQ(store_.inactive_chunk_cache().find({7, 0, 7}), first);
    EXPECT_EQ(store_.inactive_chunk_cache().size(), 1u);
    EXPECT_EQ(last_pass(), (Counts{4, 0, 1}));
    // Both delivered loads are no longer counted as in flight.
    EXPECT_EQ(scheduler_.in_flight_chunk_count(), 0u);
}

TEST_F(QueueProcessorTest, AStaleDeliveryNeverReplacesAnEditedCommittedChunk) {
    const ChunkCoord origin{0, 0, 0}, east{1, 0, 0};
    const std::shared_ptr<Chunk> edited = committed(origin);
    // A load of the coordinate that a reload cancelled arrives while its edit awaits the GPU.
    queue_.put(std::make_shared<Chunk>(origin));
    // East is edited first, so its trigger sits ahead of the origin's, and the budget of one goes
    // to east.
    edit(east);
    edit(origin);
    processor_.process();
    // The stale chunk neither counts as the trigger nor spends the update.
    EXPECT_EQ(uploads(), std::vector<std::string>{"upload_chunk (1, 0, 0)"});
    EXPECT_TRUE(synchronizer_.needs_render_update(origin));
    EXPECT_EQ(queued_chunks(), std::vector<std::shared_ptr<Chunk>>{edited});

    // The second pass uploads the edited chunk itself; the stale chunk ends up neither committed
    // nor cached.
    processor_.process();
    EXPECT_EQ(committed(origin), edited);
    EXPECT_EQ(renderer_.slot_content(origin), RecordedSlot::of(*edited));
    EXPECT_FALSE(synchronizer_.needs_render_update(origin));
    EXPECT_EQ(store_.inactive_chunk_cache().size(), 0u);
    EXPECT_TRUE(queued_chunks().empty());
}

// Queue order: two triggers, three chunks outside the window, a failure, then one more chunk. The
// pass uploads the first trigger, defers the second, caches the three chunks and then throws the
// failure's own exception. That makes six items counted, and it leaves (9, 0, 0) at the head of
// the queue with the deferred trigger behind it.
TEST_F(QueueProcessorTest, AFailureRaisesItsOwnErrorAfterTheChunksBeforeIt) {
    edit({0, 0, 0});
    edit({1, 0, 0});
    for (std::int64_t x = 5; x < 8; ++x) {
        queue_.put(std::make_shared<Chunk>(ChunkCoord{x, 0, 0}));
    }
    queue_.put(ChunkLoadFailure({4, -1, 7}, std::make_exception_ptr(std::invalid_argument("bad column"))));
    queue_.put(std::make_shared<Chunk>(ChunkCoord{9, 0, 0}));
    EXPECT_THROW(processor_.process(), std::invalid_argument);

    EXPECT_EQ(store_.inactive_chunk_cache().size(), 3u);
    EXPECT_EQ(last_pass(), (Counts{6, 1, 3}));
    const std::vector<std::shared_ptr<Chunk>> left = queued_chunks();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0]->coord(), (ChunkCoord{9, 0, 0}));
    EXPECT_EQ(left[1], committed({1, 0, 0}));
}

// Seventy chunks outside the window: a pass stops after 64 items, leaving 6 for the next pass.
TEST_F(QueueProcessorTest, AnUpdateTakesAtMost64Items) {
    for (std::int64_t x = 10; x < 80; ++x) {
        queue_.put(std::make_shared<Chunk>(ChunkCoord{x, 0, 0}));
    }
    processor_.process();
    EXPECT_EQ(queue_.size(), 6u);
    processor_.process(true);
    EXPECT_EQ(queue_.size(), 0u);
    std::lock_guard lock(diagnostics_.mutex);
    EXPECT_EQ(diagnostics_.queue_passes, (std::vector<Counts>{{64, 0, 64}, {6, 0, 6}}));
}

}  // namespace
}  // namespace voxmire
