// One loading frame at 1920 x 1080 (drawn and turned into bottom-up bytes), against the loading
// presenter's budget of one frame every 33 ms.
#include <benchmark/benchmark.h>

#include "core/loading_progress.hpp"
#include "ui/drawing/fonts.hpp"
#include "ui/loading_screen/loading_screen.hpp"

namespace voxmire::ui {
namespace {

void BM_LoadingScreenFrame(benchmark::State& state) {
    FontCache fonts;
    LoadingScreen screen({1920, 1080}, fonts);
    std::int64_t completed = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(screen.update({"Loading chunks", completed % 100, 100, "Chunk (12, -3)"}));
        ++completed;
    }
}
BENCHMARK(BM_LoadingScreenFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace voxmire::ui
