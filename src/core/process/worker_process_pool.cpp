#include "core/process/worker_process_pool.hpp"

#include <fmt/format.h>

#include "core/process/worker_failure.hpp"
#include "core/process/worker_process.hpp"

namespace voxmire {

namespace {

const char* const CANCELLED_MESSAGE = "The worker process pool was shut down before the job started.";

}  // namespace

struct WorkerJobFuture::State {
    mutable std::mutex mutex;
    std::condition_variable finished_changed;
    bool finished = false;
    Bytes result;
    std::optional<WorkerFailure> failure;

    void finish(Bytes value, std::optional<WorkerFailure> error) {
        {
            std::lock_guard lock(mutex);
            result = std::move(value);
            failure = std::move(error);
            finished = true;
        }
        finished_changed.notify_all();
    }
};

namespace {

void require_result(const std::shared_ptr<WorkerJobFuture::State>& state) {
    if (!state) {
        throw StateError("worker job result has already been taken");
    }
}

}  // namespace

bool WorkerJobFuture::done() const {
    require_result(state_);
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

bool WorkerJobFuture::wait_for(std::chrono::milliseconds timeout) const {
    require_result(state_);
    std::unique_lock lock(state_->mutex);
    return state_->finished_changed.wait_for(lock, timeout, [&] { return state_->finished; });
}

Bytes WorkerJobFuture::get() {
    require_result(state_);
    const auto state = std::move(state_);
    std::unique_lock lock(state->mutex);
    state->finished_changed.wait(lock, [&] { return state->finished; });
    if (state->failure) {
        raise_failure(*state->failure);
    }
    return std::move(state->result);
}

WorkerProcessPool::WorkerProcessPool(std::string_view kind_name, int worker_count, std::optional<Bytes> init_payload)
    : kind_name_(kind_name), worker_count_(worker_count) {
    if (worker_count < 1) {
        throw ArgumentError("worker_count must be greater than zero.");
    }
    slots_.resize(static_cast<std::size_t>(worker_count));
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        try {
            slots_[index].thread = std::thread([this, index, &init_payload] { serve(index, init_payload); });
        } catch (...) {
            // The threads already running still report in; those never started count as failed.
            std::lock_guard lock(mutex_);
            if (!start_error_) {
                start_error_ = describe_failure(std::current_exception());
            }
            started_workers_ += slots_.size() - index;
            break;
        }
    }
    std::unique_lock lock(mutex_);
    worker_started_.wait(lock, [&] { return started_workers_ == slots_.size(); });
    if (start_error_) {
        const WorkerFailure failure = *start_error_;
        lock.unlock();
        stop_now();
        raise_failure(failure);
    }
}

WorkerProcessPool::~WorkerProcessPool() { stop_now(); }

WorkerJobFuture WorkerProcessPool::submit(Bytes request) {
    // Refused here, on the caller's thread, rather than failing the worker's thread.
    check_message_payload_size(request.size());
    std::lock_guard lock(mutex_);
    if (shut_down_) {
        throw StateError("worker process pool has been shut down");
    }
    if (broken_reason_) {
        throw WorkerProcessError(*broken_reason_);
    }
    auto state = std::make_shared<WorkerJobFuture::State>();
    queue_.push_back(Job{std::move(request), state});
    ++pending_jobs_;
    work_available_.notify_one();
    return WorkerJobFuture(std::move(state));
}

std::size_t WorkerProcessPool::pending_job_count() const {
    std::lock_guard lock(mutex_);
    return pending_jobs_;
}

std::size_t WorkerProcessPool::running_job_count() const {
    std::lock_guard lock(mutex_);
    std::size_t running = 0;
    for (const auto& slot : slots_) {
        running += slot.busy ? 1 : 0;
    }
    return running;
}

std::vector<long long> WorkerProcessPool::worker_pids() const {
    std::lock_guard lock(mutex_);
    std::vector<long long> pids;
    for (const auto& slot : slots_) {
        pids.push_back(slot.pid);
    }
    return pids;
}

void WorkerProcessPool::shutdown(bool wait, bool cancel_futures) {
    {
        std::lock_guard lock(mutex_);
        if (shut_down_) {
            return;
        }
        shut_down_ = true;
        if (cancel_futures) {
            fail_queued_locked(CANCELLED_MESSAGE);
        }
    }
    work_available_.notify_all();
    if (wait) {
        for (auto& slot : slots_) {
            if (slot.thread.joinable()) {
                slot.thread.join();
            }
        }
    }
}

// Running jobs fail: their workers get a terminate request, which ends their channels.
void WorkerProcessPool::stop_now() {
    {
        std::lock_guard lock(mutex_);
        shut_down_ = true;
        stopping_now_ = true;
        fail_queued_locked(CANCELLED_MESSAGE);
        for (auto& slot : slots_) {
            if (slot.busy && slot.process != nullptr) {
                slot.process->request_terminate();
            }
        }
    }
    work_available_.notify_all();
    for (auto& slot : slots_) {
        if (slot.thread.joinable()) {
            slot.thread.join();
        }
    }
}

void WorkerProcessPool::serve(std::size_t index, const std::optional<Bytes>& init_payload) {
    auto process = start_worker(index, init_payload);
    if (!process) {
        return;
    }
    serve_jobs(index, *process);
    // A job server ends by itself when its input closes; a stuck one is terminated.
    process->close_input();
    if (!process->wait(DEFAULT_WORKER_STOP_WAIT)) {
        process->terminate();
    }
    std::lock_guard lock(mutex_);
    slots_[index].process = nullptr;
}

std::unique_ptr<WorkerProcess> WorkerProcessPool::start_worker(std::size_t index,
                                                               const std::optional<Bytes>& init_payload) {
    std::unique_ptr<WorkerProcess> process;
    std::optional<WorkerFailure> failure;
    try {
        process = std::make_unique<WorkerProcess>(kind_name_);
        if (init_payload) {
            process->send(Message{message_type::INIT, *init_payload});
        }
    } catch (...) {
        failure = describe_failure(std::current_exception());
        process.reset();
    }
    std::lock_guard lock(mutex_);
    if (process) {
        slots_[index].process = process.get();
        slots_[index].pid = process->pid();
    } else if (!start_error_) {
        start_error_ = failure;
    }
    ++started_workers_;
    worker_started_.notify_all();
    return process;
}

void WorkerProcessPool::serve_jobs(std::size_t index, WorkerProcess& process) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            slots_[index].busy = false;
            work_available_.wait(lock, [&] {
                return stopping_now_ || broken_reason_ || shut_down_ || !queue_.empty();
            });
            if (stopping_now_ || broken_reason_ || queue_.empty()) {
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
            slots_[index].busy = true;
        }
        run_job(process, job);
    }
}

void WorkerProcessPool::run_job(WorkerProcess& process, Job& job) {
    try {
        process.send(Message{message_type::JOB, std::move(job.request)});
        Message reply = process.receive();
        if (reply.type == message_type::RESULT) {
            finish(job, std::move(reply.payload), std::nullopt);
        } else if (reply.type == message_type::FAILURE) {
            MessageReader reader(reply.payload);
            finish(job, {}, decode_failure(reader));
        } else {
            throw WorkerProcessError(
                fmt::format("Worker process '{}' (pid {}) replied with a message of unknown type {}.", kind_name_,
                            process.pid(), reply.type));
        }
    } catch (...) {
        // A broken channel, or one left in an unknown state (out of memory while reading): the
        // worker cannot be trusted with another job, and nothing may escape this thread.
        WorkerFailure failure = describe_failure(std::current_exception());
        break_pool(failure.message);
        if (failure.kind != "WorkerProcessError") {
            failure = WorkerFailure{"WorkerProcessError", "A worker process of the pool has failed: " + failure.message};
        }
        finish(job, {}, std::move(failure));
    }
}

void WorkerProcessPool::finish(Job& job, Bytes result, std::optional<WorkerFailure> failure) {
    {
        std::lock_guard lock(mutex_);
        --pending_jobs_;
    }
    job.state->finish(std::move(result), std::move(failure));
}

void WorkerProcessPool::break_pool(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        if (!broken_reason_) {
            broken_reason_ = "A worker process of the pool has failed: " + reason;
            fail_queued_locked(*broken_reason_);
        }
    }
    work_available_.notify_all();
}

void WorkerProcessPool::fail_queued_locked(const std::string& reason) {
    for (auto& job : queue_) {
        --pending_jobs_;
        job.state->finish({}, WorkerFailure{"WorkerProcessError", reason});
    }
    queue_.clear();
}

}  // namespace voxmire
