/*
 * Submits every batch to a shared pool when constructed. It hands each pending result, once, to a
 * load asking for the same batch at the same index, and cancels whatever is left.
 */
#include "world/chunk_streaming/chunk_loading/startup_generation_prefetch.hpp"

#include <span>
#include <utility>

namespace voxmire {

StartupGenerationPrefetch::StartupGenerationPrefetch(std::shared_ptr<RuntimeChunkGenerationPool> pool,
                                                     std::vector<StartupGenerationBatchJob> batches)
    : pool_(std::move(pool)), batches_(std::move(batches)) {
    pending_.reserve(batches_.size());
    for (const StartupGenerationBatchJob& batch : batches_) {
        pending_.push_back(pool_->submit_startup_batch(batch));
    }
}

StartupGenerationPrefetch::~StartupGenerationPrefetch() { cancel_unused(); }

PendingStartupBatchGeneration StartupGenerationPrefetch::take(const RuntimeChunkGenerationPool& pool,
                                                              std::size_t index,
                                                              const StartupGenerationBatchJob& batch) {
    // After cancel_unused, pending_ is empty, so every later take misses.
    if (&pool != pool_.get() || index >= pending_.size() || batches_[index] != batch) {
        return {};
    }
    // The exchange leaves an empty slot, so a second take of the same index returns nothing. The
    // taken result is also no longer among those passed to cancel_queued.
    return std::exchange(pending_[index], {});
}

void StartupGenerationPrefetch::cancel_unused() {
    if (pending_.empty()) {
        return;
    }
    pool_->cancel_queued(std::span<const PendingStartupBatchGeneration>(pending_));
    // Clearing both vectors makes later calls, including the destructor's, return early.
    pending_.clear();
    batches_.clear();
}

}  // namespace voxmire
