// One upload-queue pass of a normal update: 64 items, of which 4 render triggers of edited
// committed chunks (the budget for R 2) and 60 results of a cancelled request, cached. The
// renderer is the tests' recording one, so the figure is the main thread's own work. The
// items are made and queued outside the timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "support/recording_renderer.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_load_scheduler.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_renderer_synchronizer.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"
#include "world/chunk_streaming/upload_queue/main_thread_chunk_queue_processor.hpp"

namespace {

using namespace voxmire;

class NoLoads : public ChunkBatchLoader {
public:
    std::vector<std::shared_ptr<Chunk>> load_or_generate_chunks(std::span<const ChunkCoord>) override { return {}; }
};

class CommittedWindowPlacer : public MaterializedChunkPlacer {
public:
    void handle_materialized_chunk(std::shared_ptr<Chunk>) override {}
    const ChunkCoordSet& committed_chunk_window() const override { return window; }
    ChunkCoordSet window;
};

}  // namespace

static void BM_QueuePassOf64Items(benchmark::State& state) {
    constexpr int RENDER_DISTANCE = 2;
    testing::RecordingRenderer renderer(RENDER_DISTANCE, 1);
    ChunkSnapshotSaver saver;
    ChunkStore store(saver, 1024);
    ChunkRendererSynchronizer synchronizer(renderer, store);
    UploadQueue queue;
    NoLoads loader;
    ChunkLoadScheduler scheduler(1, loader, queue);
    CommittedWindowPlacer placer;
    for (std::int64_t y = -1; y <= 1; ++y) {
        for (std::int64_t z = -RENDER_DISTANCE; z <= RENDER_DISTANCE; ++z) {
            for (std::int64_t x = -RENDER_DISTANCE; x <= RENDER_DISTANCE; ++x) {
                placer.window.insert({x, y, z});
                store.set_committed_chunk(std::make_shared<Chunk>(ChunkCoord{x, y, z}));
            }
        }
    }
    MainThreadChunkQueueProcessor processor(queue, scheduler, placer, synchronizer, store, RENDER_DISTANCE);
    std::int64_t next_stale_x = 100;
    for (auto _ : state) {
        state.PauseTiming();
        renderer.clear_calls();
        for (std::int64_t x = -2; x < 2; ++x) {
            const std::shared_ptr<Chunk>& chunk = store.committed_chunks().at({x, 0, 0});
            chunk->set_block_local(1, 1, 1, 1);
            synchronizer.mark_chunk_needs_render_update(chunk, placer.window, queue);
        }
        for (int i = 0; i < 60; ++i) {
            queue.put(std::make_shared<Chunk>(ChunkCoord{next_stale_x++, 0, 0}));
        }
        state.ResumeTiming();
        processor.process();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_QueuePassOf64Items)->Unit(benchmark::kMicrosecond);
