// Runs a computation on a thread of its own whose floating-point rounding mode has been changed,
// as a library calling fesetround would leave it, so tests can show that generated data does not
// depend on it.
#pragma once

#include <cfenv>
#include <thread>
#include <utility>

namespace voxmire::testing {

// The result of `compute()` evaluated on a fresh thread in rounding mode `mode` (FE_UPWARD, ...).
template <typename Compute>
auto computed_in_rounding_mode(int mode, Compute&& compute) {
    decltype(compute()) result{};
    std::thread worker([&] {
        std::fesetround(mode);
        result = std::forward<Compute>(compute)();
    });
    worker.join();
    return result;
}

}  // namespace voxmire::testing
