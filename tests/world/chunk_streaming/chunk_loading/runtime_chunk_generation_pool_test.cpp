// Real worker processes of the test executable: the chunk-generation kind is in its table.
#include "world/chunk_streaming/chunk_loading/runtime_chunk_generation_pool.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "support/error_message.hpp"
#include "support/process_probe.hpp"
#include "support/scripted_loss_clock.hpp"
#include "utils/errors.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_generation_worker.hpp"

namespace voxmire {
namespace {

using namespace std::chrono_literals;

// Thirteen chunk heights, -5 to 7, used as the y list of most column jobs.
std::vector<std::int64_t> window_ys() {
    std::vector<std::int64_t> ys;
    for (std::int64_t y = -5; y <= 7; ++y) {
        ys.push_back(y);
    }
    return ys;
}

// What a worker must send for a column job: the generator's payload plus the summaries of every
// chunk with an array.
GeneratedVerticalChunkColumn in_process_column(const WorldGenerator& generator, const ChunkColumnGenerationJob& job,
                                               std::optional<int> scale, bool highest_y) {
    GeneratedVerticalChunkColumn column =
        generator.generate_vertical_chunk_column_payload(job.chunk_x, job.chunk_z, job.chunk_y_values);
    // Summaries are always engaged here, with one entry per chunk that has a block array; empty
    // coordinates get none.
    auto& summaries = column.upload_summaries_by_coord.emplace();
    for (const auto& [coord, blocks] : column.blocks_by_coord) {
        summaries.emplace_back(coord, build_generated_chunk_upload_summaries(blocks, coord, scale, highest_y));
    }
    return column;
}

struct PoolCase {
    std::int64_t seed;
    std::optional<int> scale;
    bool highest_y;
};

TEST(RuntimeChunkGenerationPoolTest, ColumnJobsEqualInProcessGeneration) {
    // One case with a coarse scale and highest-y tracking, one with neither, so both summary
    // settings are checked against the workers.
    for (const PoolCase& settings : {PoolCase{1337, 4, true}, PoolCase{-7, std::nullopt, false}}) {
        SCOPED_TRACE(settings.seed);
        const WorldGenerator generator(settings.seed);
        RuntimeChunkGenerationPool pool(2, settings.seed, CHUNK_SIZE, settings.scale, settings.highest_y);
        const std::vector<ChunkColumnGenerationJob> jobs{
            {0, 0, window_ys()}, {-13, 7, window_ys()}, {40, -22, {3, -1}}, {5, 5, {}}, {1, 1, {20, 21, 22}}};
        std::vector<PendingColumnGeneration> pending;
        for (const ChunkColumnGenerationJob& job : jobs) {
            pending.push_back(pool.submit(job));
        }
        std::vector<GeneratedVerticalChunkColumn> columns;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            // Each future yields the job it was given together with its column, and results are
            // matched to jobs by submission index whichever worker ran them.
            auto [job, column] = pending[i].get();
            EXPECT_EQ(job, jobs[i]);
            EXPECT_EQ(column, in_process_column(generator, jobs[i], settings.scale, settings.highest_y));
            columns.push_back(std::move(column));
        }
        // A job with no heights still gets an engaged summary list, only empty.
        EXPECT_EQ(columns[3], (GeneratedVerticalChunkColumn{{}, {}, std::vector<std::pair<ChunkCoord, GeneratedChunkUploadSummaries>>{}}));
        EXPECT_TRUE(columns[4].blocks_by_coord.empty());
        EXPECT_EQ(columns[4].empty_coords, (std::vector<ChunkCoord>{{1, 20, 1}, {1, 21, 1}, {1, 22, 1}}));
        EXPECT_TRUE(columns[4].upload_summaries_by_coord->empty());
        EXPECT_EQ(pool.pending_job_count(), 0U);
    }
}

TEST(RuntimeChunkGenerationPoolTest, StartupBatchMergesColumnsInJobOrder) {
    for (const std::int64_t seed : {1337, -7}) {
        SCOPED_TRACE(seed);
        const WorldGenerator generator(seed);
        RuntimeChunkGenerationPool pool(3, seed, CHUNK_SIZE, 2, true);
        StartupGenerationBatchJob batch;
        GeneratedVerticalChunkColumn expected;
        // 33 columns over x = -5..5 and z = -1..1; for example i = 12 gives x = -4, z = 0.
        for (std::int64_t i = 0; i < 33; ++i) {
            const ChunkColumnGenerationJob job{i % 11 - 5, i / 11 - 1, window_ys()};
            batch.generation_jobs.push_back(job);
            const GeneratedVerticalChunkColumn column =
                generator.generate_vertical_chunk_column_payload(job.chunk_x, job.chunk_z, job.chunk_y_values);
            expected.blocks_by_coord.insert(expected.blocks_by_coord.end(), column.blocks_by_coord.begin(),
                                            column.blocks_by_coord.end());
            expected.empty_coords.insert(expected.empty_coords.end(), column.empty_coords.begin(), column.empty_coords.end());
        }
        // The batch returns one merged payload whose blocks and empty coordinates are concatenated
        // in job order.
        const auto [returned, column] = pool.submit_startup_batch(batch).get();
        EXPECT_EQ(returned, batch);
        EXPECT_EQ(column, expected);
        // Startup batches carry no upload summaries, unlike single column jobs.
        EXPECT_FALSE(column.upload_summaries_by_coord.has_value());
    }
}

TEST(RuntimeChunkGenerationPoolTest, RefusesBadSettingsAndUseAfterShutdown) {
    // Construction checks the worker count, a chunk size of exactly 16 and the coarse scale; 3 is
    // refused while 2 and 4 are used elsewhere in these tests.
    EXPECT_EQ(testing::error_message_of<ArgumentError>([] { RuntimeChunkGenerationPool(0, 1337); }),
              "worker_count must be greater than zero.");
    EXPECT_EQ(testing::error_message_of<ArgumentError>([] { RuntimeChunkGenerationPool(1, 1337, 8); }),
              "chunk_size must be 16, got 8.");
    EXPECT_THROW(RuntimeChunkGenerationPool(1, 1337, CHUNK_SIZE, 3), ArgumentError);

    RuntimeChunkGenerationPool pool(1, 1337);
    pool.shutdown();
    // A second shutdown is accepted; after shutdown, both kinds of submit throw StateError at once
    // instead of returning a future.
    pool.shutdown();
    const std::string message = "runtime chunk generation pool has been shut down";
    EXPECT_EQ(testing::error_message_of<StateError>([&] { pool.submit({0, 0, {0}}); }), message);
    EXPECT_EQ(testing::error_message_of<StateError>([&] { pool.submit_startup_batch({}); }), message);
}

TEST(RuntimeChunkGenerationPoolTest, AWorkerWithoutInitRefusesJobs) {
    // A bare worker pool of the chunk-generation kind skips the pool's init step, so both request
    // kinds are rejected by the worker and the StateError surfaces from get, not from submit.
    WorkerProcessPool uninitialised(CHUNK_GENERATION_WORKER_KIND, 1);
    for (const Bytes& request : {encode_chunk_generation_request(ChunkColumnGenerationJob{0, 0, {0}}),
                                 encode_chunk_generation_request(StartupGenerationBatchJob{})}) {
        WorkerJobFuture result = uninitialised.submit(request);
        EXPECT_EQ(testing::error_message_of<StateError>([&] { result.get(); }),
                  "chunk generation process was not initialized");
    }
}

// A start-up batch large enough to keep a worker busy for a while.
StartupGenerationBatchJob heavy_batch(std::int64_t columns = 400) {
    StartupGenerationBatchJob batch;
    for (std::int64_t i = 0; i < columns; ++i) {
        batch.generation_jobs.push_back({i, -i, window_ys()});
    }
    return batch;
}

// Kills the worker of a one-worker pool while it runs a long job, once its successor (if any)
// is up and has been sent the job (a worker killed before that leaves the job to its
// successor); returns the killed pid.
long long kill_busy_worker(RuntimeChunkGenerationPool& pool, long long previous_pid) {
    // Polls every 2 ms for up to 60 s until the worker's pid differs from the previous one and a
    // job is running; at the deadline it kills whichever pid it last saw.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    long long pid = pool.worker_pids().at(0);
    while ((pid == previous_pid || pool.running_job_count() == 0) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
        pid = pool.worker_pids().at(0);
    }
    // SIGKILL makes the pool see the worker end with exit code -9.
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    return pid;
}

TEST(RuntimeChunkGenerationPoolTest, AKilledWorkerFailsItsJobAndIsReplaced) {
    std::set<long long> pids;
    {
        const WorldGenerator generator(1337);
        RuntimeChunkGenerationPool pool(1, 1337, CHUNK_SIZE, 4, true);
        // The long batch occupies the single worker, so the column job waits behind it.
        PendingStartupBatchGeneration running = pool.submit_startup_batch(heavy_batch());
        const ChunkColumnGenerationJob next{0, 0, window_ys()};
        PendingColumnGeneration queued = pool.submit(next);
        // Passing 0 accepts the first worker as soon as it is running a job.
        pids.insert(kill_busy_worker(pool, 0));
        ASSERT_TRUE(running.wait_for(60s));
        const std::string message = testing::error_message_of<WorkerProcessError>([&] { running.get(); });
        EXPECT_NE(message.find("exit code -9"), std::string::npos) << message;
        ASSERT_TRUE(queued.wait_for(60s));
        // The queued job is not failed with the killed one; it runs on the replacement worker and
        // still matches in-process generation.
        EXPECT_EQ(queued.get().second, in_process_column(generator, next, 4, true));
        EXPECT_EQ(pool.pending_job_count(), 0U);
        pids.insert(pool.worker_pids().at(0));
    }
    // The replacement has a different pid, and once the pool is destroyed both processes must have
    // ended.
    EXPECT_EQ(pids.size(), 2U);
    for (const long long pid : pids) {
        EXPECT_TRUE(testing::wait_until_process_ended(pid, 5s)) << pid;
    }
}

// A worker lost again and again breaks the pool; its shutdown still returns, since the final
// save runs right after it. The losses are stamped at one time, however long the kills take.
TEST(RuntimeChunkGenerationPoolTest, ABrokenPoolFailsJobsAndStillShutsDown) {
    // The scripted clock stamps all four losses at 0 s, so they fall inside the ten-second window
    // however long the kills take.
    RuntimeChunkGenerationPool pool(1, 1337, CHUNK_SIZE, std::nullopt, false, CHUNK_GENERATION_WORKER_KIND,
                                    testing::scripted_loss_clock({0s, 0s, 0s, 0s}));
    long long killed = 0;
    for (int loss = 0; loss < 4; ++loss) {
        PendingStartupBatchGeneration failed = pool.submit_startup_batch(heavy_batch());
        // Passing the last killed pid makes each kill wait for the successor, so every loss
        // strikes a worker that holds a job.
        killed = kill_busy_worker(pool, killed);
        const std::string message = testing::error_message_of<WorkerProcessError>([&] { failed.get(); });
        EXPECT_NE(message.find("exit code -9"), std::string::npos) << message;
    }
    // The pool breaks just after it failed the last job: a job submitted in between fails with
    // it, and a later one is refused.
    const std::string late = testing::error_message_of<WorkerProcessError>([&] { pool.submit({0, 0, {0}}).get(); });
    const std::string refused = testing::error_message_of<WorkerProcessError>([&] { pool.submit({0, 0, {0}}); });
    EXPECT_EQ(late, refused);
    // The message ends with the number of losses within the window.
    EXPECT_TRUE(refused.ends_with(" It was lost 4 times within 10 seconds.")) << refused;
    EXPECT_EQ(pool.pending_job_count(), 0U);
    // Shutdown of a broken pool returns, and a repeated call is accepted.
    pool.shutdown();
    pool.shutdown();
}

TEST(RuntimeChunkGenerationPoolTest, NoWorkerOutlivesItsPool) {
    std::vector<long long> pids;
    {
        RuntimeChunkGenerationPool pool(3, 1337);
        pids = pool.worker_pids();
        // The pool is destroyed while one batch runs and a column job is queued, and all three
        // worker processes must still end within 5 s.
        PendingStartupBatchGeneration abandoned = pool.submit_startup_batch(heavy_batch());
        PendingColumnGeneration queued = pool.submit({0, 0, {0}});
        EXPECT_GE(pool.pending_job_count(), 1U);
    }
    ASSERT_EQ(pids.size(), 3U);
    for (const long long pid : pids) {
        EXPECT_TRUE(testing::wait_until_process_ended(pid, 5s)) << pid;
    }
}

// The start-up loader takes batches as they finish: a short batch submitted after a long one
// comes first, by waiting or through a callback. The long batch is cancelled with its pool.
TEST(RuntimeChunkGenerationPoolTest, ResultsCanBeTakenInCompletionOrder) {
    {
        RuntimeChunkGenerationPool pool(2, 1337);
        std::vector<PendingStartupBatchGeneration> pending;
        // With two workers the 3000-column batch and the one-column batch run side by side, and
        // wait_any reports index 1 as the first to finish.
        pending.push_back(pool.submit_startup_batch(heavy_batch(3000)));
        pending.push_back(pool.submit_startup_batch(heavy_batch(1)));
        EXPECT_EQ(PendingStartupBatchGeneration::wait_any(pending), 1U);
        EXPECT_EQ(pending[1].get().first, heavy_batch(1));
        // With the short result taken and the long batch still running, a zero wait finds nothing
        // ready.
        EXPECT_EQ(PendingStartupBatchGeneration::wait_any_for(pending, 0ms), std::nullopt);
    }
    // The mutex, condition variable and order list are declared before the pool, so they outlive
    // it and stay valid for a callback run while the pool is destroyed.
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<std::int64_t> order;  // batch sizes, -1 for a failed batch
    RuntimeChunkGenerationPool pool(2, 1337);
    for (const std::int64_t columns : {3000, 1}) {
        // The callback receives the finished future; a batch that fails, such as the long one
        // cancelled with its pool, is recorded as -1.
        pool.submit_startup_batch(heavy_batch(columns)).on_done([&](PendingStartupBatchGeneration result) {
            std::int64_t size = -1;
            try {
                size = static_cast<std::int64_t>(result.get().first.generation_jobs.size());
            } catch (const WorkerProcessError&) {
            }
            const std::lock_guard lock(mutex);
            order.push_back(size);
            finished.notify_all();
        });
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(finished.wait_for(lock, 60s, [&] { return !order.empty(); }));
        // The one-column batch must report first, though it was submitted second.
        EXPECT_EQ(order.front(), 1);
    }
    PendingColumnGeneration already_done = pool.submit({0, 0, {0}});
    ASSERT_TRUE(already_done.wait_for(60s));
    std::thread::id ran_on;
    // The job is already finished, so on_done runs the callback at once on the calling thread,
    // which the check below relies on.
    already_done.on_done([&](PendingColumnGeneration result) {
        ran_on = std::this_thread::get_id();
        result.get();
    });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// Lets a stopped worker go on when the scope ends, so that no failed check leaves it stopped.
class ContinueOnExit {
public:
    explicit ContinueOnExit(pid_t pid) : pid_(pid) {}
    ContinueOnExit(const ContinueOnExit&) = delete;
    ContinueOnExit& operator=(const ContinueOnExit&) = delete;
    // SIGCONT to a worker that is not stopped has no effect, so this runs on every exit path.
    ~ContinueOnExit() { ::kill(pid_, SIGCONT); }

private:
    pid_t pid_;
};

// The worker is stopped while it holds the long job, so the jobs queued behind it are still
// queued when the shutdown comes however slowly this thread runs.
TEST(RuntimeChunkGenerationPoolTest, ShutdownCancelsQueuedJobsAndFinishesRunningOnes) {
    // Up to five tries, since the long batch may end before the stop lands.
    for (int attempt = 0; attempt < 5; ++attempt) {
        RuntimeChunkGenerationPool pool(1, -7);
        // Waiting for this tiny job ensures the worker is started, so the long batch begins
        // running right away.
        pool.submit({0, 0, {0}}).get();  // the worker is up and idle
        PendingStartupBatchGeneration running = pool.submit_startup_batch(heavy_batch());
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (pool.running_job_count() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        const auto worker = static_cast<pid_t>(pool.worker_pids().at(0));
        // Declared before go_on, so on an early exit go_on resumes the worker before the jthread
        // destructor joins a shutdown that waits for the running job.
        std::jthread closer;
        ASSERT_EQ(::kill(worker, SIGSTOP), 0);
        const ContinueOnExit go_on(worker);
        // A reply the worker wrote just before the stop reaches the pool meanwhile.
        std::this_thread::sleep_for(50ms);
        if (running.done()) {
            continue;  // the job ended before the stop: nothing would be left running
        }
        std::vector<PendingColumnGeneration> queued;
        // Three column jobs queue behind the stopped worker and can never start before the
        // shutdown.
        for (std::int64_t i = 0; i < 3; ++i) {
            queued.push_back(pool.submit({i, 9, window_ys()}));
        }
        // Shutdown runs on its own thread because with these arguments it waits for the running
        // batch, which cannot progress while the worker is stopped.
        closer = std::jthread([&] { pool.shutdown(true, true); });
        for (PendingColumnGeneration& cancelled : queued) {
            ASSERT_TRUE(cancelled.wait_for(60s));
            EXPECT_THROW(cancelled.get(), WorkerProcessError);
        }
        // Queued jobs fail right away, but the running batch stays unfinished until the worker is
        // resumed.
        EXPECT_FALSE(running.done());
        ::kill(worker, SIGCONT);
        // Resuming the worker lets the batch finish, after which the shutdown returns and its
        // result is still delivered.
        closer.join();
        EXPECT_TRUE(running.done());
        EXPECT_EQ(running.get().first, heavy_batch());
        EXPECT_EQ(pool.pending_job_count(), 0U);
        return;
    }
    FAIL() << "the long job ended before its worker could be stopped, every time";
}

TEST(RuntimeChunkGenerationPoolTest, FourThreadsSubmitAtOnce) {
    const WorldGenerator generator(1337);
    RuntimeChunkGenerationPool pool(3, 1337, CHUNK_SIZE, 4, true);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so no lock is needed; 6 matching results per thread
    // are expected.
    std::vector<int> matches(4, 0);
    for (std::size_t t = 0; t < matches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (std::int64_t i = 0; i < 6; ++i) {
                // The thread index is the job's x, so the four threads submit 24 distinct columns.
                const ChunkColumnGenerationJob job{static_cast<std::int64_t>(t), i, {-1, 0, 1}};
                const auto [returned, column] = pool.submit(job).get();
                matches[t] += returned == job && column == in_process_column(generator, job, 4, true);
                (void)pool.pending_job_count();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(matches, std::vector<int>(4, 6));
    EXPECT_EQ(pool.pending_job_count(), 0U);
}

}  // namespace
}  // namespace voxmire
