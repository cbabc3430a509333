#include "support/test_worker_kinds.hpp"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <atomic>
#include <memory>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "utils/errors.hpp"
#include "app/game_worker_kinds.hpp"
#include "core/process/worker_channel.hpp"
#include "core/process/worker_process_pool.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire::testing {

namespace {

int echo_worker(WorkerChannel& channel) {
    Bytes prefix;
    return serve_worker_jobs(
        channel,
        [&](MessageReader& request) {
            Bytes reply = prefix;
            Bytes body = request.read_bytes();
            request.expect_end();
            const std::string text(body.begin(), body.end());
            if (text.starts_with("raise:")) {
                throw ArgumentError(text.substr(6));
            }
            reply.insert(reply.end(), body.begin(), body.end());
            return reply;
        },
        [&](MessageReader& init) { prefix = init.read_bytes(); });
}

int sleep_worker(WorkerChannel& channel) {
    return serve_worker_jobs(channel, [](MessageReader& request) {
        std::this_thread::sleep_for(std::chrono::milliseconds(request.read<std::uint32_t>()));
        return MessageWriter().write<std::int64_t>(::getpid()).take();
    });
}

int crash_worker(WorkerChannel& channel) {
    return serve_worker_jobs(channel, [](MessageReader&) -> Bytes {
        const rlimit no_core_file{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core_file);
        std::abort();
    });
}

// Writes the header and a few bytes of a reply on its channel's descriptor, then ends.
int half_reply_worker(WorkerChannel& channel) {
    channel.receive();
    const Bytes frame = encode_frame(Message{message_type::RESULT, Bytes(100, 7)});
    constexpr int RESPONSE_FD = 4;
    if (::write(RESPONSE_FD, frame.data(), 20) != 20) {
        return 1;
    }
    std::_Exit(0);
}

// Lists the descriptors open in the worker (Linux), leaving out the one that lists them.
int open_fds_worker(WorkerChannel& channel) {
    return serve_worker_jobs(channel, [](MessageReader&) {
        std::vector<std::int32_t> fds;
        DIR* listing = ::opendir("/proc/self/fd");
        if (listing == nullptr) {
            throw StateError("/proc/self/fd cannot be listed");
        }
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && std::stoi(name) != ::dirfd(listing)) {
                fds.push_back(std::stoi(name));
            }
        }
        ::closedir(listing);
        return MessageWriter().write_array(std::span<const std::int32_t>(fds)).take();
    });
}

std::atomic<bool> interrupt_seen{false};

void note_interrupt(int) { interrupt_seen = true; }

Bytes interrupt_own_group_and_use_pool(WorkerProcessPool& pool) {
    if (::getpgrp() != ::getpid()) {
        throw StateError("the group host does not lead a process group of its own");
    }
    const auto pids_before = pool.worker_pids();
    struct sigaction handler {};
    handler.sa_handler = note_interrupt;
    sigemptyset(&handler.sa_mask);
    ::sigaction(SIGINT, &handler, nullptr);
    ::kill(0, SIGINT);
    while (!interrupt_seen) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int job = 0; job < 20; ++job) {
        pool.submit(MessageWriter().write_bytes(Bytes{static_cast<std::uint8_t>(job)}).take()).get();
    }
    if (pool.worker_pids() != pids_before) {
        throw StateError("the interrupt ended the pool's workers");
    }
    const std::vector<std::int64_t> pids(pids_before.begin(), pids_before.end());
    return MessageWriter().write_array(std::span<const std::int64_t>(pids)).take();
}

// Opens a world as a second game would: the save root and the world name as strings; replies
// with "opened" or the error's message.
int open_world_worker(WorkerChannel& channel) {
    return serve_worker_jobs(channel, [](MessageReader& request) {
        const std::string root = request.read_string();
        const std::string name = request.read_string();
        std::string outcome = "opened";
        try {
            WorldSaveManager manager(name, CHUNK_SIZE, std::filesystem::path(root));
        } catch (const SaveLoadError& error) {
            outcome = error.what();
        }
        return MessageWriter().write_string(outcome).take();
    });
}

int group_host_worker(WorkerChannel& channel) {
    std::unique_ptr<WorkerProcessPool> pool;
    return serve_worker_jobs(channel, [&](MessageReader&) {
        pool = std::make_unique<WorkerProcessPool>("test-echo", 2);
        return interrupt_own_group_and_use_pool(*pool);
    });
}

}  // namespace

std::span<const WorkerKind> test_worker_kinds() {
    static const std::vector<WorkerKind> kinds = [] {
        std::vector<WorkerKind> all(game_worker_kinds().begin(), game_worker_kinds().end());
        all.push_back({"test-echo", echo_worker});
        all.push_back({"test-sleep", sleep_worker});
        all.push_back({"test-crash", crash_worker});
        all.push_back({"test-open-fds", open_fds_worker});
        all.push_back({"test-half-reply", half_reply_worker});
        all.push_back({"test-group-host", group_host_worker});
        all.push_back({"test-open-world", open_world_worker});
        return all;
    }();
    return kinds;
}

}  // namespace voxmire::testing
