// The macOS fragment renderer against the compute renderer on the same generated preview world
// (seed 1337, render distance 2), scene and camera at 320 x 180 on llvmpipe: construction with
// all its programs compiled (the macOS path's eight at every start; the compute path's full set
// when not deferred), cold (fresh Mesa cache) and warm; and the wall time of a frame up to a
// finished GPU with uniform 1 sample and adaptive 4 samples. The compute frames of the same
// configurations are BM_ComputeFrame/set:1/samples:1/width:320 and set:2/samples:4/width:320.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>

#include "common/cold_and_warm_caches.hpp"
#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/macos/renderer.hpp"
#include "support/gl_context.hpp"
#include "support/preview_world.hpp"

namespace voxmire {
namespace {

constexpr PixelSize MACOS_BENCH_SIZE{320, 180};

const PreviewWorld& macos_bench_world() {
    static const PreviewWorld world = build_preview_world(1337, 2, 2);
    return world;
}

RendererSettings macos_bench_settings(AntialiasingMode mode, int samples, bool defer_full_compile) {
    RendererSettings settings;
    settings.defer_full_shader_compile = defer_full_compile;
    settings.render_distance = 2.0;
    settings.vertical_render_distance = 2.0;
    settings.antialiasing_mode = mode;
    settings.antialiasing_samples = samples;
    return settings;
}

double macos_bench_elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Arg 0: 0 uniform, 1 adaptive; arg 1: samples.
void BM_MacOSRendererFrame(benchmark::State& state) {
    const bool adaptive = state.range(0) == 1;
    const testing::HiddenGlContext window(MACOS_BENCH_SIZE.width, MACOS_BENCH_SIZE.height, false,
                                          testing::GlContextVersion::MacOS41);
    const PreviewWorld& world = macos_bench_world();
    MacOSRenderer renderer(MACOS_BENCH_SIZE,
                           macos_bench_settings(adaptive ? AntialiasingMode::ADAPTIVE : AntialiasingMode::UNIFORM,
                                                static_cast<int>(state.range(1)), true));
    upload_preview_world(renderer, world);
    PreviewScene scene(world, 0.96);
    const CameraView camera = preview_camera(world, 2.0, 0.0, -10.0);
    // Warm-up frames: the programs' first draws.
    for (int i = 0; i < 3; ++i) {
        renderer.render(scene, camera);
    }
    glFinish();
    for (auto _ : state) {
        renderer.render(scene, camera);
        glFinish();
    }
}
BENCHMARK(BM_MacOSRendererFrame)
    ->ArgNames({"adaptive", "samples"})
    ->Args({0, 1})
    ->Args({1, 4})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

// The eight programs (composite, six ray tracers, edge) compiled and linked at construction.
void BM_MacOSRendererConstruction(benchmark::State& state) {
    bench::time_cold_and_warm_caches(state, [] {
        const testing::HiddenGlContext window(MACOS_BENCH_SIZE.width, MACOS_BENCH_SIZE.height, false,
                                              testing::GlContextVersion::MacOS41);
        const auto started = std::chrono::steady_clock::now();
        const MacOSRenderer renderer(MACOS_BENCH_SIZE, macos_bench_settings(AntialiasingMode::UNIFORM, 1, false));
        glFinish();
        return macos_bench_elapsed_ms(started);
    });
}
BENCHMARK(BM_MacOSRendererConstruction)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The compute path's counterpart: every program compiled at construction, none deferred.
void BM_ComputeRendererFullConstruction(benchmark::State& state) {
    bench::time_cold_and_warm_caches(state, [] {
        const testing::HiddenGlContext context(MACOS_BENCH_SIZE.width, MACOS_BENCH_SIZE.height);
        const auto started = std::chrono::steady_clock::now();
        const ComputeRenderer renderer(MACOS_BENCH_SIZE, macos_bench_settings(AntialiasingMode::UNIFORM, 1, false));
        glFinish();
        return macos_bench_elapsed_ms(started);
    });
}
BENCHMARK(BM_ComputeRendererFullConstruction)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace voxmire
