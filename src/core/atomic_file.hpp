// Replacing a file so that readers see either the previous complete file or the new one.
//
// The content goes to "{target}.{pid}.{thread id}.tmp" in the target's folder, is flushed and
// synced, then renamed over the target. A rename refused for lack of permission (another
// program holding the target open) is retried up to 5 times, waiting 0.025 s times the retry
// number before each retry; other errors are not retried. On any failure the temporary file
// is removed, the target is left as it was, and the I/O error is thrown as std::system_error.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace voxmire {

inline constexpr int ATOMIC_REPLACE_RETRIES = 5;
inline constexpr double ATOMIC_REPLACE_RETRY_DELAY_SECONDS = 0.025;

// "{target}.{pid}.{thread id}.tmp" for the calling process and thread.
std::filesystem::path temporary_save_path(const std::filesystem::path& target);

// Makes the entries of `folder` durable: a file renamed into it survives a power loss once
// this returns. Throws std::system_error.
void sync_folder_entries(const std::filesystem::path& folder);

// Runs `sync`, the real sync of a file just written; the default hook of a file's sync.
void sync_written_file(const std::filesystem::path& file, const std::function<void()>& sync);

// The moves, waits and syncs of a write, replaceable so tests can refuse moves and watch the
// syncs. A `sync_file` hook must call the `sync` it is given for the file to be durable.
struct AtomicReplaceHooks {
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    std::function<void(std::chrono::duration<double>)> sleep;
    std::function<void(const std::filesystem::path& folder)> sync_folder = sync_folder_entries;
    std::function<void(const std::filesystem::path& file, const std::function<void()>& sync)> sync_file =
        sync_written_file;
};
AtomicReplaceHooks default_atomic_replace_hooks();

// The first half of a write: `bytes` in the target's temporary file, synced, its path returned;
// the caller moves it over the target with replace_atomically (or removes it). Several files
// staged first and moved together make one commit. Whatever entry has the temporary's name
// goes first (a link, a file, an empty folder) and the file is created anew, never through a
// link: a world from elsewhere may carry a link named like a temporary. Throws
// std::system_error, leaving no file; an entry that cannot be removed (a folder with content)
// fails the write.
std::filesystem::path write_temporary_file(const std::filesystem::path& target, std::string_view bytes,
                                           const AtomicReplaceHooks& hooks = default_atomic_replace_hooks());

// Whether the target's folder takes the files a write creates there: creates the target's
// temporary file, empty and unsynced (never through a link, never over an entry), and removes
// it. Returns the system's error, or none. When an entry bears that name already it is left as
// it is, and the folder's access rights answer instead.
std::error_code probe_temporary_file(const std::filesystem::path& target);

// Whether the file opens for reading as the save folder's reads open it: read only, never
// through a link, without blocking (a FIFO cannot stall the caller), then closed at once; nothing
// is read. Returns the system's error, or none.
std::error_code probe_file_read(const std::filesystem::path& path);

// The target's name in a temporary file's name "{target}.{pid}.{thread id}.tmp"; absent for any
// other name. The view is part of `name`.
std::optional<std::string_view> temporary_save_target(std::string_view name);

// Writes `bytes` to the target through a temporary file. Throws std::system_error.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           const AtomicReplaceHooks& hooks = default_atomic_replace_hooks());

// Moves `from` over `to`, retrying refused moves as above. Throws std::system_error.
void replace_atomically(const std::filesystem::path& from, const std::filesystem::path& to,
                        const AtomicReplaceHooks& hooks = default_atomic_replace_hooks());

// A whole file's bytes. Throws std::system_error with the real cause when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);
// The same into `buffer`, whose storage is reused: a thread that reads many files keeps one.
void read_file_bytes_into(const std::filesystem::path& path, std::string& buffer);

// A file refused for what it is rather than for a failed read; what() is the whole reason.
class RefusedFileError : public std::system_error {
public:
    RefusedFileError(std::error_code code, std::string message)
        : std::system_error(code), message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A whole file of a save folder, which may come from anyone: only a regular file is read, never
// through a link, opened without blocking (a FIFO cannot stall the caller), and a file of more
// than `max_bytes` is refused before anything is allocated, also one that grows past the cap
// while read. Throws RefusedFileError "{path} is not a regular file" or "{path} is larger than
// {max_bytes} bytes", or std::system_error with the system's cause.
std::string read_save_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes);
// The same into `buffer`, whose storage is reused.
void read_save_file_bytes_into(const std::filesystem::path& path, std::uint64_t max_bytes, std::string& buffer);

// Removes every entry "{target}.{pid}.{thread id}.tmp" directly in `folder` whose target
// `is_own_target` accepts (the names the folder's writers write), whatever its pid: a pid says
// nothing once the writer has ended (in a pid namespace every run has the same one). Entries
// are judged as they are, never through a link: a file, a link, a FIFO or a socket is removed,
// a folder with all it holds (links inside removed, not followed); other kinds are left. Only
// for the holder of the folder's lock, before any writer of its own starts; an entry that
// cannot be removed is left. Returns the paths removed.
std::vector<std::filesystem::path> remove_temporary_files(
    const std::filesystem::path& folder, const std::function<bool(std::string_view target)>& is_own_target);

}  // namespace voxmire
