// Planning one window request after a one-chunk X step: the shifted plan (copy of the
// committed set, entering slab, cache staging) against the full plan (walk of the whole
// window) at render distances (12, 6), (20, 6) and (30, 8); and the eviction pass that caches a
// removed 533-chunk slab into a full inactive cache.
//
// Planning reads only the keys of the committed map, so every committed coordinate holds one
// placeholder chunk; the entering slab's chunks are real and wait in the inactive cache.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "world/chunk_snapshot_store.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"
#include "world/chunk_streaming/chunk_windows/pending_chunk_window.hpp"

namespace voxmire {
namespace {

// A store that discards what it is given: the eviction bench measures the hand-over only.
class DiscardingSnapshotStore : public ChunkSnapshotStore {
public:
    void save_region_chunk_snapshots(std::span<const ChunkSnapshot>) override {}
    std::optional<std::int64_t> region_file_read_count() const override { return std::nullopt; }
};

struct PlanningWorld {
    PlanningWorld(int render_distance, int vertical_render_distance)
        : layout(std::make_shared<const ChunkWindowLayout>(16, render_distance, vertical_render_distance)),
          equal_layout(std::make_shared<const ChunkWindowLayout>(*layout)),
          store(saver, 1 << 20),
          builder(layout, store),
          committed_window(layout->build_chunk_window(committed_center)) {
        const auto placeholder = std::make_shared<Chunk>(ChunkCoord{});
        for (const ChunkCoord& coord : committed_window) {
            store.committed_chunks().emplace(coord, placeholder);
        }
        for (const ChunkCoord& coord : layout->entering_chunk_coords_near_to_far(new_center, committed_center)) {
            store.cache_inactive_chunk(std::make_shared<Chunk>(coord));
        }
    }

    // Puts the staged chunks back into the cache, as they were before planning.
    void restore_cache() {
        for (auto& [coord, chunk] : store.staged_chunks()) {
            store.cache_inactive_chunk(chunk);
        }
        store.staged_chunks().clear();
    }

    void run(benchmark::State& state, const std::shared_ptr<const ChunkWindowLayout>& target_layout) {
        for (auto _ : state) {
            PendingChunkWindowBuild build =
                builder.build_window(new_center, target_layout, committed_center, committed_window);
            benchmark::DoNotOptimize(build);
            state.PauseTiming();
            if (build.cached_chunks == 0) {
                state.SkipWithError("the cache held no entering chunk");
            }
            restore_cache();
            {
                PendingChunkWindowBuild discarded = std::move(build);
            }
            state.ResumeTiming();
        }
        state.counters["capacity"] = static_cast<double>(layout->chunk_window_capacity());
    }

    ChunkCoord committed_center{0, 0, 0};
    ChunkCoord new_center{1, 0, 0};
    std::shared_ptr<const ChunkWindowLayout> layout;
    // Equal but another object: the builder takes the full plan.
    std::shared_ptr<const ChunkWindowLayout> equal_layout;
    ChunkSnapshotSaver saver;
    ChunkStore store;
    PendingChunkWindowBuilder builder;
    ChunkCoordSet committed_window;
};

void BM_ShiftedWindowPlan(benchmark::State& state) {
    PlanningWorld world(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    world.run(state, world.layout);
}

void BM_FullWindowPlan(benchmark::State& state) {
    PlanningWorld world(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    world.run(state, world.equal_layout);
}

BENCHMARK(BM_ShiftedWindowPlan)->Args({12, 6})->Args({20, 6})->Args({30, 8})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullWindowPlan)->Args({12, 6})->Args({20, 6})->Args({30, 8})->Unit(benchmark::kMillisecond);

// A removed slab of R 20, V 6 cached into a cache already at its limit: one eviction pass hands
// 533 chunks to the saver and drops them. The limit is two slabs rather than the game's
// max(64, 2 x capacity), to keep memory small; an eviction costs the same at either size.
void BM_EvictRemovedSlab(benchmark::State& state) {
    constexpr std::int64_t slab = 533;
    DiscardingSnapshotStore disk;
    ChunkSnapshotSaver saver(&disk);
    ChunkStore store(saver, 2 * slab);
    std::int64_t next_x = 0;
    auto make_slab = [&] {
        std::vector<std::shared_ptr<Chunk>> chunks;
        for (std::int64_t i = 0; i < slab; ++i) {
            chunks.push_back(std::make_shared<Chunk>(ChunkCoord{next_x, i % 13, i / 13}));
        }
        ++next_x;
        return chunks;
    };
    store.cache_inactive_chunks(make_slab());
    store.cache_inactive_chunks(make_slab());
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::shared_ptr<Chunk>> removed = make_slab();
        state.ResumeTiming();
        store.cache_inactive_chunks(removed);
    }
}

BENCHMARK(BM_EvictRemovedSlab)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace voxmire
