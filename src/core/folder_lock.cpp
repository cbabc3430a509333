#include "core/folder_lock.hpp"

#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace voxmire {
namespace {

// The locks this process holds, by lock file: a second lock of the same folder in this process
// shares the first instead of being refused by it.
std::mutex held_locks_mutex;
std::map<fs::path, std::weak_ptr<FolderLock>> held_locks;

// The folder is resolved (a world folder may be a link the player made); the lock entry is not,
// so that a lock file linked to another folder's never counts as that folder's lock.
fs::path lock_key(const fs::path& lock_file) {
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(fs::absolute(lock_file).parent_path(), error);
    return error ? fs::absolute(lock_file) : folder / lock_file.filename();
}

enum class LockOutcome { Held, Taken };

#if defined(_WIN32)
constexpr std::intptr_t NO_HANDLE = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

std::pair<LockOutcome, std::intptr_t> lock_file_handle(const fs::path& lock_file) {
    // A link or junction is opened as itself and refused below, never followed.
    HANDLE file = CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "Could not open " + lock_file.string());
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        CloseHandle(file);
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                lock_file.string() + " is not a regular file");
    }
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            CloseHandle(file);
            return {LockOutcome::Taken, NO_HANDLE};
        }
    }
    return {LockOutcome::Held, reinterpret_cast<std::intptr_t>(file)};
}

void release_handle(std::intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }
#else
std::pair<LockOutcome, std::intptr_t> lock_file_handle(const fs::path& lock_file) {
    // Never through a link (it would create the file it names), and without waiting on a FIFO.
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "Could not open " + lock_file.string());
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                lock_file.string() + " is not a regular file");
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return {LockOutcome::Taken, -1};
    }
    return {LockOutcome::Held, fd};
}

// Closing the descriptor drops the lock.
void release_handle(std::intptr_t handle) { ::close(static_cast<int>(handle)); }
#endif

}  // namespace

std::shared_ptr<FolderLock> FolderLock::try_acquire(const fs::path& lock_file, bool* newly_taken) {
    const fs::path key = lock_key(lock_file);
    std::lock_guard guard(held_locks_mutex);
    if (newly_taken != nullptr) {
        *newly_taken = false;
    }
    if (auto held = held_locks[key].lock()) {
        return held;
    }
    const auto [outcome, handle] = lock_file_handle(lock_file);
    if (outcome == LockOutcome::Taken) {
        held_locks.erase(key);
        return nullptr;
    }
    std::shared_ptr<FolderLock> lock(new FolderLock(lock_file, handle));
    held_locks[key] = lock;
    if (newly_taken != nullptr) {
        *newly_taken = true;
    }
    return lock;
}

FolderLock::~FolderLock() { release_handle(handle_); }

}  // namespace voxmire
