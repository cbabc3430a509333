// Whole compute frames of the generated preview world (seed 1337, render distance 2) on
// llvmpipe: the GPU passes "raytrace" and "composite" from the renderer's pass timer and the
// wall time of a frame up to a finished GPU, per program set (start-up basic, uniform with 1
// and 4 samples, adaptive with 4) at 320 x 180 and 640 x 360; and the time from construction to
// the first presented frame with cold and with warm caches.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <memory>
#include <string>

#include "common/cold_and_warm_caches.hpp"
#include "core/rendering/compute_renderer.hpp"
#include "support/gl_context.hpp"
#include "support/preview_pictures.hpp"
#include "support/preview_world.hpp"

namespace voxmire {
namespace {

constexpr double FRAME_BENCH_PITCH_DEGREES = -10.0;

const PreviewWorld& frame_bench_world() {
    static const PreviewWorld world = build_preview_world(1337, 2, 2);
    return world;
}

RendererSettings frame_bench_settings(AntialiasingMode mode, int samples) {
    RendererSettings settings;
    settings.defer_full_shader_compile = true;
    settings.render_distance = 2.0;
    settings.vertical_render_distance = 2.0;
    settings.antialiasing_mode = mode;
    settings.antialiasing_samples = samples;
    return settings;
}

void install_frame_bench_family(ComputeRenderer& renderer, ComputeShaderFamily family) {
    testing::install_compute_family_from_source(renderer, family);
    renderer._mark_full_shader_first_use_prewarm_pending();
}

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Arg 0: program set (0 start-up basic, 1 uniform, 2 adaptive); arg 1: samples; arg 2: width.
void BM_ComputeFrame(benchmark::State& state) {
    const int set = static_cast<int>(state.range(0));
    const int samples = static_cast<int>(state.range(1));
    const PixelSize size{static_cast<int>(state.range(2)), static_cast<int>(state.range(2)) * 9 / 16};
    const testing::HiddenGlContext context(size.width, size.height);
    const PreviewWorld& world = frame_bench_world();
    ComputeRenderer renderer(size,
                             frame_bench_settings(set == 2 ? AntialiasingMode::ADAPTIVE : AntialiasingMode::UNIFORM,
                                                  samples));
    if (set > 0) {
        install_frame_bench_family(renderer, set == 2 ? ComputeShaderFamily::ADAPTIVE : ComputeShaderFamily::UNIFORM);
    }
    upload_preview_world(renderer, world);
    PreviewScene scene(world, 0.96);
    const CameraView camera = preview_camera(world, 2.0, 0.0, FRAME_BENCH_PITCH_DEGREES);
    renderer.prewarm_active_compute_shader_family(scene, camera);
    renderer.set_profiling_enabled(true);
    // Warm-up frames: first dispatches and the pass timer's first results.
    for (int i = 0; i < 3; ++i) {
        renderer.render(scene, camera);
    }
    glFinish();
    double raytrace = 0.0;
    double composite = 0.0;
    int timed = 0;
    for (auto _ : state) {
        const RenderProfileFrame& profile = renderer.render(scene, camera);
        glFinish();
        if (profile.gpu_timing_available) {
            raytrace += profile.gpu_raytrace_seconds;
            composite += profile.gpu_composite_seconds;
            ++timed;
        }
    }
    if (timed > 0) {
        state.counters["raytrace_gpu_ms"] = raytrace * 1000.0 / timed;
        state.counters["composite_gpu_ms"] = composite * 1000.0 / timed;
    }
}
BENCHMARK(BM_ComputeFrame)
    ->ArgNames({"set", "samples", "width"})
    ->ArgsProduct({{0}, {1}, {320, 640}})
    ->ArgsProduct({{1}, {1, 4}, {320, 640}})
    ->ArgsProduct({{2}, {4}, {320, 640}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

// Construction, the world's upload and one presented frame, with cold and with warm caches.
void BM_ComputeFirstPresentedFrame(benchmark::State& state) {
    const PreviewWorld& world = frame_bench_world();
    PreviewScene scene(world, 0.96);
    const CameraView camera = preview_camera(world, 2.0, 0.0, FRAME_BENCH_PITCH_DEGREES);
    const auto first_frame_ms = [&] {
        const testing::HiddenGlContext context(320, 180);
        const auto started = std::chrono::steady_clock::now();
        ComputeRenderer renderer(PixelSize{320, 180}, frame_bench_settings(AntialiasingMode::UNIFORM, 1));
        upload_preview_world(renderer, world);
        renderer.render(scene, camera);
        glFinish();
        return elapsed_ms(started);
    };
    const bench::ColdAndWarmMs total = bench::time_cold_and_warm_caches(state, first_frame_ms);
    state.counters["cold_to_warm"] = total.cold / total.warm;
}
BENCHMARK(BM_ComputeFirstPresentedFrame)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace voxmire
