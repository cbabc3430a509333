/*
 * Runs WorkerProcessPool against test worker programs that echo, sleep, crash or send their own
 * replies. It checks that jobs submitted from any thread reach a worker and that their results or
 * errors come back through WorkerJobFuture. It also checks that lost workers are replaced and fail
 * only the job they held, and that repeated losses break the pool. Shutdown, cancellation and
 * destruction must end queued jobs and child processes. Several tests kill a worker with SIGKILL
 * and then watch which futures fail and which run on its successor.
 */
#include "core/process/worker_process_pool.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core/process/worker_process.hpp"
#include "support/error_message.hpp"
#include "support/process_probe.hpp"
#include "support/scripted_loss_clock.hpp"

namespace voxmire {
namespace {

using namespace std::chrono_literals;
using testing::process_has_ended;
using testing::wait_until_process_ended;

Bytes echo_request(const std::string& text) {
    return MessageWriter().write_bytes(Bytes(text.begin(), text.end())).take();
}

// A sleep job carries its milliseconds as a uint32. Its reply carries the worker's pid as an
// int64, which pid_of reads back to tell which process served it.
Bytes sleep_request(std::uint32_t milliseconds) { return MessageWriter().write(milliseconds).take(); }

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

long long pid_of(const Bytes& sleep_reply) {
    MessageReader reader(sleep_reply);
    return reader.read<std::int64_t>();
}

// Polls every millisecond for up to 60 seconds, then asserts the count, so a pool that never gets
// busy fails here instead of hanging.
void wait_until_running(const WorkerProcessPool& pool, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (pool.running_job_count() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(pool.running_job_count(), count);
}

// Signal 0 only checks the pid. ESRCH means no such process exists; any other failure, such as
// lacking permission, does not count as gone.
bool process_is_gone(long long pid) { return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH; }

TEST(WorkerProcessPoolTest, ServesManyJobsFromSeveralThreadsAfterTheInitMessage) {
    const std::string seed = "seed:";
    // The init message makes each echo worker prefix its replies with seed:.
    WorkerProcessPool pool("test-echo", 3, MessageWriter().write_string(seed).take());
    ASSERT_EQ(pool.worker_pids().size(), 3u);

    constexpr int THREADS = 4;
    constexpr int JOBS_PER_THREAD = 60;
    std::vector<std::vector<WorkerJobFuture>> futures(THREADS);
    std::vector<std::thread> submitters;
    for (int thread = 0; thread < THREADS; ++thread) {
        // Each thread pushes only into its own vector, so no lock is needed and each vector keeps
        // its thread's submission order for the checks below.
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
        // The worker's ArgumentError is raised again in the caller with its kind and message, and
        // the pool still serves the next job.
        EXPECT_STREQ(error.what(), "bad value");
    }
    EXPECT_EQ(text_of(pool.submit(echo_request("next")).get()), "next");
    EXPECT_EQ(pool.pending_job_count(), 0u);
}

// A job that sends its own reply: the reply arrives whole (a payload of several pipe buffers),
// an error before the send keeps its kind, and a job that sends nothing fails instead of
// leaving its caller waiting; the worker serves on after each.
TEST(WorkerProcessPoolTest, AJobThatSendsItsOwnReplyFailsWhenItSendsNone) {
    WorkerProcessPool pool("test-replying", 1);
    // Three million bytes span several pipe buffers, and distinct first and last characters show
    // that nothing was cut or shifted.
    std::string large(3'000'000, 'x');
    large.front() = 'a';
    large.back() = 'z';
    const Bytes sent = echo_request(large);
    EXPECT_EQ(pool.submit(sent).get(), sent);
    EXPECT_THROW(pool.submit(echo_request("raise")).get(), ArgumentError);
    try {
        pool.submit(echo_request("none")).get();
        ADD_FAILURE() << "a job without a reply did not fail";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "A worker job ended without sending its result.");
    }
    EXPECT_EQ(pool.submit(echo_request("next")).get(), echo_request("next"));
}

// The loss rule: a slot that loses its worker 4 times within 10 seconds (its worker dies at
// once) breaks the pool; the same losses spread wider only restart the worker. Each loss is a
// job that crashes the worker, stamped with the time the row gives it.
TEST(WorkerProcessPoolTest, LossesWithinTenSecondsBreakThePoolAndWiderOnesOnlyRestartTheWorker) {
    struct Case {
        const char* name;
        std::vector<std::chrono::steady_clock::duration> losses;
        bool breaks;
    };
    // With the fourth loss at exactly 10 s the window still counts it, but 1 ns later it does not.
    // A fifth loss at 12 s is then the fourth within the 10 s from 2 s to 12 s. Three losses at 0
    // s and three at 11 s never put four inside one window.
    const std::vector<Case> cases = {
        {"four at once", {0s, 0s, 0s, 0s}, true},
        {"the fourth at the window's end", {0s, 2s, 4s, 10s}, true},
        {"the fourth just past the window", {0s, 2s, 4s, 10s + 1ns}, false},
        {"then a fifth within the window of the second", {0s, 2s, 4s, 10s + 1ns, 12s}, true},
        {"one a window", {0s, 11s, 22s, 33s, 44s}, false},
        {"three at once, then three more a window later", {0s, 0s, 0s, 11s, 11s, 11s}, false},
    };
    const std::string rule = " It was lost 4 times within 10 seconds.";
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        WorkerProcessPool pool("test-crash", 1, std::nullopt, WorkerPriority::NORMAL,
                               testing::scripted_loss_clock(row.losses));
        // Each crash fails its own job, on a worker the pool started for it.
        for (std::size_t loss = 0; loss < row.losses.size(); ++loss) {
            const std::string message =
                testing::error_message_of<WorkerProcessError>([&] { pool.submit(echo_request("crash")).get(); });
            // A worker ended by a signal reports that signal's number as a negative exit code.
            // Even the loss that breaks the pool fails its own job without the rule sentence.
            EXPECT_NE(message.find("exit code -" + std::to_string(SIGABRT)), std::string::npos) << message;
            EXPECT_EQ(message.find(rule), std::string::npos) << message;
        }
        if (!row.breaks) {
            std::string reply;
            EXPECT_EQ(testing::error_message_of<WorkerProcessError>(
                          [&] { reply = text_of(pool.submit(echo_request("next")).get()); }),
                      "<no error>");
            EXPECT_EQ(reply, "next");
            continue;
        }
        // A job submitted before the pool finished breaking fails with it; a later one is refused.
        const std::string late =
            testing::error_message_of<WorkerProcessError>([&] { pool.submit(echo_request("late")).get(); });
        const std::string refused =
            testing::error_message_of<WorkerProcessError>([&] { pool.submit(echo_request("refused")); });
        // Both messages name the pool's failure and end with the loss rule, and no job is left
        // pending.
        EXPECT_EQ(late, refused);
        EXPECT_TRUE(refused.starts_with("A worker process of the pool has failed: Worker process 'test-crash'"))
            << refused;
        EXPECT_TRUE(refused.ends_with(rule)) << refused;
        EXPECT_EQ(pool.pending_job_count(), 0u);
    }
}

TEST(WorkerProcessPoolTest, WaitUntilReadyEndsWhenEveryWorkerAnsweredOrThePoolBroke) {
    {
        WorkerProcessPool pool("test-echo", 3, MessageWriter().write_string("seed:").take());
        EXPECT_TRUE(pool.wait_until_ready());
        // The readiness answers are no job replies: the first job gets its own.
        EXPECT_EQ(pool.running_job_count(), 0u);
        EXPECT_EQ(text_of(pool.submit(echo_request("a")).get()), "seed:a");
    }
    {
        // Each worker dies before it answers; its successors do too, until the pool breaks.
        WorkerProcessPool pool("test-half-reply", 1, std::nullopt, WorkerPriority::NORMAL,
                               testing::scripted_loss_clock({0s, 0s, 0s, 0s}));
        EXPECT_FALSE(pool.wait_until_ready());
        EXPECT_THROW(pool.submit(echo_request("a")), WorkerProcessError);
    }
}

TEST(WorkerProcessPoolTest, AWorkerKilledMidJobFailsOnlyThatJobAndIsReplaced) {
    WorkerProcessPool pool("test-sleep", 1);
    const long long first_pid = pool.worker_pids()[0];
    auto running = pool.submit(sleep_request(60'000));
    auto queued = pool.submit(sleep_request(0));
    // Waiting for the job to run ensures the kill hits the worker mid-job rather than before it
    // took the job.
    wait_until_running(pool, 1);
    EXPECT_FALSE(running.done());
    ASSERT_EQ(::kill(static_cast<pid_t>(first_pid), SIGKILL), 0);
    while (!running.done()) {
        std::this_thread::sleep_for(5ms);
    }
    try {
        running.get();
        ADD_FAILURE() << "the killed job succeeded";
    } catch (const WorkerProcessError& error) {
        EXPECT_NE(std::string(error.what()).find("exit code -" + std::to_string(SIGKILL)), std::string::npos)
            << error.what();
    }
    // A future gives its result once: after get() it is no longer valid, and asking done() throws
    // StateError.
    EXPECT_FALSE(running.valid());
    EXPECT_THROW(running.done(), StateError);
    // The queued job is not lost with the worker. It runs on the successor, whose pid now fills
    // the slot.
    const long long successor = pid_of(queued.get());
    EXPECT_NE(successor, first_pid);
    EXPECT_EQ(pool.worker_pids()[0], successor);
    EXPECT_TRUE(process_has_ended(first_pid));
    EXPECT_EQ(pool.pending_job_count(), 0u);
}

int nice_of(long long pid) {
    // getpriority may legitimately return -1, so errno is cleared first and checked afterwards to
    // tell an error from that value.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
    EXPECT_EQ(errno, 0) << pid;
    return nice;
}

TEST(WorkerProcessPoolTest, BackgroundWorkersAndTheirSuccessorsRunBelowTheGamesPriority) {
    const int own = nice_of(::getpid());
    // 19 is the highest nice value, so the background pool could not run any lower.
    if (own >= 19) {
        GTEST_SKIP() << "the tests already run at the lowest priority";
    }
    WorkerProcessPool normal("test-sleep", 1);
    WorkerProcessPool background("test-sleep", 1, std::nullopt, WorkerPriority::BACKGROUND);
    EXPECT_EQ(nice_of(normal.worker_pids()[0]), own);
    const long long first = background.worker_pids()[0];
    const int lowered = nice_of(first);
    EXPECT_GT(lowered, own);
    // Lowering a background worker's priority leaves the test process's own nice value unchanged.
    EXPECT_EQ(nice_of(::getpid()), own);

    auto running = background.submit(sleep_request(60'000));
    auto queued = background.submit(sleep_request(0));
    wait_until_running(background, 1);
    ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
    const long long successor = pid_of(queued.get());
    ASSERT_NE(successor, first);
    // The successor of a killed background worker is lowered the same way as the first worker.
    EXPECT_EQ(nice_of(successor), lowered);
    EXPECT_THROW(running.get(), WorkerProcessError);
}

// A worker is handed its next job while it runs one. Jobs queued behind a running one are taken
// two at a time once it finishes: the second waits in the worker's channel.
struct QueuedPair {
    WorkerJobFuture running;
    WorkerJobFuture waiting;
    WorkerJobFuture queued;
};

// The 300 ms first job keeps the worker busy while the other three are queued. After it ends, the
// worker takes running and waiting together and leaves queued in the pool.
QueuedPair queue_a_pair_behind_a_job(WorkerProcessPool& pool, std::uint32_t running_ms) {
    auto first = pool.submit(sleep_request(300));
    QueuedPair jobs{pool.submit(sleep_request(running_ms)), pool.submit(sleep_request(0)),
                    pool.submit(sleep_request(0))};
    first.get();
    // Time for the slot to take the pair; the running job outlasts it by far.
    std::this_thread::sleep_for(300ms);
    return jobs;
}

TEST(WorkerProcessPoolTest, AJobWaitingBehindAKilledOneRunsOnTheSuccessor) {
    WorkerProcessPool pool("test-sleep", 1);
    const long long first_pid = pool.worker_pids()[0];
    auto jobs = queue_a_pair_behind_a_job(pool, 60'000);
    ASSERT_FALSE(jobs.running.done());
    ASSERT_EQ(::kill(static_cast<pid_t>(first_pid), SIGKILL), 0);
    EXPECT_THROW(jobs.running.get(), WorkerProcessError);
    const long long successor = pid_of(jobs.waiting.get());
    EXPECT_NE(successor, first_pid);
    // The job already in the killed worker's channel runs on the successor, and the job still in
    // the pool follows it there.
    EXPECT_EQ(pid_of(jobs.queued.get()), successor);
    EXPECT_EQ(pool.pending_job_count(), 0u);
}

TEST(WorkerProcessPoolTest, ShutdownCancelsAJobWaitingInAWorkersChannel) {
    WorkerProcessPool pool("test-sleep", 1);
    auto jobs = queue_a_pair_behind_a_job(pool, 1500);
    ASSERT_FALSE(jobs.running.done());
    EXPECT_EQ(pool.running_job_count(), 1u);
    // Shutdown with cancelling waits for the running job to end, then fails both the job in the
    // worker's channel and the one in the pool.
    pool.shutdown(true, true);
    EXPECT_NO_THROW(jobs.running.get());
    for (auto* cancelled : {&jobs.waiting, &jobs.queued}) {
        try {
            cancelled->get();
            ADD_FAILURE() << "a job that had not started ran";
        } catch (const WorkerProcessError& error) {
            EXPECT_STREQ(error.what(), "The worker process pool was shut down before the job started.");
        }
    }
    EXPECT_EQ(pool.pending_job_count(), 0u);
}

TEST(WorkerProcessPoolTest, CancelQueuedFailsOnlyTheNamedJobsNoWorkerHasTaken) {
    WorkerProcessPool pool("test-sleep", 1);
    auto jobs = queue_a_pair_behind_a_job(pool, 1500);
    auto kept = pool.submit(sleep_request(0));
    auto dropped = pool.submit(sleep_request(0));
    ASSERT_FALSE(jobs.running.done());
    // The list holds running and waiting, which a worker already has, plus a default-constructed
    // future. None of these is cancelled, so only queued and dropped count.
    const std::vector<WorkerJobFuture> unwanted = {jobs.running, jobs.waiting, jobs.queued, dropped, {}};
    EXPECT_EQ(pool.cancel_queued(unwanted), 2u);
    for (auto* cancelled : {&jobs.queued, &dropped}) {
        ASSERT_TRUE(cancelled->done());
        EXPECT_EQ(testing::error_message_of<WorkerProcessError>([&] { cancelled->get(); }),
                  "The job was cancelled before it started.");
    }
    // Jobs a worker holds run to their end; a later job behind the cancelled ones still runs.
    for (auto* served : {&jobs.running, &jobs.waiting, &kept}) {
        EXPECT_NO_THROW(served->get());
    }
    EXPECT_EQ(pool.pending_job_count(), 0u);
}

TEST(WorkerProcessPoolTest, KillingOneOfFourBusyWorkersLeavesEveryLaterJobWorking) {
    WorkerProcessPool pool("test-sleep", 4);
    const auto pids = pool.worker_pids();
    std::vector<WorkerJobFuture> busy;
    // One 1.5 s job per worker, so all four workers are busy when the third is killed.
    for (int job = 0; job < 4; ++job) {
        busy.push_back(pool.submit(sleep_request(1500)));
    }
    wait_until_running(pool, 4);
    ASSERT_EQ(::kill(static_cast<pid_t>(pids[2]), SIGKILL), 0);
    std::set<long long> served_by;
    int failed = 0;
    for (auto& job : busy) {
        try {
            served_by.insert(pid_of(job.get()));
        } catch (const WorkerProcessError&) {
            ++failed;
        }
    }
    EXPECT_EQ(failed, 1);
    // Only the killed worker's job fails; the other three are served by their own unchanged
    // workers.
    EXPECT_EQ(served_by, (std::set<long long>{pids[0], pids[1], pids[3]}));

    std::vector<WorkerJobFuture> later;
    for (int job = 0; job < 100; ++job) {
        later.push_back(pool.submit(sleep_request(0)));
    }
    for (auto& job : later) {
        EXPECT_NO_THROW(job.get());
    }
    const auto now = pool.worker_pids();
    EXPECT_NE(now[2], pids[2]);
    // The hundred later jobs all succeeded, and only the killed slot got a new pid.
    EXPECT_EQ((std::vector<long long>{now[0], now[1], now[3]}), (std::vector<long long>{pids[0], pids[1], pids[3]}));
}

TEST(WorkerProcessPoolTest, AJobForAWorkerThatDiedWhileIdleRunsOnItsSuccessor) {
    WorkerProcessPool pool("test-sleep", 1);
    const long long first_pid = pool.worker_pids()[0];
    ASSERT_EQ(::kill(static_cast<pid_t>(first_pid), SIGKILL), 0);
    // The worker dies while it holds no job, and the next job still succeeds on a successor.
    ASSERT_TRUE(wait_until_process_ended(first_pid, 10s));
    const long long successor = pid_of(pool.submit(sleep_request(0)).get());
    EXPECT_NE(successor, first_pid);
}

TEST(WorkerProcessPoolTest, ResultsArriveInCompletionOrderThroughCallbacksOnThePoolsThreads) {
    WorkerProcessPool pool("test-sleep", 2);
    // Both workers serve before the jobs go out, so the order follows the jobs' lengths and not
    // which process finished loading first (on a loaded machine one can lag by a second).
    ASSERT_TRUE(pool.wait_until_ready());
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    const auto record = [&](int label) {
        return [&, label](WorkerJobFuture finished) {
            EXPECT_TRUE(finished.done());
            EXPECT_NO_THROW(finished.get());
            std::lock_guard lock(mutex);
            order.push_back(label);
            threads.push_back(std::this_thread::get_id());
            changed.notify_all();
        };
    };
    // The 800 ms job is submitted first, so seeing the 10 ms job finish first shows that callbacks
    // follow completion, not submission order.
    pool.submit(sleep_request(800), record(0));
    pool.submit(sleep_request(10), record(1));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return order.size() == 2; }));
    }
    EXPECT_EQ(order, (std::vector<int>{1, 0}));
    // Neither callback ran on the test thread.
    for (const auto thread : threads) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }

    // A job that has finished already runs its callback at once, here.
    auto finished = pool.submit(sleep_request(0));
    finished.wait_for(60s);
    std::thread::id ran_on;
    finished.on_done([&](WorkerJobFuture job) {
        ran_on = std::this_thread::get_id();
        EXPECT_NO_THROW(job.get());
    });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    // Once the callback has taken the result, finished is no longer valid.
    EXPECT_FALSE(finished.valid());
}

TEST(WorkerProcessPoolTest, WaitAnyReturnsTheFirstJobToFinish) {
    WorkerProcessPool pool("test-sleep", 2);
    ASSERT_TRUE(pool.wait_until_ready());  // as above: the order follows the jobs' lengths
    std::vector<WorkerJobFuture> jobs;
    jobs.push_back(pool.submit(sleep_request(1500)));
    jobs.push_back(pool.submit(sleep_request(10)));
    // With a zero wait nothing has finished yet, so wait_any_for returns nullopt. wait_any blocks
    // until a job whose result is not yet taken finishes and returns its index; once every result
    // is taken, it throws StateError.
    EXPECT_EQ(wait_any_for(jobs, 0ms), std::nullopt);
    EXPECT_EQ(wait_any(jobs), 1u);
    jobs[1].get();
    EXPECT_EQ(wait_any(jobs), 0u);
    jobs[0].get();
    EXPECT_THROW(wait_any(jobs), StateError);
}

TEST(WorkerProcessPoolTest, ACancelledJobStillRunsItsCallback) {
    WorkerProcessPool pool("test-sleep", 1);
    auto running = pool.submit(sleep_request(200));
    wait_until_running(pool, 1);
    std::optional<std::string> failure;
    // The callback still runs when shutdown cancels its job, and it receives the cancellation
    // error through get().
    pool.submit(sleep_request(0), [&](WorkerJobFuture job) {
        try {
            job.get();
        } catch (const WorkerProcessError& error) {
            failure = error.what();
        }
    });
    pool.shutdown(true, true);
    EXPECT_EQ(failure, "The worker process pool was shut down before the job started.");
    EXPECT_NO_THROW(running.get());
}

TEST(WorkerProcessPoolTest, WorkersLeadTheirOwnProcessGroupAndSurviveTheGamesCtrlC) {
    WorkerProcess host("test-group-host");
    // The host worker starts a pool of two and replies with the pids of its workers.
    host.send(MessageWriter().to_message(message_type::JOB));
    const Message reply = host.receive();
    ASSERT_EQ(reply.type, message_type::RESULT) << text_of(reply.payload);
    MessageReader reader(reply.payload);
    const auto pool_pids = reader.read_array<std::int64_t>();
    ASSERT_EQ(pool_pids.size(), 2u);
    // A process group id equal to the pid means each process leads its own group, so a Ctrl-C sent
    // to the game's group does not reach them.
    EXPECT_EQ(::getpgid(static_cast<pid_t>(host.pid())), host.pid());
    for (const auto pid : pool_pids) {
        EXPECT_EQ(::getpgid(static_cast<pid_t>(pid)), pid);
    }
    // In a group of their own they still end with the process that started them.
    host.kill();
    for (const auto pid : pool_pids) {
        EXPECT_TRUE(wait_until_process_ended(pid, 10s)) << pid;
    }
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
        // Shutdown waits for the running job. Without cancelling, the three queued jobs still run;
        // with it, each fails with WorkerProcessError.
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
        // A second shutdown after the first is accepted without error.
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
        // Three workers run three of the four jobs, and the pending count includes the fourth,
        // still queued, along with them.
        while (pool.running_job_count() < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(pool.running_job_count(), 3u);
        EXPECT_EQ(pool.pending_job_count(), 4u);
    }
    // Destroying the pool failed every running and queued job and ended each of the three distinct
    // workers.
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
        // A pool needs at least one worker, and the constructor refuses zero.
        WorkerProcessPool pool("test-echo", 0);
        ADD_FAILURE() << "an empty pool was built";
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "worker_count must be greater than zero.");
    }
}

}  // namespace
}  // namespace voxmire
