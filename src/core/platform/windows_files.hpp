// Windows answers for the atomic file writer: process and thread ids, whether a process runs,
// a synced write and whole-file reads.
// Compiled only on Windows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace voxmire {

long long windows_process_id();
long long windows_thread_id();
// Creates the file, which must not exist (no entry of that name is opened, a link included),
// writes every byte and hands the flush to the disk to `sync_with`, which must call it; throws
// std::system_error.
void windows_write_and_sync(const std::filesystem::path& path, std::string_view bytes,
                            const std::function<void(const std::function<void()>& sync)>& sync_with);
// Reads the whole file into `buffer` (its storage reused); throws std::system_error with the
// system's own error.
void windows_read_file(const std::filesystem::path& path, std::string& buffer);

// Opens the file for reading as windows_read_save_file does (a link or junction as itself) and
// closes it; the system's error, or none.
std::error_code windows_probe_file_read(const std::filesystem::path& path);

// What a read of a save folder's file found.
enum class WindowsSaveFileRead { read, not_regular, too_large };
// Reads the whole file into `buffer` only when it is a regular file on disk of at most
// `max_bytes` (also while it is read): a link or junction is opened as itself and refused, never
// followed. Throws std::system_error with the system's own error for a failed open or read.
WindowsSaveFileRead windows_read_save_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                           std::string& buffer);

}  // namespace voxmire
