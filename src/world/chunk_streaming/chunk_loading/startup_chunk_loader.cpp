/*
 * Loads a whole chunk window in one blocking call. Saved chunks are read in parallel, one batch
 * per region (or per slice of 128), and handed on in input order. The coordinates without a save
 * are grouped into column jobs, sliced 16 columns per batch, and generated on the runtime pool or
 * on a pool that lives for one call. With one worker or one coordinate, each coordinate is loaded
 * or generated in turn on the calling thread. Every chunk is built by the materializer, and the
 * consumer receives the chunks one at a time on the calling thread. Timings are recorded only when
 * diagnostics are set.
 */
#include "world/chunk_streaming/chunk_loading/startup_chunk_loader.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>
#include <unordered_map>

#include "core/memory_reuse.hpp"
#include "world/chunk_streaming/chunk_loading/runtime_chunk_generation_pool.hpp"
#include "world/chunk_streaming/chunk_loading/startup_generation_prefetch.hpp"
#include "world/chunk_streaming/chunk_materialization/chunk_materializer.hpp"
#include "world/chunk_streaming/chunk_streaming_diagnostics.hpp"
#include "world/world_generator.hpp"

namespace voxmire {

namespace {

using SavedBatch = std::vector<std::pair<ChunkCoord, std::shared_ptr<Chunk>>>;

// A finished batch and where each of its chunks lies in it.
struct LoadedSavedBatch {
    SavedBatch chunks;
    // Maps each coordinate that has a saved chunk to its position in chunks. It is built on the
    // consuming thread when the batch is first needed. A coordinate without a save is absent, and
    // the caller reports it as none.
    std::unordered_map<ChunkCoord, std::size_t, ChunkCoordHash> index_of;
};

// Runs packaged batch reads on a few threads; joined when it goes out of scope, after the
// threads finish the batch they hold, however the caller leaves. Each thread first makes room
// in its heap for the chunks it is going to build.
class SnapshotThreadPool {
public:
    // The threads start at once and index into the referenced task vector. That vector must not
    // change size, and it must outlive the pool.
    SnapshotThreadPool(std::vector<std::packaged_task<SavedBatch()>>& tasks, std::size_t thread_count,
                       std::size_t heap_bytes_per_thread)
        : tasks_(tasks) {
        threads_.reserve(thread_count);
        for (std::size_t i = 0; i < thread_count; ++i) {
            threads_.emplace_back([this, heap_bytes_per_thread] {
                reserve_thread_heap(heap_bytes_per_thread);
                run();
            });
        }
    }
    SnapshotThreadPool(const SnapshotThreadPool&) = delete;
    SnapshotThreadPool& operator=(const SnapshotThreadPool&) = delete;
    // Setting stop_ keeps threads from taking new tasks, while a task already running finishes
    // before join returns. Tasks never taken are left unrun. This matters when the consumer throws
    // while other batches are still queued.
    ~SnapshotThreadPool() {
        stop_ = true;
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

private:
    void run() {
        // next_++ is an atomic fetch-and-add, so each index goes to exactly one thread. For
        // example, with 3 threads and 5 tasks, the threads draw 0, 1 and 2, the first to finish
        // draws 3, the next draws 4, and any thread that draws 5 or more exits.
        for (std::size_t i = next_++; i < tasks_.size() && !stop_; i = next_++) {
            // The packaged task stores either the batch or the exception in its future. A failed
            // read therefore surfaces at get() on the consuming thread, not on this one.
            tasks_[i]();
        }
    }

    std::vector<std::packaged_task<SavedBatch()>>& tasks_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace

StartupChunkLoader::StartupChunkLoader(int generation_worker_count, std::int64_t world_seed,
                                       const SavedChunkSnapshotLoader& snapshots, const WorldGenerator& generator,
                                       const ChunkMaterializer& materializer,
                                       RuntimeChunkGenerationPool* runtime_generation_pool,
                                       ChunkStreamingDiagnostics* diagnostics)
    : generation_worker_count_(generation_worker_count),
      world_seed_(world_seed),
      snapshots_(snapshots),
      generator_(&generator),
      materializer_(&materializer),
      runtime_generation_pool_(runtime_generation_pool),
      diagnostics_(diagnostics) {}

StartupChunkLoader::~StartupChunkLoader() = default;

// The generator and the materializer are replaced together, so generated blocks and the chunks
// made from them always come from the same pair.
void StartupChunkLoader::set_world_generator(const WorldGenerator& generator, const ChunkMaterializer& materializer) {
    generator_ = &generator;
    materializer_ = &materializer;
}

void StartupChunkLoader::set_generation_prefetch(std::unique_ptr<StartupGenerationPrefetch> prefetch) {
    prefetch_ = std::move(prefetch);
}

void StartupChunkLoader::load_chunks(std::span<const ChunkCoord> coords, const StartupChunkConsumer& consume) {
    // A prefetch serves this load only; what it does not serve is cancelled when it leaves.
    const std::unique_ptr<StartupGenerationPrefetch> prefetch = std::move(prefetch_);
    // At most one worker, or at most one coordinate, skips every thread and pool. In that case the
    // prefetch is dropped unused, and its destructor cancels its jobs.
    if (generation_worker_count_ <= 1 || coords.size() <= 1) {
        load_on_calling_thread(coords, consume);
        return;
    }
    std::vector<ChunkCoord> to_generate;
    // When no saved chunk can exist, no snapshot threads start, and every coordinate goes straight
    // to generation.
    if (can_skip_snapshot_lookup()) {
        to_generate.assign(coords.begin(), coords.end());
    } else {
        // Saved chunks reach the consumer as they are found, and misses are collected in input
        // order. The generation batches therefore follow the caller's coordinate order.
        load_saved_chunks(coords, [&](const ChunkCoord& coord, std::shared_ptr<Chunk> chunk) {
            if (chunk) {
                consume(std::move(chunk));
            } else {
                to_generate.push_back(coord);
            }
        });
    }
    // When every coordinate had a save, no generation pool is waited on or created.
    if (!to_generate.empty()) {
        generate_in_batches(to_generate, consume, prefetch.get());
    }
}

void StartupChunkLoader::load_on_calling_thread(std::span<const ChunkCoord> coords,
                                                const StartupChunkConsumer& consume) const {
    const bool skip_lookup = can_skip_snapshot_lookup();
    for (const ChunkCoord& coord : coords) {
        consume(skip_lookup ? generate_chunk(coord) : load_or_generate_chunk(coord));
    }
}

void StartupChunkLoader::load_saved_chunks(std::span<const ChunkCoord> coords, const SavedChunkConsumer& consume) {
    // Without a store, each coordinate is reported as missing, in input order, without starting
    // any threads.
    if (!snapshots_.can_load_saved_snapshots()) {
        for (const ChunkCoord& coord : coords) {
            consume(coord, nullptr);
        }
        return;
    }
    const std::vector<std::vector<ChunkCoord>> batches = build_snapshot_load_batches(coords);
    // The batch list is empty only when coords is empty.
    if (batches.empty()) {
        return;
    }
    std::unordered_map<ChunkCoord, std::size_t, ChunkCoordHash> batch_of;
    std::vector<std::packaged_task<SavedBatch()>> tasks;
    std::vector<std::future<SavedBatch>> futures;
    for (std::size_t i = 0; i < batches.size(); ++i) {
        for (const ChunkCoord& coord : batches[i]) {
            batch_of.emplace(coord, i);
        }
        // The task holds a reference to its batch. batches is declared before the thread pool, so
        // it outlives the threads that read it.
        tasks.emplace_back([this, &batch = batches[i]] { return load_saved_chunk_batch(batch); });
        futures.push_back(tasks.back().get_future());
    }
    std::vector<std::optional<LoadedSavedBatch>> results(batches.size());
    // The worker count is clamped to at least 1 and at most the number of batches. For example, 8
    // workers and 3 regions give 3 threads.
    const std::size_t thread_count =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(generation_worker_count_, 1)), batches.size());
    // A thread's share of the chunks, and the snapshots of the largest batch it may read.
    const std::size_t chunks_per_thread = (coords.size() + thread_count - 1) / thread_count;
    std::size_t largest_batch = 0;
    for (const std::vector<ChunkCoord>& batch : batches) {
        largest_batch = std::max(largest_batch, batch.size());
    }
    const std::size_t heap_bytes = chunks_per_thread * sizeof(Chunk) + largest_batch * sizeof(ChunkSnapshot);
    // The pool is declared after batches, tasks, futures and results, so it is destroyed first.
    // Its threads are joined before anything they reference goes away, including when consume
    // throws.
    SnapshotThreadPool threads(tasks, thread_count, heap_bytes);
    // Consumption follows input order, not completion order. The first coordinate of a batch
    // blocks on that batch's future, and later coordinates of the same batch reuse the cached
    // result. Each future is read once, and a read error is rethrown here.
    for (const ChunkCoord& coord : coords) {
        std::optional<LoadedSavedBatch>& result = results[batch_of.at(coord)];
        if (!result) {
            result.emplace(LoadedSavedBatch{futures[batch_of.at(coord)].get(), {}});
            for (std::size_t i = 0; i < result->chunks.size(); ++i) {
                result->index_of.emplace(result->chunks[i].first, i);
            }
        }
        const auto found = result->index_of.find(coord);
        // Moving the pointer hands ownership of the chunk to the consumer, so the batch keeps no
        // copy.
        consume(coord, found == result->index_of.end() ? nullptr : std::move(result->chunks[found->second].second));
    }
}

std::vector<std::vector<ChunkCoord>> StartupChunkLoader::build_snapshot_load_batches(
    std::span<const ChunkCoord> coords) const {
    std::vector<std::vector<ChunkCoord>> batches;
    // Without region names, the coordinates are cut into fixed slices. For example, 300
    // coordinates give the slices 0–127, 128–255 and 256–299.
    if (!snapshots_.can_name_regions()) {
        for (std::size_t start = 0; start < coords.size(); start += STARTUP_FALLBACK_SNAPSHOT_LOAD_BATCH_SIZE) {
            const std::size_t end = std::min(coords.size(), start + STARTUP_FALLBACK_SNAPSHOT_LOAD_BATCH_SIZE);
            batches.emplace_back(coords.begin() + static_cast<std::ptrdiff_t>(start),
                                 coords.begin() + static_cast<std::ptrdiff_t>(end));
        }
        return batches;
    }
    std::map<RegionCoord, std::size_t> index_of_region;
    for (const ChunkCoord& coord : coords) {
        // A region's batch index is the batch count at the moment the region is first seen.
        // Batches therefore follow the order in which regions first appear, not the map's key
        // order.
        const auto [it, inserted] = index_of_region.try_emplace(snapshots_.chunk_region_coord(coord), batches.size());
        if (inserted) {
            batches.emplace_back();
        }
        batches[it->second].push_back(coord);
    }
    return batches;
}

std::vector<ChunkColumnGenerationJob> StartupChunkLoader::build_generation_jobs(std::span<const ChunkCoord> coords) {
    std::vector<std::vector<ChunkCoord>> groups;
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> index_of_column;
    for (const ChunkCoord& coord : coords) {
        // Coordinates are keyed by (x, z) only, so every y of one column falls into the same
        // group.
        const auto [it, inserted] = index_of_column.try_emplace({coord.x, coord.z}, groups.size());
        if (inserted) {
            groups.emplace_back();
        }
        groups[it->second].push_back(coord);
    }
    std::vector<ChunkColumnGenerationJob> jobs;
    jobs.reserve(groups.size());
    for (const std::vector<ChunkCoord>& group : groups) {
        jobs.push_back(ChunkColumnGenerationJob::from_coords(group));
    }
    return jobs;
}

std::vector<StartupGenerationBatchJob> StartupChunkLoader::build_generation_batch_jobs(
    std::span<const ChunkColumnGenerationJob> jobs) {
    std::vector<StartupGenerationBatchJob> batches;
    // For example, 40 column jobs give batches of 16, 16 and 8.
    for (std::size_t start = 0; start < jobs.size(); start += STARTUP_GENERATION_COLUMNS_PER_JOB) {
        const std::size_t end = std::min(jobs.size(), start + STARTUP_GENERATION_COLUMNS_PER_JOB);
        batches.push_back({{jobs.begin() + static_cast<std::ptrdiff_t>(start),
                            jobs.begin() + static_cast<std::ptrdiff_t>(end)}});
    }
    return batches;
}

std::vector<StartupGenerationBatchJob> StartupChunkLoader::build_startup_generation_batches(
    std::span<const ChunkCoord> coords) {
    return build_generation_batch_jobs(build_generation_jobs(coords));
}

void StartupChunkLoader::generate_in_batches(std::span<const ChunkCoord> coords, const StartupChunkConsumer& consume,
                                             StartupGenerationPrefetch* prefetch) {
    const std::vector<StartupGenerationBatchJob> batches = build_startup_generation_batches(coords);
    double generation_seconds = 0.0;
    double started = now();
    // Declared before the pending results, so that these are dropped before the pool ends.
    std::unique_ptr<RuntimeChunkGenerationPool> temporary_pool;
    RuntimeChunkGenerationPool* pool = runtime_generation_pool_;
    if (pool == nullptr) {
        // A temporary pool with generation_worker_count_ workers is built only when no runtime
        // pool is set. It is ended when the call returns or throws.
        temporary_pool = std::make_unique<RuntimeChunkGenerationPool>(
            generation_worker_count_, world_seed_, CHUNK_SIZE, materializer_->coarse_voxel_scale(),
            materializer_->highest_occupied_y_enabled());
        pool = temporary_pool.get();
    }
    // A pool started early is ready by now; otherwise the load waits here for the workers still
    // loading, and the wait counts as generation time. A pool that broke fails the batches.
    pool->wait_until_ready();
    std::vector<PendingStartupBatchGeneration> pending(batches.size());
    if (prefetch != nullptr) {
        for (std::size_t i = 0; i < batches.size(); ++i) {
            // take returns an empty result when the pool, the index or the batch differs. The
            // submission loop below then fills that slot.
            pending[i] = prefetch->take(*pool, i, batches[i]);
        }
        // Queued ahead of this load's own batches, stale jobs would delay them.
        prefetch->cancel_unused();
    }
    for (std::size_t i = 0; i < batches.size(); ++i) {
        // Only slots the prefetch did not fill are submitted here, after the stale prefetched jobs
        // were cancelled.
        if (!pending[i].valid()) {
            pending[i] = pool->submit_startup_batch(batches[i]);
        }
    }
    for (std::size_t remaining = batches.size(); remaining > 0; --remaining) {
        const std::size_t index = PendingStartupBatchGeneration::wait_any(pending);
        // Each pass handles the batch that finished, so generated chunks arrive in completion
        // order rather than batch order.
        auto [returned_batch, generated] = pending[index].get();
        // Chunks are made from the batch asked for; another batch's column would lack them or
        // put its blocks at the wrong coordinates.
        if (returned_batch != batches[index]) {
            throw WorkerProcessError("chunk generation worker returned a different start-up batch");
        }
        GeneratedVerticalChunkColumn column = normalize_generated_column(std::move(generated));
        // The elapsed time covers waiting and normalizing but not materialization or the consumer,
        // because started is reset only after those run. For example, a 0.2 s wait plus 0.01 s of
        // normalizing adds 0.21 s.
        generation_seconds += now() - started;
        for (const ChunkCoord& coord : batches[index].coords()) {
            // Every coordinate of the batch is built from the one normalized column.
            consume(create_chunk_from_generated_payload(coord, column));
        }
        started = now();
    }
    if (diagnostics_ != nullptr) {
        // The count is the number of coordinates generated, not the number of batches.
        diagnostics_->record_startup_generation(static_cast<std::int64_t>(coords.size()), generation_seconds);
    }
}

SavedBatch StartupChunkLoader::load_saved_chunk_batch(std::span<const ChunkCoord> coords) const {
    const double started = now();
    ChunkSnapshotMap snapshots = snapshots_.load_chunk_snapshots(coords, timing_recorder());
    // The read time is split evenly over the batch. For example, 0.4 s for 8 coordinates gives
    // 0.05 s each. The empty check avoids dividing by zero.
    const double share = coords.empty() ? 0.0 : (now() - started) / static_cast<double>(coords.size());
    SavedBatch chunks;
    chunks.reserve(coords.size());
    for (const ChunkCoord& coord : coords) {
        const auto found = snapshots.find(coord);
        if (diagnostics_ != nullptr) {
            // Each coordinate is recorded with the same share, whether it was a hit or a miss.
            diagnostics_->record_startup_snapshot_load(share, found != snapshots.end());
        }
        if (found != snapshots.end()) {
            // The chunk is built here, on the reading thread. Coordinates without a snapshot are
            // left out of the batch.
            chunks.emplace_back(coord, create_chunk_from_snapshot(found->second, share));
        }
    }
    return chunks;
}

std::pair<std::optional<ChunkSnapshot>, double> StartupChunkLoader::load_snapshot(const ChunkCoord& coord) const {
    const double started = now();
    std::optional<ChunkSnapshot> snapshot = snapshots_.load_chunk_snapshot(coord, timing_recorder());
    const double seconds = now() - started;
    if (diagnostics_ != nullptr) {
        diagnostics_->record_startup_snapshot_load(seconds, snapshot.has_value());
    }
    // The seconds are returned with the snapshot so that load_saved_chunk can add them to the
    // materialization time of the loaded chunk.
    return {std::move(snapshot), seconds};
}

std::shared_ptr<Chunk> StartupChunkLoader::load_saved_chunk(const ChunkCoord& coord) const {
    const auto [snapshot, seconds] = load_snapshot(coord);
    return snapshot ? create_chunk_from_snapshot(*snapshot, seconds) : nullptr;
}

std::shared_ptr<Chunk> StartupChunkLoader::load_or_generate_chunk(const ChunkCoord& coord) const {
    if (std::shared_ptr<Chunk> chunk = load_saved_chunk(coord)) {
        return chunk;
    }
    return generate_chunk(coord);
}

std::shared_ptr<Chunk> StartupChunkLoader::generate_chunk(const ChunkCoord& coord) const {
    const double started = now();
    // The chunk is generated by the generator directly on the calling thread, not on any pool.
    const ChunkBytes blocks = generator_->generate_chunk(coord);
    if (diagnostics_ != nullptr) {
        const double seconds = now() - started;
        diagnostics_->record_startup_generation(1, seconds);
        diagnostics_->record_generated_chunk(seconds);
    }
    return create_chunk_from_generated_blocks(coord, blocks);
}

std::shared_ptr<Chunk> StartupChunkLoader::create_chunk_from_snapshot(const ChunkSnapshot& snapshot,
                                                                      double snapshot_seconds) const {
    const double started = now();
    std::shared_ptr<Chunk> chunk = materializer_->create_chunk_from_snapshot(snapshot);
    if (diagnostics_ != nullptr) {
        const double seconds = now() - started;
        diagnostics_->record_startup_materialization(1, seconds);
        // A loaded chunk's recorded time is its snapshot read plus its materialization.
        diagnostics_->record_loaded_chunk(snapshot_seconds + seconds);
    }
    return chunk;
}

std::shared_ptr<Chunk> StartupChunkLoader::create_chunk_from_generated_blocks(const ChunkCoord& coord,
                                                                              const ChunkBytes& blocks) const {
    const double started = now();
    std::shared_ptr<Chunk> chunk = materializer_->create_chunk_from_generated_blocks(coord, blocks);
    if (diagnostics_ != nullptr) {
        const double seconds = now() - started;
        diagnostics_->record_startup_materialization(1, seconds);
        diagnostics_->record_generated_chunk_materialization(1, seconds);
    }
    return chunk;
}

std::shared_ptr<Chunk> StartupChunkLoader::create_chunk_from_generated_payload(
    const ChunkCoord& coord, const GeneratedVerticalChunkColumn& column) const {
    const double started = now();
    std::shared_ptr<Chunk> chunk = materializer_->create_chunk_from_generated_payload(coord, column);
    if (diagnostics_ != nullptr) {
        const double seconds = now() - started;
        diagnostics_->record_startup_materialization(1, seconds);
        diagnostics_->record_generated_chunk_materialization(1, seconds);
    }
    return chunk;
}

ChunkSnapshotLoadTimingRecorder StartupChunkLoader::timing_recorder() const {
    if (diagnostics_ == nullptr) {
        return {};
    }
    // The lambda captures the diagnostics pointer by value, so the recorder does not depend on
    // this loader staying in scope.
    return [diagnostics = diagnostics_](const ChunkSnapshotLoadTiming& timing) {
        diagnostics->record_startup_snapshot_load_timing(timing);
    };
}

double StartupChunkLoader::now() const {
    // Without diagnostics, every timestamp is 0, so every difference is 0 and no clock is read.
    // steady_clock keeps the differences from going negative.
    if (diagnostics_ == nullptr) {
        return 0.0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace voxmire
