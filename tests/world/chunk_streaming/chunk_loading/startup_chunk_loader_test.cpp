// Loads run real generation workers of the test executable.
#include "world/chunk_streaming/chunk_loading/startup_chunk_loader.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/call_gate.hpp"
#include "support/error_message.hpp"
#include "support/gated_snapshot_store.hpp"
#include "support/chunk_snapshots.hpp"
#include "support/recording_streaming_diagnostics.hpp"
#include "support/temp_dir.hpp"
#include "core/process/worker_process.hpp"
#include "world/chunk_streaming/chunk_loading/runtime_chunk_generation_pool.hpp"
#include "world/chunk_streaming/chunk_loading/startup_generation_prefetch.hpp"
#include "world/chunk_streaming/chunk_materialization/chunk_materializer.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire {
namespace {

using testing::GatedStore;
using testing::patterned_snapshot;
using testing::uniform_snapshot;

// The generator, the loaders and the pools all use this seed, so generated() gives the blocks the
// workers are expected to produce.
constexpr std::int64_t kStartupSeed = 4242;

// Builds (2r+1)² columns per layer for every y from y_min to y_max inclusive, with x varying
// fastest, then z, then y. For example, window(3, -1, 1) gives 49 × 3 = 147 coordinates.
std::vector<ChunkCoord> window(int radius, std::int64_t y_min, std::int64_t y_max) {
    std::vector<ChunkCoord> coords;
    for (std::int64_t y = y_min; y <= y_max; ++y) {
        for (std::int64_t z = -radius; z <= radius; ++z) {
            for (std::int64_t x = -radius; x <= radius; ++x) {
                coords.push_back({x, y, z});
            }
        }
    }
    return coords;
}

// The ids of this process's threads and of its child processes (Linux).
std::set<std::string> proc_entries(const std::string& what) {
    std::set<std::string> entries;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (what == "threads") {
            entries.insert(task.path().filename().string());
            continue;
        }
        std::ifstream children(task.path() / "children");
        // The children file lists pids separated by whitespace, and reading stops when extraction
        // fails at its end.
        for (std::string pid; children >> pid;) {
            entries.insert(pid);
        }
    }
    return entries;
}

// A store that must never be read.
class UntouchableReader : public ChunkSnapshotReader {
public:
    std::optional<ChunkSnapshot> load_chunk_snapshot(const ChunkCoord&, const ChunkSnapshotLoadTimingRecorder&) override {
        ADD_FAILURE() << "a new world was searched";
        return std::nullopt;
    }
    std::optional<bool> probe_region_files() const override { return false; }
};

class StartupLoaderTest : public ::testing::Test {
protected:
    // Collects the chunks in the order the loader hands them to the consumer.
    std::vector<std::shared_ptr<Chunk>> load(StartupChunkLoader& loader, std::span<const ChunkCoord> coords) {
        std::vector<std::shared_ptr<Chunk>> chunks;
        loader.load_chunks(coords, [&](std::shared_ptr<Chunk> chunk) { chunks.push_back(std::move(chunk)); });
        return chunks;
    }
    // Every loader shares the seed, generator, materializer and diagnostics recorder, and has no
    // generation pool unless one is given.
    StartupChunkLoader loader(int workers, const SavedChunkSnapshotLoader& snapshots,
                              RuntimeChunkGenerationPool* pool = nullptr) {
        return StartupChunkLoader(workers, kStartupSeed, snapshots, generator_, materializer_, pool, &diagnostics_);
    }
    // Expected content of a generated chunk.
    ChunkBytes generated(const ChunkCoord& coord) const { return generator_.generate_chunk(coord); }

    testing::TempDir dir_;
    WorldGenerator generator_{kStartupSeed};
    // Scale 4 with highest Y on, the same trailing settings that startup_pool passes to its pools.
    ChunkMaterializer materializer_{generator_, 4, true};
    testing::RecordingStreamingDiagnostics diagnostics_;
};

TEST_F(StartupLoaderTest, BatchesOfJobsAndOfSnapshotReads) {
    std::vector<ChunkColumnGenerationJob> jobs;
    // 33 one-chunk columns are packed 16 to a batch: 16, 16, then the 1 left over.
    for (std::int64_t x = 0; x < 33; ++x) {
        jobs.push_back({x, 0, {0}});
    }
    std::vector<std::size_t> sizes;
    for (const StartupGenerationBatchJob& batch : StartupChunkLoader::build_generation_batch_jobs(jobs)) {
        sizes.push_back(batch.generation_jobs.size());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{16, 16, 1}));

    // Coordinates are grouped by their (x, z) column, collecting the ys, so the y 2 entry joins
    // its column even after (1, 0, 0) has come between. Jobs follow the order in which each column
    // first appears.
    const std::vector<ChunkCoord> columns = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 2, 0}};
    const std::vector<ChunkColumnGenerationJob> grouped = StartupChunkLoader::build_generation_jobs(columns);
    EXPECT_EQ(grouped, (std::vector<ChunkColumnGenerationJob>{{0, 0, {0, 1, 2}}, {1, 0, {0}}}));

    std::vector<ChunkCoord> coords;
    for (std::int64_t x = 0; x < 300; ++x) {
        coords.push_back({x, 0, 0});
    }
    // With no region files, the 300 coordinates are cut into runs of 128: 128, 128 and 44.
    UntouchableReader no_regions;
    const SavedChunkSnapshotLoader without_regions(&no_regions);
    sizes.clear();
    for (const auto& batch : loader(6, without_regions).build_snapshot_load_batches(coords)) {
        sizes.push_back(batch.size());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{128, 128, 44}));

    WorldSaveManager manager("batches", CHUNK_SIZE, dir_.path());
    const SavedChunkSnapshotLoader with_regions(&manager);
    // With a manager, the coordinates are split into groups instead of counted runs. Here 5 and 4
    // share a group, -1 and -4 share another, and 0 stands alone. Members keep their input order,
    // and groups follow the order of their first member.
    const std::vector<ChunkCoord> mixed = {{5, 0, 0}, {-1, 0, 0}, {4, 1, 0}, {0, 0, 0}, {-4, 0, 0}};
    EXPECT_EQ(loader(6, with_regions).build_snapshot_load_batches(mixed),
              (std::vector<std::vector<ChunkCoord>>{{{5, 0, 0}, {4, 1, 0}}, {{-1, 0, 0}, {-4, 0, 0}}, {{0, 0, 0}}}));
}

TEST_F(StartupLoaderTest, SavedChunksComeFirstThenEveryOtherIsGeneratedOnce) {
    WorldSaveManager manager("window", CHUNK_SIZE, dir_.path());
    const std::vector<ChunkCoord> coords = window(3, -1, 1);
    std::set<ChunkCoord> saved;
    for (const ChunkCoord& coord : coords) {
        // C++ % can yield negative remainders, but only a result of 0 matters here. For instance
        // (-1, -2) gives -3 % 3 == 0 and is saved, while (-1, -1) gives -2 and is not.
        if ((coord.x + coord.z) % 3 == 0) {
            // The pattern depends on x and y, so a chunk read from the wrong coordinate, or
            // generated instead of read, fails the comparison.
            manager.save_chunk_snapshot(patterned_snapshot(coord, static_cast<int>(coord.x * 7 + coord.y)));
            saved.insert(coord);
        }
    }
    const SavedChunkSnapshotLoader snapshots(&manager);
    for (const int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        StartupChunkLoader startup = loader(workers, snapshots);
        const std::vector<std::shared_ptr<Chunk>> chunks = load(startup, coords);
        ASSERT_EQ(chunks.size(), coords.size());
        std::set<ChunkCoord> seen;
        bool generated_seen = false;
        for (const auto& chunk : chunks) {
            const ChunkCoord coord = chunk->coord();
            EXPECT_TRUE(seen.insert(coord).second) << "twice";
            if (saved.contains(coord)) {
                // The rule that saved chunks come first is checked only with more than one worker.
                // With one worker, saved and generated chunks may interleave.
                EXPECT_FALSE(generated_seen && workers > 1) << "a saved chunk after a generated one";
                EXPECT_EQ(chunk->blocks(), patterned_snapshot(coord, static_cast<int>(coord.x * 7 + coord.y)).blocks);
            } else {
                generated_seen = true;
                EXPECT_EQ(chunk->blocks(), generated(coord));
            }
        }
    }
}

// The reader reports no region files, so nothing is looked up. Diagnostics record zero snapshot
// loads and a single generation entry for the 5 × 5 = 25 chunks.
TEST_F(StartupLoaderTest, ANewWorldIsGeneratedWithoutLookups) {
    UntouchableReader new_world;
    const SavedChunkSnapshotLoader snapshots(&new_world);
    RuntimeChunkGenerationPool pool(2, kStartupSeed, CHUNK_SIZE, 4, true);
    StartupChunkLoader startup = loader(2, snapshots, &pool);
    const std::vector<ChunkCoord> coords = window(2, 0, 0);
    const std::vector<std::shared_ptr<Chunk>> chunks = load(startup, coords);
    ASSERT_EQ(chunks.size(), coords.size());
    for (const auto& chunk : chunks) {
        EXPECT_EQ(chunk->blocks(), generated(chunk->coord()));
    }
    // The recorder's fields are read under its own mutex.
    std::lock_guard lock(diagnostics_.mutex);
    EXPECT_EQ(diagnostics_.startup_snapshot_loads, 0);
    ASSERT_EQ(diagnostics_.startup_generation.size(), 1u);
    EXPECT_EQ(diagnostics_.startup_generation[0].count, 25);
}

// The pool runs workers of the "test-batch-shifter" program, which answer with another batch. The
// load must throw WorkerProcessError with this message before the consumer sees any chunk.
TEST_F(StartupLoaderTest, AWorkerAnsweringAnotherBatchStopsTheLoadBeforeAnyChunkIsMade) {
    UntouchableReader new_world;
    const SavedChunkSnapshotLoader snapshots(&new_world);
    RuntimeChunkGenerationPool pool(2, kStartupSeed, CHUNK_SIZE, std::nullopt, false, "test-batch-shifter");
    StartupChunkLoader startup = loader(2, snapshots, &pool);
    std::size_t made = 0;
    EXPECT_EQ(testing::error_message_of<WorkerProcessError>([&] {
                  startup.load_chunks(window(1, 0, 0), [&](std::shared_ptr<Chunk>) { ++made; });
              }),
              "chunk generation worker returned a different start-up batch");
    EXPECT_EQ(made, 0u);
}

TEST_F(StartupLoaderTest, ARegionThatFailsValidationIsGenerated) {
    {
        // A manager of its own, so that the region cache does not serve the saved copy.
        WorldSaveManager writer("corrupt", CHUNK_SIZE, dir_.path());
        // A real snapshot is written first and its region file is then truncated to text, so the
        // file exists but fails validation.
        writer.save_chunk_snapshot(uniform_snapshot({0, 0, 0}, 1));
        std::ofstream(writer.region_file_path(writer.chunk_region_coord({0, 0, 0})), std::ios::binary | std::ios::trunc)
            << "not a region";
    }
    WorldSaveManager manager("corrupt", CHUNK_SIZE, dir_.path());
    const SavedChunkSnapshotLoader snapshots(&manager);
    StartupChunkLoader startup = loader(2, snapshots);
    const std::vector<ChunkCoord> coords = {{0, 0, 0}, {1, 0, 0}};
    // Both the chunk whose file was damaged and the one never saved come back as freshly generated
    // blocks.
    for (const auto& chunk : load(startup, coords)) {
        EXPECT_EQ(chunk->blocks(), generated(chunk->coord()));
    }
}

TEST_F(StartupLoaderTest, AConsumerThatThrowsLeavesNoWorkerOrThread) {
    WorldSaveManager manager("throws", CHUNK_SIZE, dir_.path());
    const std::vector<ChunkCoord> coords = window(3, 0, 1);
    // Every second coordinate gets a snapshot with content 3, which is 49 of the 98.
    for (std::size_t i = 0; i < coords.size(); i += 2) {
        manager.save_chunk_snapshot(uniform_snapshot(coords[i], 3));
    }
    const SavedChunkSnapshotLoader snapshots(&manager);
    // The process facility's launcher thread lives for the whole run once a worker has started
    // (and ThreadSanitizer adds a thread of its own then): start one before counting.
    { WorkerProcess warm_up("test-echo"); }
    // Both sets are taken after the warm-up, so the lasting launcher thread is already counted.
    const auto children_before = proc_entries("children");
    const auto threads_before = proc_entries("threads");
    for (const int stop_after : {10, 40}) {  // among the saved chunks, then among the generated
        StartupChunkLoader startup = loader(3, snapshots);
        int handed_out = 0;
        // The consumer throws on its 10th chunk in the first run and on its 40th in the second.
        EXPECT_THROW(startup.load_chunks(coords,
                                         [&](std::shared_ptr<Chunk>) {
                                             if (++handed_out == stop_after) {
                                                 throw std::runtime_error("stop");
                                             }
                                         }),
                     std::runtime_error);
        // After the throw propagates, the loader must have stopped every worker process it started
        // and ended every thread. Both sets must then match those taken before.
        EXPECT_EQ(proc_entries("children"), children_before) << stop_after;
        EXPECT_EQ(proc_entries("threads"), threads_before) << stop_after;
    }
}

// Takes the vector by value and returns it with every x moved by dx.
std::vector<ChunkCoord> shifted(std::vector<ChunkCoord> coords, std::int64_t dx) {
    for (ChunkCoord& coord : coords) {
        coord.x += dx;
    }
    return coords;
}

// Two workers with the same seed and the same trailing settings (4, true) as materializer_, so
// pool output equals generated().
std::shared_ptr<RuntimeChunkGenerationPool> startup_pool() {
    return std::make_shared<RuntimeChunkGenerationPool>(2, kStartupSeed, CHUNK_SIZE, 4, true);
}

TEST_F(StartupLoaderTest, APrefetchedWindowIsTakenWithoutSubmittingAgain) {
    UntouchableReader new_world;
    const SavedChunkSnapshotLoader snapshots(&new_world);
    const std::shared_ptr<RuntimeChunkGenerationPool> pool = startup_pool();
    const std::vector<ChunkCoord> coords = window(3, 0, 1);  // 49 columns: 4 batches
    auto prefetch = std::make_unique<StartupGenerationPrefetch>(
        pool, StartupChunkLoader::build_startup_generation_batches(coords));
    // Every prefetched job runs to its end, and any later submit would fail the load.
    pool->shutdown(true, false);
    StartupChunkLoader startup = loader(2, snapshots, pool.get());
    // The loader takes the prefetch's batches in place of submitting its own. Diagnostics show one
    // generation entry counting all 98 chunks.
    startup.set_generation_prefetch(std::move(prefetch));
    const std::vector<std::shared_ptr<Chunk>> chunks = load(startup, coords);
    ASSERT_EQ(chunks.size(), coords.size());
    std::set<ChunkCoord> seen;
    for (const auto& chunk : chunks) {
        EXPECT_TRUE(seen.insert(chunk->coord()).second);
        EXPECT_EQ(chunk->blocks(), generated(chunk->coord()));
    }
    std::lock_guard lock(diagnostics_.mutex);
    ASSERT_EQ(diagnostics_.startup_generation.size(), 1u);
    EXPECT_EQ(diagnostics_.startup_generation[0].count, static_cast<std::int64_t>(coords.size()));
}

// The player moved, the distances changed, only the nearest batch is the same, or the batches
// went to another pool: the load submits what it needs and yields exactly its own window.
TEST_F(StartupLoaderTest, APrefetchThatDoesNotFitFallsBackToTheLoadsOwnBatches) {
    UntouchableReader new_world;
    const SavedChunkSnapshotLoader snapshots(&new_world);
    const std::vector<ChunkCoord> coords = window(3, 0, 1);
    // The load's first batch is its first 16 columns, each 2 high.
    std::vector<ChunkCoord> first_batch_same;
    for (std::size_t column = 0; column < 16; ++column) {
        first_batch_same.push_back(coords[column]);
        first_batch_same.push_back({coords[column].x, 1, coords[column].z});
    }
    // Shifting by 40 moves everything after the first batch out of the window, so only the nearest
    // batch matches the load's own.
    const std::vector<ChunkCoord> rest = shifted(coords, 40);
    first_batch_same.insert(first_batch_same.end(), rest.begin(), rest.end());
    struct Case {
        const char* name;
        std::vector<ChunkCoord> prefetched;
        bool same_pool;
    };
    // "moved" shifts the window by one column. "other distances" prefetches radius 2 instead of 3.
    // "other pool" prefetches the right window on a pool the loader does not use.
    const std::vector<Case> cases = {{"moved", shifted(coords, 1), true},
                                     {"other distances", window(2, 0, 1), true},
                                     {"first batch only", first_batch_same, true},
                                     {"other pool", coords, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<RuntimeChunkGenerationPool> pool = startup_pool();
        const std::shared_ptr<RuntimeChunkGenerationPool> other = c.same_pool ? pool : startup_pool();
        StartupChunkLoader startup = loader(2, snapshots, pool.get());
        startup.set_generation_prefetch(std::make_unique<StartupGenerationPrefetch>(
            other, StartupChunkLoader::build_startup_generation_batches(c.prefetched)));
        const std::vector<std::shared_ptr<Chunk>> chunks = load(startup, coords);
        std::set<ChunkCoord> seen;
        for (const auto& chunk : chunks) {
            EXPECT_TRUE(seen.insert(chunk->coord()).second);
            EXPECT_EQ(chunk->blocks(), generated(chunk->coord()));
        }
        // Nothing extra from the prefetch may be handed out, and nothing of the window may be left
        // out.
        EXPECT_EQ(seen, std::set<ChunkCoord>(coords.begin(), coords.end()));
    }
}

// A prefetch the load cannot use (here a window of one chunk, made on the calling thread) is
// cancelled: its queued jobs fail at once, and the pool ends without waiting for them.
TEST_F(StartupLoaderTest, AnUnusedPrefetchIsCancelledAndLeavesNoWorker) {
    UntouchableReader new_world;
    const SavedChunkSnapshotLoader snapshots(&new_world);
    { WorkerProcess warm_up("test-echo"); }
    const auto children_before = proc_entries("children");
    {
        const std::shared_ptr<RuntimeChunkGenerationPool> pool = startup_pool();
        StartupChunkLoader startup = loader(2, snapshots, pool.get());
        // window(12, -2, 2) has 25 × 25 = 625 columns, which at 16 per batch makes 40 batches (the
        // last holds 1).
        startup.set_generation_prefetch(std::make_unique<StartupGenerationPrefetch>(
            pool, StartupChunkLoader::build_startup_generation_batches(window(12, -2, 2))));
        const std::vector<ChunkCoord> one = {{0, 0, 0}};
        const std::vector<std::shared_ptr<Chunk>> chunks = load(startup, one);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0]->blocks(), generated({0, 0, 0}));
        // At most the jobs the two workers hold are left of the 40 batches.
        EXPECT_LE(pool->pending_job_count(), 4u);
        // Once shutdown returns, no job is left pending.
        pool->shutdown(true, true);
        EXPECT_EQ(pool->pending_job_count(), 0u);
    }
    // Leaving the scope destroys the pool, and no child process may outlive it.
    EXPECT_EQ(proc_entries("children"), children_before);
}

TEST_F(StartupLoaderTest, HeldSnapshotsAreLoadedInsteadOfOlderFiles) {
    WorldSaveManager manager("held", CHUNK_SIZE, dir_.path());
    // The file holds content 1 for (0, 0, 0), older than the held edit with content 9.
    manager.save_chunk_snapshot(uniform_snapshot({0, 0, 0}, 1));
    GatedStore store(manager);
    {
        ChunkSnapshotSaver saver(&store);
        // The first write blocks at the gate, and the second save stays queued behind it. Both
        // copies exist only in the saver when the loads run.
        store.gate.hold();
        for (const ChunkCoord& coord : {ChunkCoord{0, 0, 0}, ChunkCoord{1, 0, 0}}) {
            saver.mark_chunk_needs_snapshot_save(coord);
            ASSERT_TRUE(saver.queue_chunk_snapshot_save_if_needed(coord, [&] { return uniform_snapshot(coord, 9); }));
        }
        store.gate.wait_entered(1);
        const SavedChunkSnapshotLoader snapshots(&manager, &saver);
        const std::vector<ChunkCoord> coords = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
        for (const int workers : {1, 2}) {
            StartupChunkLoader startup = loader(workers, snapshots);
            const std::vector<std::shared_ptr<Chunk>> chunks = load(startup, coords);
            ASSERT_EQ(chunks.size(), 3u);
            for (const auto& chunk : chunks) {
                const ChunkCoord coord = chunk->coord();
                // (2, 0, 0) has no copy anywhere and is generated. The other two must carry the
                // held content 9 with either worker count.
                EXPECT_EQ(chunk->blocks(), coord.x == 2 ? generated(coord) : uniform_snapshot(coord, 9).blocks) << workers;
            }
        }
        // Released before the saver leaves scope, so its queued writes can finish.
        store.gate.release();
    }
}

}  // namespace
}  // namespace voxmire
