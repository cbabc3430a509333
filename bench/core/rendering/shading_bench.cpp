// Per-sample shading after the hit: shade_hit_color on the first surfaces of camera rays with
// the morning sun up, apply_rain_to_sample in heavy rain and the camera sky with the cloud layer,
// over a generated window (render distance 2) whose column tops decide where rain may fall. Camera rays fan out from just above the terrain at the window's centre; each
// ray's view distance is its first voxel surface from the CPU reference walk, so rain stops at
// the ground as in the game. Counter: samples per second (glFinish ends every batch; the case
// table's upload and read-back are included, as a share common to every run).
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <array>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "support/lighting_probe.hpp"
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

constexpr std::size_t LIT_HITS = 16384;

// The same camera fan, each ray's first voxel face as a white surface; torches of range 14 and
// source radius 0.3 scattered over the 24 x 24 blocks around the camera, a little above it.
struct LitScene {
    testing::TraversalWindow window{testing::TraversalWindowOptions{.render_distance = 2}};
    testing::ShaderProbe probe{"lighting_probe.comp"};
    testing::PointLightBuffer light_buffer;
    std::unique_ptr<testing::ProbeTexture> clouds;
    std::vector<testing::LightingCase> hits;
    std::vector<testing::PointLightRecord> torches;

    LitScene() {
        const auto frame = testing::make_shading_frame(30.0, testing::cloud_weather(0.46));
        testing::apply_shading_frame(probe, frame);
        clouds = testing::upload_cloud_scores(generate_blocky_cloud_score(frame.layer), frame.layer.texture_size);
        const auto& ambient = frame.day.ambient_light;
        probe.set_vec3("ambient_light", {static_cast<float>(ambient[0]), static_cast<float>(ambient[1]),
                                         static_cast<float>(ambient[2])});
        probe.set_int("direct_lighting_enabled", 1);
        probe.set_vec4("viewmodel_local_light", {0.0F, 0.0F, 0.0F, 0.0F});
        probe.set_int("viewmodel_has_direct_sky", 0);
        probe.set_int("probe_primitive_occluded", 0);
        probe.set_int("probe_primitive_is_local_player", 0);
        window.bind(probe);
        testing::TraversalWindow::bind_cross_plane_mask(probe);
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
        for (std::size_t i = 0; hits.size() < LIT_HITS; ++i) {
            const double yaw = static_cast<double>(i) * 0.000731 * 6.283185307179586;
            const double pitch = -0.9 + 0.8 * static_cast<double>((i * 97) % 1009) / 1008.0;
            const std::array<double, 3> dir{std::cos(pitch) * std::cos(yaw), std::sin(pitch),
                                            std::cos(pitch) * std::sin(yaw)};
            const auto hit = testing::reference_visible_candidate(window, {cx, cy, cz}, dir, {});
            if (!hit.hit || hit.degenerate) {
                continue;
            }
            testing::LightingCase c;
            c.ray_origin = {static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(cz)};
            c.ray_dir = {static_cast<float>(dir[0]), static_cast<float>(dir[1]), static_cast<float>(dir[2])};
            for (int k = 0; k < 3; ++k) {
                c.position[k] = static_cast<float>(c.ray_origin[k] + dir[k] * hit.t);
            }
            c.normal = {0.0F, 0.0F, 0.0F};
            c.normal[hit.side] = dir[hit.side] > 0.0 ? -1.0F : 1.0F;
            hits.push_back(c);
        }
        for (int i = 0; i < 64; ++i) {
            const float x = static_cast<float>(cx) - 12.0F + 24.0F * static_cast<float>((i * 37) % 64) / 64.0F;
            const float z = static_cast<float>(cz) - 12.0F + 24.0F * static_cast<float>((i * 11) % 64) / 64.0F;
            const float y = static_cast<float>(cy) + 0.5F + static_cast<float>(i % 4);
            torches.push_back({{x, y, z, 14.0F}, {1.0F, 0.8F, 0.5F, 0.3F}});
        }
    }
};

// Args: point lights (the first of the 64 torches), shadows on (1) or off (0). Counters: shaded
// hits per second, and the shadow rays cast per hit beside the sun and light terms the gates
// could have reached (hits with direct sky plus hits x lights).
void BM_ShadeHitColor(benchmark::State& state) {
    LitScene scene;
    const auto lights = static_cast<std::size_t>(state.range(0));
    scene.light_buffer.set(scene.probe, std::span(scene.torches).first(lights));
    scene.probe.set_int("light_shadows_enabled", static_cast<int>(state.range(1)));
    const auto first = testing::run_lighting_cases(scene.probe, scene.hits);
    glFinish();
    double shadow_rays = 0.0;
    for (const auto& answer : first) {
        shadow_rays += answer.query_count;
    }
    std::vector<testing::LightingCase> level_cases = scene.hits;
    for (auto& c : level_cases) {
        c.op = testing::LightingOp::SKY_LEVEL;
    }
    double direct_sky_hits = 0.0;
    for (const auto& answer : testing::run_lighting_cases(scene.probe, level_cases)) {
        direct_sky_hits += answer.first[0] == 15.0F ? 1.0 : 0.0;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(testing::run_lighting_cases(scene.probe, scene.hits));
        glFinish();
    }
    const auto count = static_cast<double>(scene.hits.size());
    state.counters["hits_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
    state.counters["shadow_rays_per_hit"] = shadow_rays / count;
    state.counters["ungated_terms_per_hit"] = (direct_sky_hits + count * static_cast<double>(lights)) / count;
}
BENCHMARK(BM_ShadeHitColor)
    ->ArgsProduct({{0, 8, 64}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace voxmire
