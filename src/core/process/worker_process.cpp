/*
 * Parent-side handle on one worker process. The constructor spawns it. send writes a frame while
 * feeding any arriving response bytes into the decoder, and receive_within reads responses into
 * the same decoder against a deadline. Any end of the channel goes through fail_channel, which
 * waits for the exit status, records a lasting error message and throws; every later receive
 * throws that message again. Lifecycle calls share a mutex that orders reaping and signalling, and
 * the exit code is cached once the worker is reaped.
 */
#include "core/process/worker_process.hpp"

#include <array>
#include <thread>

#include <fmt/format.h>

namespace voxmire {

namespace {

// How long a receive that met the end of the channel waits for the exit status it reports. A
// worker whose channel ended is exiting; on a loaded machine that can take seconds, and an
// exit status reported as "still running" would hide why the worker failed.
constexpr std::chrono::milliseconds EXIT_STATUS_WAIT{10000};

// Empty means the worker was not reaped even after the wait.
std::string describe_exit(std::optional<int> exit_code) {
    if (!exit_code) {
        return "it is still running";
    }
    return fmt::format("exit code {}", *exit_code);
}

}  // namespace

WorkerProcess::WorkerProcess(std::string_view kind_name, WorkerPriority priority)
    : kind_name_(kind_name), native_(detail::spawn_worker_process(kind_name, priority)) {}

WorkerProcess::~WorkerProcess() {
    // Requests close first so a job server can end by itself, and handles are released only after
    // terminate has reaped the worker or tried to.
    close_input();
    native_.responses.close();
    terminate();
    detail::release_worker_handles(native_);
}

void WorkerProcess::send(const Message& message) {
    // After close_input a send is refused with an error instead of writing to a closed pipe.
    if (!native_.requests.is_open()) {
        throw WorkerProcessError(
            fmt::format("Worker process '{}' (pid {}) no longer takes requests.", kind_name_, pid()));
    }
    const auto header = encode_frame_header(message);
    const std::array<std::span<const std::uint8_t>, 2> frame{header, message.payload};
    const bool written = native_.requests.write_all_while_reading(
        frame, native_.responses, [this](std::span<const std::uint8_t> bytes) { decoder_.feed(bytes); });
    if (!written) {
        // Waits up to 10 s for the worker to be reaped so the error can carry its exit code.
        wait(EXIT_STATUS_WAIT);
        throw WorkerProcessError(fmt::format("Worker process '{}' (pid {}) is gone ({}); a request could not be sent.",
                                             kind_name_, pid(), describe_exit(exit_code())));
    }
}

std::optional<Message> WorkerProcess::receive_within(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so all passes of the loop share one time budget.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (channel_error_) {
            throw WorkerProcessError(*channel_error_);
        }
        std::optional<Message> message;
        try {
            // A decoding error becomes a channel failure, so it is recorded and raised by every
            // later receive.
            message = decoder_.next();
        } catch (const WorkerProcessError& error) {
            fail_channel(error.what());
        }
        if (message) {
            return message;
        }
        int wait_ms = 0;
        // A negative timeout waits without limit; otherwise the time left is rounded up and
        // clamped at 0, e.g. 2.3 ms left waits 3 ms, and a passed deadline waits 0.
        if (timeout.count() < 0) {
            wait_ms = -1;
        } else {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait_ms = static_cast<int>(std::max<long long>(0, left));
        }
        // Read straight into the decoder: a large reply lands in its own message's storage.
        const auto outcome = native_.responses.read_some(decoder_.free_space(), wait_ms);
        if (outcome.status == detail::ReadStatus::TimedOut) {
            return std::nullopt;
        }
        if (outcome.status == detail::ReadStatus::EndOfFile) {
            // fail_channel never returns, so nothing is committed at end of file.
            fail_channel(decoder_.has_partial_frame() ? "ended in the middle of a message" : "closed its channel");
        }
        decoder_.commit(outcome.count);
    }
}

Message WorkerProcess::receive() { return *receive_within(std::chrono::milliseconds(-1)); }

void WorkerProcess::fail_channel(const std::string& what) {
    // The wait comes first so the message can name the exit status.
    wait(EXIT_STATUS_WAIT);
    channel_error_ = fmt::format("Worker process '{}' (pid {}) {} ({}).", kind_name_, pid(), what,
                                 describe_exit(exit_code()));
    native_.responses.close();
    throw WorkerProcessError(*channel_error_);
}

void WorkerProcess::close_input() { native_.requests.close(); }

bool WorkerProcess::is_alive() { return !exit_code().has_value(); }

std::optional<int> WorkerProcess::exit_code() {
    std::lock_guard lock(lifecycle_mutex_);
    return exit_code_locked();
}

std::optional<int> WorkerProcess::exit_code_locked() {
    // Once reaped the code is cached, and try_reap_worker is asked again only while it is still
    // empty.
    if (!exit_code_) {
        exit_code_ = detail::try_reap_worker(native_);
    }
    return exit_code_;
}

bool WorkerProcess::wait(std::optional<std::chrono::milliseconds> timeout) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Sleeps grow 200, 400, 800, 1600, 3200 and 6400 µs, then stay at 10 ms.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (exit_code()) {
            return true;
        }
        // The exit is checked before the time-out, so a zero timeout still reports a worker that
        // has ended; no timeout loops until exit.
        if (timeout && Clock::now() - start >= *timeout) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10'000));
    }
}

// Signals go out under the lock and only before the worker is reaped, so they can never reach
// another process that took over the id.
void WorkerProcess::request_terminate() {
    std::lock_guard lock(lifecycle_mutex_);
    if (!exit_code_locked()) {
        detail::request_worker_termination(native_);
    }
}

void WorkerProcess::kill() {
    std::lock_guard lock(lifecycle_mutex_);
    if (!exit_code_locked()) {
        detail::kill_worker(native_);
    }
}

void WorkerProcess::terminate(std::chrono::milliseconds wait_each) {
    if (!is_alive()) {
        return;
    }
    request_terminate();
    // A kill follows only when the terminate request goes unanswered for wait_each, so stopping
    // takes at most about twice wait_each.
    if (wait(wait_each)) {
        return;
    }
    kill();
    wait(wait_each);
}

}  // namespace voxmire
