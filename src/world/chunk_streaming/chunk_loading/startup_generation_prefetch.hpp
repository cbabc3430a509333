// The start-up generation batches of one chunk window, submitted to a pool started ahead while
// the game still opens its window and starts its renderer, so that the workers generate the
// first window instead of waiting for its load. The load takes the results of the batches it
// would submit itself; what it does not take is cancelled, so stale jobs do not hold up its own.
//
// Main thread only. The pool is shared, so it outlives the pending results.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "world/chunk_streaming/chunk_loading/runtime_chunk_generation_pool.hpp"

namespace voxmire {

class StartupGenerationPrefetch {
public:
    // Submits every batch now, in order; the pool's submit errors propagate.
    StartupGenerationPrefetch(std::shared_ptr<RuntimeChunkGenerationPool> pool,
                              std::vector<StartupGenerationBatchJob> batches);
    StartupGenerationPrefetch(const StartupGenerationPrefetch&) = delete;
    StartupGenerationPrefetch& operator=(const StartupGenerationPrefetch&) = delete;
    // Cancels what was not taken.
    ~StartupGenerationPrefetch();

    // The pending result of `batch` when it is the batch submitted `index`-th to `pool`, once;
    // an empty result otherwise, and the caller submits the batch itself.
    PendingStartupBatchGeneration take(const RuntimeChunkGenerationPool& pool, std::size_t index,
                                       const StartupGenerationBatchJob& batch);
    // Cancels the jobs not taken that no worker has started and drops every result not taken.
    void cancel_unused();

private:
    std::shared_ptr<RuntimeChunkGenerationPool> pool_;
    std::vector<StartupGenerationBatchJob> batches_;
    std::vector<PendingStartupBatchGeneration> pending_;
};

}  // namespace voxmire
