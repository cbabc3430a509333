/*
 * Wraps a WorkerProcessPool. The constructor validates the settings and starts the workers, each
 * submit encodes its job into request bytes, and a pending result decodes the worker's reply back
 * into the job and its column. A mutex-guarded flag makes shutdown happen once and turns any later
 * submit into a StateError; the counts and process ids come straight from the inner pool.
 */
#include "world/chunk_streaming/chunk_loading/runtime_chunk_generation_pool.hpp"

#include "utils/errors.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_generation_worker.hpp"

namespace voxmire {
namespace {

// The worker count is checked before the settings, so a bad count reports first. The settings are
// encoded once and given to every worker.
std::unique_ptr<WorkerProcessPool> start_pool(std::string_view worker_kind, int worker_count,
                                              const ChunkGenerationSettings& settings, WorkerLossClock loss_clock) {
    if (worker_count <= 0) {
        throw ArgumentError("worker_count must be greater than zero.");
    }
    validate_chunk_generation_settings(settings);
    // Generation is many workers' worth of CPU time at once: the game's own threads (the frame,
    // the loader threads reading saved chunks) come first.
    return std::make_unique<WorkerProcessPool>(worker_kind, worker_count,
                                               encode_chunk_generation_settings(settings), WorkerPriority::BACKGROUND,
                                               std::move(loss_clock));
}

}  // namespace

// future_.get() waits for the reply and raises any error stored for the job before decoding
// starts; the bytes are then read as a column result.
template <>
std::pair<ChunkColumnGenerationJob, GeneratedVerticalChunkColumn> PendingColumnGeneration::get() {
    const Bytes payload = future_.get();
    MessageReader reader(payload);
    return decode_column_generation_result(reader);
}

// Same as the column version, but the reply is decoded as a start-up batch result.
template <>
std::pair<StartupGenerationBatchJob, GeneratedVerticalChunkColumn> PendingStartupBatchGeneration::get() {
    const Bytes payload = future_.get();
    MessageReader reader(payload);
    return decode_startup_batch_result(reader);
}

// The settings are kept as plain copies for the accessors, and pool_ is started last from the same
// values.
RuntimeChunkGenerationPool::RuntimeChunkGenerationPool(int worker_count, std::int64_t world_seed, int chunk_size,
                                                       std::optional<int> coarse_voxel_scale,
                                                       bool highest_occupied_y_enabled, std::string_view worker_kind,
                                                       WorkerLossClock loss_clock)
    : worker_count_(worker_count),
      world_seed_(world_seed),
      chunk_size_(chunk_size),
      coarse_voxel_scale_(coarse_voxel_scale),
      highest_occupied_y_enabled_(highest_occupied_y_enabled),
      pool_(start_pool(worker_kind, worker_count, {world_seed, chunk_size, coarse_voxel_scale, highest_occupied_y_enabled},
                       std::move(loss_clock))) {}

RuntimeChunkGenerationPool::~RuntimeChunkGenerationPool() = default;

PendingColumnGeneration RuntimeChunkGenerationPool::submit(const ChunkColumnGenerationJob& job) {
    return PendingColumnGeneration(submit_process_job(encode_chunk_generation_request(job)));
}

PendingStartupBatchGeneration RuntimeChunkGenerationPool::submit_startup_batch(const StartupGenerationBatchJob& batch) {
    return PendingStartupBatchGeneration(submit_process_job(encode_chunk_generation_request(batch)));
}

WorkerJobFuture RuntimeChunkGenerationPool::submit_process_job(Bytes request) {
    // The check and the submit happen under one lock, so any submit that passes the check reaches
    // the inner pool before shutdown marks the pool and stops it.
    const std::lock_guard lock(mutex_);
    if (shut_down_) {
        throw StateError("runtime chunk generation pool has been shut down");
    }
    return pool_->submit(std::move(request));
}

// Running and cancelled jobs still count until they finish, so work still running at a
// shutdown shows in the diagnostics.
std::size_t RuntimeChunkGenerationPool::pending_job_count() const { return pool_->pending_job_count(); }

std::size_t RuntimeChunkGenerationPool::running_job_count() const { return pool_->running_job_count(); }

// The flag is set under the lock, but the inner shutdown runs after the lock is released. A
// waiting shutdown therefore never blocks concurrent submitters, which just get StateError.
void RuntimeChunkGenerationPool::shutdown(bool wait, bool cancel_futures) {
    {
        const std::lock_guard lock(mutex_);
        if (shut_down_) {
            return;
        }
        shut_down_ = true;
    }
    pool_->shutdown(wait, cancel_futures);
}

std::vector<long long> RuntimeChunkGenerationPool::worker_pids() const { return pool_->worker_pids(); }

}  // namespace voxmire
