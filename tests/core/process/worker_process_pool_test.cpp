#include "core/process/worker_process_pool.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace voxmire {
namespace {

using namespace std::chrono_literals;

Bytes echo_request(const std::string& text) {
    return MessageWriter().write_bytes(Bytes(text.begin(), text.end())).take();
}

Bytes sleep_request(std::uint32_t milliseconds) { return MessageWriter().write(milliseconds).take(); }

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

bool process_is_gone(long long pid) { return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH; }

TEST(WorkerProcessPoolTest, ServesManyJobsFromSeveralThreadsAfterTheInitMessage) {
    const std::string seed = "seed:";
    WorkerProcessPool pool("test-echo", 3, MessageWriter().write_string(seed).take());
    ASSERT_EQ(pool.worker_pids().size(), 3u);

    constexpr int THREADS = 4;
    constexpr int JOBS_PER_THREAD = 60;
    std::vector<std::vector<WorkerJobFuture>> futures(THREADS);
    std::vector<std::thread> submitters;
    for (int thread = 0; thread < THREADS; ++thread) {
        submitters.emplace_back([&, thread] {
            for (int job = 0; job < JOBS_PER_THREAD; ++job) {
                const std::string text = std::to_string(thread) + "/" + std::to_string(job);
                futures[thread].push_back(pool.submit(echo_request(text)));
            }
        });
    }
    for (auto& submitter : submitters) {
        submitter.join();
    }
    for (int thread = 0; thread < THREADS; ++thread) {
        for (int job = 0; job < JOBS_PER_THREAD; ++job) {
            EXPECT_EQ(text_of(futures[thread][job].get()), seed + std::to_string(thread) + "/" + std::to_string(job));
        }
    }
    EXPECT_EQ(pool.pending_job_count(), 0u);
}

TEST(WorkerProcessPoolTest, JobErrorKeepsItsKindAndLeavesThePoolWorking) {
    WorkerProcessPool pool("test-echo", 1);
    auto failing = pool.submit(echo_request("raise:bad value"));
    try {
        failing.get();
        ADD_FAILURE() << "the job's error was not raised";
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "bad value");
    }
    EXPECT_EQ(text_of(pool.submit(echo_request("next")).get()), "next");
    EXPECT_EQ(pool.pending_job_count(), 0u);
}

TEST(WorkerProcessPoolTest, CrashingWorkerFailsItsJobAndLaterSubmits) {
    WorkerProcessPool pool("test-crash", 2);
    auto job = pool.submit(Bytes{});
    try {
        job.get();
        ADD_FAILURE() << "the crash was not raised";
    } catch (const WorkerProcessError& error) {
        EXPECT_NE(std::string(error.what()).find("exit code -" + std::to_string(SIGABRT)), std::string::npos)
            << error.what();
    }
    EXPECT_THROW(pool.submit(Bytes{}), WorkerProcessError);
    EXPECT_EQ(pool.pending_job_count(), 0u);
}

TEST(WorkerProcessPoolTest, WorkerKilledMidJobSurfacesOnPoll) {
    WorkerProcessPool pool("test-sleep", 1);
    auto running = pool.submit(sleep_request(60'000));
    auto queued = pool.submit(sleep_request(0));
    EXPECT_FALSE(running.done());
    ASSERT_EQ(::kill(static_cast<pid_t>(pool.worker_pids()[0]), SIGKILL), 0);
    while (!running.done()) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_THROW(running.get(), WorkerProcessError);
    EXPECT_FALSE(running.valid());
    EXPECT_THROW(running.done(), StateError);
    EXPECT_TRUE(queued.done());
    EXPECT_THROW(queued.get(), WorkerProcessError);
    EXPECT_THROW(pool.submit(sleep_request(0)), WorkerProcessError);
    EXPECT_EQ(pool.pending_job_count(), 0u);
}

TEST(WorkerProcessPoolTest, ShutdownRunsOrCancelsQueuedJobsAndIsFinal) {
    for (const bool cancel_futures : {false, true}) {
        WorkerProcessPool pool("test-sleep", 1);
        auto first = pool.submit(sleep_request(200));
        while (pool.running_job_count() == 0) {
            std::this_thread::sleep_for(1ms);
        }
        std::vector<WorkerJobFuture> queued;
        for (int job = 0; job < 3; ++job) {
            queued.push_back(pool.submit(sleep_request(0)));
        }
        pool.shutdown(true, cancel_futures);
        EXPECT_NO_THROW(first.get());
        for (auto& job : queued) {
            if (cancel_futures) {
                EXPECT_THROW(job.get(), WorkerProcessError);
            } else {
                EXPECT_NO_THROW(job.get());
            }
        }
        EXPECT_EQ(pool.pending_job_count(), 0u);
        EXPECT_TRUE(process_is_gone(pool.worker_pids()[0]));
        try {
            pool.submit(sleep_request(0));
            ADD_FAILURE() << "submit after shutdown was accepted";
        } catch (const StateError& error) {
            EXPECT_STREQ(error.what(), "worker process pool has been shut down");
        }
        pool.shutdown();
    }
}

TEST(WorkerProcessPoolTest, JobsRunSideBySideAndDestroyingThePoolLeavesNoChild) {
    std::vector<long long> pids;
    std::vector<WorkerJobFuture> running;
    {
        WorkerProcessPool pool("test-sleep", 3);
        pids = pool.worker_pids();
        for (int job = 0; job < 4; ++job) {
            running.push_back(pool.submit(sleep_request(60'000)));
        }
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (pool.running_job_count() < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(pool.running_job_count(), 3u);
        EXPECT_EQ(pool.pending_job_count(), 4u);
    }
    for (auto& job : running) {
        EXPECT_THROW(job.get(), WorkerProcessError);
    }
    for (const long long pid : pids) {
        EXPECT_TRUE(process_is_gone(pid)) << pid;
    }
    EXPECT_EQ(std::set<long long>(pids.begin(), pids.end()).size(), 3u);
}

TEST(WorkerProcessPoolTest, RefusesAnEmptyPool) {
    try {
        WorkerProcessPool pool("test-echo", 0);
        ADD_FAILURE() << "an empty pool was built";
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "worker_count must be greater than zero.");
    }
}

}  // namespace
}  // namespace voxmire
