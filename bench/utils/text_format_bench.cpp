// Float text is written for every logged value and every saved float.
#include <benchmark/benchmark.h>

#include "utils/text_format.hpp"

static void BM_FormatFloat(benchmark::State& state) {
    double value = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(voxmire::format_float(value));
        value += 1.37;
    }
}
BENCHMARK(BM_FormatFloat);
