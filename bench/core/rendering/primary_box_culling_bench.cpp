// The primary-box lists are recomputed whenever the camera or a mob moves: the candidate test and
// the tile lists at 1600 x 900 for a few and for the most boxes, and lists that must coarsen.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "core/rendering/primary_box_culling.hpp"
#include "core/rendering/renderer_base.hpp"

namespace {

using namespace voxmire;

constexpr PixelSize SCREEN{1600, 900};

std::shared_ptr<Box> mob_box(const Vec3f& origin, const Vec3f& size) {
    return std::make_shared<Box>(origin, size, Vec3f{0.5f, 0.5f, 0.5f});
}

// Mob-sized boxes scattered 2 to 40 blocks around a camera looking along -Z, most in front of it.
std::vector<std::shared_ptr<Box>> scattered_mobs(int count) {
    std::mt19937 random(64);
    std::uniform_real_distribution<float> across(-30.0f, 30.0f);
    std::uniform_real_distribution<float> depth(-40.0f, 8.0f);
    std::uniform_real_distribution<float> size(0.5f, 1.8f);
    std::vector<std::shared_ptr<Box>> boxes;
    for (int i = 0; i < count; ++i) {
        const Vec3f origin{across(random), across(random) * 0.3f, depth(random)};
        boxes.push_back(mob_box(origin, {size(random), size(random), size(random)}));
    }
    return boxes;
}

// 600 boxes of 5 x 4 tiles of the default grid each: 12000 references, more than the lists hold.
std::vector<std::shared_ptr<Box>> twenty_tile_boxes() {
    std::vector<std::shared_ptr<Box>> boxes;
    const auto world_x = [](double px) { return (2.0 * px / SCREEN.width - 1.0) * (16.0 / 9.0) * 10.0; };
    const auto world_y = [](double py) { return (2.0 * py / SCREEN.height - 1.0) * 10.0; };
    for (int k = 0; k < 600; ++k) {
        const int column = k % 12;
        const int row = (k / 12) % 6;
        const double x0 = world_x(column * 100 + 20.5);
        const double x1 = world_x((column + 4) * 100 + 60.5);
        const double y0 = world_y(row * 100 + 20.5);
        const double y1 = world_y((row + 3) * 100 + 60.5);
        boxes.push_back(mob_box({static_cast<float>((x0 + x1) / 2), static_cast<float>((y0 + y1) / 2), -10.0f},
                                {static_cast<float>(x1 - x0), static_cast<float>(y1 - y0), 0.0f}));
    }
    return boxes;
}

}  // namespace

static void BM_PrimaryBoxCandidates(benchmark::State& state) {
    const auto boxes = scattered_mobs(static_cast<int>(state.range(0)));
    const CameraView camera;
    for (auto _ : state) {
        benchmark::DoNotOptimize(conservative_primary_box_indices(boxes, camera, SCREEN, 1.0));
    }
}
BENCHMARK(BM_PrimaryBoxCandidates)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond);

static void BM_PrimaryBoxTileLists(benchmark::State& state) {
    const auto boxes = scattered_mobs(static_cast<int>(state.range(0)));
    const CameraView camera;
    const auto candidates = conservative_primary_box_indices(boxes, camera, SCREEN, 1.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(conservative_primary_box_tile_lists(boxes, candidates, camera, SCREEN, 1.0));
    }
    state.counters["candidates"] = static_cast<double>(candidates.size());
}
BENCHMARK(BM_PrimaryBoxTileLists)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond);

static void BM_PrimaryBoxTileListsCoarsened(benchmark::State& state) {
    const auto boxes = twenty_tile_boxes();
    const CameraView camera;
    const auto candidates = conservative_primary_box_indices(boxes, camera, SCREEN, 1.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(conservative_primary_box_tile_lists(boxes, candidates, camera, SCREEN, 1.0));
    }
}
BENCHMARK(BM_PrimaryBoxTileListsCoarsened)->Unit(benchmark::kMicrosecond);
