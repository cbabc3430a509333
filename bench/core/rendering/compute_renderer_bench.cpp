// Building the compute backend on llvmpipe: the deferred start-up (quad, coarse distance field
// and the start-up basic ray tracer) with cold caches (an empty program-binary cache and an empty
// Mesa shader cache, the first start on a machine) and with warm ones (every later start), and
// the full compile of all twelve programs from cold caches. The counters give each program's
// driver time in milliseconds. Each cold iteration opens a fresh window, so Mesa opens the new
// cache folder named in its environment variable.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/rendering/compute_renderer.hpp"
#include "core/shader_compiler/shader_binary_cache.hpp"
#include "support/gl_context.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

// Points the program-binary cache and Mesa's cache at folders of their own for one scope.
class ShaderCacheFolders {
public:
    ShaderCacheFolders() {
        setenv(SHADER_BINARY_CACHE_DIR_ENV, (root_ / "binary").string().c_str(), 1);
        setenv("MESA_SHADER_CACHE_DIR", (root_ / "mesa").string().c_str(), 1);
    }
    ShaderCacheFolders(const ShaderCacheFolders&) = delete;
    ShaderCacheFolders& operator=(const ShaderCacheFolders&) = delete;
    ~ShaderCacheFolders() {
        unsetenv(SHADER_BINARY_CACHE_DIR_ENV);
        unsetenv("MESA_SHADER_CACHE_DIR");
    }

private:
    testing::TempDir root_;
};

RendererSettings bench_settings(bool deferred) {
    RendererSettings settings;
    settings.defer_full_shader_compile = deferred;
    settings.render_distance = 2.0;
    return settings;
}

std::unique_ptr<ComputeRenderer> build_renderer(bool deferred) {
    auto renderer = std::make_unique<ComputeRenderer>(PixelSize{16, 16}, bench_settings(deferred));
    glFinish();
    return renderer;
}

void report_program_times(benchmark::State& state, const ComputeRenderer& renderer) {
    for (const ShaderCompileDiagnostic& diagnostic : renderer.shader_compile_diagnostics()) {
        state.counters[diagnostic.name + "_ms"] = diagnostic.driver_compile_ms;
    }
}

// Arg 1: the deferred start (start-up basic program only); 0: every program compiled.
void BM_ComputeRendererStartColdCaches(benchmark::State& state) {
    const bool deferred = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto folders = std::make_unique<ShaderCacheFolders>();
        auto context = std::make_unique<testing::HiddenGlContext>();
        state.ResumeTiming();
        auto renderer = build_renderer(deferred);
        state.PauseTiming();
        report_program_times(state, *renderer);
        renderer.reset();
        context.reset();
        folders.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ComputeRendererStartColdCaches)
    ->ArgName("deferred")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_ComputeRendererStartColdCaches)
    ->ArgName("deferred")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_ComputeRendererDeferredStartWarmCaches(benchmark::State& state) {
    ShaderCacheFolders folders;
    {
        testing::HiddenGlContext context;
        build_renderer(true);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto context = std::make_unique<testing::HiddenGlContext>();
        state.ResumeTiming();
        auto renderer = build_renderer(true);
        state.PauseTiming();
        report_program_times(state, *renderer);
        renderer.reset();
        context.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ComputeRendererDeferredStartWarmCaches)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace voxmire
