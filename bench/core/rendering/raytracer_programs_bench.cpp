// The ray-tracer programs on the fixture window at 320 x 180: per program the build (compile and
// link, a fresh nonce per run so no shader cache answers), the first dispatch (where a driver
// may still compile) and a steady dispatch; then camera samples per second (pixels x samples /
// pass time) for uniform 1, 2 and 4 samples, adaptive 2 and 4 (centre, edge and final passes
// together) and the start-up basic program. Each timed pass ends with glFinish.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/shader_compiler/raw_compute_program.hpp"
#include "core/shader_compiler/shader_source.hpp"
#include "support/raytracer_roots.hpp"

namespace voxmire {
namespace {

using testing::ShaderProbe;

// Every image texture and every dispatch uses this size, so one pass covers 320 x 180 = 57,600
// pixels, the pixel count behind the samples-per-second figures.
constexpr int WIDTH = 320;
constexpr int HEIGHT = 180;

// Owns the shared traversal window, root resources, camera and the four storage images; one
// instance serves every benchmark in the file through fixture(), so the world is generated once.
struct Fixture {
    testing::TraversalWindow window{testing::TraversalWindowOptions{.seed = 1337, .render_distance = 1}};
    testing::RootResources resources;
    testing::Camera camera;
    // Output and center are RGBA32F, metadata R32UI and mask R8UI; the constructor binds them to
    // image units 0 to 3 with these same formats.
    testing::ImageTexture output{GL_RGBA32F, WIDTH, HEIGHT};
    testing::ImageTexture center{GL_RGBA32F, WIDTH, HEIGHT};
    testing::ImageTexture metadata{GL_R32UI, WIDTH, HEIGHT};
    testing::ImageTexture mask{GL_R8UI, WIDTH, HEIGHT};

    Fixture() {
        const auto min = window.min_voxel();
        const auto max = window.max_voxel();
        // Camera height is the highest loaded occupied y, clamped to at most four below the
        // window's top, plus 3.43; e.g. occupied 70 with max[1] = 64 gives min(70, 60) + 3.43 =
        // 63.43, still inside the window.
        const float y =
            static_cast<float>(std::min<std::int64_t>(window.loaded_max_occupied_y(), max[1] - 4)) + 3.43F;
        // The camera sits at the window's x/z centre, offset by -6.69 in x and +9.27 in z, and
        // looks along (0.45, -0.5, -0.75), downward and toward negative z.
        camera = testing::look_along(
            {static_cast<float>(min[0] + max[0]) * 0.5F - 6.69F, y, static_cast<float>(min[2] + max[2]) * 0.5F + 9.27F},
            {0.45F, -0.5F, -0.75F});
        // Units are bound once here and prepare does not rebind them, so every program prepared
        // later sees these four images.
        output.bind_image(0, GL_RGBA32F);
        center.bind_image(1, GL_RGBA32F);
        metadata.bind_image(2, GL_R32UI);
        mask.bind_image(3, GL_R8UI);
    }

    // Wraps a built program in a probe, configures it with the window, resources and daylight
    // frame, and sets the camera; the edge pass in BM_CameraSamples bypasses this and gets neither
    // step.
    std::unique_ptr<ShaderProbe> prepare(std::unique_ptr<RawComputeProgram> program) {
        auto probe = std::make_unique<ShaderProbe>(std::move(program));
        testing::configure(*probe, window, resources, testing::daylight_frame());
        testing::set_camera(*probe, camera);
        return probe;
    }
};

// The function-local static is created on the first call, inside whichever benchmark runs first,
// and lives until exit.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Seeded once from the steady clock and incremented on every call, so each build in this process
// gets a distinct value and separate runs start from different seeds; applying it to the source
// keeps a driver shader cache from answering.
std::int64_t next_nonce() {
    static std::int64_t nonce = std::chrono::steady_clock::now().time_since_epoch().count();
    return ++nonce;
}

double timed_pass_seconds(ShaderProbe& program) {
    const auto start = std::chrono::steady_clock::now();
    testing::dispatch(program, WIDTH, HEIGHT);
    // glFinish waits for the GPU, so the measured span covers the dispatch's execution and not
    // only its submission.
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Build, first dispatch and a steady dispatch of one program, in milliseconds.
void BM_ProgramBuildAndDispatch(benchmark::State& state, std::string_view asset) {
    Fixture& setup = fixture();
    for (auto _ : state) {
        const std::string source = apply_shader_benchmark_source_nonce(
            load_shader_source(testing::production_shader_path(asset)), next_nonce());
        auto built = RawComputeProgram::from_source_with_timings(source);
        const auto program = setup.prepare(std::move(built.program));
        // Every program in the build benchmark dispatches with two samples, whatever its mode.
        program->set_int("antialiasing_samples", 2);
        // The first dispatch may still include driver compilation; the second, right after it, is
        // the steady figure.
        const double first = timed_pass_seconds(*program);
        const double steady = timed_pass_seconds(*program);
        // Only the build time feeds the manual iteration time; the two dispatch times go out as
        // counters in milliseconds, and link_ms repeats the same total build figure.
        state.SetIterationTime(built.timings.total_source_program_build_ms / 1000.0);
        state.counters["link_ms"] = built.timings.total_source_program_build_ms;
        state.counters["first_dispatch_ms"] = first * 1000.0;
        state.counters["steady_dispatch_ms"] = steady * 1000.0;
    }
}

// samples is both the antialiasing_samples uniform of the final pass and the per-pixel multiplier
// in the items count; adaptive adds the centre and edge passes.
struct SamplingMode {
    std::string_view final_program;
    bool adaptive;
    int samples;
};

// Camera samples per second of one mode; an adaptive frame runs centre, edge and final passes.
void BM_CameraSamples(benchmark::State& state, SamplingMode mode) {
    Fixture& setup = fixture();
    const auto final_pass = setup.prepare(testing::build_root(mode.final_program));
    final_pass->set_int("antialiasing_samples", mode.samples);
    std::unique_ptr<ShaderProbe> center_pass;
    std::unique_ptr<ShaderProbe> edge_pass;
    if (mode.adaptive) {
        center_pass = setup.prepare(testing::build_root("raytracer_adaptive_center_normal.comp"));
        // The edge pass is wrapped directly rather than through prepare, so it receives no
        // configure or set_camera call.
        edge_pass = std::make_unique<ShaderProbe>(testing::build_root("adaptive_edge.comp"));
    }
    // Runs centre, edge, then final, and sums only the passes' own times, so host work between
    // passes is not counted; without adaptive only the final pass runs.
    const auto frame = [&] {
        double seconds = 0.0;
        if (center_pass) {
            seconds += timed_pass_seconds(*center_pass) + timed_pass_seconds(*edge_pass);
        }
        return seconds + timed_pass_seconds(*final_pass);
    };
    // One untimed frame runs first, so a compile the driver defers to the first dispatch stays out
    // of the timed iterations.
    frame();
    for (auto _ : state) {
        state.SetIterationTime(frame());
    }
    // Items are iterations x 57,600 pixels x mode.samples, for adaptive modes as for uniform; e.g.
    // uniform_4 with three iterations counts 3 x 57,600 x 4 = 691,200 samples.
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT * mode.samples);
}

// UseManualTime reports SetIterationTime (the build time), and one iteration keeps each
// registration to a single fresh compile.
BENCHMARK_CAPTURE(BM_ProgramBuildAndDispatch, startup_basic, std::string_view("raytracer_startup_basic.comp"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramBuildAndDispatch, final_uniform_normal, std::string_view("raytracer_final_uniform_normal.comp"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramBuildAndDispatch, final_uniform_underwater, std::string_view("raytracer_final_uniform_underwater.comp"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramBuildAndDispatch, final_uniform_sky, std::string_view("raytracer_final_uniform_sky.comp"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramBuildAndDispatch, final_adaptive_normal, std::string_view("raytracer_final_adaptive_normal.comp"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramBuildAndDispatch, final_adaptive_underwater, std::string_view("raytracer_final_adaptive_underwater.comp"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramBuildAndDispatch, final_adaptive_sky, std::string_view("raytracer_final_adaptive_sky.comp"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramBuildAndDispatch, adaptive_center_normal, std::string_view("raytracer_adaptive_center_normal.comp"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramBuildAndDispatch, adaptive_center_underwater, std::string_view("raytracer_adaptive_center_underwater.comp"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramBuildAndDispatch, adaptive_center_sky, std::string_view("raytracer_adaptive_center_sky.comp"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramBuildAndDispatch, adaptive_edge, std::string_view("adaptive_edge.comp"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Three manual-time iterations per mode, each reporting one frame's summed pass seconds.
BENCHMARK_CAPTURE(BM_CameraSamples, startup_basic, SamplingMode{"raytracer_startup_basic.comp", false, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CameraSamples, uniform_1, SamplingMode{"raytracer_final_uniform_normal.comp", false, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CameraSamples, uniform_2, SamplingMode{"raytracer_final_uniform_normal.comp", false, 2})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CameraSamples, uniform_4, SamplingMode{"raytracer_final_uniform_normal.comp", false, 4})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CameraSamples, adaptive_2, SamplingMode{"raytracer_final_adaptive_normal.comp", true, 2})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CameraSamples, adaptive_4, SamplingMode{"raytracer_final_adaptive_normal.comp", true, 4})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace voxmire
