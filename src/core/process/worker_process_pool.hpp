// A pool of N fresh worker processes of one kind that serve jobs from any thread. Each worker
// receives the pool's init message once (the world seed, say) and then serves many jobs; each
// job goes to an idle worker and its result comes back through a WorkerJobFuture. A worker
// that dies breaks the pool: its job, the queued jobs and every later submit fail with
// WorkerProcessError instead of hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/process/message.hpp"
#include "core/process/worker_failure.hpp"

namespace voxmire {

class WorkerProcess;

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

    struct State;

private:
    friend class WorkerProcessPool;
    explicit WorkerJobFuture(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

// Threads: submit and pending_job_count from any thread; shutdown and destruction from the
// owner's thread. One thread per worker (started and joined by the pool) drives its process.
class WorkerProcessPool {
public:
    // Starts `worker_count` workers of the kind `kind_name` (job servers, see
    // serve_worker_jobs) and sends each the init payload when there is one. ArgumentError for a
    // count below 1; WorkerProcessError when a worker cannot be started (none is left running).
    WorkerProcessPool(std::string_view kind_name, int worker_count, std::optional<Bytes> init_payload = std::nullopt);
    WorkerProcessPool(const WorkerProcessPool&) = delete;
    WorkerProcessPool& operator=(const WorkerProcessPool&) = delete;
    // Cancels queued jobs, ends every worker (running jobs fail) and joins the pool's threads.
    ~WorkerProcessPool();

    // Queues a job; the future yields the worker's result payload or raises the job's error.
    // StateError after shutdown; WorkerProcessError once a worker has died; ArgumentError for a
    // request larger than a message may be.
    WorkerJobFuture submit(Bytes request);
    // Jobs submitted and not yet finished (queued or running), failed ones included until they fail.
    std::size_t pending_job_count() const;
    // Jobs that a worker has taken and not yet finished.
    std::size_t running_job_count() const;
    int worker_count() const { return worker_count_; }
    // The workers' process ids, in worker order.
    std::vector<long long> worker_pids() const;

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
    // A worker's thread owns its process (on Linux a worker dies with the thread that started
    // it) and publishes it here, under the mutex, while it runs.
    struct Slot {
        std::thread thread;
        WorkerProcess* process = nullptr;
        long long pid = 0;
        bool busy = false;
    };

    void serve(std::size_t index, const std::optional<Bytes>& init_payload);
    std::unique_ptr<WorkerProcess> start_worker(std::size_t index, const std::optional<Bytes>& init_payload);
    void serve_jobs(std::size_t index, WorkerProcess& process);
    void run_job(WorkerProcess& process, Job& job);
    void finish(Job& job, Bytes result, std::optional<WorkerFailure> failure);
    void break_pool(const std::string& reason);
    void fail_queued_locked(const std::string& reason);
    void stop_now();

    std::string kind_name_;
    int worker_count_;
    std::vector<Slot> slots_;

    mutable std::mutex mutex_;
    std::condition_variable work_available_;
    std::deque<Job> queue_;
    std::size_t pending_jobs_ = 0;
    bool shut_down_ = false;
    bool stopping_now_ = false;
    std::optional<std::string> broken_reason_;
    std::size_t started_workers_ = 0;
    std::optional<WorkerFailure> start_error_;
    std::condition_variable worker_started_;
};

}  // namespace voxmire
