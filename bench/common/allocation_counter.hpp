// Counts the calls of the global operator new on the calling thread, so a benchmark can show
// that a path it times does not allocate.
#pragma once

#include <cstdint>

namespace voxmire::bench {

// Allocations made by this thread since it started.
std::uint64_t thread_allocation_count();

}  // namespace voxmire::bench
