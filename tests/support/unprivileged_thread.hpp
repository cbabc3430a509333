// The calling thread as an ordinary user for a while, so that a test run as root (as CI runs)
// meets the permission checks a player meets: files and folders without write permission.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace voxmire::testing {

// The user and group "nobody".
inline constexpr unsigned UNPRIVILEGED_ID = 65534;

// While it lives, the calling thread runs as UNPRIVILEGED_ID without supplementary groups when
// the process runs as root; a process that is not root is unprivileged already and keeps its
// ids. The raw system calls change the calling thread only (the C library's wrappers change
// every thread of the process), and the saved user id stays root's, so the destructor restores
// the ids and capabilities. `active()` is false, with `why_not()`, where the ids could not be
// changed (a user namespace without that id): a test then skips with that reason.
class UnprivilegedThreadScope {
public:
    UnprivilegedThreadScope() {
#if defined(__linux__)
        if (::geteuid() != 0) {
            active_ = true;
            return;
        }
        groups_.resize(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        if (::getgroups(static_cast<int>(groups_.size()), groups_.data()) < 0) {
            groups_.clear();
        }
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
            ::syscall(SYS_setresgid, UNPRIVILEGED_ID, UNPRIVILEGED_ID, 0) != 0 ||
            ::syscall(SYS_setresuid, UNPRIVILEGED_ID, UNPRIVILEGED_ID, 0) != 0) {
            why_not_ = "the thread's user id cannot be changed to " + std::to_string(UNPRIVILEGED_ID);
            restore();
            return;
        }
        dropped_ = true;
        active_ = true;
#else
        why_not_ = "changing one thread's user id needs Linux";
#endif
    }
    ~UnprivilegedThreadScope() {
        if (dropped_) {
            restore();
        }
    }
    UnprivilegedThreadScope(const UnprivilegedThreadScope&) = delete;
    UnprivilegedThreadScope& operator=(const UnprivilegedThreadScope&) = delete;

    bool active() const { return active_; }
    const std::string& why_not() const { return why_not_; }

private:
    void restore() const {
#if defined(__linux__)
        (void)::syscall(SYS_setresuid, 0, 0, 0);
        (void)::syscall(SYS_setresgid, 0, 0, 0);
        (void)::syscall(SYS_setgroups, groups_.size(), groups_.data());
#endif
    }

#if defined(__linux__)
    std::vector<gid_t> groups_;
#endif
    bool active_ = false;
    bool dropped_ = false;
    std::string why_not_;
};

// Gives `root` and everything under it (links themselves, never their targets) to
// UNPRIVILEGED_ID when the process runs as root, so that an UnprivilegedThreadScope meets only
// the permissions a test takes away.
inline void give_to_unprivileged_user(const std::filesystem::path& root) {
#if defined(__linux__)
    if (::geteuid() != 0) {
        return;
    }
    (void)::lchown(root.c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        (void)::lchown(entry.path().c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID);
    }
#else
    static_cast<void>(root);
#endif
}

}  // namespace voxmire::testing
