// One writer per folder among processes: an advisory lock on a file inside the folder, held
// for as long as the lock object lives and dropped by the system when its process ends (a crash
// leaves no stale lock). Every lock of one folder within a process is the same lock, so code of
// one game may open its world more than once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace voxmire {

class FolderLock {
public:
    // Takes the lock on `lock_file` (created when missing; its folder must exist). Absent when
    // another process holds it. A file system without advisory locks gives a lock that guards
    // nothing rather than refusing the folder. Throws std::system_error when the file cannot
    // be opened or is not a regular file (a link is never followed). `newly_taken`, when given,
    // says whether this call took the lock rather than sharing one this process already held.
    static std::shared_ptr<FolderLock> try_acquire(const std::filesystem::path& lock_file, bool* newly_taken = nullptr);

    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    const std::filesystem::path& lock_file() const { return lock_file_; }

private:
    FolderLock(std::filesystem::path lock_file, std::intptr_t handle) : lock_file_(std::move(lock_file)), handle_(handle) {}

    std::filesystem::path lock_file_;
    std::intptr_t handle_;
};

}  // namespace voxmire
