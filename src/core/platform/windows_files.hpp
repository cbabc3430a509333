// Windows answers for the atomic file writer: process and thread ids, and a synced write.
// Compiled only on Windows.
#pragma once

#include <filesystem>
#include <string_view>

namespace voxmire {

long long windows_process_id();
long long windows_thread_id();
// Creates or truncates the file, writes every byte and flushes it to the disk; throws
// std::system_error.
void windows_write_and_sync(const std::filesystem::path& path, std::string_view bytes);

}  // namespace voxmire
