// Windows answers for the atomic file writer: process and thread ids, whether a process runs,
// a synced write and a whole-file read.
// Compiled only on Windows.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace voxmire {

long long windows_process_id();
long long windows_thread_id();
// Creates or truncates the file, writes every byte and flushes it to the disk; throws
// std::system_error.
void windows_write_and_sync(const std::filesystem::path& path, std::string_view bytes);
// Reads the whole file into `buffer` (its storage reused); throws std::system_error with the
// system's own error.
void windows_read_file(const std::filesystem::path& path, std::string& buffer);

}  // namespace voxmire
