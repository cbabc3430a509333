// Installing a shader family ("uniform", "adaptive") into a running compute renderer from a warm
// program-binary cache, step by step as the controller does (the whole install, its longest
// single step and the blocking prewarm that follows), against compiling the same programs from
// source, installing them and first-dispatching every mode. Real programs on llvmpipe with the
// generated preview world; the Mesa cache starts empty, so the source path is cold and the
// binary path finds what that compile left, as the game finds what its workers left. One
// iteration per family: the cold compile takes minutes.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/compute_shader_binary_loader.hpp"
#include "core/rendering/shader_family_renderer.hpp"
#include "core/shader_compiler/raw_compute_program.hpp"
#include "core/shader_compiler/raw_opengl.hpp"
#include "core/shader_compiler/shader_binary_cache.hpp"
#include "support/gl_context.hpp"
#include "support/preview_world.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

double family_bench_ms_since(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

RendererSettings family_bench_settings(ComputeShaderFamily family) {
    RendererSettings settings;
    settings.defer_full_shader_compile = true;
    settings.render_distance = 2.0;
    settings.vertical_render_distance = 2.0;
    settings.antialiasing_mode =
        family == ComputeShaderFamily::ADAPTIVE ? AntialiasingMode::ADAPTIVE : AntialiasingMode::UNIFORM;
    settings.antialiasing_samples = family == ComputeShaderFamily::ADAPTIVE ? 4 : 1;
    return settings;
}

struct FamilyBenchWorld {
    PreviewWorld world = build_preview_world(1337, 2, 2);
    PreviewScene scene{world, 0.96};
    CameraView camera = preview_camera(world, 2.0, 0.0, -10.0);
};

// Compiles and links every member from source, installs them and prewarms (first dispatch of
// each mode, waiting for the GPU); then writes their binaries into the cache, untimed.
double compile_install_and_first_dispatch(ComputeRenderer& renderer, ComputeShaderFamily family,
                                          const FamilyBenchWorld& bench_world) {
    const auto gl = std::make_shared<RawOpenGL>();
    const auto entries = compute_shader_binary_variant_entries_for_family(family);
    const auto started = std::chrono::steady_clock::now();
    ComputeRenderer::LoadedComputePrograms programs;
    for (const ShaderBinaryVariantEntry& entry : entries) {
        programs.emplace(entry.attribute_name,
                         RawComputeProgram::from_source(
                             renderer.shader_binary_loader()._compute_program_binary_cache_source(entry.shader_name), gl));
    }
    renderer._replace_compute_shader_family_programs(family, std::move(programs));
    renderer.set_antialiasing_samples(renderer.antialiasing_samples());
    renderer._setup_static_compute_bindings();
    renderer._mark_full_shader_first_use_prewarm_pending();
    renderer.prewarm_active_compute_shader_family(bench_world.scene, bench_world.camera, [](int, int) {});
    const double elapsed = family_bench_ms_since(started);
    for (const ShaderBinaryVariantEntry& entry : entries) {
        auto& program = dynamic_cast<RawComputeProgram&>(*renderer.compute_program(entry.attribute_name));
        write_linked_compute_program_binary_cache_with_timings(
            entry.diagnostic_name, renderer.shader_binary_loader()._compute_program_binary_cache_source(entry.shader_name),
            program);
    }
    return elapsed;
}

// The driver's cache of this run, empty at its start and shared by both families (they share
// only the start-up basic program, which is not timed).
void use_fresh_mesa_shader_cache() {
    static const testing::TempDir mesa_cache;
    setenv("MESA_SHADER_CACHE_DIR", mesa_cache.path().string().c_str(), 1);
}

// Arg 0: 0 "uniform", 1 "adaptive".
void BM_ShaderFamilyInstall(benchmark::State& state) {
    const ComputeShaderFamily family = state.range(0) == 1 ? ComputeShaderFamily::ADAPTIVE : ComputeShaderFamily::UNIFORM;
    use_fresh_mesa_shader_cache();
    const testing::HiddenGlContext context(320, 180);
    const FamilyBenchWorld bench_world;
    double source_ms = 0.0;
    double install_ms = 0.0;
    double longest_step_ms = 0.0;
    double prewarm_ms = 0.0;
    for (auto _ : state) {
        const testing::TempDir root;
        setenv(SHADER_BINARY_CACHE_DIR_ENV, (root / "binary").string().c_str(), 1);
        {
            ComputeRenderer renderer(PixelSize{320, 180}, family_bench_settings(family));
            upload_preview_world(renderer, bench_world.world);
            source_ms = compile_install_and_first_dispatch(renderer, family, bench_world);
        }
        ComputeRenderer renderer(PixelSize{320, 180}, family_bench_settings(family));
        upload_preview_world(renderer, bench_world.world);
        ShaderFamilyRenderer& families = renderer.shader_family_renderer();
        const auto started = std::chrono::steady_clock::now();
        bool installed = families.begin_compute_shader_family_binary_cache_load(family);
        longest_step_ms = 0.0;
        while (installed && !families.is_compute_shader_family_ready(family)) {
            const auto step_started = std::chrono::steady_clock::now();
            const bool done = families.load_next_full_shader_binary_cache_variant();
            longest_step_ms = std::max(longest_step_ms, family_bench_ms_since(step_started));
            installed = done || families.has_pending_full_shader_binary_cache_load();
        }
        install_ms = family_bench_ms_since(started);
        if (!installed) {
            state.SkipWithError("the family did not install from the cache");
            break;
        }
        const auto prewarm_started = std::chrono::steady_clock::now();
        families.prewarm_active_compute_shader_family(bench_world.scene, bench_world.camera, [](int, int) {});
        prewarm_ms = family_bench_ms_since(prewarm_started);
        unsetenv(SHADER_BINARY_CACHE_DIR_ENV);
    }
    state.counters["source_compile_first_dispatch_ms"] = source_ms;
    state.counters["cache_install_ms"] = install_ms;
    state.counters["cache_longest_step_ms"] = longest_step_ms;
    state.counters["cache_prewarm_ms"] = prewarm_ms;
    state.counters["source_to_install"] = source_ms / install_ms;
    state.counters["source_to_install_and_prewarm"] = source_ms / (install_ms + prewarm_ms);
}
BENCHMARK(BM_ShaderFamilyInstall)
    ->ArgName("adaptive")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace voxmire

// Measured on llvmpipe, 320 x 180, one iteration each, on an 8-core machine under a load average
// of about 24 (other builds beside it):
//   "uniform":  source compile, install and first dispatch 88.0 s; from the cache 81.2 ms in
//               6 steps, longest step 26.7 ms, blocking prewarm 75.4 ms; 1084 times faster
//               (562 times with the prewarm).
//   "adaptive": source 210.7 s; from the cache 162.9 ms in 14 steps, longest step 16.8 ms,
//               blocking prewarm 131.6 ms; 1293 times faster (715 times with the prewarm).
