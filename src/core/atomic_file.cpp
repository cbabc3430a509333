/*
 * Writes files so that readers see either the old or the new content, reads whole files, and
 * clears leftover temporary files. A write stages the bytes in a temporary file beside the target,
 * named from the process and thread ids, syncs it, then renames it over the target;
 * write_temporary_file and replace_atomically are those two halves, and write_file_atomically
 * joins them. Moves, waits and syncs go through AtomicReplaceHooks so they can be replaced. On
 * POSIX an OpenFile guard closes each descriptor on every way out; Windows hands the same steps to
 * platform helpers. temporary_save_path builds the ".{pid}.{thread}.tmp" names that
 * temporary_save_target parses back.
 */
#include "core/atomic_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <thread>
#include <utility>

#include <fmt/format.h>

#if defined(_WIN32)
#include "core/platform/windows_files.hpp"
#else
#include <fcntl.h>
#include <sys/stat.h>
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

// On Linux this is the kernel's thread id. Other POSIX systems hash std::thread::id, a size_t that
// still prints as decimal digits, so temporary_save_target still parses the name.
long long current_thread_id() {
#if defined(_WIN32)
    return windows_thread_id();
#elif defined(__linux__)
    return static_cast<long long>(syscall(SYS_gettid));
#else
    return static_cast<long long>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
#endif
}

// Reads errno, so it must run before any further system call can overwrite it.
std::error_code last_error() { return {errno, std::generic_category()}; }

#if !defined(_WIN32)
// Closes the descriptor on every way out; close() reports the error of a final close.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int fd() const { return fd_; }
    // The descriptor is swapped for -1, so the destructor does not close it a second time; the
    // result of close is returned for the caller to check.
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};
#endif

// Creates the file, which must not exist yet, writes the whole content and syncs it through
// the hook. The creation neither follows a link nor opens an entry that is there already.
void write_and_sync(const fs::path& path, std::string_view bytes, const AtomicReplaceHooks& hooks) {
#if defined(_WIN32)
    windows_write_and_sync(path, bytes, [&](const std::function<void()>& sync) { hooks.sync_file(path, sync); });
#else
    // O_EXCL makes the creation fail with EEXIST when any entry has the name, even a dangling
    // link; the mode is still narrowed by the umask.
    OpenFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.fd() < 0) {
        throw std::system_error(last_error(), "Could not create " + path.string());
    }
    std::size_t written = 0;
    // Loops over short writes and retries calls that a signal cut off (EINTR).
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.fd(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(last_error(), "Could not write " + path.string());
        }
        written += static_cast<std::size_t>(n);
    }
    // The fsync runs inside the hook; a hook that never calls it leaves the file unsynced, as
    // probe_temporary_file wants.
    hooks.sync_file(path, [&] {
        if (::fsync(file.fd()) != 0) {
            throw std::system_error(last_error(), "Could not sync " + path.string());
        }
    });
    // A failed close throws as well; by then fd_ is -1, so the guard does nothing more.
    if (file.close() != 0) {
        throw std::system_error(last_error(), "Could not close " + path.string());
    }
#endif
}

// Errors are ignored because this runs on cleanup paths, often while another exception is being
// thrown.
void discard_temporary(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

fs::path temporary_save_path(const fs::path& target) {
    fs::path result = target;
    // For example, target "world.dat", pid 4242 and thread 4250 give "world.dat.4242.4250.tmp".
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
    // With 5 retries: the first attempt is refused and waits 0.025 s, later refusals wait 0.05,
    // 0.075, 0.1 and 0.125 s, and the sixth refusal (retry 5) throws. That makes six attempts in
    // all.
    for (int retry = 0;; ++retry) {
        const std::error_code error = hooks.rename(from, to);
        if (!error) {
            return;
        }
        // Only EACCES and EPERM count as refusals; any other rename error is thrown at once,
        // without waiting.
        const bool refused = error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
        if (!refused || retry >= ATOMIC_REPLACE_RETRIES) {
            throw std::system_error(error, "Could not move " + from.string() + " to " + to.string());
        }
        hooks.sleep(std::chrono::duration<double>(ATOMIC_REPLACE_RETRY_DELAY_SECONDS * (retry + 1)));
    }
}

void sync_written_file(const fs::path&, const std::function<void()>& sync) { sync(); }

fs::path write_temporary_file(const fs::path& target, std::string_view bytes, const AtomicReplaceHooks& hooks) {
    const fs::path temporary = temporary_save_path(target);
    // The entry itself goes, whatever it is; the creation below refuses whatever remains.
    std::error_code ignored;
    // Removal errors are ignored. A folder with content survives, and the O_EXCL creation then
    // fails with EEXIST, which fails the write.
    fs::remove(temporary, ignored);
    try {
        write_and_sync(temporary, bytes, hooks);
    } catch (...) {
        discard_temporary(temporary);
        throw;
    }
    return temporary;
}

std::error_code probe_temporary_file(const fs::path& target) {
    const fs::path temporary = temporary_save_path(target);
    AtomicReplaceHooks unsynced;
    // Removed at once: nothing of it needs to last.
    unsynced.sync_file = [](const fs::path&, const std::function<void()>&) {};
    try {
        write_and_sync(temporary, {}, unsynced);
    } catch (const std::system_error& error) {
        // Any error other than an existing entry means the folder refused the creation; the error
        // is returned and whatever may have been made is removed.
        if (error.code() != std::errc::file_exists) {
            discard_temporary(temporary);
            return error.code();
        }
        // Not ours to remove: the folder's own rights answer instead.
#if defined(_WIN32)
        return {};
#else
        // A bare file name has an empty parent, which is checked as the current folder. W_OK and
        // X_OK together are needed to create entries in it, and AT_EACCESS checks the effective
        // ids.
        const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? std::error_code() : last_error();
#endif
    }
    // The probe file has to go again; a failed removal is reported as the probe's result.
    std::error_code removed;
    fs::remove(temporary, removed);
    return removed;
}

std::error_code probe_file_read(const fs::path& path) {
#if defined(_WIN32)
    return windows_probe_file_read(path);
#else
    // Opens with the same flags as read_save_file_bytes_into, but does not check that the entry is
    // a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return last_error();
    }
    ::close(fd);
    return {};
#endif
}

void write_file_atomically(const fs::path& target, std::string_view bytes, const AtomicReplaceHooks& hooks) {
    const fs::path temporary = write_temporary_file(target, bytes, hooks);
    try {
        // If the move fails, the staged file is removed and the target keeps its old content.
        replace_atomically(temporary, target, hooks);
    } catch (...) {
        discard_temporary(temporary);
        throw;
    }
}

namespace {

// With no cap, the limit stays at the maximum instead of wrapping around when one is added.
constexpr std::uint64_t NO_READ_CAP = std::numeric_limits<std::uint64_t>::max();

RefusedFileError not_a_regular_file(const fs::path& path, std::errc cause) {
    return RefusedFileError(std::make_error_code(cause), path.string() + " is not a regular file");
}

RefusedFileError larger_than(const fs::path& path, std::uint64_t max_bytes) {
    return RefusedFileError(std::make_error_code(std::errc::file_too_large),
                            fmt::format("{} is larger than {} bytes", path.string(), max_bytes));
}

#if !defined(_WIN32)
struct stat file_status(const OpenFile& file, const fs::path& path) {
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0) {
        throw std::system_error(last_error(), "Could not read " + path.string());
    }
    return status;
}

// Reads to the end of the file, starting with room for `expected` bytes; more than `max_bytes`
// is refused, and at most one byte past the cap is read to tell.
void read_to_end(const OpenFile& file, const fs::path& path, std::uint64_t expected, std::uint64_t max_bytes,
                 std::string& buffer) {
    // The limit is one byte above the cap, so a file of exactly max_bytes fits. With a cap of 10
    // and a 12-byte file, the buffer holds 11 bytes and fills, the loop stops, and 11 > 10 throws.
    const std::uint64_t limit = max_bytes == NO_READ_CAP ? NO_READ_CAP : max_bytes + 1;
    // The initial size comes from fstat but never exceeds the limit, so a huge reported size
    // allocates at most max_bytes + 1.
    buffer.resize(static_cast<std::size_t>(std::min(expected, limit)));
    std::size_t filled = 0;
    for (;;) {
        if (filled == buffer.size()) {
            if (filled >= limit) {
                break;
            }
            // The file may have grown since fstat; read on until its end.
            buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() + 4096, limit)));
        }
        const ssize_t n = ::read(file.fd(), buffer.data() + filled, buffer.size() - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw std::system_error(last_error(), "Could not read " + path.string());
        }
        // A read of 0 bytes is the end of the file.
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    buffer.resize(filled);
    if (filled > max_bytes) {
        throw larger_than(path, max_bytes);
    }
}
#endif

}  // namespace

std::string read_file_bytes(const fs::path& path) {
    std::string bytes;
    read_file_bytes_into(path, bytes);
    return bytes;
}

void read_file_bytes_into(const fs::path& path, std::string& buffer) {
#if defined(_WIN32)
    windows_read_file(path, buffer);
#else
    // Unlike the save-file read, this follows links, blocks on open and has no size cap.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(last_error(), "Could not open " + path.string());
    }
    const OpenFile file(fd);
    const struct stat status = file_status(file, path);
    // A folder opens like a file; it is not a file's content.
    if (S_ISDIR(status.st_mode)) {
        throw std::system_error(std::make_error_code(std::errc::is_a_directory), "Could not read " + path.string());
    }
    // A negative st_size is treated as 0; the buffer then simply grows as the reads go on.
    read_to_end(file, path, static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0)), NO_READ_CAP, buffer);
#endif
}

std::string read_save_file_bytes(const fs::path& path, std::uint64_t max_bytes) {
    std::string bytes;
    read_save_file_bytes_into(path, max_bytes, bytes);
    return bytes;
}

void read_save_file_bytes_into(const fs::path& path, std::uint64_t max_bytes, std::string& buffer) {
#if defined(_WIN32)
    switch (windows_read_save_file(path, max_bytes, buffer)) {
    case WindowsSaveFileRead::read:
        return;
    case WindowsSaveFileRead::not_regular:
        throw not_a_regular_file(path, std::errc::invalid_argument);
    case WindowsSaveFileRead::too_large:
        throw larger_than(path, max_bytes);
    }
#else
    // Without blocking, so that a FIFO is seen for what it is by fstat rather than waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // The error is captured first because lstat may change errno.
        const auto error = last_error();
        // The last entry is a link (a loop among the folders above it fails the same way).
        struct stat entry {};
        // Both codes are accepted. lstat tells a link at the end apart from a loop higher up: only
        // a link becomes RefusedFileError, and a loop keeps the system's error.
        if ((error.value() == ELOOP || error.value() == EMLINK) && ::lstat(path.c_str(), &entry) == 0 &&
            S_ISLNK(entry.st_mode)) {
            throw not_a_regular_file(path, std::errc::too_many_symbolic_link_levels);
        }
        throw std::system_error(error, "Could not open " + path.string());
    }
    const OpenFile file(fd);
    const struct stat status = file_status(file, path);
    // A folder is refused as is_a_directory; a FIFO, socket or device is refused as
    // invalid_argument.
    if (!S_ISREG(status.st_mode)) {
        throw not_a_regular_file(path,
                                 S_ISDIR(status.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
    }
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0));
    // The size reported by fstat is checked before any buffer is allocated; read_to_end still
    // catches a file that grows past the cap.
    if (size > max_bytes) {
        throw larger_than(path, max_bytes);
    }
    // A regular file never blocks; reads go on as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    // Clears O_NONBLOCK and keeps the other status flags.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw std::system_error(last_error(), "Could not read " + path.string());
    }
    read_to_end(file, path, size, max_bytes, buffer);
#endif
}

void sync_folder_entries(const fs::path& folder) {
#if defined(_WIN32)
    // NTFS journals renames itself, and a folder cannot be flushed without backup rights.
    static_cast<void>(folder);
#else
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(last_error(), "Could not open folder " + folder.string());
    }
    // Some file systems cannot sync a folder (EINVAL); their renames are as durable as they get.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
        // Captured before close, which may change errno.
        const auto error = last_error();
        ::close(fd);
        throw std::system_error(error, "Could not sync folder " + folder.string());
    }
    ::close(fd);
#endif
}

namespace {

bool all_digits(std::string_view text) {
    // An empty part is not a number, so names such as "a..tmp" are rejected.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Trace "world.dat.4242.4250.tmp": removing ".tmp" leaves "world.dat.4242.4250". "4250" is all
// digits, leaving "world.dat.4242", and "4242" is all digits, which yields "world.dat".
std::optional<std::string_view> temporary_save_target(std::string_view name) {
    constexpr std::string_view SUFFIX = ".tmp";
    if (!name.ends_with(SUFFIX)) {
        return std::nullopt;
    }
    name.remove_suffix(SUFFIX.size());
    const auto thread_dot = name.rfind('.');
    if (thread_dot == std::string_view::npos || !all_digits(name.substr(thread_dot + 1))) {
        return std::nullopt;
    }
    name = name.substr(0, thread_dot);
    const auto pid_dot = name.rfind('.');
    const std::string_view pid_text = pid_dot == std::string_view::npos ? "" : name.substr(pid_dot + 1);
    // A dot at position 0 would give an empty target, so ".1.2.tmp" is rejected. With no dot at
    // all, the empty pid text fails the digit check.
    if (pid_dot == 0 || !all_digits(pid_text)) {
        return std::nullopt;
    }
    return name.substr(0, pid_dot);
}

namespace {

// Removes the entry as it is, never what a link names; false for a kind left alone.
bool remove_entry(const fs::path& path, fs::file_type type) {
    std::error_code error;
    switch (type) {
        case fs::file_type::regular:
        case fs::file_type::symlink:
        case fs::file_type::fifo:
        case fs::file_type::socket:
            // On a link, fs::remove deletes the link itself and not what it names.
            return fs::remove(path, error);
        case fs::file_type::directory:
            // Does not follow the links it meets inside.
            fs::remove_all(path, error);
            // remove_all returns a count; success is judged only by the error code.
            return !error;
        // Block and character devices and unknown kinds are left in place.
        default:
            return false;
    }
}

}  // namespace

std::vector<fs::path> remove_temporary_files(const fs::path& folder,
                                             const std::function<bool(std::string_view target)>& is_own_target) {
    std::vector<fs::path> removed;
    std::error_code error;
    // An error opening or advancing the listing ends the loop quietly; the paths removed so far
    // are still returned.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const auto target = temporary_save_target(name);
        if (!target || !is_own_target(*target)) {
            continue;
        }
        std::error_code type_error;
        // symlink_status gives the entry's own type, so a link is never followed; an entry whose
        // type cannot be read is skipped.
        const fs::file_status status = it->symlink_status(type_error);
        if (!type_error && remove_entry(it->path(), status.type())) {
            removed.push_back(it->path());
        }
    }
    return removed;
}

}  // namespace voxmire
