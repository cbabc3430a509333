/*
 * Recognises a process started as a worker and runs it. argv must hold the marker, the kind's name
 * and the parent's process id. The thread is then named after the executable, the channel pipes
 * are adopted using the parent's id, and the kind is looked up in the caller's table. A
 * WorkerChannel over the pipes is passed to the kind's entry, whose result becomes the exit
 * status. Problems are written to stderr and turned into status 2 or 1.
 */
#include "core/process/worker_entry.hpp"

#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "utils/errors.hpp"
#include "utils/thread_name.hpp"
#include "core/process/native_process.hpp"
#include "core/process/worker_channel.hpp"

namespace voxmire {

namespace {

// 2 for malformed arguments or an unknown kind; 1 for an exception from adopting the channel or
// from the entry.
constexpr int WORKER_USAGE_STATUS = 2;
constexpr int WORKER_FAILURE_STATUS = 1;

void report(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

std::optional<long long> parse_process_id(std::string_view text) {
    long long id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The whole text must parse to a positive number: "", "12x" and "0" fail, and "-5" parses but
    // is rejected by the sign test.
    if (error != std::errc() || end != text.data() + text.size() || id <= 0) {
        return std::nullopt;
    }
    return id;
}

// Exact-name linear search; the first match wins, and nullptr means the kind is absent.
const WorkerKind* find_kind(std::span<const WorkerKind> kinds, std::string_view name) {
    for (const auto& kind : kinds) {
        if (kind.name == name) {
            return &kind;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<int> run_worker_if_requested(int argc, char** argv, std::span<const WorkerKind> kinds) {
    // Without the marker the process is not a worker, and nullopt lets main carry on normally.
    if (argc < 2 || std::string_view(argv[1]) != WORKER_PROCESS_ARGUMENT) {
        return std::nullopt;
    }
    // Any argument count other than four leaves parent_id empty and ends with the usage status.
    const auto parent_id = argc == 4 ? parse_process_id(argv[3]) : std::nullopt;
    if (!parent_id) {
        report("A worker process needs its kind and its parent's process id.");
        return WORKER_USAGE_STATUS;
    }
    // Started through /proc/self/exe, the worker would be listed as "exe" by ps, top and pkill;
    // it takes the name of the program it runs instead.
    set_current_thread_name(std::filesystem::path(argv[0]).filename().string().c_str());
    try {
        // The channel is adopted before the kind is checked, so a failure here gives status 1 even
        // for an unknown kind.
        auto ends = detail::adopt_worker_channel(*parent_id);
        const WorkerKind* kind = find_kind(kinds, argv[2]);
        if (kind == nullptr) {
            report("Unknown worker process kind '" + std::string(argv[2]) + "'.");
            return WORKER_USAGE_STATUS;
        }
        WorkerChannel channel(std::move(ends.requests), std::move(ends.responses));
        // The channel lives in this frame for the entry's whole run.
        return kind->entry(channel);
    } catch (const std::exception& error) {
        // argv[2] exists here because argc was checked to be 4.
        report("Worker process '" + std::string(argv[2]) + "' failed: " + describe_exception(error));
        return WORKER_FAILURE_STATUS;
    } catch (...) {
        report("Worker process '" + std::string(argv[2]) + "' failed with an unknown error.");
        return WORKER_FAILURE_STATUS;
    }
}

}  // namespace voxmire
