// One worker process of the game's own executable and its request/response channel, seen from
// the parent. The owner sends messages, polls for replies without blocking (or waits for them),
// and ends the worker: a terminate request, a bounded wait, a kill, another bounded wait.
// Destroying the object ends the worker; the worker also ends itself when its input closes or
// when the game ends (Linux: a parent-death signal), so no worker outlives the game. Workers run
// in a process group of their own, so a Ctrl-C meant for the game does not end them.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/process/message.hpp"
#include "core/process/native_process.hpp"

namespace voxmire {

inline constexpr std::chrono::milliseconds DEFAULT_WORKER_STOP_WAIT{1000};

// Threads: send, poll, receive and close_input belong to one thread at a time (the channel's
// user). is_alive, exit_code, wait, request_terminate, kill and terminate may be called from any
// thread. Any thread may start a worker: the facility starts every worker from one long-lived
// thread of its own, which the parent-death signal follows.
class WorkerProcess {
public:
    // Starts the worker kind registered under `kind_name`; WorkerProcessError when it cannot.
    explicit WorkerProcess(std::string_view kind_name, WorkerPriority priority = WorkerPriority::NORMAL);
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;
    // Closes the channel, then ends the worker as terminate() does.
    ~WorkerProcess();

    const std::string& kind_name() const { return kind_name_; }
    long long pid() const { return native_.id; }

    // WorkerProcessError when the worker is gone. Replies that arrive while the request is
    // written are kept for the next receive, so requests may be sent ahead of their replies
    // whatever their sizes.
    void send(const Message& message);
    // A complete message that has arrived, never waiting.
    std::optional<Message> poll() { return receive_within(std::chrono::milliseconds(0)); }
    // The next message, waiting up to `timeout` for it.
    std::optional<Message> receive_within(std::chrono::milliseconds timeout);
    // The next message, however long it takes.
    Message receive();
    // Every receive raises WorkerProcessError once the worker has closed its channel, also when
    // it died in the middle of a message; no receive hangs on a dead worker.

    // Tells the worker that no more requests come; a job server ends after its current job.
    void close_input();

    bool is_alive();
    // The exit status once the worker has ended: its exit code, or minus the signal that ended it.
    std::optional<int> exit_code();
    // Whether the worker has ended within `timeout` (no time-out: waits until it ends).
    bool wait(std::optional<std::chrono::milliseconds> timeout);
    // Asks the worker to end now (SIGTERM on POSIX; Windows has no such request and ends the
    // worker at once).
    void request_terminate();
    void kill();
    // A terminate request, up to `wait_each` for the worker to end, then a kill and up to
    // `wait_each` more. Does nothing for a worker that has ended.
    void terminate(std::chrono::milliseconds wait_each = DEFAULT_WORKER_STOP_WAIT);

private:
    [[noreturn]] void fail_channel(const std::string& what);
    std::optional<int> exit_code_locked();

    std::string kind_name_;
    detail::SpawnedWorker native_;
    FrameDecoder decoder_;
    std::optional<std::string> channel_error_;

    std::mutex lifecycle_mutex_;
    std::optional<int> exit_code_;
};

}  // namespace voxmire
