/*
 * Reads the process's steady clock as a double count of seconds.
 */
#include "utils/monotonic_clock.hpp"

#include <chrono>

namespace voxmire {

double steady_clock_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace voxmire
