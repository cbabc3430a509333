/*
 * Runs block-light rebuilds in a worker process. The worker entry decodes each request into
 * rebuild input, builds the result and encodes it as the reply. The executor encodes each input,
 * submits it to a one-worker pool, and wraps the pool's future so that the result is decoded only
 * when asked for.
 */
#include "world/lighting/block_light_rebuild_worker.hpp"

#include "core/process/worker_channel.hpp"
#include "core/process/worker_process_pool.hpp"

namespace voxmire {

namespace {

class ProcessRebuildFuture final : public BlockLightRebuildFuture {
public:
    explicit ProcessRebuildFuture(WorkerJobFuture job) : job_(std::move(job)) {}

    bool done() const override { return job_.done(); }
    // Decodes the worker's reply payload into a rebuild result.
    BlockLightRebuildResult result() override {
        const Bytes payload = job_.get();
        MessageReader reader(payload);
        return decode_block_light_rebuild_result(reader);
    }

private:
    WorkerJobFuture job_;
};

}  // namespace

int run_block_light_rebuild_worker(WorkerChannel& channel) {
    return serve_worker_jobs(channel, [](MessageReader& request) {
        return encode_block_light_rebuild_result(build_block_light_rebuild_result(decode_block_light_rebuild_input(request)));
    });
}

BlockLightRebuildProcessExecutor::BlockLightRebuildProcessExecutor()
    : pool_(std::make_unique<WorkerProcessPool>(BLOCK_LIGHT_REBUILD_WORKER_KIND, 1)) {}

BlockLightRebuildProcessExecutor::~BlockLightRebuildProcessExecutor() = default;

std::unique_ptr<BlockLightRebuildFuture> BlockLightRebuildProcessExecutor::submit(BlockLightRebuildInput rebuild_input) {
    // The input is encoded here, on the caller's thread, before the job reaches the pool.
    return std::make_unique<ProcessRebuildFuture>(pool_->submit(encode_block_light_rebuild_input(rebuild_input)));
}

void BlockLightRebuildProcessExecutor::shutdown(bool wait, bool cancel_futures) { pool_->shutdown(wait, cancel_futures); }

std::vector<long long> BlockLightRebuildProcessExecutor::worker_pids() const { return pool_->worker_pids(); }

std::unique_ptr<BlockLightRebuildExecutor> make_block_light_rebuild_process_executor() {
    return std::make_unique<BlockLightRebuildProcessExecutor>();
}

}  // namespace voxmire
