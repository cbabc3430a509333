// Times a start in fresh program-binary and Mesa cache folders (cold), then again with the
// caches that run filled (warm).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>

#include "core/shader_compiler/shader_binary_cache.hpp"
#include "support/temp_dir.hpp"

namespace voxmire::bench {

struct ColdAndWarmMs {
    double cold = 0.0;
    double warm = 0.0;
};

// `start` returns the milliseconds it took. Sets the "cold_ms" and "warm_ms" counters to the
// means over the iterations and returns the sums.
inline ColdAndWarmMs time_cold_and_warm_caches(benchmark::State& state, const std::function<double()>& start) {
    ColdAndWarmMs total;
    for (auto _ : state) {
        testing::TempDir root;
        setenv(SHADER_BINARY_CACHE_DIR_ENV, (root / "binary").string().c_str(), 1);
        setenv("MESA_SHADER_CACHE_DIR", (root / "mesa").string().c_str(), 1);
        total.cold += start();
        total.warm += start();
        unsetenv(SHADER_BINARY_CACHE_DIR_ENV);
        unsetenv("MESA_SHADER_CACHE_DIR");
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["cold_ms"] = total.cold / runs;
    state.counters["warm_ms"] = total.warm / runs;
    return total;
}

}  // namespace voxmire::bench
