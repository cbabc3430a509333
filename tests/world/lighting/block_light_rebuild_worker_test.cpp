/*
 * Runs block-light rebuilds through a scheduler backed by a separate worker process and compares
 * them with the in-process build. lit_input builds a small lit window and turns it into a job
 * input. poll_until_idle drives the scheduler at a fixed step until a result arrives. The second
 * test kills the executor's worker before any job, to show that a replacement process takes the
 * next rebuild.
 */
#include "world/lighting/block_light_rebuild_worker.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <signal.h>

#include "core/process/message.hpp"
#include "support/block_light_world.hpp"
#include "support/process_probe.hpp"

namespace voxmire {
namespace {

using namespace std::chrono_literals;
using namespace voxmire::testing;

// Builds a 3 x 2 x 3 chunk window holding a diagonal of stone, a lamp, lava and a placed torch,
// and packs it with window revision 1, the revision poll_until_idle checks results against.
BlockLightRebuildInput lit_input(std::int64_t rebuild_revision) {
    BlockWorld world;
    world.add_chunks({-1, -1, -1}, {1, 0, 1});
    for (std::int64_t x = -16; x < 32; x += 2) {
        world.set({x, -1, x / 2}, STONE);
    }
    world.set({4, 4, 4}, LAMP);
    world.set({-9, -3, 12}, LAVA);
    auto live = world.live_chunks();
    const CommittedChunkMap committed(live);
    BlockLightSourceIndex index;
    index.sync_committed_chunks(committed);
    index.add_placed_source({TORCH_ITEM_ID, {20, -10, 0}, TORCH_COLOR, 8.0});
    return create_block_light_rebuild_input(rebuild_revision, 1, committed, index.iter_sources_affecting_chunks(committed));
}

// Polls like the game's fixed step until the scheduler has nothing left to do; a job's error
// comes out of here.
std::optional<BlockLightRebuildResult> poll_until_idle(BlockLightRebuildScheduler& scheduler,
                                                       std::int64_t rebuild_revision) {
    // Returns nullopt when the scheduler runs out of work without a matching result, or after 60
    // seconds, so a hung worker fails the test instead of blocking it.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (scheduler.has_pending_work() && std::chrono::steady_clock::now() < deadline) {
        if (auto result = scheduler.poll_completed_result(rebuild_revision, 1)) {
            return result;
        }
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

TEST(BlockLightRebuildWorkerTest, ARebuildInTheWorkerProcessMatchesTheInProcessResult) {
    const BlockLightRebuildInput input = lit_input(4);
    const BlockLightRebuildResult expected = build_block_light_rebuild_result(input);
    // Keeps the comparison from being trivial: the fixture must light more than four chunks.
    ASSERT_GT(expected.light_by_chunk.size(), 4u);

    BlockLightRebuildScheduler scheduler;
    scheduler.request_rebuild(input);
    const auto result = poll_until_idle(scheduler, 4);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->rebuild_revision, 4);
    EXPECT_TRUE(same_fields(expected.light_by_chunk, result->light_by_chunk));
    scheduler.shutdown();
}

TEST(BlockLightRebuildWorkerTest, AKilledWorkerIsReplacedAndTheNextRebuildSucceeds) {
    BlockLightRebuildProcessExecutor executor;
    BlockLightRebuildScheduler scheduler(executor);
    const long long first_pid = executor.worker_pids().at(0);
    // The worker is killed before any request, so the first job must go to a replacement process;
    // waiting for the old process to end keeps the pid comparison at the end meaningful.
    ASSERT_EQ(::kill(static_cast<pid_t>(first_pid), SIGKILL), 0);
    ASSERT_TRUE(wait_until_process_ended(first_pid, 10s));

    const BlockLightRebuildInput input = lit_input(2);
    scheduler.request_rebuild(input);
    const auto result = poll_until_idle(scheduler, 2);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(same_fields(build_block_light_rebuild_result(input).light_by_chunk, result->light_by_chunk));
    EXPECT_NE(executor.worker_pids().at(0), first_pid);
}

}  // namespace
}  // namespace voxmire
