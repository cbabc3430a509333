// Per-sample shading after the hit: apply_rain_to_sample in heavy rain and the camera sky with
// the cloud layer, over a generated window (render distance 2) whose column tops decide where
// rain may fall. Camera rays fan out from just above the terrain at the window's centre; each
// ray's view distance is its first voxel surface from the CPU reference walk, so rain stops at
// the ground as in the game. Counter: samples per second (glFinish ends every batch; the case
// table's upload and read-back are included, as a share common to every run).
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <array>
#include <cmath>
#include <vector>

#include "support/shading_frame.hpp"
#include "support/voxel_traversal_fixture.hpp"

namespace voxmire {
namespace {

constexpr std::size_t SAMPLES = 65536;

struct Scene {
    testing::TraversalWindow window{testing::TraversalWindowOptions{.render_distance = 2}};
    testing::ShaderProbe probe{"shading_probe.comp"};
    std::vector<std::uint8_t> scores;
    std::unique_ptr<testing::ProbeTexture> clouds;
    std::vector<testing::ShadingCase> rain_cases;
    std::vector<testing::ShadingCase> sky_cases;

    explicit Scene(double coverage) {
        const auto frame = testing::make_shading_frame(30.0, testing::cloud_weather(coverage));
        testing::apply_shading_frame(probe, frame);
        scores = generate_blocky_cloud_score(frame.layer);
        clouds = testing::upload_cloud_scores(scores, frame.layer.texture_size);
        window.bind(probe);
        probe.set_float("rain_strength", 1.0F);
        probe.set_float("rain_time", 12.5F);
        const auto lo = window.min_voxel();
        const auto hi = window.max_voxel();
        const double cx = (lo[0] + hi[0]) / 2.0 + 0.3;
        const double cz = (lo[2] + hi[2]) / 2.0 + 0.6;
        double cy = static_cast<double>(window.loaded_max_occupied_y()) + 1.0;
        for (int y = hi[1] - 1; y >= lo[1]; --y) {
            if (window.block({static_cast<int>(cx), y, static_cast<int>(cz)}) != 0) {
                cy = y + 2.62;
                break;
            }
        }
        for (std::size_t i = 0; i < SAMPLES; ++i) {
            const double yaw = static_cast<double>(i) * 0.000731 * 6.283185307179586;
            const double pitch = -0.7 + 1.4 * static_cast<double>((i * 97) % 1009) / 1008.0;
            const std::array<double, 3> dir{std::cos(pitch) * std::cos(yaw), std::sin(pitch),
                                            std::cos(pitch) * std::sin(yaw)};
            const auto hit = testing::reference_visible_candidate(window, {cx, cy, cz}, dir, {});
            const float view = hit.hit ? static_cast<float>(hit.t) : 1e30F;
            const std::array<float, 4> origin{static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(cz),
                                              view};
            const std::array<float, 4> d{static_cast<float>(dir[0]), static_cast<float>(dir[1]),
                                         static_cast<float>(dir[2]), 0.0F};
            rain_cases.push_back({testing::ShadingOp::RAIN_APPLY, origin, d, {0.4F, 0.5F, 0.6F, 0.0F}});
            sky_cases.push_back({testing::ShadingOp::SKY_FOR_RAY, origin, d});
        }
    }
};

void run_batches(benchmark::State& state, Scene& scene, const std::vector<testing::ShadingCase>& cases) {
    // The driver finishes compiling on the first dispatch.
    testing::run_shading_cases(scene.probe, cases);
    glFinish();
    for (auto _ : state) {
        benchmark::DoNotOptimize(testing::run_shading_cases(scene.probe, cases));
        glFinish();
    }
    state.counters["samples_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * cases.size()), benchmark::Counter::kIsRate);
}

void BM_ApplyRainToSampleHeavyRain(benchmark::State& state) {
    Scene scene(0.9);
    run_batches(state, scene, scene.rain_cases);
}
BENCHMARK(BM_ApplyRainToSampleHeavyRain)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: cloud coverage in percent (0 shows no layer, 46 the default weather, 100 full cover).
void BM_SkyColorForRayWithClouds(benchmark::State& state) {
    Scene scene(static_cast<double>(state.range(0)) / 100.0);
    run_batches(state, scene, scene.sky_cases);
}
BENCHMARK(BM_SkyColorForRayWithClouds)->Arg(0)->Arg(46)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace voxmire
