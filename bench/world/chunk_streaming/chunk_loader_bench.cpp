// The start-up load of a render-distance-12 window (R 12, V 6: 625 columns of 13 chunks, 8,125
// chunks), cold (a new world) and from saved regions (the same window saved first), with N
// generation workers; and the latency of one column request through the loader threads. Pools
// are started and warmed before the timed loop, as the chunk manager starts its pool before the
// first window. Items processed = chunks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/temp_dir.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_loader.hpp"
#include "world/chunk_streaming/chunk_loading/runtime_chunk_generation_pool.hpp"
#include "world/world_save_manager.hpp"

namespace {

using namespace voxmire;

constexpr std::int64_t SEED = 1337;
constexpr int COARSE_SCALE = 4;
constexpr std::int64_t RENDER_DISTANCE = 12;
constexpr std::int64_t VERTICAL_RENDER_DISTANCE = 6;
constexpr std::int64_t CENTER_Y = 1;

std::vector<ChunkCoord> window_coords() {
    std::vector<ChunkCoord> coords;
    for (std::int64_t y = CENTER_Y - VERTICAL_RENDER_DISTANCE; y <= CENTER_Y + VERTICAL_RENDER_DISTANCE; ++y) {
        for (std::int64_t z = -RENDER_DISTANCE; z <= RENDER_DISTANCE; ++z) {
            for (std::int64_t x = -RENDER_DISTANCE; x <= RENDER_DISTANCE; ++x) {
                coords.push_back({x, y, z});
            }
        }
    }
    return coords;
}

std::shared_ptr<RuntimeChunkGenerationPool> warm_pool(int workers) {
    if (workers <= 1) {
        return nullptr;
    }
    auto pool = std::make_shared<RuntimeChunkGenerationPool>(workers, SEED, CHUNK_SIZE, COARSE_SCALE, true);
    std::vector<PendingColumnGeneration> pending;
    for (int i = 0; i < workers * 4; ++i) {
        pending.push_back(pool->submit({1000 + i, 1000, {0}}));
    }
    for (PendingColumnGeneration& result : pending) {
        result.get();
    }
    return pool;
}

std::unique_ptr<ChunkLoader> make_loader(int workers, ChunkSnapshotReader* store,
                                         std::shared_ptr<RuntimeChunkGenerationPool> pool) {
    ChunkLoaderOptions options;
    options.generation_worker_count = workers;
    options.world_seed = SEED;
    options.save_manager = store;
    options.runtime_generation_pool = std::move(pool);
    options.coarse_voxel_scale = COARSE_SCALE;
    options.highest_occupied_y_enabled = true;
    return std::make_unique<ChunkLoader>(std::move(options));
}

// Keeps every chunk, as the first-window load stores them; they are freed outside the timing.
std::size_t load_window(benchmark::State& state, ChunkLoader& loader, const std::vector<ChunkCoord>& coords) {
    std::vector<std::shared_ptr<Chunk>> chunks;
    chunks.reserve(coords.size());
    loader.load_startup_chunks(coords, [&](std::shared_ptr<Chunk> chunk) { chunks.push_back(std::move(chunk)); });
    state.PauseTiming();
    const std::size_t count = chunks.size();
    chunks.clear();
    state.ResumeTiming();
    return count;
}

void report(benchmark::State& state, std::size_t chunks, std::size_t expected) {
    if (chunks != expected) {
        state.SkipWithError("the window was not loaded whole");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(expected));
}

}  // namespace

// Arg: N. A new world: no region file, so nothing is looked up.
static void BM_StartupWindowCold(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    const std::vector<ChunkCoord> coords = window_coords();
    const testing::TempDir dir;
    WorldSaveManager manager("cold", CHUNK_SIZE, dir.path());
    const std::unique_ptr<ChunkLoader> loader = make_loader(workers, &manager, warm_pool(workers));
    std::size_t loaded = 0;
    for (auto _ : state) {
        loaded = load_window(state, *loader, coords);
    }
    report(state, loaded, coords.size());
}
BENCHMARK(BM_StartupWindowCold)->Arg(6)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Arg: N. The same window saved first; every iteration reads it with a fresh save manager, so
// no region is served from the manager's cache.
static void BM_StartupWindowFromSavedRegions(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    const std::vector<ChunkCoord> coords = window_coords();
    const testing::TempDir dir;
    {
        WorldSaveManager writer("saved", CHUNK_SIZE, dir.path());
        const std::unique_ptr<ChunkLoader> generator = make_loader(6, nullptr, nullptr);
        std::vector<ChunkSnapshot> snapshots;
        generator->load_startup_chunks(coords,
                                       [&](std::shared_ptr<Chunk> chunk) { snapshots.push_back(chunk->to_snapshot()); });
        writer.save_region_chunk_snapshots(snapshots);
    }
    const std::shared_ptr<RuntimeChunkGenerationPool> pool = warm_pool(workers);
    std::size_t loaded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = std::make_unique<WorldSaveManager>("saved", CHUNK_SIZE, dir.path());
        const std::unique_ptr<ChunkLoader> loader = make_loader(workers, manager.get(), pool);
        state.ResumeTiming();
        loaded = load_window(state, *loader, coords);
    }
    report(state, loaded, coords.size());
}
BENCHMARK(BM_StartupWindowFromSavedRegions)
    ->Arg(6)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// One column of 13 chunks, a fresh column each time, from queueing until its last chunk is in
// the upload queue; six loader threads over a warm pool of six workers.
static void BM_ColumnRequestLatency(benchmark::State& state) {
    const std::unique_ptr<ChunkLoader> loader = make_loader(6, nullptr, warm_pool(6));
    UploadQueue uploads;
    ChunkLoadScheduler scheduler(6, *loader, uploads);
    std::int64_t column = 0;
    for (auto _ : state) {
        std::vector<ChunkCoord> coords;
        for (std::int64_t y = CENTER_Y - VERTICAL_RENDER_DISTANCE; y <= CENTER_Y + VERTICAL_RENDER_DISTANCE; ++y) {
            coords.push_back({column, y, 40});
        }
        ++column;
        scheduler.queue_chunks(coords);
        for (std::size_t i = 0; i < coords.size(); ++i) {
            std::optional<UploadQueueItem> item = uploads.pop();
            scheduler.consume_pending_chunk(std::get<std::shared_ptr<Chunk>>(*item)->coord());
        }
    }
    state.SetItemsProcessed(state.iterations() * (2 * VERTICAL_RENDER_DISTANCE + 1));
}
BENCHMARK(BM_ColumnRequestLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();
