// Elapsed wall time for timing reports.
#pragma once

#include <chrono>

namespace voxmire {

inline double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace voxmire
