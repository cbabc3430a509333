// The clock the diagnostics collectors read: a monotonic reading in seconds, injectable so
// tests and benchmarks can drive time by hand.
#pragma once

#include <functional>

namespace voxmire {

// Returns seconds since an arbitrary fixed origin; never goes backwards.
using MonotonicClock = std::function<double()>;

// The steady high-resolution clock of the process.
double steady_clock_seconds();

}  // namespace voxmire
