// The platform layer under the worker machinery: owned pipe ends, starting the running
// executable as a worker, watching and ending it, and the child's side of the hand-off. One
// implementation per platform (native_process_posix.cpp, native_process_windows.cpp); nothing
// outside src/core/process uses this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace voxmire {

// How much CPU time a worker may take from the game when both want it (public through
// worker_process.hpp).
enum class WorkerPriority {
    NORMAL,
    // Below the game, for work the game can wait for: many such workers, busy or still
    // starting, leave the game's own threads their CPU time.
    BACKGROUND,
};

}  // namespace voxmire

namespace voxmire::detail {

enum class ReadStatus { Data, EndOfFile, TimedOut };

struct ReadOutcome {
    ReadStatus status = ReadStatus::TimedOut;
    std::size_t count = 0;
};

// One owned end of a pipe (a file descriptor or a HANDLE). Move-only. Reading and writing one
// end from two threads at once is the caller's fault; closing it while another thread uses it
// likewise.
class NativePipe {
public:
    NativePipe() = default;
    // `signal_ignored`: this process ignores SIGPIPE (a worker does), so writes need not mask it.
    explicit NativePipe(std::intptr_t handle, bool signal_ignored = false)
        : handle_(handle), signal_ignored_(signal_ignored) {}
    NativePipe(NativePipe&& other) noexcept
        : handle_(other.release()), signal_ignored_(other.signal_ignored_) {}
    NativePipe& operator=(NativePipe&& other) noexcept {
        if (this != &other) {
            close();
            signal_ignored_ = other.signal_ignored_;
            handle_ = other.release();
        }
        return *this;
    }
    NativePipe(const NativePipe&) = delete;
    NativePipe& operator=(const NativePipe&) = delete;
    ~NativePipe() { close(); }

    bool is_open() const { return handle_ != INVALID; }
    void close();
    std::intptr_t release() { return std::exchange(handle_, INVALID); }
    std::intptr_t native() const { return handle_; }

    // Writes every byte, resuming after partial writes and interruptions; false when the reading
    // side is gone. A vanished reader never raises SIGPIPE in this process.
    bool write_all(std::span<const std::uint8_t> bytes) { return write_all(WriteParts(&bytes, 1)); }
    // The same for bytes in several places (a frame's header and its payload), written as one
    // run of bytes without joining them first.
    using WriteParts = std::span<const std::span<const std::uint8_t>>;
    bool write_all(WriteParts parts);
    // Writes every byte like write_all, but whenever this pipe is full, hands what has arrived on
    // `incoming` to `on_incoming` instead of waiting idle: a peer that is itself stuck writing a
    // large reply to us then drains, and the two sides cannot block each other. Only for an end
    // that spawn_worker_process made non-blocking (the parent's request end).
    bool write_all_while_reading(WriteParts parts, NativePipe& incoming,
                                 const std::function<void(std::span<const std::uint8_t>)>& on_incoming);
    // Waits until at least one byte is there, the writer has closed its end, or the time-out
    // has passed (a negative time-out waits without limit; 0 only looks).
    ReadOutcome read_some(std::span<std::uint8_t> buffer, int timeout_ms);

    static constexpr std::intptr_t INVALID = -1;

private:
    std::intptr_t handle_ = INVALID;
    bool signal_ignored_ = false;
};

// Hands on what has arrived on a pipe without waiting for more; used while a write waits for
// room. Once the pipe has ended it is left alone: its reader notices the end itself.
class PipeDrain {
public:
    using Consumer = std::function<void(std::span<const std::uint8_t>)>;
    PipeDrain(NativePipe& incoming, const Consumer& on_incoming)
        : incoming_(incoming), on_incoming_(on_incoming), open_(incoming.is_open()) {}

    bool is_open() const { return open_; }
    // Whether bytes arrived and were handed on.
    bool drain();

private:
    NativePipe& incoming_;
    const Consumer& on_incoming_;
    bool open_;
    std::vector<std::uint8_t> buffer_;
};

// A started worker process: its id, its platform handles and the parent's ends of its channel.
struct SpawnedWorker {
    long long id = 0;
    std::intptr_t process_handle = NativePipe::INVALID;  // Windows: the process; elsewhere unused
    std::intptr_t job_handle = NativePipe::INVALID;      // Windows: the kill-on-close job object
    NativePipe requests;                                 // parent writes, worker reads
    NativePipe responses;                                // worker writes, parent reads
};

// Starts a fresh process of the running executable with the worker argument, the kind's name
// and this process's id; throws WorkerProcessError when the platform refuses.
SpawnedWorker spawn_worker_process(std::string_view kind_name, WorkerPriority priority);

// The exit status once the process has ended (and is reaped), absent while it runs: its exit
// code, or minus the number of the signal that ended it. Called at most until it gives a value.
std::optional<int> try_reap_worker(const SpawnedWorker& worker);
// A request to end (SIGTERM; on Windows, where no such request exists, the same as a kill).
void request_worker_termination(const SpawnedWorker& worker);
// Ends the process at once.
void kill_worker(const SpawnedWorker& worker);
// Releases the platform handles of a reaped worker.
void release_worker_handles(SpawnedWorker& worker);

// In the worker, first thing: makes the worker end when the process with `parent_id` ends, and
// returns the worker's ends of its channel (requests to read, responses to write).
struct WorkerSideChannel {
    NativePipe requests;
    NativePipe responses;
};
WorkerSideChannel adopt_worker_channel(long long parent_id);

}  // namespace voxmire::detail
