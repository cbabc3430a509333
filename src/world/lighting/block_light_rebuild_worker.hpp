// The background block-light rebuild in a worker process of the game's own executable: the
// worker kind that runs build_block_light_rebuild_result on each job it receives, and the
// executor the scheduler sends jobs through. Inputs and results cross the pipe as the binary
// payloads of block_light_sources.hpp.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "world/lighting/block_light_sources.hpp"

namespace voxmire {

class WorkerChannel;
class WorkerProcessPool;

inline constexpr std::string_view BLOCK_LIGHT_REBUILD_WORKER_KIND = "block-light-rebuild";

// The worker kind's entry: serves rebuild jobs until the parent closes the channel.
int run_block_light_rebuild_worker(WorkerChannel& channel);

// One fresh worker process serving rebuild jobs one at a time. A worker that dies (killed,
// crashed) fails only the job it held; the pool puts a fresh worker in its place, so one lost
// process does not end block-light rebuilds for the rest of the run. Used from the owner's thread.
class BlockLightRebuildProcessExecutor final : public BlockLightRebuildExecutor {
public:
    // WorkerProcessError when the worker cannot be started.
    BlockLightRebuildProcessExecutor();
    ~BlockLightRebuildProcessExecutor() override;

    // StateError after shutdown.
    std::unique_ptr<BlockLightRebuildFuture> submit(BlockLightRebuildInput rebuild_input) override;
    void shutdown(bool wait = true, bool cancel_futures = true) override;
    std::vector<long long> worker_pids() const;

private:
    std::unique_ptr<WorkerProcessPool> pool_;
};

std::unique_ptr<BlockLightRebuildExecutor> make_block_light_rebuild_process_executor();

}  // namespace voxmire
