#include "core/atomic_file.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#if defined(_WIN32)
#include "core/platform/windows_files.hpp"
#else
#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#endif

namespace fs = std::filesystem;

namespace voxmire {
namespace {

long long current_process_id() {
#if defined(_WIN32)
    return windows_process_id();
#else
    return static_cast<long long>(getpid());
#endif
}

long long current_thread_id() {
#if defined(_WIN32)
    return windows_thread_id();
#elif defined(__linux__)
    return static_cast<long long>(syscall(SYS_gettid));
#else
    return static_cast<long long>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
#endif
}

std::error_code last_error() { return {errno, std::generic_category()}; }

// Writes and syncs the whole content; the file is created or truncated.
void write_and_sync(const fs::path& path, std::string_view bytes) {
#if defined(_WIN32)
    windows_write_and_sync(path, bytes);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::system_error(last_error(), "Could not create " + path.string());
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const auto error = last_error();
            ::close(fd);
            throw std::system_error(error, "Could not write " + path.string());
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const auto error = last_error();
        ::close(fd);
        throw std::system_error(error, "Could not sync " + path.string());
    }
    if (::close(fd) != 0) {
        throw std::system_error(last_error(), "Could not close " + path.string());
    }
#endif
}

void discard_temporary(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

fs::path temporary_save_path(const fs::path& target) {
    fs::path result = target;
    result += fmt::format(".{}.{}.tmp", current_process_id(), current_thread_id());
    return result;
}

AtomicReplaceHooks default_atomic_replace_hooks() {
    return AtomicReplaceHooks{
        [](const fs::path& from, const fs::path& to) {
            std::error_code error;
            fs::rename(from, to, error);
            return error;
        },
        [](std::chrono::duration<double> delay) { std::this_thread::sleep_for(delay); },
    };
}

void replace_atomically(const fs::path& from, const fs::path& to, const AtomicReplaceHooks& hooks) {
    for (int retry = 0;; ++retry) {
        const std::error_code error = hooks.rename(from, to);
        if (!error) {
            return;
        }
        const bool refused = error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
        if (!refused || retry >= ATOMIC_REPLACE_RETRIES) {
            throw std::system_error(error, "Could not move " + from.string() + " to " + to.string());
        }
        hooks.sleep(std::chrono::duration<double>(ATOMIC_REPLACE_RETRY_DELAY_SECONDS * (retry + 1)));
    }
}

void write_file_atomically(const fs::path& target, std::string_view bytes, const AtomicReplaceHooks& hooks) {
    const fs::path temporary = temporary_save_path(target);
    try {
        write_and_sync(temporary, bytes);
        replace_atomically(temporary, target, hooks);
    } catch (...) {
        discard_temporary(temporary);
        throw;
    }
}

std::string read_file_bytes(const fs::path& path) {
    // A folder opens like a file and reads as empty; it is not a file's content.
    std::error_code status_error;
    if (fs::is_directory(path, status_error)) {
        throw std::system_error(std::make_error_code(std::errc::is_a_directory), "Could not read " + path.string());
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                "Could not open " + path.string());
    }
    std::ostringstream content;
    content << stream.rdbuf();
    if (stream.bad()) {
        throw std::system_error(std::make_error_code(std::errc::io_error), "Could not read " + path.string());
    }
    return std::move(content).str();
}

}  // namespace voxmire
