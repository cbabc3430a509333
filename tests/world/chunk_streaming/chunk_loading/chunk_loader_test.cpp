// Loads run real generation workers of the test executable.
#include "world/chunk_streaming/chunk_loading/chunk_loader.hpp"

#include <map>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/call_gate.hpp"
#include "support/gated_snapshot_store.hpp"
#include "support/chunk_snapshots.hpp"
#include "support/generated_summaries.hpp"
#include "support/recording_streaming_diagnostics.hpp"
#include "support/temp_dir.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_load_failure.hpp"
#include "world/chunk_streaming/chunk_loading/runtime_chunk_generation_pool.hpp"
#include "world/chunk_streaming/chunk_materialization/chunk_materializer.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"
#include "world/world_generator.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire {
namespace {

using testing::GatedStore;
using testing::uniform_snapshot;

// Every loader, pool and reference generator in these tests shares this seed, so chunks from
// different loaders can be compared block for block.
constexpr std::int64_t kSeed = 777;
// This must match the scale passed to each pool and to summaries_held_by, or pooled summaries
// would differ from in-process ones.
constexpr int kCoarseScale = 4;

// Every loader is built with the same seed, coarse scale and highest-occupied-y flag, so only the
// worker count, diagnostics and whatever the test sets afterwards differ.
ChunkLoaderOptions options(int workers, testing::RecordingStreamingDiagnostics* diagnostics = nullptr) {
    ChunkLoaderOptions result;
    result.generation_worker_count = workers;
    result.world_seed = kSeed;
    result.coarse_voxel_scale = kCoarseScale;
    result.highest_occupied_y_enabled = true;
    result.diagnostics = diagnostics;
    return result;
}

// Rethrows the stored exception_ptr to read its message; an error not derived from std::exception
// would escape this function.
std::string error_text(const ChunkLoadFailure& failure) {
    try {
        std::rethrow_exception(failure.error);
    } catch (const std::exception& error) {
        return error.what();
    }
}

// The chunks that loader threads deliver for a near-to-far list, by coordinate.
std::map<ChunkCoord, std::shared_ptr<Chunk>> load_through_scheduler(int threads, ChunkLoader& loader,
                                                                     std::span<const ChunkCoord> coords) {
    // Queues the whole list, waits for every load, then drains the upload queue; std::get throws
    // if an item is not a chunk.
    UploadQueue uploads;
    ChunkLoadScheduler scheduler(threads, loader, uploads);
    scheduler.queue_chunks(coords);
    scheduler.wait_for_queued_chunk_loads();
    std::map<ChunkCoord, std::shared_ptr<Chunk>> chunks;
    while (auto item = uploads.try_pop()) {
        auto chunk = std::get<std::shared_ptr<Chunk>>(std::move(*item));
        // Each delivered chunk must still be pending in the scheduler, and the emplace check
        // rejects a coordinate delivered twice.
        EXPECT_TRUE(scheduler.consume_pending_chunk(chunk->coord()));
        EXPECT_TRUE(chunks.emplace(chunk->coord(), std::move(chunk)).second);
    }
    // Once the queue is drained, nothing may remain pending.
    EXPECT_EQ(scheduler.pending_chunk_count(), 0u);
    return chunks;
}

TEST(ChunkLoaderTest, ChunksFromPoolWorkersEqualInProcessOnes) {
    // 6 y values × 5 z × 5 x gives 150 chunks in 25 columns.
    std::vector<ChunkCoord> coords;
    for (std::int64_t y = -1; y <= 4; ++y) {
        for (std::int64_t z = -2; z <= 2; ++z) {
            for (std::int64_t x = -2; x <= 2; ++x) {
                coords.push_back({x, y, z});
            }
        }
    }
    ChunkLoader in_process(options(1));
    testing::RecordingStreamingDiagnostics diagnostics;
    ChunkLoaderOptions pooled_options = options(3, &diagnostics);
    // The pool gets the same seed, chunk size, scale and flag as the loader options, so its
    // workers build the same chunks and summaries.
    pooled_options.runtime_generation_pool =
        std::make_shared<RuntimeChunkGenerationPool>(3, kSeed, CHUNK_SIZE, kCoarseScale, true);
    ChunkLoader pooled(std::move(pooled_options));

    const auto reference = load_through_scheduler(1, in_process, coords);
    const auto from_workers = load_through_scheduler(3, pooled, coords);
    ASSERT_EQ(reference.size(), coords.size());
    ASSERT_EQ(from_workers.size(), coords.size());
    for (const ChunkCoord& coord : coords) {
        Chunk& expected = *reference.at(coord);
        Chunk& actual = *from_workers.at(coord);
        // Ties the reference loader to the generator itself, so the pooled comparison below is
        // against true generator output.
        EXPECT_EQ(expected.blocks(), in_process.world_generator().generate_chunk(coord));
        EXPECT_EQ(actual.blocks(), expected.blocks());
        EXPECT_EQ(actual.fluid_state(), expected.fluid_state());
        EXPECT_EQ(testing::summaries_held_by(actual, kCoarseScale, true),
                  testing::summaries_held_by(expected, kCoarseScale, true));
    }
    // Workers update the counters from other threads, so they are read under the recorder's mutex.
    std::lock_guard lock(diagnostics.mutex);
    // One job per column: 5 × 5 = 25 jobs, each covering its 6 y values, so 150 generated chunks.
    EXPECT_EQ(diagnostics.jobs_submitted, 25);
    EXPECT_EQ(diagnostics.jobs_completed, 25);
    EXPECT_EQ(diagnostics.generated_chunks, static_cast<std::int64_t>(coords.size()));
}

TEST(ChunkLoaderTest, SavedChunksComeFirstThenGeneratedOnesJobByJob) {
    testing::TempDir dir;
    WorldSaveManager manager("order", CHUNK_SIZE, dir.path());
    manager.save_chunk_snapshot(uniform_snapshot({3, 0, 0}, 5));
    manager.save_chunk_snapshot(uniform_snapshot({0, 1, 0}, 6));
    ChunkLoaderOptions loader_options = options(1);
    loader_options.save_manager = &manager;
    ChunkLoader loader(std::move(loader_options));

    // Saved coordinates come out first in list order, then generated ones grouped by column in
    // order of first appearance: {0,2,0} and {0,0,0} share column (0,0) and precede {1,0,0};
    // {0,1,0} is in that column too but is read from the save.
    const std::vector<ChunkCoord> coords = {{0, 2, 0}, {3, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    std::vector<ChunkCoord> order;
    for (const auto& chunk : loader.load_or_generate_chunks(coords)) {
        order.push_back(chunk->coord());
    }
    EXPECT_EQ(order, (std::vector<ChunkCoord>{{3, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(loader.load_or_generate_chunk({3, 0, 0})->blocks(), uniform_snapshot({3, 0, 0}, 5).blocks);
    // {3,1,0} has no snapshot, so it falls through to generation even though {3,0,0} in the same
    // column is saved.
    EXPECT_EQ(loader.load_or_generate_chunk({3, 1, 0})->blocks(), loader.world_generator().generate_chunk({3, 1, 0}));
}

// A store whose reads fail with an error other than a save-format one.
class BrokenReader : public ChunkSnapshotReader {
public:
    // Any read throws a plain runtime_error, which the loader must report as a load failure for
    // the coordinate it was reading.
    std::optional<ChunkSnapshot> load_chunk_snapshot(const ChunkCoord&, const ChunkSnapshotLoadTimingRecorder&) override {
        throw std::runtime_error("device gone");
    }
};

TEST(ChunkLoaderTest, FailuresNameTheBatchOrTheGeneratedColumn) {
    BrokenReader broken;
    ChunkLoaderOptions broken_options = options(1);
    broken_options.save_manager = &broken;
    ChunkLoader unreadable(std::move(broken_options));
    try {
        unreadable.load_or_generate_chunks(std::vector<ChunkCoord>{{4, -1, 7}, {0, 0, 0}});
        FAIL() << "no failure";
    } catch (const ChunkLoadFailure& failure) {
        // The message names the first coordinate of the batch and ends with the underlying error's
        // text.
        EXPECT_STREQ(failure.what(), "Failed to load chunk (4, -1, 7): device gone");
        EXPECT_EQ(error_text(failure), "device gone");
    }

    testing::TempDir dir;
    WorldSaveManager manager("failures", CHUNK_SIZE, dir.path());
    manager.save_chunk_snapshot(uniform_snapshot({0, 0, 0}, 5));
    auto pool = std::make_shared<RuntimeChunkGenerationPool>(2, kSeed, CHUNK_SIZE, kCoarseScale, true);
    // The pool is shut down before the loader ever uses it, so every generation job it receives
    // fails.
    pool->shutdown();
    ChunkLoaderOptions closed_options = options(2);
    closed_options.save_manager = &manager;
    closed_options.runtime_generation_pool = pool;
    ChunkLoader closed(std::move(closed_options));
    try {
        // {0,0,0} is saved and loads, while column (2,2) needs generation; the failure names
        // {2,1,2}, its first listed coordinate.
        closed.load_or_generate_chunks(std::vector<ChunkCoord>{{0, 0, 0}, {2, 1, 2}, {2, 0, 2}});
        FAIL() << "no failure";
    } catch (const ChunkLoadFailure& failure) {
        EXPECT_EQ(failure.coord, (ChunkCoord{2, 1, 2}));
        EXPECT_EQ(error_text(failure), "runtime chunk generation pool has been shut down");
    }
    // Without the pool the loader generates on the calling thread.
    closed.set_runtime_generation_pool(nullptr);
    EXPECT_EQ(closed.load_or_generate_chunks(std::vector<ChunkCoord>{{2, 1, 2}}).at(0)->blocks(),
              closed.world_generator().generate_chunk({2, 1, 2}));
}

TEST(ChunkLoaderTest, AReplacedGeneratorServesLaterLoads) {
    ChunkLoader loader(options(1));
    // Made with the old seed and kept, to show below that replacing the generator leaves chunks
    // already made untouched.
    const std::shared_ptr<Chunk> before = loader.generate_chunk({0, 3, 0});
    loader.set_world_generator(std::make_unique<WorldGenerator>(kSeed + 1));
    const WorldGenerator other(kSeed + 1);
    EXPECT_EQ(loader.world_generator().seed(), kSeed + 1);
    EXPECT_EQ(loader.load_or_generate_chunks(std::vector<ChunkCoord>{{0, 3, 0}}).at(0)->blocks(),
              other.generate_chunk({0, 3, 0}));
    // Biome queries also go through the replacement generator.
    EXPECT_EQ(loader.get_biome_at(100, -40), other.get_biome_at(100, -40));
    EXPECT_EQ(before->blocks(), WorldGenerator(kSeed).generate_chunk({0, 3, 0}));
}

TEST(ChunkLoaderTest, AnEditWhoseSaveIsHeldIsLoadedInsteadOfTheOlderFile) {
    testing::TempDir dir;
    WorldSaveManager manager("held", CHUNK_SIZE, dir.path());
    manager.save_chunk_snapshot(uniform_snapshot({0, 0, 0}, 1));
    GatedStore store(manager);
    ChunkSnapshotSaver saver(&store);
    // The gate holds the store's write, so the snapshot with value 9 stays queued while the file
    // still holds value 1.
    store.gate.hold();
    saver.mark_chunk_needs_snapshot_save({0, 0, 0});
    ASSERT_TRUE(saver.queue_chunk_snapshot_save_if_needed({0, 0, 0}, [] { return uniform_snapshot({0, 0, 0}, 9); }));
    // Waiting until the held save has entered the store keeps the loads below from running before
    // the save is in flight.
    store.gate.wait_entered(1);

    // Both the single-thread and the two-thread scheduler path must prefer the held edit over the
    // file.
    for (const int workers : {1, 2}) {
        ChunkLoaderOptions loader_options = options(workers);
        loader_options.save_manager = &manager;
        loader_options.snapshot_saver = &saver;
        ChunkLoader loader(std::move(loader_options));
        const std::vector<ChunkCoord> coords = {{0, 0, 0}, {1, 0, 0}};
        const auto loaded = load_through_scheduler(workers, loader, coords);
        EXPECT_EQ(loaded.at({0, 0, 0})->blocks(), uniform_snapshot({0, 0, 0}, 9).blocks) << workers;
        std::vector<std::shared_ptr<Chunk>> at_startup;
        // The startup path must prefer the held edit as well; it delivers {0,0,0} first, in list
        // order.
        loader.load_startup_chunks(coords, [&](std::shared_ptr<Chunk> chunk) { at_startup.push_back(std::move(chunk)); });
        ASSERT_EQ(at_startup.size(), 2u);
        EXPECT_EQ(at_startup[0]->coord(), (ChunkCoord{0, 0, 0}));
        EXPECT_EQ(at_startup[0]->blocks(), uniform_snapshot({0, 0, 0}, 9).blocks) << workers;
    }
    // Releasing the gate lets the held save finish, and the wait keeps it from running past the
    // end of the test.
    store.gate.release();
    saver.wait_for_queued_saves();
}

}  // namespace
}  // namespace voxmire
