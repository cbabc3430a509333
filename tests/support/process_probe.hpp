// Looks at another process from a test (Linux): whether it has ended, counting a zombie that
// nobody has reaped yet (an orphan in a container whose first process does not reap) as ended.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace voxmire::testing {

inline bool process_has_ended(long long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    // The state follows the command name, which is in parentheses and may hold spaces.
    const auto name_end = line.rfind(')');
    return name_end == std::string::npos || line.size() < name_end + 3 || line[name_end + 2] == 'Z';
}

// Whether the process has ended within `timeout`.
inline bool wait_until_process_ended(long long pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!process_has_ended(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace voxmire::testing
