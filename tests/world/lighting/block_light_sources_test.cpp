/*
 * Tests four pieces: the index of light sources, the builder of rebuild inputs, the byte encoding
 * of inputs and results, and the scheduler. The index tracks emitting blocks and placed sources
 * across committed chunks. The builder copies only the chunks a source can reach. The scheduler
 * runs one rebuild job at a time. The index tests edit a live chunk map that a CommittedChunkMap
 * views, so edits show up without building a new view; the scheduler tests use a fake executor
 * whose jobs the test completes or fails by hand.
 */
#include "world/lighting/block_light_sources.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/errors.hpp"
#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"
#include "support/block_light_world.hpp"

namespace voxmire {
namespace {

using namespace voxmire::testing;

// Expected sources as the index reports them: a lamp found in the blocks carries LAMP_COLOR and
// range 8, while a torch is a placed source whose range each test may choose.
BlockLightSource lamp_at(const WorldCell& cell) { return {LAMP, cell, LAMP_COLOR, 8.0}; }
BlockLightSource torch_at(const WorldCell& cell, double range = 8.0) { return {TORCH_ITEM_ID, cell, TORCH_COLOR, range}; }

using LiveChunks = std::map<ChunkCoord, Chunk>;

class BlockLightSourceIndexTest : public ::testing::Test {
protected:
    // The view is bound to live_ before live_ is filled and follows every later change to it,
    // which the tests rely on when they edit, add or erase live_ chunks.
    BlockLightSourceIndexTest() : committed_(live_) {
        BlockWorld world;
        world.add_chunks({-1, 0, 0}, {0, 0, 0});
        live_ = world.live_chunks();
    }

    // Writes through the chunk's own setter, which the sync tests count as a block change that
    // makes the next sync rescan that chunk.
    void set_block(const WorldCell& cell, std::uint8_t block_id) {
        const auto [lx, ly, lz] = local_of_cell(cell);
        live_.at(chunk_of_cell(cell)).set_block_local(lx, ly, lz, block_id);
    }

    LiveChunks live_;
    CommittedChunkMap<LiveChunks> committed_;
    BlockLightSourceIndex index_;
};

TEST_F(BlockLightSourceIndexTest, SyncFindsVoxelSourcesAndRescansOnlyChunksWhoseBlocksChanged) {
    // Nothing glows in the air-filled chunks yet, so the first sync reports no change.
    EXPECT_FALSE(index_.sync_committed_chunks(committed_));
    set_block({1, 2, 3}, LAMP);
    set_block({-1, 0, 0}, LAVA);
    set_block({-2, 0, 0}, STONE);
    // Stone is no source; only the lava (range 4) and the lamp are found.
    EXPECT_TRUE(index_.sync_committed_chunks(committed_));
    EXPECT_EQ(index_.iter_sources_affecting_chunks(committed_),
              (std::vector<BlockLightSource>{{LAVA, {-1, 0, 0}, LAVA_COLOR, 4.0}, lamp_at({1, 2, 3})}));
    // No block changed since the last sync, so nothing is rescanned and false comes back.
    EXPECT_FALSE(index_.sync_committed_chunks(committed_));

    set_block({-1, 0, 0}, STONE);
    EXPECT_TRUE(index_.sync_committed_chunks(committed_));
    EXPECT_EQ(index_.iter_sources_affecting_chunks(committed_), std::vector{lamp_at({1, 2, 3})});

    // A chunk known to be empty by its summary is not scanned.
    live_.at({0, 0, 0}).mark_blocks_changed();
    // The lamp is still in the blocks; it leaves the index only because the summary is believed
    // over the chunk's contents.
    live_.at({0, 0, 0}).set_highest_occupied_y(EMPTY_HIGHEST_OCCUPIED_Y);
    EXPECT_TRUE(index_.sync_committed_chunks(committed_));
    EXPECT_FALSE(index_.has_sources());

    live_.erase({0, 0, 0});
    // Removing a chunk that held no sources changes nothing the index reports.
    EXPECT_FALSE(index_.sync_committed_chunks(committed_));
}

TEST_F(BlockLightSourceIndexTest, UpdateBlockReportsOnlyChangedSourcesAndLetsTheNextSyncRescan) {
    set_block({1, 2, 3}, LAMP);
    index_.sync_committed_chunks(committed_);
    // A lamp written where the index already has one, or air where none was, leaves the sources as
    // they were, so update_block returns false and the next sync has nothing to rescan.
    EXPECT_FALSE(index_.update_block({0, 0, 0}, {1, 2, 3}, LAMP));
    EXPECT_FALSE(index_.update_block({0, 0, 0}, {4, 4, 4}, 0));
    EXPECT_FALSE(index_.sync_committed_chunks(committed_));

    // Replacing the lamp with stone drops its source at once and returns true, without touching
    // live_.
    EXPECT_TRUE(index_.update_block({0, 0, 0}, {1, 2, 3}, STONE));
    EXPECT_EQ(index_.source_at({0, 0, 0}, {1, 2, 3}), std::nullopt);
    EXPECT_FALSE(index_.has_sources());
    // The chunk still holds the lamp; the sync trusts its blocks, not the edited cell.
    EXPECT_TRUE(index_.sync_committed_chunks(committed_));
    EXPECT_EQ(index_.source_at({0, 0, 0}, {1, 2, 3}), lamp_at({1, 2, 3}));

    // A newly placed emitting block yields a source with that block's own colour and range, here
    // lava's range 4.
    EXPECT_TRUE(index_.update_block({0, 0, 0}, {5, 5, 5}, LAVA));
    EXPECT_EQ(index_.source_at({0, 0, 0}, {5, 5, 5}), (BlockLightSource{LAVA, {5, 5, 5}, LAVA_COLOR, 4.0}));

    // An edited chunk that leaves the window before its rescan takes its sources with it.
    live_.erase({0, 0, 0});
    // The sync reports true because the index lost the sources that belonged to the erased chunk.
    EXPECT_TRUE(index_.sync_committed_chunks(committed_));
    EXPECT_FALSE(index_.has_sources());
    EXPECT_FALSE(index_.has_source_affecting_position({5, 5, 5}));
}

TEST_F(BlockLightSourceIndexTest, WindowDeltaVisitsOnlyEnteringAndRemovedChunks) {
    set_block({1, 2, 3}, LAMP);
    set_block({-1, 0, 0}, LAMP);
    const std::vector<ChunkCoord> none;
    // (7, 7, 7) is not in the committed window, so it is skipped and only (0, 0, 0) is scanned.
    const std::vector<ChunkCoord> entering{{0, 0, 0}, {7, 7, 7}};
    EXPECT_TRUE(index_.sync_chunk_window_delta(committed_, entering, none));
    // The lamp at (-1, 0, 0) sits in a chunk not named as entering, so a delta sync never sees it.
    EXPECT_EQ(index_.iter_sources_affecting_chunks(committed_), std::vector{lamp_at({1, 2, 3})});
    // A chunk that has already entered is not rescanned on a repeated delta, so nothing changes.
    EXPECT_FALSE(index_.sync_chunk_window_delta(committed_, entering, none));
    const std::vector<ChunkCoord> removed{{0, 0, 0}};
    EXPECT_TRUE(index_.sync_chunk_window_delta(committed_, none, removed));
    EXPECT_FALSE(index_.has_sources());
}

TEST_F(BlockLightSourceIndexTest, PlacedSourcesCountTheirRanges) {
    // A second placed source at the same cell replaces the first, so only range 4 is counted.
    index_.add_placed_source(torch_at({3, 3, 3}, 8.0));
    index_.add_placed_source(torch_at({3, 3, 3}, 4.0));
    EXPECT_EQ(index_.placed_source_range_counts(), (std::map<double, int>{{4.0, 1}}));
    EXPECT_EQ(index_.max_placed_source_range(), 4.0);

    // The maximum follows the counts: it rises to 8 with this torch and falls back to 4 once the
    // torch is removed.
    index_.add_placed_source(torch_at({40, 3, 3}, 8.0));
    EXPECT_EQ(index_.max_placed_source_range(), 8.0);
    EXPECT_EQ(index_.remove_placed_source({40, 3, 3}), torch_at({40, 3, 3}, 8.0));
    EXPECT_EQ(index_.max_placed_source_range(), 4.0);
    // Removing twice, or at a cell with no placed source, returns nullopt and changes nothing.
    EXPECT_EQ(index_.remove_placed_source({40, 3, 3}), std::nullopt);
    EXPECT_EQ(index_.remove_placed_source({3, 3, 4}), std::nullopt);
    EXPECT_EQ(index_.remove_placed_source({3, 3, 3}), torch_at({3, 3, 3}, 4.0));
    // With no placed sources left, the maximum is 0.0.
    EXPECT_EQ(index_.max_placed_source_range(), 0.0);
    EXPECT_TRUE(index_.placed_source_range_counts().empty());
    EXPECT_FALSE(index_.has_sources());

    const std::vector restored{torch_at({1, 1, 1}, 6.0), torch_at({2, 1, 1}, 6.0)};
    // Replaces the whole placed set at once; equal ranges are counted together.
    index_.replace_placed_sources(restored);
    EXPECT_EQ(index_.placed_source_range_counts(), (std::map<double, int>{{6.0, 2}}));
}

TEST_F(BlockLightSourceIndexTest, SourcesOfUncommittedChunksAreKeptButNotYielded) {
    set_block({1, 2, 3}, LAMP);
    index_.sync_committed_chunks(committed_);
    // The torch at (20, 0, 0) lies in chunk (1, 0, 0), outside the committed window, so it is
    // stored but withheld.
    index_.add_placed_source(torch_at({20, 0, 0}));
    index_.add_placed_source(torch_at({0, 0, 0}));
    EXPECT_EQ(index_.iter_sources_affecting_chunks(committed_), (std::vector{lamp_at({1, 2, 3}), torch_at({0, 0, 0})}));

    // Adding the chunk to live_ is enough for the torch to be yielded; no sync or re-add is needed
    // because the view reads live_.
    live_.emplace(ChunkCoord{1, 0, 0}, Chunk({1, 0, 0}));
    EXPECT_EQ(index_.iter_sources_affecting_chunks(committed_),
              (std::vector{lamp_at({1, 2, 3}), torch_at({0, 0, 0}), torch_at({20, 0, 0})}));
}

TEST_F(BlockLightSourceIndexTest, ReachTestsCountFaceStepsAndTheLargestRange) {
    EXPECT_FALSE(index_.has_source_affecting_position({0, 0, 0}));
    set_block({0, 0, 0}, LAMP);
    index_.sync_committed_chunks(committed_);
    // With the lamp at the origin and range 8, a cell counts as reached when its face-step
    // distance is at most the range: (8, 0, 0) and (-3, 3, 2) are 8 steps away, (5, 4, 0) is 9.
    EXPECT_TRUE(index_.has_source_affecting_position({8, 0, 0}));
    EXPECT_TRUE(index_.has_source_affecting_position({-3, 3, 2}));
    EXPECT_FALSE(index_.has_source_affecting_position({5, 4, 0}));

    // A placed range beyond the block table's widens the search.
    index_.add_placed_source(torch_at({-40, 0, 0}, 12.0));
    // The torch at x = -40 with range 12 reaches x = -52 exactly and not one step further, which a
    // search bounded by the lamp's range alone would miss.
    EXPECT_TRUE(index_.has_source_affecting_position({-52, 0, 0}));
    EXPECT_FALSE(index_.has_source_affecting_position({-53, 0, 0}));

    const std::vector<ChunkCoord> near{{1, 0, 0}, {0, 0, -1}};
    const std::vector<ChunkCoord> far{{1, 0, 0}, {3, 0, 0}};
    // (0, 0, -1) is one step from the lamp, so the near list is reached even though (1, 0, 0) is
    // too far.
    EXPECT_TRUE(index_.has_source_affecting_chunks(committed_, near));
    EXPECT_FALSE(index_.has_source_affecting_chunks(committed_, far));  // the torch's chunk is not committed
    // An empty chunk list is never reached.
    EXPECT_FALSE(index_.has_source_affecting_chunks(committed_, std::vector<ChunkCoord>{}));
}

TEST(BlockLightRebuildInputTest, SelectsOnlyChunksWithinReachOfTheSources) {
    BlockWorld world;
    world.add_chunks({-1, -1, -1}, {1, 1, 1});
    LiveChunks live = world.live_chunks();
    const CommittedChunkMap committed(live);
    const std::vector lamp{lamp_at({0, 0, 0})};
    const std::vector<ChunkCoord> expected{{-1, -1, -1}, {-1, -1, 0}, {-1, 0, -1}, {-1, 0, 0},
                                           {0, -1, -1},  {0, -1, 0},  {0, 0, -1},  {0, 0, 0}};
    // The lamp sits at the corner cell (0, 0, 0), so with range 8 it reaches the eight chunks
    // meeting at that corner and none on the far sides; the list comes back sorted.
    EXPECT_EQ(select_block_light_rebuild_chunk_coords(committed, lamp), expected);
    live.erase({-1, -1, -1});
    // Only committed chunks are selected, so erasing one of the eight leaves seven.
    EXPECT_EQ(select_block_light_rebuild_chunk_coords(committed, lamp).size(), 7u);
}

// A window of 4 x 2 x 3 chunks with walls, lava and lamps, and a torch.
struct LitWindow {
    // The view is built over the still-empty map and sees the world once live is assigned below.
    LitWindow() : committed(live) {
        BlockWorld world;
        world.add_chunks({-2, -1, -1}, {1, 0, 1});
        for (std::int64_t x = -30; x < 30; x += 3) {
            world.set({x, -2, x / 3}, STONE);
            world.set({x, 0, 2}, STONE);
        }
        world.set({-20, -5, 4}, LAVA);
        world.set({0, 0, 0}, LAMP);
        world.set({1, 0, 0}, STONE);
        world.set({15, 3, -7}, LAMP);
        live = world.live_chunks();
        index.sync_committed_chunks(committed);
        // With the torch the window holds four sources: the lava, two lamps and the torch.
        index.add_placed_source(torch_at({-9, 1, 1}));
        sources = index.iter_sources_affecting_chunks(committed);
    }

    LiveChunks live;
    CommittedChunkMap<LiveChunks> committed;
    BlockLightSourceIndex index;
    std::vector<BlockLightSource> sources;
};

TEST(BlockLightRebuildInputTest, TheJobOverCopiedChunksLightsLikeARebuildOverTheWholeWindow) {
    LitWindow window;
    ASSERT_EQ(window.sources.size(), 4u);
    const BlockLightRebuildInput input = create_block_light_rebuild_input(7, 3, window.committed, window.sources);
    EXPECT_EQ(input.rebuild_revision, 7);
    EXPECT_EQ(input.chunk_window_revision, 3);
    EXPECT_EQ(input.sources, window.sources);
    // Only chunks within reach of a source are copied, so the input holds fewer chunks than the
    // window.
    EXPECT_LT(input.chunks.size(), window.live.size());
    const BlockLightChunkSnapshot& first = input.chunks.front();
    // Each snapshot carries the chunk's block revision alongside its own copy of the blocks.
    EXPECT_EQ(first.block_revision, window.live.at(first.coord).block_revision());
    EXPECT_EQ(first.blocks, window.live.at(first.coord).blocks());
    // A local coordinate outside the snapshot reads as 0 rather than failing.
    EXPECT_EQ(first.get_block_local(-1, 0, 0), 0);

    // Editing the live chunk after the input was made must not reach the snapshot, showing the
    // blocks were copied; the edit is undone before the comparison below.
    window.live.at({0, 0, 0}).set_block_local(2, 0, 0, STONE);
    const ChunkBytes& copied = std::find_if(input.chunks.begin(), input.chunks.end(), [](const auto& snapshot) {
                                   return snapshot.coord == ChunkCoord{0, 0, 0};
                               })->blocks;
    EXPECT_EQ(copied[chunk_index(2, 0, 0)], 0);
    window.live.at({0, 0, 0}).set_block_local(2, 0, 0, 0);

    const BlockLightRebuildResult result = build_block_light_rebuild_result(input);
    EXPECT_EQ(result.rebuild_revision, 7);
    EXPECT_EQ(result.chunk_window_revision, 3);
    BlockLightManager whole_window;
    // The job sees only the copied chunks, yet it must light them exactly as a manager flooding
    // the whole committed window does.
    EXPECT_TRUE(same_fields(whole_window.build_rebuild_result(window.committed, window.sources), result.light_by_chunk));
}

TEST(BlockLightRebuildMessageTest, InputsAndResultsSurviveTheirPayloads) {
    LitWindow window;
    // A negative rebuild revision and a window revision past 32 bits check that both fields keep
    // their sign and full width.
    const BlockLightRebuildInput input = create_block_light_rebuild_input(-5, 1LL << 40, window.committed, window.sources);
    const Bytes input_payload = encode_block_light_rebuild_input(input);
    MessageReader input_reader(input_payload);
    // Inputs compare whole; results are compared by their light fields through same_fields.
    EXPECT_EQ(decode_block_light_rebuild_input(input_reader), input);

    const BlockLightRebuildResult result = build_block_light_rebuild_result(input);
    const Bytes result_payload = encode_block_light_rebuild_result(result);
    MessageReader result_reader(result_payload);
    const BlockLightRebuildResult decoded = decode_block_light_rebuild_result(result_reader);
    EXPECT_EQ(decoded.rebuild_revision, -5);
    EXPECT_EQ(decoded.chunk_window_revision, 1LL << 40);
    EXPECT_TRUE(same_fields(result.light_by_chunk, decoded.light_by_chunk));
}

TEST(BlockLightRebuildMessageTest, MalformedPayloadsAreRefused) {
    LitWindow window;
    const Bytes payload = encode_block_light_rebuild_input(create_block_light_rebuild_input(1, 1, window.committed, window.sources));
    // Takes the bytes by value, so each case decodes its own altered copy.
    const auto decode = [](Bytes bytes) {
        MessageReader reader(bytes);
        return decode_block_light_rebuild_input(reader);
    };
    // Each corruption must throw WorkerProcessError rather than yield a partial input: one byte
    // short, one byte extra, a changed first byte, and a chunk count larger than the bytes can
    // hold.
    EXPECT_THROW(decode(Bytes(payload.begin(), payload.end() - 1)), WorkerProcessError);
    Bytes longer = payload;
    longer.push_back(0);
    EXPECT_THROW(decode(longer), WorkerProcessError);
    Bytes wrong_size = payload;
    wrong_size[0] = 8;
    EXPECT_THROW(decode(wrong_size), WorkerProcessError);
    Bytes lying_count = payload;
    lying_count[4 + 16 + 7] = 0x10;  // the chunk count's top byte
    EXPECT_THROW(decode(lying_count), WorkerProcessError);
}

// ---- Scheduler against a fake executor ------------------------------------------------------

struct FakeJob {
    // Shared between the executor's list and the future given to the scheduler, so a test
    // completes or fails a job after submission by setting done or error.
    BlockLightRebuildInput input;
    bool done = false;
    std::optional<std::string> error;
};

class FakeFuture final : public BlockLightRebuildFuture {
public:
    explicit FakeFuture(std::shared_ptr<FakeJob> job) : job_(std::move(job)) {}
    bool done() const override { return job_->done; }
    // A failed job throws its message as ArgumentError; a finished one echoes the input's
    // revisions with no light, which is all the scheduler tests inspect.
    BlockLightRebuildResult result() override {
        if (job_->error) {
            throw ArgumentError(*job_->error);
        }
        return {job_->input.rebuild_revision, job_->input.chunk_window_revision, {}};
    }

private:
    std::shared_ptr<FakeJob> job_;
};

class FakeExecutor final : public BlockLightRebuildExecutor {
public:
    std::unique_ptr<BlockLightRebuildFuture> submit(BlockLightRebuildInput rebuild_input) override {
        jobs.push_back(std::make_shared<FakeJob>(FakeJob{std::move(rebuild_input), false, std::nullopt}));
        return std::make_unique<FakeFuture>(jobs.back());
    }
    // Only counts calls, so a test can check whether the scheduler shut down an executor it did
    // not create.
    void shutdown(bool, bool) override { ++shutdown_calls; }

    std::vector<std::int64_t> submitted_revisions() const {
        std::vector<std::int64_t> revisions;
        for (const auto& job : jobs) {
            revisions.push_back(job->input.rebuild_revision);
        }
        return revisions;
    }

    std::vector<std::shared_ptr<FakeJob>> jobs;
    int shutdown_calls = 0;
};

// An input with the given revisions and no chunks or sources; the fake executor never floods it.
BlockLightRebuildInput request(std::int64_t rebuild_revision, std::int64_t window_revision = 1) {
    return {rebuild_revision, window_revision, {}, {}};
}

TEST(BlockLightRebuildSchedulerTest, ABurstOfRequestsCollapsesIntoTheNewest) {
    FakeExecutor executor;
    BlockLightRebuildScheduler scheduler(executor);
    EXPECT_FALSE(scheduler.has_pending_work());
    scheduler.request_rebuild(request(1));
    scheduler.request_rebuild(request(2));
    scheduler.request_rebuild(request(3));
    // While job 1 is in flight, requests 2 and 3 are held back, and polling before the job is done
    // yields nothing.
    EXPECT_EQ(scheduler.poll_completed_result(1, 1), std::nullopt);
    EXPECT_EQ(executor.submitted_revisions(), std::vector<std::int64_t>{1});

    executor.jobs[0]->done = true;
    // Collecting result 1 submits the newest waiting input, 3; request 2 was replaced by 3 and
    // never runs.
    const auto first = scheduler.poll_completed_result(1, 1);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->rebuild_revision, 1);
    EXPECT_EQ(executor.submitted_revisions(), (std::vector<std::int64_t>{1, 3}));
    EXPECT_TRUE(scheduler.has_pending_work());

    executor.jobs[1]->done = true;
    EXPECT_EQ(scheduler.poll_completed_result(3, 1)->rebuild_revision, 3);
    EXPECT_FALSE(scheduler.has_pending_work());
    // Once its one result is taken, a further poll yields nothing.
    EXPECT_EQ(scheduler.poll_completed_result(3, 1), std::nullopt);
}

TEST(BlockLightRebuildSchedulerTest, AStaleResultIsDroppedButTheWaitingInputStarts) {
    struct Current {
        std::int64_t rebuild_revision;
        std::int64_t window_revision;
    };
    // A result goes stale in two ways: a newer rebuild revision ({2, 1}) or a different window
    // revision ({1, 2}). Either drops result 1 yet still submits the waiting input 2.
    for (const Current current : {Current{2, 1}, Current{1, 2}}) {
        FakeExecutor executor;
        BlockLightRebuildScheduler scheduler(executor);
        scheduler.request_rebuild(request(1));
        scheduler.request_rebuild(request(2));
        executor.jobs[0]->done = true;
        EXPECT_EQ(scheduler.poll_completed_result(current.rebuild_revision, current.window_revision), std::nullopt);
        EXPECT_EQ(executor.submitted_revisions(), (std::vector<std::int64_t>{1, 2}));
        EXPECT_TRUE(scheduler.has_pending_work());
    }
}

TEST(BlockLightRebuildSchedulerTest, AFailedJobIsRaisedOnceAndTheWaitingInputStillRuns) {
    FakeExecutor executor;
    BlockLightRebuildScheduler scheduler(executor);
    scheduler.request_rebuild(request(1));
    scheduler.request_rebuild(request(2));
    executor.jobs[0]->done = true;
    executor.jobs[0]->error = "flood failed";
    try {
        // The job's error comes out of this poll only after waiting input 2 has been submitted, as
        // the checks after the catch show.
        scheduler.poll_completed_result(2, 1);
        ADD_FAILURE() << "the job's error was not raised";
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "flood failed");
    }
    EXPECT_EQ(executor.submitted_revisions(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(scheduler.has_pending_work());
    // The error is raised once; the next poll, while job 2 still runs, returns nothing.
    EXPECT_EQ(scheduler.poll_completed_result(2, 1), std::nullopt);

    executor.jobs[1]->done = true;
    EXPECT_EQ(scheduler.poll_completed_result(2, 1)->rebuild_revision, 2);
    EXPECT_FALSE(scheduler.has_pending_work());

    scheduler.request_rebuild(request(3));
    executor.jobs[2]->done = true;
    executor.jobs[2]->error = "again";
    // With no input waiting, a failed job leaves the scheduler idle.
    EXPECT_THROW(scheduler.poll_completed_result(3, 1), ArgumentError);
    EXPECT_FALSE(scheduler.has_pending_work());
}

TEST(BlockLightRebuildSchedulerTest, ShutdownIsFinalAndLeavesAnInjectedExecutorAlone) {
    FakeExecutor executor;
    BlockLightRebuildScheduler scheduler(executor);
    scheduler.request_rebuild(request(1));
    scheduler.request_rebuild(request(2));
    // Shutting down twice is allowed, and neither call reaches an executor passed in by the
    // caller.
    scheduler.shutdown();
    scheduler.shutdown(false, false);
    EXPECT_EQ(executor.shutdown_calls, 0);
    try {
        scheduler.request_rebuild(request(3));
        ADD_FAILURE() << "a request after shutdown was accepted";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "block light rebuild scheduler has been shut down");
    }
    executor.jobs[0]->done = true;
    // The job already in flight can still be collected after shutdown, but waiting input 2 is
    // discarded and never submitted.
    EXPECT_EQ(scheduler.poll_completed_result(1, 1)->rebuild_revision, 1);
    EXPECT_EQ(executor.submitted_revisions(), std::vector<std::int64_t>{1});
    EXPECT_FALSE(scheduler.has_pending_work());
}

}  // namespace
}  // namespace voxmire
