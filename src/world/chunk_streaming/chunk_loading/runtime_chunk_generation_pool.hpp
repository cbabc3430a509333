// The one pool of chunk-generation worker processes that a chunk manager keeps for its whole
// life: it serves the start-up batches from the main thread and the column jobs of the loader
// threads, so fresh processes start once per chunk manager. Built on WorkerProcessPool; every
// worker is a fresh process of the game's executable initialised with the world seed, the chunk
// size, the renderer's coarse scale and whether it uses the highest occupied Y. A worker that
// dies fails the job it held and is replaced; the pool's other jobs go on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/process/worker_process_pool.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_generation_jobs.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_generation_worker.hpp"

namespace voxmire {

// The pending result of one generation job: the job as the worker received it and its column.
// Taken once, on any one thread at a time; the worker's error (the uninitialised process, a
// dead worker, a cancelled job) is raised on the thread that takes it. Results can be taken in
// submission order (get), in completion order (wait_any) or handed to a callback (on_done).
template <typename Job>
class PendingGeneration {
public:
    // Runs once the job has finished, with its only pending result (done() holds). See
    // WorkerJobCallback for the thread it runs on and what it must not do.
    using Callback = std::function<void(PendingGeneration finished)>;

    PendingGeneration() = default;

    bool valid() const { return future_.valid(); }
    bool done() const { return future_.done(); }
    bool wait_for(std::chrono::milliseconds timeout) const { return future_.wait_for(timeout); }
    // Waits, then returns the job and its column or raises the job's error; empty afterwards.
    std::pair<Job, GeneratedVerticalChunkColumn> get();
    // Hands the result to `callback`, at once on this thread when the job has already finished;
    // empty afterwards.
    void on_done(Callback callback) {
        future_.on_done([callback = std::move(callback)](WorkerJobFuture finished) {
            callback(PendingGeneration(std::move(finished)));
        });
    }

    // Waits until one of `pending` has finished and returns the index of the first finished one.
    // Empty results are skipped; StateError when all are empty.
    static std::size_t wait_any(std::span<const PendingGeneration> pending) {
        return *wait_any_for(pending, std::nullopt);
    }
    // As wait_any, but absent when none finished within `timeout` (none: no limit).
    static std::optional<std::size_t> wait_any_for(std::span<const PendingGeneration> pending,
                                                   std::optional<std::chrono::milliseconds> timeout) {
        // Copies of a future share its state, so waiting on copies waits on the originals.
        std::vector<WorkerJobFuture> futures;
        futures.reserve(pending.size());
        for (const PendingGeneration& result : pending) {
            futures.push_back(result.future_);
        }
        return voxmire::wait_any_for(futures, timeout);
    }

private:
    friend class RuntimeChunkGenerationPool;
    explicit PendingGeneration(WorkerJobFuture future) : future_(std::move(future)) {}

    WorkerJobFuture future_;
};

using PendingColumnGeneration = PendingGeneration<ChunkColumnGenerationJob>;
using PendingStartupBatchGeneration = PendingGeneration<StartupGenerationBatchJob>;
template <>
std::pair<ChunkColumnGenerationJob, GeneratedVerticalChunkColumn> PendingColumnGeneration::get();
template <>
std::pair<StartupGenerationBatchJob, GeneratedVerticalChunkColumn> PendingStartupBatchGeneration::get();

// Threads: submit, submit_startup_batch and pending_job_count from any thread; shutdown and
// destruction from the owner's thread, after the loader threads stopped submitting.
class RuntimeChunkGenerationPool {
public:
    // Starts `worker_count` workers. ArgumentError "worker_count must be greater than zero." for
    // a count below 1, and for settings the workers refuse (chunk size other than 16, a coarse
    // scale that does not divide it); WorkerProcessError when a worker cannot be started.
    // `worker_kind` is the game's generation worker; tests name a stand-in that answers wrongly.
    // `loss_clock` times lost workers (see WorkerLossClock); empty in the game.
    RuntimeChunkGenerationPool(int worker_count, std::int64_t world_seed, int chunk_size = CHUNK_SIZE,
                               std::optional<int> coarse_voxel_scale = std::nullopt,
                               bool highest_occupied_y_enabled = false,
                               std::string_view worker_kind = CHUNK_GENERATION_WORKER_KIND,
                               WorkerLossClock loss_clock = {});
    RuntimeChunkGenerationPool(const RuntimeChunkGenerationPool&) = delete;
    RuntimeChunkGenerationPool& operator=(const RuntimeChunkGenerationPool&) = delete;
    // Cancels queued jobs and ends every worker.
    ~RuntimeChunkGenerationPool();

    // StateError "runtime chunk generation pool has been shut down" after shutdown;
    // WorkerProcessError when the pool broke (a worker could not be started again, or kept dying).
    PendingColumnGeneration submit(const ChunkColumnGenerationJob& job);
    PendingStartupBatchGeneration submit_startup_batch(const StartupGenerationBatchJob& batch);

    // Cancels those of `pending` that no worker has taken yet (see WorkerProcessPool::cancel_queued).
    template <typename Job>
    std::size_t cancel_queued(std::span<const PendingGeneration<Job>> pending) {
        std::vector<WorkerJobFuture> futures;
        futures.reserve(pending.size());
        for (const PendingGeneration<Job>& result : pending) {
            futures.push_back(result.future_);
        }
        return pool_->cancel_queued(futures);
    }

    // Jobs of both kinds submitted and not yet finished (queued or running), failed ones
    // included until they fail; also after shutdown, while running jobs finish.
    std::size_t pending_job_count() const;
    // Jobs that a worker has been sent and not yet answered (see WorkerProcessPool).
    std::size_t running_job_count() const;
    // The first call drops the jobs that have not started (with `cancel_futures`), waits for the
    // running ones (with `wait`) and ends the workers; later calls do nothing. Returns normally
    // for a pool that broke.
    void shutdown(bool wait = true, bool cancel_futures = true);

    // See WorkerProcessPool::wait_until_ready: a pool started before the renderer is waited on
    // when the first window needs it.
    bool wait_until_ready(std::optional<std::chrono::milliseconds> timeout = std::nullopt) const {
        return pool_->wait_until_ready(timeout);
    }

    int worker_count() const { return worker_count_; }
    std::int64_t world_seed() const { return world_seed_; }
    int chunk_size() const { return chunk_size_; }
    std::optional<int> coarse_voxel_scale() const { return coarse_voxel_scale_; }
    bool highest_occupied_y_enabled() const { return highest_occupied_y_enabled_; }
    // The workers' process ids, in worker order.
    std::vector<long long> worker_pids() const;

private:
    WorkerJobFuture submit_process_job(Bytes request);

    int worker_count_;
    std::int64_t world_seed_;
    int chunk_size_;
    std::optional<int> coarse_voxel_scale_;
    bool highest_occupied_y_enabled_;

    std::unique_ptr<WorkerProcessPool> pool_;
    // Guards the shut-down mark, so a submit racing the shutdown gets this pool's message.
    mutable std::mutex mutex_;
    bool shut_down_ = false;
};

}  // namespace voxmire
