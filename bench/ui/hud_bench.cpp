// The HUD compositor at 1920 x 1080: an unchanged frame (snapshot comparisons, the same update
// handed back), a frame whose nameplate moved (one patch), and a full redraw, over the default
// hotbar with the icons already cached.
#include <benchmark/benchmark.h>

#include <memory>

#include "entities/inventory.hpp"
#include "ui/drawing/fonts.hpp"
#include "ui/hud/hud.hpp"

namespace voxmire::ui {
namespace {

struct RunningHud {
    RunningHud() {
        inputs.hotbar = &hotbar;
        inputs.nameplates = {{"Blob", {900, 500}, {200, 240, 120}, 5.0}};
        inputs.player_endurance = 73.0;
        hud.update(inputs);
    }

    FontCache fonts;
    Hotbar hotbar;
    HudFrameInputs inputs;
    HUD hud{{1920, 1080}, fonts, HudSources{[] { return std::uint32_t{5000}; }, [] { return std::optional<Point>(); }}};
};

void BM_HudUnchangedFrame(benchmark::State& state) {
    RunningHud running;
    for (auto _ : state) {
        benchmark::DoNotOptimize(running.hud.update(running.inputs));
    }
}
BENCHMARK(BM_HudUnchangedFrame)->Unit(benchmark::kMicrosecond);

void BM_HudMovingNameplateFrame(benchmark::State& state) {
    RunningHud running;
    int step = 0;
    for (auto _ : state) {
        running.inputs.nameplates[0].pos.x = 900 + (step++ % 2) * 7;
        benchmark::DoNotOptimize(running.hud.update(running.inputs));
    }
}
BENCHMARK(BM_HudMovingNameplateFrame)->Unit(benchmark::kMicrosecond);

void BM_HudFullRedraw(benchmark::State& state) {
    RunningHud running;
    for (auto _ : state) {
        running.hud.resize({1920, 1080});
        benchmark::DoNotOptimize(running.hud.update(running.inputs));
    }
}
BENCHMARK(BM_HudFullRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace voxmire::ui
