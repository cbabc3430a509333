// The window streamer's per-update costs with the recording renderer (no GPU work): the commit
// update of a one-chunk X step, and a 128-chunk preupload of an entering slab.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/recording_renderer.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_renderer_synchronizer.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"
#include "world/chunk_streaming/chunk_windows/chunk_window_streamer.hpp"

namespace voxmire {
namespace {

// Lets the sky-light code read chunks straight from the store.
class StoreView final : public SkyLightChunkView {
public:
    explicit StoreView(const ChunkStore& store) : store_(store) {}
    // The result is dereferenced unchecked, so every coordinate asked for must be staged or
    // committed.
    Chunk& chunk_at(const ChunkCoord& coord) const override { return *store_.get_staged_or_committed_chunk(coord); }

private:
    // Kept by reference, so the store must outlive the view.
    const ChunkStore& store_;
};

// A committed all-air window at the origin, lit and uploaded.
struct StreamingWorld {
    // Members are built in declaration order: saver before store, and queued before streamer,
    // whose callback writes to it. The cache holds four windows' worth of chunks.
    StreamingWorld(int render_distance, int vertical_render_distance)
        : renderer(render_distance, vertical_render_distance),
          layout(std::make_shared<ChunkWindowLayout>(CHUNK_SIZE, render_distance, vertical_render_distance)),
          store(saver, 4 * layout->chunk_window_capacity()),
          synchronizer(renderer, store),
          streamer(synchronizer, layout, store,
                   [this](const std::vector<ChunkCoord>& coords, const ChunkCoord&) { queued = coords; }) {
        // Every chunk is committed before lighting starts, because the view reads them through the
        // store.
        const ChunkCoordSet window = layout->build_chunk_window({0, 0, 0});
        std::vector<std::shared_ptr<Chunk>> chunks;
        for (const ChunkCoord& coord : window) {
            chunks.push_back(std::make_shared<Chunk>(coord));
            store.set_committed_chunk(chunks.back());
        }
        const StoreView view(store);
        apply_chunk_window_sky_light(view, window, build_chunk_window_sky_light(view, window));
        synchronizer.upload_chunks(chunks);
        streamer.commit_initial_window({0, 0, 0}, window);
    }
    void request_and_deliver(const ChunkCoord& center) {
        // The request calls the constructor's lambda, which overwrites queued with the coordinates
        // to load.
        streamer.request_pending_chunk_window(center, [] {});
        // A fresh all-air chunk per queued coordinate stands in for the loader's results.
        for (const ChunkCoord& coord : queued) {
            streamer.handle_materialized_chunk(std::make_shared<Chunk>(coord));
        }
    }
    // Lit, preuploaded and renderer-prepared: only the commit is left.
    void prepare_to_commit() {
        // Preuploads repeatedly until renderer preparation reports completion.
        while (!streamer.prepare_pending_window_renderer_completion(1e6)) {
            streamer.preupload_ready_pending_chunks(1 << 20, 64, 1e6);
        }
    }

    // The renderer records calls instead of doing GPU work.
    testing::RecordingRenderer renderer;
    std::shared_ptr<const ChunkWindowLayout> layout;
    ChunkSnapshotSaver saver;
    ChunkStore store;
    ChunkRendererSynchronizer synchronizer;
    std::vector<ChunkCoord> queued;
    // Declared last, after everything it uses, including queued.
    ChunkWindowStreamer streamer;
};

void BM_CommitUpdateOfOneXStep(benchmark::State& state) {
    StreamingWorld world(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::int64_t x = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // x alternates between 0 and 1, so each iteration is a one-chunk X step from the committed
        // center.
        x = x == 0 ? 1 : 0;
        world.request_and_deliver({x, 0, 0});
        world.prepare_to_commit();
        state.ResumeTiming();
        // Only the commit falls inside the timing.
        world.streamer.commit_pending_window_if_ready();
    }
}
BENCHMARK(BM_CommitUpdateOfOneXStep)->Args({12, 6})->Args({20, 6})->Unit(benchmark::kMillisecond)->Iterations(6);

// Per chunk of one 128-chunk preupload call (light prepared beforehand).
void BM_PreuploadOf128Chunks(benchmark::State& state) {
    StreamingWorld world(12, 6);
    std::int64_t x = 0;
    for (auto _ : state) {
        state.PauseTiming();
        x = x == 0 ? 1 : 0;
        world.request_and_deliver({x, 0, 0});
        // An untimed batch comes first, so the timed call handles the next 128 chunks of the same
        // entering slab.
        world.streamer.preupload_ready_pending_chunks(128, 64, 1e6);
        state.ResumeTiming();
        benchmark::DoNotOptimize(world.streamer.preupload_ready_pending_chunks(128, 64, 1e6));
        state.PauseTiming();
        // Finishing and committing outside the timing leaves a committed window at the new center
        // for the next step.
        world.prepare_to_commit();
        world.streamer.commit_pending_window_if_ready();
        state.ResumeTiming();
    }
    // Counts 128 chunks per iteration.
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_PreuploadOf128Chunks)->Unit(benchmark::kMicrosecond)->Iterations(6);

}  // namespace
}  // namespace voxmire
