/*
 * Windows file primitives: a create-only write with a caller-timed flush, whole-file reads, an
 * open probe and a guarded save-file read. Every handle is held by OpenHandle, so it closes on
 * return and on throw alike. windows_read_file and windows_read_save_file share
 * read_handle_to_end, which keeps reading past the size seen at open. It can also stop at a cap,
 * so a file that changes size while read is handled.
 */
#if defined(_WIN32)
#include "core/platform/windows_files.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include <windows.h>

namespace voxmire {

long long windows_process_id() { return static_cast<long long>(GetCurrentProcessId()); }
long long windows_thread_id() { return static_cast<long long>(GetCurrentThreadId()); }

namespace {

// Closes the handle on every way out.
class OpenHandle {
public:
    // Also takes INVALID_HANDLE_VALUE, so a failed CreateFileW can be wrapped first and checked
    // afterwards.
    explicit OpenHandle(HANDLE handle) : handle_(handle) {}
    // Copying is refused, so each handle is closed at most once.
    OpenHandle(const OpenHandle&) = delete;
    OpenHandle& operator=(const OpenHandle&) = delete;
    ~OpenHandle() {
        // The failure sentinel was never opened and is not closed.
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

void windows_write_and_sync(const std::filesystem::path& path, std::string_view bytes,
                            const std::function<void(const std::function<void()>& sync)>& sync_with) {
    // CREATE_NEW refuses any entry of that name; a reparse point (a link) is never followed.
    OpenHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "Could not create file");
    }
    // WriteFile takes a DWORD count, so each call asks for at most 1 GiB and a short write loops
    // on. Example: 3 GiB of bytes take at least three calls.
    std::size_t written = 0;
    while (written < bytes.size()) {
        DWORD chunk = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        if (!WriteFile(file.get(), bytes.data() + written, wanted, &chunk, nullptr)) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "Could not write file");
        }
        written += chunk;
    }
    // The flush is wrapped rather than run, so sync_with decides when it happens. `file` is still
    // open while sync_with runs, and a flush failure throws out through sync_with.
    sync_with([&] {
        if (!FlushFileBuffers(file.get())) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "Could not sync file");
        }
    });
}

namespace {

// Reads to the end of the file, starting with room for `expected` bytes and reading at most
// `limit` bytes (one past a cap tells a file that grew beyond it).
void read_handle_to_end(HANDLE file, const std::filesystem::path& path, std::uint64_t expected, std::uint64_t limit,
                        std::string& buffer) {
    // The starting size is only a guess from the size seen earlier; the loop finds the real end.
    buffer.resize(static_cast<std::size_t>(std::min(expected, limit)));
    std::size_t filled = 0;
    for (;;) {
        // When the buffer is full, reading stops at `limit` or grows by 4096 bytes, never past
        // `limit`. Example: expected 10000, file now 10500: the buffer grows to 14096, 500 more
        // bytes arrive, then a read of 0 ends it.
        if (filled == buffer.size()) {
            if (filled >= limit) {
                break;
            }
            buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() + 4096, limit)));
        }
        DWORD chunk = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - filled, 1u << 30));
        if (!ReadFile(file, buffer.data() + filled, wanted, &chunk, nullptr)) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "Could not read " + path.string());
        }
        // A successful read of 0 bytes is the end of the file.
        if (chunk == 0) {
            break;
        }
        filled += chunk;
    }
    // Drops the unused tail, so a file that shrank yields only what was read.
    buffer.resize(filled);
}

}  // namespace

void windows_read_file(const std::filesystem::path& path, std::string& buffer) {
    // The sharing flags let others read, write or delete the file while it is open. Without
    // FILE_FLAG_OPEN_REPARSE_POINT, a link is followed to its target.
    OpenHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "Could not open " + path.string());
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "Could not read " + path.string());
    }
    // No cap: the whole file is read, whatever its size.
    read_handle_to_end(file.get(), path, static_cast<std::uint64_t>(size.QuadPart), UINT64_MAX, buffer);
}

std::error_code windows_probe_file_read(const std::filesystem::path& path) {
    // Opened with the same flags as windows_read_save_file, so the probe reports what that read
    // would meet at open. The handle closes as the function returns.
    const OpenHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        return {static_cast<int>(GetLastError()), std::system_category()};
    }
    return {};
}

WindowsSaveFileRead windows_read_save_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                           std::string& buffer) {
    OpenHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        // Taken before GetFileAttributesW, which can replace the thread's last error.
        const DWORD error = GetLastError();
        // A folder cannot be opened as a file at all.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // Only access denied on a directory is answered as not_regular; every other open failure
        // throws.
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return WindowsSaveFileRead::not_regular;
        }
        throw std::system_error(static_cast<int>(error), std::system_category(), "Could not open " + path.string());
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // The checks short-circuit, so file information is asked only for a disk file. A directory or
    // reparse point opened as itself is refused.
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return WindowsSaveFileRead::not_regular;
    }
    // Joins the two 32-bit halves of the size into one 64-bit value.
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // Refused before any buffer is sized for it.
    if (size > max_bytes) {
        return WindowsSaveFileRead::too_large;
    }
    // Reading up to one byte past max_bytes detects a file that grew during the read. Example: max
    // 100, size 90 at open, 150 now: reading stops at 101, and 101 > 100 gives too_large. The
    // UINT64_MAX case skips the +1, which would wrap to 0.
    read_handle_to_end(file.get(), path, size, max_bytes < UINT64_MAX ? max_bytes + 1 : max_bytes, buffer);
    return buffer.size() > max_bytes ? WindowsSaveFileRead::too_large : WindowsSaveFileRead::read;
}

}  // namespace voxmire
#endif
