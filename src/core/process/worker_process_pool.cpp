/*
 * Runs a fixed set of worker processes, one pool thread per slot, and hands them queued byte
 * requests, returning each result through a shared job state that futures, completion callbacks
 * and wait_any observe. Each slot thread launches its process, waits for its readiness answer,
 * then loops taking jobs from the shared queue under mutex_, sending up to two at once and reading
 * the replies in order. A lost worker's unstarted jobs go back to the front of the queue and the
 * thread replaces the process, unless the restart rule, a launch failure or a stop ends the slot.
 * The queue, counters, flags and each slot's in-flight list are guarded by mutex_, while job
 * results are published through each state's own mutex, always after mutex_ is released.
 */
#include "core/process/worker_process_pool.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/process/worker_failure.hpp"
#include "core/process/worker_process.hpp"

namespace voxmire {

namespace {

const char* const CANCELLED_MESSAGE = "The worker process pool was shut down before the job started.";
const char* const CANCELLED_JOB_MESSAGE = "The job was cancelled before it started.";
// Prefixed to a breaking reason and to any non-WorkerProcessError failure of a lost worker, so the
// affected futures raise WorkerProcessError with this text first.
const char* const POOL_FAILED_PREFIX = "A worker process of the pool has failed: ";

// A slot whose worker is lost once more after this many restarts within the window has a
// worker that dies at once (a broken installation, a bad init payload): restarting it again
// would only spin. A loss exactly one window after the oldest restart still counts.
constexpr std::size_t RESTART_LIMIT = 3;
constexpr std::chrono::seconds RESTART_WINDOW{10};
// Jobs a worker holds at once: while it runs one, the next already waits in its channel, so the
// worker does not sit idle while the pool takes a reply and sends the next request.
constexpr std::size_t JOBS_IN_FLIGHT_PER_WORKER = 2;

// Wakes one wait_any call when any of the futures it watches finishes.
struct AnyWaiter {
    std::mutex mutex;
    std::condition_variable woken_changed;
    // Set once and never cleared: one waiter serves a single wait_any_for call, so a wake that
    // arrives before that call starts waiting is not lost.
    bool woken = false;

    void wake() {
        {
            std::lock_guard lock(mutex);
            woken = true;
        }
        woken_changed.notify_all();
    }
};

}  // namespace

struct WorkerJobFuture::State {
    mutable std::mutex mutex;
    std::condition_variable finished_changed;
    bool finished = false;
    Bytes result;
    std::optional<WorkerFailure> failure;
    WorkerJobCallback callback;
    // Waiters registered by wait_any_for; finish moves them out and wakes each once.
    std::vector<std::shared_ptr<AnyWaiter>> waiters;

    // Called by whoever ends the job, with no lock of the pool held: the callback may submit.
    static void finish(const std::shared_ptr<State>& state, Bytes value, std::optional<WorkerFailure> error) {
        WorkerJobCallback callback;
        std::vector<std::shared_ptr<AnyWaiter>> waiters;
        {
            std::lock_guard lock(state->mutex);
            state->result = std::move(value);
            state->failure = std::move(error);
            state->finished = true;
            callback = std::move(state->callback);
            waiters = std::move(state->waiters);
        }
        state->finished_changed.notify_all();
        for (const auto& waiter : waiters) {
            waiter->wake();
        }
        if (callback) {
            run_callback(callback, state);
        }
    }

    // A callback that throws ends the game here rather than unwinding a pool thread.
    static void run_callback(const WorkerJobCallback& callback, std::shared_ptr<State> state) noexcept {
        callback(WorkerJobFuture(std::move(state)));
    }
};

namespace {

// An empty state means the future was default-constructed or its result was taken by get or
// on_done.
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
    // The future is emptied before waiting, so it stays empty even when the job's error is raised
    // below.
    const auto state = std::move(state_);
    std::unique_lock lock(state->mutex);
    state->finished_changed.wait(lock, [&] { return state->finished; });
    if (state->failure) {
        raise_failure(*state->failure);
    }
    return std::move(state->result);
}

void WorkerJobFuture::on_done(WorkerJobCallback callback) {
    require_result(state_);
    auto state = std::move(state_);
    {
        std::lock_guard lock(state->mutex);
        // Checking finished and storing the callback under the same lock that finish takes means
        // either finish sees the callback and runs it, or this call sees the job finished and runs
        // it itself; it never runs twice or not at all.
        if (!state->finished) {
            state->callback = std::move(callback);
            return;
        }
    }
    State::run_callback(callback, std::move(state));
}

std::optional<std::size_t> wait_any_for(std::span<const WorkerJobFuture> futures,
                                        std::optional<std::chrono::milliseconds> timeout) {
    const auto first_finished = [&]() -> std::optional<std::size_t> {
        for (std::size_t index = 0; index < futures.size(); ++index) {
            if (futures[index].valid() && futures[index].done()) {
                return index;
            }
        }
        return std::nullopt;
    };
    // Emptied futures are skipped; with none left, nothing could ever wake the wait.
    if (std::none_of(futures.begin(), futures.end(), [](const auto& future) { return future.valid(); })) {
        throw StateError("no worker job result to wait for");
    }
    const auto waiter = std::make_shared<AnyWaiter>();
    bool already_finished = false;
    // Each registration happens under that future's lock, so a job that finishes later finds the
    // waiter, and one that finished earlier is seen here and ends registration and the wait.
    for (const auto& future : futures) {
        if (future.valid()) {
            std::lock_guard lock(future.state_->mutex);
            already_finished = future.state_->finished;
            if (already_finished) {
                break;
            }
            future.state_->waiters.push_back(waiter);
        }
    }
    if (!already_finished) {
        std::unique_lock lock(waiter->mutex);
        if (timeout) {
            waiter->woken_changed.wait_for(lock, *timeout, [&] { return waiter->woken; });
        } else {
            waiter->woken_changed.wait(lock, [&] { return waiter->woken; });
        }
    }
    // Removing from every valid future does nothing where the waiter was never added after the
    // early break, and keeps unfinished states from holding stale waiters.
    for (const auto& future : futures) {
        if (future.valid()) {
            std::lock_guard lock(future.state_->mutex);
            std::erase(future.state_->waiters, waiter);
        }
    }
    // Scans in span order, so the index returned is the first finished one, not necessarily the
    // job that woke the wait; after a timeout with nothing finished it is empty.
    return first_finished();
}

// Without a timeout the wait ends only after a wake, which finish sends after marking its state
// finished, so the scan finds a finished future.
std::size_t wait_any(std::span<const WorkerJobFuture> futures) { return *wait_any_for(futures, std::nullopt); }

WorkerProcessPool::WorkerProcessPool(std::string_view kind_name, int worker_count, std::optional<Bytes> init_payload,
                                     WorkerPriority priority, WorkerLossClock loss_clock)
    : kind_name_(kind_name),
      worker_count_(worker_count),
      init_payload_(std::move(init_payload)),
      priority_(priority),
      loss_clock_(loss_clock ? std::move(loss_clock) : WorkerLossClock(&std::chrono::steady_clock::now)) {
    if (worker_count < 1) {
        throw ArgumentError("worker_count must be greater than zero.");
    }
    slots_.resize(static_cast<std::size_t>(worker_count));
    // Every slot starts with no job in flight; take_jobs, receive_reply and return_unstarted keep
    // this count in step with the in-flight lists.
    idle_slots_ = slots_.size();
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        try {
            // The thread launches its worker in start_first_worker, which bumps started_workers_
            // whether or not the launch worked.
            slots_[index].thread = std::thread([this, index] { serve(index); });
        } catch (...) {
            // The threads already running still report in; those never started count as failed.
            std::lock_guard lock(mutex_);
            if (!start_error_) {
                start_error_ = describe_failure(std::current_exception());
            }
            // Slots whose threads never started are counted as reported so the wait below can end;
            // e.g. with 4 slots and a failure at index 1, one thread reports and 3 are added here.
            started_workers_ += slots_.size() - index;
            break;
        }
    }
    std::unique_lock lock(mutex_);
    // Waits for every slot's launch attempt, not for readiness; wait_until_ready covers that.
    worker_started_.wait(lock, [&] { return started_workers_ == slots_.size(); });
    if (start_error_) {
        const WorkerFailure failure = *start_error_;
        // stop_now takes mutex_ itself, so the lock is released first; it terminates the launched
        // workers and joins every thread before the error is raised.
        lock.unlock();
        stop_now();
        raise_failure(failure);
    }
}

WorkerProcessPool::~WorkerProcessPool() { stop_now(); }

std::shared_ptr<WorkerJobFuture::State> WorkerProcessPool::enqueue(Bytes request, WorkerJobCallback on_done) {
    // Refused here, on the caller's thread, rather than failing the worker's thread.
    check_message_payload_size(request.size());
    auto state = std::make_shared<WorkerJobFuture::State>();
    // The callback is attached before the job becomes visible, so a worker that finishes it at
    // once still runs it.
    state->callback = std::move(on_done);
    {
        std::lock_guard lock(mutex_);
        if (shut_down_) {
            throw StateError("worker process pool has been shut down");
        }
        if (broken_reason_) {
            throw WorkerProcessError(*broken_reason_);
        }
        queue_.push_back(Job{std::move(request), state});
        // Counted until finish decrements it, whether the job completes, fails or is cancelled.
        ++pending_jobs_;
    }
    // One waiting slot thread is enough for one new job.
    work_available_.notify_one();
    return state;
}

WorkerJobFuture WorkerProcessPool::submit(Bytes request) { return WorkerJobFuture(enqueue(std::move(request), {})); }

void WorkerProcessPool::submit(Bytes request, WorkerJobCallback on_done) {
    enqueue(std::move(request), std::move(on_done));
}

std::size_t WorkerProcessPool::pending_job_count() const {
    std::lock_guard lock(mutex_);
    return pending_jobs_;
}

std::size_t WorkerProcessPool::running_job_count() const {
    std::lock_guard lock(mutex_);
    // Counts slots with at least one sent, unanswered job; a slot holding a second job behind the
    // running one still counts once.
    return static_cast<std::size_t>(
        std::count_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.sent > 0; }));
}

bool WorkerProcessPool::wait_until_ready(std::optional<std::chrono::milliseconds> timeout) const {
    std::unique_lock lock(mutex_);
    // A broken or shut-down pool also ends the wait, but the result reports only whether every
    // slot has been ready; e.g. a pool that broke with 2 of 3 slots ready returns false.
    const auto settled = [&] { return ready_workers_ == slots_.size() || broken_reason_ || shut_down_; };
    if (timeout) {
        ready_changed_.wait_for(lock, *timeout, settled);
    } else {
        ready_changed_.wait(lock, settled);
    }
    return ready_workers_ == slots_.size();
}

std::vector<long long> WorkerProcessPool::worker_pids() const {
    std::lock_guard lock(mutex_);
    std::vector<long long> pids;
    for (const auto& slot : slots_) {
        // A slot keeps the last pid it published, so a stopped slot still shows its last worker
        // and a slot that never launched shows 0.
        pids.push_back(slot.pid);
    }
    return pids;
}

void WorkerProcessPool::shutdown(bool wait, bool cancel_futures) {
    std::deque<Job> cancelled;
    {
        std::lock_guard lock(mutex_);
        if (shut_down_) {
            return;
        }
        // Checked and set under the lock, so only the first caller cancels and joins.
        shut_down_ = true;
        if (cancel_futures) {
            // Takes the queued jobs and those waiting behind a running job; the running jobs
            // themselves are left to finish.
            cancelled = take_unstarted_locked();
        }
    }
    // Idle slot threads wake, find the queue empty, or drain what is left when nothing was
    // cancelled, and close their workers; wait_until_ready callers also return.
    work_available_.notify_all();
    ready_changed_.notify_all();
    // Cancelled jobs are failed after the lock is released since their callbacks may call submit,
    // which takes mutex_.
    fail_jobs(std::move(cancelled), CANCELLED_MESSAGE);
    if (wait) {
        for (auto& slot : slots_) {
            if (slot.thread.joinable()) {
                slot.thread.join();
            }
        }
    }
}

// Futures are matched to queued jobs by their state's address; empty futures are skipped.
std::size_t WorkerProcessPool::cancel_queued(std::span<const WorkerJobFuture> futures) {
    std::unordered_set<const WorkerJobFuture::State*> unwanted;
    for (const WorkerJobFuture& future : futures) {
        if (future.state_) {
            unwanted.insert(future.state_.get());
        }
    }
    std::deque<Job> cancelled;
    {
        std::lock_guard lock(mutex_);
        std::deque<Job> kept;
        // Jobs already taken by a slot are no longer in queue_, so they are never cancelled here;
        // the kept jobs keep their order.
        for (Job& job : queue_) {
            (unwanted.contains(job.state.get()) ? cancelled : kept).push_back(std::move(job));
        }
        queue_ = std::move(kept);
    }
    const std::size_t count = cancelled.size();
    fail_jobs(std::move(cancelled), CANCELLED_JOB_MESSAGE);
    return count;
}

// Running jobs fail: their workers get a terminate request, which ends their channels.
void WorkerProcessPool::stop_now() {
    // Called by the destructor and by a failed constructor; unlike shutdown it does not return
    // early once shut_down_ is set, so a pool shut down without waiting is still stopped and
    // joined here.
    std::deque<Job> cancelled;
    {
        std::lock_guard lock(mutex_);
        shut_down_ = true;
        stopping_now_ = true;
        cancelled = take_unstarted_locked();
        for (auto& slot : slots_) {
            // Only workers busy with a job or a readiness check are terminated; an idle worker's
            // thread wakes from take_jobs, sees stopping_now_ and closes its process normally in
            // serve.
            if ((!slot.in_flight.empty() || slot.awaiting_ready) && slot.process != nullptr) {
                slot.process->request_terminate();
            }
        }
    }
    work_available_.notify_all();
    ready_changed_.notify_all();
    fail_jobs(std::move(cancelled), CANCELLED_MESSAGE);
    for (auto& slot : slots_) {
        if (slot.thread.joinable()) {
            slot.thread.join();
        }
    }
}

void WorkerProcessPool::serve(std::size_t index) {
    // A null process means the launch failed; the constructor then raises and stops the pool.
    auto process = start_first_worker(index);
    while (process) {
        // A failed readiness check counts as a loss, and the restart rule applies to it too.
        auto lost = await_ready(index, *process);
        if (!lost) {
            lost = serve_jobs(index, *process);
            if (!lost) {
                // serve_jobs returned no reason, so the pool is stopping and this worker is ended
                // normally below.
                break;
            }
        }
        // Null when the restart rule broke the pool, the pool is stopping or the launch failed;
        // the loop then ends.
        process = replace_worker(index, std::move(process), *lost);
    }
    // A process lost in replace_worker or never launched was already destroyed, so there is
    // nothing to close.
    if (!process) {
        return;
    }
    // A job server ends by itself when its input closes; a stuck one is terminated.
    process->close_input();
    if (!process->wait(DEFAULT_WORKER_STOP_WAIT)) {
        process->terminate();
    }
    // Unpublished before the process is destroyed at the end of this scope, so stop_now never
    // reaches a freed process.
    publish_worker(index, nullptr);
}

std::unique_ptr<WorkerProcess> WorkerProcessPool::launch_worker() {
    auto process = std::make_unique<WorkerProcess>(kind_name_, priority_);
    if (init_payload_) {
        // The init payload precedes the readiness check, so a READY answer comes only after the
        // worker has been sent it.
        process->send(Message{message_type::INIT, *init_payload_});
    }
    process->send(Message{message_type::READY_CHECK, {}});
    return process;
}

std::unique_ptr<WorkerProcess> WorkerProcessPool::start_first_worker(std::size_t index) {
    std::unique_ptr<WorkerProcess> process;
    std::optional<WorkerFailure> failure;
    try {
        process = launch_worker();
    } catch (...) {
        // Only the first failure across all slots is kept as start_error_.
        failure = describe_failure(std::current_exception());
    }
    std::lock_guard lock(mutex_);
    if (process) {
        slots_[index].process = process.get();
        slots_[index].pid = process->pid();
        // The readiness check is already sent, so stop_now may terminate this worker while
        // await_ready waits on it.
        slots_[index].awaiting_ready = true;
    } else if (!start_error_) {
        start_error_ = failure;
    }
    // Counted in both outcomes so the constructor's wait always ends.
    ++started_workers_;
    worker_started_.notify_all();
    return process;
}

std::unique_ptr<WorkerProcess> WorkerProcessPool::replace_worker(std::size_t index, std::unique_ptr<WorkerProcess> lost,
                                                                 const std::string& reason) {
    // Unpublished before the reset, so stop_now cannot call request_terminate on the destroyed
    // process.
    publish_worker(index, nullptr);
    lost.reset();
    // recent_restarts is touched only by this slot's thread, so it is read without mutex_.
    auto& restarts = slots_[index].recent_restarts;
    const auto now = loss_clock_();
    // Drops restarts older than the window. E.g. restarts at 0, 3 and 6 s and a loss at 9 s keep
    // all three, so this fourth loss breaks the pool; a loss at 11 s drops the one at 0 s and
    // restarts.
    while (!restarts.empty() && now - restarts.front() > RESTART_WINDOW) {
        restarts.pop_front();
    }
    if (restarts.size() >= RESTART_LIMIT) {
        break_pool(fmt::format("{} It was lost {} times within {} seconds.", reason, RESTART_LIMIT + 1,
                               RESTART_WINDOW.count()));
        return nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        // A shut-down pool still restarts a worker while jobs remain queued, so those jobs get
        // served.
        if (stopping_now_ || broken_reason_ || (shut_down_ && queue_.empty())) {
            return nullptr;
        }
    }
    // Only actual restarts are recorded; a refused one leaves the history alone.
    restarts.push_back(now);
    std::unique_ptr<WorkerProcess> fresh;
    try {
        fresh = launch_worker();
    } catch (...) {
        // A replacement that cannot be launched breaks the pool rather than leaving the slot empty
        // with jobs queued.
        break_pool(describe_failure(std::current_exception()).message);
        return nullptr;
    }
    publish_worker(index, fresh.get());
    return fresh;
}

void WorkerProcessPool::publish_worker(std::size_t index, WorkerProcess* process) {
    std::lock_guard lock(mutex_);
    slots_[index].process = process;
    // A new process has its readiness check already sent by launch_worker, so it is awaiting ready
    // at once.
    slots_[index].awaiting_ready = process != nullptr;
    if (process != nullptr) {
        slots_[index].pid = process->pid();
    }
}

std::optional<std::string> WorkerProcessPool::await_ready(std::size_t index, WorkerProcess& process) {
    std::optional<std::string> lost;
    try {
        const Message reply = process.receive();
        if (reply.type != message_type::READY) {
            throw WorkerProcessError(fmt::format("Worker process '{}' (pid {}) answered its readiness check with a "
                                                 "message of type {}.",
                                                 kind_name_, process.pid(), reply.type));
        }
    } catch (...) {
        // Any exception, including an unexpected reply type, becomes the loss reason; nothing
        // escapes the slot thread.
        lost = describe_failure(std::current_exception()).message;
    }
    bool first_ready = false;
    {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[index];
        slot.awaiting_ready = false;
        // A slot counts toward ready_workers_ only on its first ready worker, so replacements
        // never push the count past the slot count.
        if (!lost && !slot.ever_ready) {
            slot.ever_ready = true;
            first_ready = true;
            ++ready_workers_;
        }
    }
    if (first_ready) {
        ready_changed_.notify_all();
    }
    return lost;
}

std::optional<std::string> WorkerProcessPool::serve_jobs(std::size_t index, WorkerProcess& process) {
    // The requests of the jobs in flight, kept to hand them to a successor should the worker die.
    std::deque<Bytes> sent;
    for (;;) {
        std::vector<Job> taken = take_jobs(index);
        // Serving stops only when nothing was taken and no reply is owed; with nothing in flight,
        // take_jobs returns empty only when the pool is stopping or its queue has run dry after
        // shutdown.
        if (taken.empty() && sent.empty()) {
            return std::nullopt;
        }
        for (std::size_t next = 0; next < taken.size(); ++next) {
            Message request{message_type::JOB, std::move(taken[next].request)};
            try {
                process.send(request);
            } catch (...) {
                // The worker died (killed while idle, say) before it could take this job: it
                // has not run, and the worker's successor runs it. The replies to the jobs
                // sent before it may still have arrived.
                taken[next].request = std::move(request.payload);
                // The payload was moved back into the job above since `request` had taken it;
                // replies owed for earlier jobs are drained in order, and a failed read replaces
                // the reason because that job is lost as well.
                std::string reason = describe_failure(std::current_exception()).message;
                while (!sent.empty()) {
                    const auto lost = receive_reply(index, process);
                    sent.pop_front();
                    if (lost) {
                        reason = *lost;
                        break;
                    }
                }
                // The jobs before `next` were sent and are already tracked in `sent`; those from
                // `next` on were never delivered and match the tail of the slot's in-flight list.
                taken.erase(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(next));
                return_unstarted(index, std::move(sent), std::move(taken));
                return reason;
            }
            // Kept so the request can go to a successor if the worker dies before replying.
            sent.push_back(std::move(request.payload));
            note_sent(index);
        }
        // One reply is read per round, after which the slot may take another job, keeping at most
        // JOBS_IN_FLIGHT_PER_WORKER sent.
        const auto lost = receive_reply(index, process);
        sent.pop_front();
        if (lost) {
            // The front job has already failed in receive_reply; the ones behind it had not
            // started and are returned.
            return_unstarted(index, std::move(sent), {});
            return lost;
        }
    }
}

std::vector<WorkerProcessPool::Job> WorkerProcessPool::take_jobs(std::size_t index) {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[index];
    // A slot with a job in flight never blocks here, so it goes back to reading its reply even
    // when nothing new is queued.
    if (slot.in_flight.empty()) {
        work_available_.wait(lock, [&] { return stopping_now_ || broken_reason_ || shut_down_ || !queue_.empty(); });
    }
    std::vector<Job> taken;
    // Stopping or breaking hands out nothing more, while a plain shutdown still lets slots drain
    // the queue.
    if (stopping_now_ || broken_reason_) {
        return taken;
    }
    // A job waits behind another only when no idle worker is left to take it at once.
    while (!queue_.empty() && slot.in_flight.size() < JOBS_IN_FLIGHT_PER_WORKER &&
           (slot.in_flight.empty() || queue_.size() > idle_slots_)) {
        // E.g. with one idle slot and one queued job, a busy slot leaves that job alone (1 is not
        // above 1); with two queued it takes one. A slot that was idle takes its first job
        // regardless and stops counting as idle.
        if (slot.in_flight.empty()) {
            --idle_slots_;
        }
        slot.in_flight.push_back(queue_.front().state);
        taken.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    return taken;
}

void WorkerProcessPool::note_sent(std::size_t index) {
    std::lock_guard lock(mutex_);
    // Counted only after a successful send, so running_job_count excludes jobs taken but not yet
    // delivered.
    ++slots_[index].sent;
}

std::optional<std::string> WorkerProcessPool::receive_reply(std::size_t index, WorkerProcess& process) {
    std::optional<std::string> lost;
    Bytes result;
    std::optional<WorkerFailure> failure;
    try {
        Message reply = process.receive();
        // A FAILURE reply is the job's own error and keeps the worker; only an unreadable or
        // unknown reply loses it.
        if (reply.type == message_type::RESULT) {
            result = std::move(reply.payload);
        } else if (reply.type == message_type::FAILURE) {
            MessageReader reader(reply.payload);
            failure = decode_failure(reader);
        } else {
            throw WorkerProcessError(
                fmt::format("Worker process '{}' (pid {}) replied with a message of unknown type {}.", kind_name_,
                            process.pid(), reply.type));
        }
    } catch (...) {
        // A broken channel, or one left in an unknown state (out of memory while reading): the
        // worker cannot be trusted with another job, and nothing may escape this thread.
        failure = describe_failure(std::current_exception());
        lost = failure->message;
        // Failures of other kinds, such as a memory error while reading, are rewrapped so the
        // job's future raises WorkerProcessError.
        if (failure->kind != "WorkerProcessError") {
            failure = WorkerFailure{"WorkerProcessError", POOL_FAILED_PREFIX + failure->message};
        }
    }
    std::shared_ptr<WorkerJobFuture::State> state;
    {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[index];
        // The reply is matched to the front entry, as in_flight records jobs in the order they are
        // run.
        state = std::move(slot.in_flight.front());
        slot.in_flight.pop_front();
        --slot.sent;
        if (slot.in_flight.empty()) {
            ++idle_slots_;
        }
        // A null state was cancelled by take_unstarted_locked, whose fail_jobs already decremented
        // pending_jobs_, so it is not counted again.
        if (state) {
            --pending_jobs_;
        }
    }
    // A job cancelled while it waited behind this one has been failed already.
    if (state) {
        WorkerJobFuture::State::finish(state, std::move(result), std::move(failure));
    }
    return lost;
}

void WorkerProcessPool::return_unstarted(std::size_t index, std::deque<Bytes> sent, std::vector<Job> undelivered) {
    std::deque<Job> unstarted;
    std::optional<std::string> reason;
    {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[index];
        // The slot's in-flight list holds the sent jobs, then the undelivered ones; a state
        // taken from it belonged to a cancelled job.
        for (std::size_t position = 0; position < slot.in_flight.size(); ++position) {
            // Positions below sent.size() take their request from `sent`, the rest from
            // `undelivered`; e.g. with one sent and two undelivered, position 2 uses
            // undelivered[1].
            auto& state = slot.in_flight[position];
            if (state) {
                Bytes& request = position < sent.size() ? sent[position] : undelivered[position - sent.size()].request;
                unstarted.push_back(Job{std::move(request), std::move(state)});
            }
        }
        // Restores the idle count only if take_jobs had marked the slot busy.
        if (!slot.in_flight.empty()) {
            slot.in_flight.clear();
            ++idle_slots_;
        }
        slot.sent = 0;
        // When stopping or broken, the jobs fail instead of waiting in a queue no slot will serve;
        // otherwise they are pushed back in reverse, keeping their order ahead of jobs queued
        // later.
        if (stopping_now_ || broken_reason_) {
            reason = broken_reason_ ? *broken_reason_ : CANCELLED_MESSAGE;
        } else {
            while (!unstarted.empty()) {
                queue_.push_front(std::move(unstarted.back()));
                unstarted.pop_back();
            }
        }
    }
    // Wakes idle slots to pick up the returned jobs.
    work_available_.notify_all();
    if (reason) {
        fail_jobs(std::move(unstarted), *reason);
    }
}

void WorkerProcessPool::finish(const std::shared_ptr<WorkerJobFuture::State>& state, Bytes result,
                               std::optional<WorkerFailure> failure) {
    {
        std::lock_guard lock(mutex_);
        // The pool's count drops before the job is published, so a callback reading
        // pending_job_count no longer sees its own job.
        --pending_jobs_;
    }
    WorkerJobFuture::State::finish(state, std::move(result), std::move(failure));
}

void WorkerProcessPool::break_pool(const std::string& reason) {
    std::deque<Job> failed;
    std::string broken_reason;
    {
        std::lock_guard lock(mutex_);
        // Only the first reason is kept; later breaks change nothing.
        if (broken_reason_) {
            return;
        }
        broken_reason_ = POOL_FAILED_PREFIX + reason;
        broken_reason = *broken_reason_;
        // Only queued jobs fail here; jobs held by slots end through their own threads, which take
        // nothing more and fail returned jobs with this reason.
        failed = take_queued_locked();
    }
    work_available_.notify_all();
    // Wakes readiness waiters so wait_until_ready stops waiting on a broken pool.
    ready_changed_.notify_all();
    fail_jobs(std::move(failed), broken_reason);
}

std::deque<WorkerProcessPool::Job> WorkerProcessPool::take_queued_locked() { return std::exchange(queue_, {}); }

std::deque<WorkerProcessPool::Job> WorkerProcessPool::take_unstarted_locked() {
    std::deque<Job> unstarted = take_queued_locked();
    for (auto& slot : slots_) {
        // Position 0 is the job a slot is running or about to send, so it is left; later ones
        // leave a null in place so their reply is dropped, and the cancelled job gets an empty
        // request since it is only failed.
        for (std::size_t waiting = 1; waiting < slot.in_flight.size(); ++waiting) {
            if (slot.in_flight[waiting]) {
                unstarted.push_back(Job{{}, std::move(slot.in_flight[waiting])});
            }
        }
    }
    return unstarted;
}

void WorkerProcessPool::fail_jobs(std::deque<Job> jobs, const std::string& reason) {
    for (auto& job : jobs) {
        // Each goes through finish, so pending_jobs_ falls and callbacks run; the failure kind is
        // always WorkerProcessError.
        finish(job.state, {}, WorkerFailure{"WorkerProcessError", reason});
    }
}

}  // namespace voxmire
