// A pool of N fresh worker processes of one kind that serve jobs from any thread. Each worker
// receives the pool's init message once (the world seed, say) and then serves many jobs; each
// job goes to an idle worker and its result comes back through a WorkerJobFuture, which can be
// waited on, handed to a completion callback or waited on together with others (wait_any), so
// results can be taken in the order the jobs finish. A worker that dies (killed, crashed, out of
// memory) fails only the job it held; a fresh worker takes its place and serves the later jobs.
// A worker that keeps dying right after its start (its slot loses a worker 4 times within 10
// seconds), or one that cannot be started, breaks the pool: its job, the queued jobs and every
// later submit fail with WorkerProcessError.
//
// A fresh process takes a while to load before it serves; a pool started early (while the
// caller does other start-up work) can be waited on until every worker is ready.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/process/message.hpp"
#include "core/process/native_process.hpp"
#include "core/process/worker_failure.hpp"

namespace voxmire {

class WorkerProcess;
class WorkerJobFuture;

// Runs once when a job has finished, with the job's only future: done() holds and get() returns
// the result or raises the job's error without waiting. It runs on the thread that finished the
// job: one of the pool's threads, the thread that shut the pool down (for a cancelled job), or
// the thread that attached it when the job had already finished. It must be quick, must not
// throw and must not destroy the pool; it may submit further jobs.
using WorkerJobCallback = std::function<void(WorkerJobFuture finished)>;

// Tells the time at which a worker was lost, for the rule that breaks the pool. Called once per
// loss, on the pool's thread of the lost worker's slot. The game's pools read the steady clock;
// tests stamp each loss with a time they choose, so the rule does not race the machine.
using WorkerLossClock = std::function<std::chrono::steady_clock::time_point()>;

// The pending result of one pool job. May be polled and taken from any one thread at a time;
// the job's error is raised afresh on the thread that takes the result.
class WorkerJobFuture {
public:
    WorkerJobFuture() = default;

    bool valid() const { return state_ != nullptr; }
    // Whether the job has finished, successfully or not; never waits. StateError, like
    // wait_for, once the result has been taken.
    bool done() const;
    // Whether the job has finished within `timeout`.
    bool wait_for(std::chrono::milliseconds timeout) const;
    // Waits for the job, then returns its result payload or raises its error (the worker's
    // own kind, or WorkerProcessError when the worker died or the job was cancelled). Takes
    // the result: the future is empty afterwards.
    Bytes get();
    // Hands the job to `callback` (see WorkerJobCallback); this future is empty afterwards.
    // Runs the callback at once, on this thread, when the job has already finished.
    void on_done(WorkerJobCallback callback);

    struct State;

private:
    friend class WorkerProcessPool;
    friend std::optional<std::size_t> wait_any_for(std::span<const WorkerJobFuture> futures,
                                                   std::optional<std::chrono::milliseconds> timeout);
    explicit WorkerJobFuture(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

// Waits until one of `futures` has finished and returns the index of the first finished one in
// the span. Empty futures (results already taken) are skipped; StateError when all are empty.
// Not for futures handed to a callback.
std::size_t wait_any(std::span<const WorkerJobFuture> futures);
// As wait_any, but absent when none has finished within `timeout` (no time-out: no limit).
std::optional<std::size_t> wait_any_for(std::span<const WorkerJobFuture> futures,
                                        std::optional<std::chrono::milliseconds> timeout);

// Threads: submit and pending_job_count from any thread; shutdown and destruction from the
// owner's thread. One thread per worker (started and joined by the pool) drives its process.
class WorkerProcessPool {
public:
    // Starts `worker_count` workers of the kind `kind_name` (job servers, see
    // serve_worker_jobs) and sends each the init payload when there is one. ArgumentError for a
    // count below 1; WorkerProcessError when a worker cannot be started (none is left running).
    // Replacements of lost workers start with the same priority. Losses are timed by
    // `loss_clock`, the steady clock when it is empty.
    WorkerProcessPool(std::string_view kind_name, int worker_count, std::optional<Bytes> init_payload = std::nullopt,
                      WorkerPriority priority = WorkerPriority::NORMAL, WorkerLossClock loss_clock = {});
    WorkerProcessPool(const WorkerProcessPool&) = delete;
    WorkerProcessPool& operator=(const WorkerProcessPool&) = delete;
    // Cancels queued jobs, ends every worker (running jobs fail) and joins the pool's threads.
    ~WorkerProcessPool();

    // Queues a job; the future yields the worker's result payload or raises the job's error.
    // StateError after shutdown; WorkerProcessError once the pool is broken; ArgumentError for a
    // request larger than a message may be.
    WorkerJobFuture submit(Bytes request);
    // Queues a job whose finish runs `on_done` (see WorkerJobCallback), never on this thread.
    // The same errors as submit, raised before the job is queued.
    void submit(Bytes request, WorkerJobCallback on_done);
    // Jobs submitted and not yet finished (queued or running), failed ones included until they fail.
    std::size_t pending_job_count() const;
    // Jobs that a worker is running (at most one per worker): sent to it and not yet answered.
    // A job the pool has taken for a worker but not yet sent does not count: should the worker
    // die first, the job runs on its successor. A worker is handed its next job while it runs
    // one, so it never waits for the pool between jobs; that job counts as running once the one
    // before it has finished, and shutdown's cancel_futures still cancels it.
    std::size_t running_job_count() const;
    int worker_count() const { return worker_count_; }
    // Waits, without spinning, until every worker has answered a readiness check once (it has
    // loaded and taken the init payload), the pool broke or was shut down, or `timeout` (none:
    // no limit) passed. Whether every worker was ready. Any thread.
    bool wait_until_ready(std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;
    // The workers' process ids, in worker order; a replaced worker's slot shows its successor.
    std::vector<long long> worker_pids() const;

    // Fails the given jobs that still wait in the queue (no worker has taken them) with
    // WorkerProcessError, so a caller that no longer wants them does not keep the workers busy;
    // the others, and empty futures, are left alone. How many were cancelled. Any thread.
    std::size_t cancel_queued(std::span<const WorkerJobFuture> futures);

    // Stops the pool; later calls do nothing. With `cancel_futures`, jobs that have not started
    // fail with WorkerProcessError; the others still run. With `wait`, returns once every job has
    // finished and every worker has ended; otherwise the workers end after their jobs, and the
    // destructor collects them.
    void shutdown(bool wait = true, bool cancel_futures = true);

private:
    struct Job {
        Bytes request;
        std::shared_ptr<WorkerJobFuture::State> state;
    };
    // A worker's thread owns its process and publishes it here, under the mutex, while it runs.
    struct Slot {
        std::thread thread;
        WorkerProcess* process = nullptr;
        long long pid = 0;
        // The jobs sent to the worker and not yet answered, in the order it runs them: the
        // first is running, the others wait in its channel. A waiting job that was cancelled
        // keeps its place with its state taken, so its reply is recognised and dropped.
        std::deque<std::shared_ptr<WorkerJobFuture::State>> in_flight;
        std::size_t sent = 0;  // how many of the in-flight jobs the worker has been sent
        // The worker has been sent its readiness check and not yet answered it; a stop
        // terminates it then, as it does a worker with a job.
        bool awaiting_ready = false;
        bool ever_ready = false;
        std::deque<std::chrono::steady_clock::time_point> recent_restarts;  // the slot's thread only
    };

    std::shared_ptr<WorkerJobFuture::State> enqueue(Bytes request, WorkerJobCallback on_done);
    void serve(std::size_t index);
    std::unique_ptr<WorkerProcess> launch_worker();
    std::unique_ptr<WorkerProcess> start_first_worker(std::size_t index);
    std::unique_ptr<WorkerProcess> replace_worker(std::size_t index, std::unique_ptr<WorkerProcess> lost,
                                                  const std::string& reason);
    void publish_worker(std::size_t index, WorkerProcess* process);
    // Reads the worker's answer to its readiness check. Why the worker was lost when it gave
    // none, absent otherwise.
    std::optional<std::string> await_ready(std::size_t index, WorkerProcess& process);
    // Serves jobs until the pool stops (absent) or the worker is lost (why it was).
    std::optional<std::string> serve_jobs(std::size_t index, WorkerProcess& process);
    // Jobs for the slot to send next, waiting for one while the slot has none in flight; none
    // when the pool stops. The taken jobs are entered in the slot's in-flight list.
    std::vector<Job> take_jobs(std::size_t index);
    void note_sent(std::size_t index);
    // Reads the reply to the slot's first job in flight and finishes that job. Why the worker
    // was lost when there is no reply (the job then fails), absent otherwise.
    std::optional<std::string> receive_reply(std::size_t index, WorkerProcess& process);
    // After the slot's worker was lost: the jobs it had not started (`sent` holds the requests
    // of the slot's jobs in flight, then `undelivered` those never sent) go back to the front
    // of the queue.
    void return_unstarted(std::size_t index, std::deque<Bytes> sent, std::vector<Job> undelivered);
    void finish(const std::shared_ptr<WorkerJobFuture::State>& state, Bytes result,
                std::optional<WorkerFailure> failure);
    void break_pool(const std::string& reason);
    // The queued jobs and the slots' jobs waiting behind a running one, taken for cancelling.
    std::deque<Job> take_unstarted_locked();
    std::deque<Job> take_queued_locked();
    void fail_jobs(std::deque<Job> jobs, const std::string& reason);
    void stop_now();

    std::string kind_name_;
    int worker_count_;
    std::optional<Bytes> init_payload_;
    WorkerPriority priority_;
    WorkerLossClock loss_clock_;
    std::vector<Slot> slots_;

    mutable std::mutex mutex_;
    std::condition_variable work_available_;
    std::deque<Job> queue_;
    std::size_t pending_jobs_ = 0;
    std::size_t idle_slots_ = 0;  // slots with no job in flight
    bool shut_down_ = false;
    bool stopping_now_ = false;
    std::optional<std::string> broken_reason_;
    std::size_t started_workers_ = 0;
    std::optional<WorkerFailure> start_error_;
    std::condition_variable worker_started_;
    std::size_t ready_workers_ = 0;  // slots whose worker has been ready at least once
    mutable std::condition_variable ready_changed_;
};

}  // namespace voxmire
