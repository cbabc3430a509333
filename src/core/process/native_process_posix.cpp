#if !defined(_WIN32)
#include "core/process/native_process.hpp"

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <fmt/format.h>

#include "core/process/message.hpp"
#include "core/process/worker_entry.hpp"

extern char** environ;

namespace voxmire::detail {

namespace {

// The worker finds its channel at these descriptors; they are free in a fresh process.
constexpr int WORKER_REQUEST_FD = 3;
constexpr int WORKER_RESPONSE_FD = 4;
// Child ends are moved at least this high before the hand-off, so that placing one of them at
// 3 or 4 cannot overwrite the other.
constexpr int CHILD_END_MINIMUM_FD = 10;

[[noreturn]] void throw_system_error(const std::string& what, int error) {
    throw WorkerProcessError(fmt::format("{}: {}", what, std::strerror(error)));
}

NativePipe duplicate_above(int fd, int minimum) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, minimum);
    if (moved < 0) {
        throw_system_error("Could not prepare a worker process pipe", errno);
    }
    return NativePipe(moved);
}

struct PipePair {
    NativePipe read_end;
    NativePipe write_end;
};

PipePair make_pipe() {
    int fds[2];
#if defined(__linux__)
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw_system_error("Could not create a worker process pipe", errno);
    }
#else
    if (::pipe(fds) != 0) {
        throw_system_error("Could not create a worker process pipe", errno);
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
#if defined(__linux__)
    // A pipe of the default 64 KiB makes a reply of some MiB cross in many hand-overs between
    // the two processes, each a wake-up; this size is the largest an unprivileged process may
    // set by default. Refused (a lower limit, the user's pipe quota spent), the pipe keeps its size.
    constexpr int CHANNEL_PIPE_BYTES = 1024 * 1024;
    ::fcntl(fds[1], F_SETPIPE_SZ, CHANNEL_PIPE_BYTES);
#endif
    return PipePair{NativePipe(fds[0]), NativePipe(fds[1])};
}

// The file to start and the name to show as argv[0]. On Linux /proc/self/exe still starts this
// very program when its file has been replaced or deleted since it started (a rebuild).
std::pair<std::string, std::string> running_executable() {
#if defined(__APPLE__)
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0) {
        throw WorkerProcessError("Could not find the running executable.");
    }
    path.resize(std::strlen(path.c_str()));
    return {path, path};
#else
    std::string shown(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", shown.data(), shown.size());
    shown.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return {"/proc/self/exe", shown.empty() ? std::string("/proc/self/exe") : shown};
#endif
}

class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnAttributes() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // The worker starts with default signal handling and nothing blocked, whatever the
    // spawning thread has changed.
    void reset_signals() {
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        add_flags(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    // A process group of its own: Ctrl-C in a terminal signals the game's group, and the game
    // turns it into a quit that still needs its workers for the shutdown save.
    void own_process_group() {
        posix_spawnattr_setpgroup(&attributes_, 0);
        add_flags(POSIX_SPAWN_SETPGROUP);
    }
    void place(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }
    // Descriptors that other code of the game opened without close-on-exec (or that a library
    // opened) never reach the worker: only the standard streams and the channel survive.
    void close_all_above(int last_kept) {
#if defined(__APPLE__)
        add_flags(POSIX_SPAWN_CLOEXEC_DEFAULT);
        // The channel's descriptors are kept as targets of the file actions; a standard stream
        // that is closed here cannot be inherited and would fail the start.
        static_cast<void>(last_kept);
        for (int fd = 0; fd <= STDERR_FILENO; ++fd) {
            if (::fcntl(fd, F_GETFD) != -1) {
                posix_spawn_file_actions_addinherit_np(&actions_, fd);
            }
        }
#else
        posix_spawn_file_actions_addclosefrom_np(&actions_, last_kept + 1);
#endif
    }

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    void add_flags(int added) {
        short flags = 0;
        posix_spawnattr_getflags(&attributes_, &flags);
        posix_spawnattr_setflags(&attributes_, static_cast<short>(flags | added));
    }

    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

}  // namespace

void NativePipe::close() {
    if (handle_ != INVALID) {
        // Linux releases the descriptor even when close reports EINTR; never retry.
        ::close(static_cast<int>(handle_));
        handle_ = INVALID;
    }
}

namespace {

// SIGPIPE is blocked on this thread while it writes to a pipe, and one that a write raised is
// taken back before unblocking, so a vanished reader shows as EPIPE instead of ending the game.
class PipeSignalGuard {
public:
    PipeSignalGuard() {
        sigemptyset(&pipe_signal_);
        sigaddset(&pipe_signal_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal_, &previous_mask_);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~PipeSignalGuard() {
        if (raised_ && !was_pending_) {
            const timespec no_wait{0, 0};
            while (sigtimedwait(&pipe_signal_, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    }
    PipeSignalGuard(const PipeSignalGuard&) = delete;
    PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

    void note_broken_pipe() { raised_ = true; }

private:
    sigset_t pipe_signal_;
    sigset_t previous_mask_;
    bool was_pending_ = false;
    bool raised_ = false;
};

// Writes every byte of `parts` to `fd` in order, calling `when_full` each time a non-blocking
// end has no room.
template <typename WhenFull>
bool write_every_byte(int fd, bool signal_ignored, NativePipe::WriteParts parts, WhenFull&& when_full) {
    // The guard is three system calls per write: on a virtual machine that traps each call,
    // a large share of a generated column's hand-over.
    std::optional<PipeSignalGuard> guard;
    if (!signal_ignored) {
        guard.emplace();
    }
    std::vector<iovec> pending;
    for (const auto part : parts) {
        if (!part.empty()) {
            pending.push_back({const_cast<std::uint8_t*>(part.data()), part.size()});
        }
    }
    std::size_t first = 0;
    while (first < pending.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(pending.size() - first, IOV_MAX));
        const ssize_t written = ::writev(fd, pending.data() + first, count);
        if (written >= 0) {
            auto left = static_cast<std::size_t>(written);
            while (first < pending.size() && left >= pending[first].iov_len) {
                left -= pending[first].iov_len;
                ++first;
            }
            if (left > 0) {
                pending[first].iov_base = static_cast<std::uint8_t*>(pending[first].iov_base) + left;
                pending[first].iov_len -= left;
            }
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            when_full();
        } else if (errno != EINTR) {
            if (errno == EPIPE && guard) {
                guard->note_broken_pipe();
            }
            return false;
        }
    }
    return true;
}

int poll_without_interruption(pollfd* fds, nfds_t count) {
    for (;;) {
        const int ready = ::poll(fds, count, -1);
        if (ready >= 0 || errno != EINTR) {
            return ready;
        }
    }
}

}  // namespace

bool NativePipe::write_all(WriteParts parts) {
    const int fd = static_cast<int>(handle_);
    return write_every_byte(fd, signal_ignored_, parts, [fd] {
        pollfd writable{fd, POLLOUT, 0};
        poll_without_interruption(&writable, 1);
    });
}

bool NativePipe::write_all_while_reading(WriteParts parts, NativePipe& incoming,
                                         const std::function<void(std::span<const std::uint8_t>)>& on_incoming) {
    const int fd = static_cast<int>(handle_);
    PipeDrain drain(incoming, on_incoming);
    return write_every_byte(fd, signal_ignored_, parts, [&] {
        pollfd watched[2] = {{fd, POLLOUT, 0}, {static_cast<int>(incoming.native()), POLLIN, 0}};
        if (poll_without_interruption(watched, drain.is_open() ? 2 : 1) < 0) {
            throw_system_error("Could not wait for a worker process pipe", errno);
        }
        if (watched[1].revents != 0) {
            drain.drain();
        }
    });
}

ReadOutcome NativePipe::read_some(std::span<std::uint8_t> buffer, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    pollfd watched{static_cast<int>(handle_), POLLIN, 0};
    // Without a time-out a read waits by itself, and a message already there costs no poll (a
    // worker's next job usually is).
    bool poll_first = timeout_ms >= 0;
    for (;;) {
        if (!poll_first) {
            poll_first = true;
            const ssize_t count = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
            if (count > 0) {
                return {ReadStatus::Data, static_cast<std::size_t>(count)};
            }
            if (count == 0 || (count < 0 && errno == ECONNRESET)) {
                return {ReadStatus::EndOfFile, 0};
            }
            if (errno != EINTR && errno != EAGAIN) {
                throw_system_error("Could not read a worker process message", errno);
            }
            continue;
        }
        int wait_ms = timeout_ms;
        if (timeout_ms > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait_ms = static_cast<int>(std::max<long long>(0, left));
        }
        const int ready = ::poll(&watched, 1, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_system_error("Could not wait for a worker process message", errno);
        }
        if (ready == 0) {
            return {ReadStatus::TimedOut, 0};
        }
        const ssize_t count = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
        if (count > 0) {
            return {ReadStatus::Data, static_cast<std::size_t>(count)};
        }
        if (count == 0) {
            return {ReadStatus::EndOfFile, 0};
        }
        if (errno == EINTR || errno == EAGAIN) {
            continue;
        }
        if (errno == ECONNRESET) {
            return {ReadStatus::EndOfFile, 0};
        }
        throw_system_error("Could not read a worker process message", errno);
    }
}

namespace {

// A background worker's nice value above the game's. Set right after the start, while the worker
// is still in the dynamic loader: starting a pool is mostly that, and it takes a few cores for a
// moment. No process may raise its priority again without privilege, so the worker keeps it.
constexpr int BACKGROUND_NICE_INCREMENT = 10;
constexpr int LOWEST_NICE = 19;

void lower_priority(pid_t pid) {
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, 0);
    if (errno != 0) {
        return;
    }
    // A worker that has already ended cannot be changed; it is reaped as any other.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), std::min(own + BACKGROUND_NICE_INCREMENT, LOWEST_NICE));
}

SpawnedWorker spawn_now(std::string_view kind_name, WorkerPriority priority) {
    PipePair requests = make_pipe();
    PipePair responses = make_pipe();
    const NativePipe child_requests =
        duplicate_above(static_cast<int>(requests.read_end.native()), CHILD_END_MINIMUM_FD);
    const NativePipe child_responses =
        duplicate_above(static_cast<int>(responses.write_end.native()), CHILD_END_MINIMUM_FD);
    requests.read_end.close();
    responses.write_end.close();

    SpawnAttributes spawn;
    spawn.reset_signals();
    spawn.own_process_group();
    spawn.place(static_cast<int>(child_requests.native()), WORKER_REQUEST_FD);
    spawn.place(static_cast<int>(child_responses.native()), WORKER_RESPONSE_FD);
    spawn.close_all_above(WORKER_RESPONSE_FD);

    const auto [file, shown_name] = running_executable();
    std::vector<std::string> arguments{shown_name, std::string(WORKER_PROCESS_ARGUMENT), std::string(kind_name),
                                       std::to_string(::getpid())};
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int error = posix_spawn(&pid, file.c_str(), spawn.actions(), spawn.attributes(), argv.data(), environ);
    if (error != 0) {
        throw_system_error(fmt::format("Could not start worker process '{}'", kind_name), error);
    }
    if (priority == WorkerPriority::BACKGROUND) {
        lower_priority(pid);
    }
    SpawnedWorker worker;
    worker.id = pid;
    // See write_all_while_reading: the parent never blocks in a write to its worker.
    ::fcntl(static_cast<int>(requests.write_end.native()), F_SETFL, O_NONBLOCK);
    worker.requests = std::move(requests.write_end);
    worker.responses = std::move(responses.read_end);
    return worker;
}

// Every worker is started from this one thread, which lives as long as the process: on Linux a
// worker's parent-death signal follows the thread that started it, not the process, so a worker
// started from a short-lived thread would be killed when that thread ends.
class WorkerLauncher {
public:
    static WorkerLauncher& instance() {
        static WorkerLauncher launcher;
        return launcher;
    }
    WorkerLauncher(const WorkerLauncher&) = delete;
    WorkerLauncher& operator=(const WorkerLauncher&) = delete;
    ~WorkerLauncher() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_available_.notify_one();
        thread_.join();
    }

    SpawnedWorker spawn(std::string_view kind_name, WorkerPriority priority) {
        std::packaged_task<SpawnedWorker()> task([kind_name, priority] { return spawn_now(kind_name, priority); });
        auto started = task.get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        work_available_.notify_one();
        return started.get();
    }

private:
    WorkerLauncher() : thread_([this] { run(); }) {}

    void run() {
        // Signals meant for the game go to its other threads, never to this one mid-start.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::unique_lock lock(mutex_);
        for (;;) {
            work_available_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) {
                return;
            }
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_available_;
    std::deque<std::packaged_task<SpawnedWorker()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

SpawnedWorker spawn_worker_process(std::string_view kind_name, WorkerPriority priority) {
    return WorkerLauncher::instance().spawn(kind_name, priority);
}

std::optional<int> try_reap_worker(const SpawnedWorker& worker) {
    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = ::waitpid(static_cast<pid_t>(worker.id), &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0) {
        return std::nullopt;
    }
    if (reaped < 0) {
        // Someone else reaped it (SIGCHLD ignored): it has ended, its status is lost.
        return 255;
    }
    if (WIFSIGNALED(status)) {
        return -WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

void request_worker_termination(const SpawnedWorker& worker) { ::kill(static_cast<pid_t>(worker.id), SIGTERM); }

void kill_worker(const SpawnedWorker& worker) { ::kill(static_cast<pid_t>(worker.id), SIGKILL); }

void release_worker_handles(SpawnedWorker&) {}

WorkerSideChannel adopt_worker_channel(long long parent_id) {
#if defined(__linux__)
    // The kernel kills this worker when the thread that started it (the parent's launcher
    // thread, which lives as long as the parent) ends; the check after it covers a parent that
    // died before the request took effect.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (static_cast<long long>(::getppid()) != parent_id) {
        std::_Exit(1);
    }
    for (const int fd : {WORKER_REQUEST_FD, WORKER_RESPONSE_FD}) {
        if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
            throw WorkerProcessError("This worker process was not started by its parent: its channel is missing.");
        }
    }
    // A worker is a process of its own: a parent gone shows as EPIPE on a reply without masking
    // the signal around every write.
    ::signal(SIGPIPE, SIG_IGN);
    return WorkerSideChannel{NativePipe(WORKER_REQUEST_FD), NativePipe(WORKER_RESPONSE_FD, true)};
}

}  // namespace voxmire::detail
#endif
