// The compute backend's per-frame scene step (pack, then upload what changed) at 1600 x 900 with
// 1024 mob boxes: a frame in which nothing moved, with the scene's box revision kept and raised
// (the records repacked to the same bytes), against a frame whose camera turned, which recomputes
// the candidate and tile lists and writes them. The renderer is built on a hidden window from
// fixture programs, so no ray tracer is compiled.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>

#include "core/rendering/compute_renderer.hpp"
#include "support/compute_renderer_harness.hpp"
#include "support/fake_render_scene.hpp"
#include "support/gl_context.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;

constexpr PixelSize SCENE_BENCH_WINDOW{1600, 900};

// Mob-sized boxes scattered around a camera looking along -Z, most of them in front of it.
std::vector<std::shared_ptr<Box>> scene_bench_mobs(int count) {
    std::mt19937 random(1024);
    std::uniform_real_distribution<float> across(-30.0F, 30.0F);
    std::uniform_real_distribution<float> depth(-40.0F, 8.0F);
    std::uniform_real_distribution<float> size(0.5F, 1.8F);
    std::vector<std::shared_ptr<Box>> boxes;
    for (int i = 0; i < count; ++i) {
        const Vec3f origin{across(random), across(random) * 0.3F, depth(random)};
        boxes.push_back(std::make_shared<Box>(origin, Vec3f{size(random), size(random), size(random)},
                                              Vec3f{0.5F, 0.5F, 0.5F}));
    }
    return boxes;
}

// A renderer on a hidden window of the benchmark's size and a scene of 1024 mobs.
class SceneBenchRenderer {
public:
    SceneBenchRenderer() {
        setenv("VOXMIRE_SHADER_BINARY_CACHE_DIR", (root_ / "cache").string().c_str(), 1);
        const fs::path shaders = root_ / "shaders";
        testing::write_compute_fixture_shaders(shaders);
        RendererSettings settings;
        settings.defer_full_shader_compile = true;
        settings.render_distance = 1.0;
        ComputeRendererOptions options;
        options.shader_dir = shaders;
        renderer = std::make_unique<ComputeRenderer>(SCENE_BENCH_WINDOW, settings, std::nullopt, options);
        unsetenv("VOXMIRE_SHADER_BINARY_CACHE_DIR");
        scene.box_list = scene_bench_mobs(1024);
    }

    testing::TempDir root_;
    testing::HiddenGlContext window{SCENE_BENCH_WINDOW.width, SCENE_BENCH_WINDOW.height};
    std::unique_ptr<ComputeRenderer> renderer;
    testing::FakeRenderScene scene;
};

// Arg 0: the scene keeps its box revision; 1: it raises it every frame with the same records.
void BM_ComputeSceneUploadUnchangedFrame(benchmark::State& state) {
    SceneBenchRenderer bench;
    const CameraView camera;
    bench.renderer->upload_render_scene(bench.scene, camera);
    glFinish();
    const bool raise_revision = state.range(0) == 1;
    for (auto _ : state) {
        if (raise_revision) {
            ++bench.scene.boxes_rev;
        }
        benchmark::DoNotOptimize(bench.renderer->upload_render_scene(bench.scene, camera));
    }
    glFinish();
}
BENCHMARK(BM_ComputeSceneUploadUnchangedFrame)->ArgName("revision_raised")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The camera turns by a little every frame: both lists are recomputed and uploaded.
void BM_ComputeSceneUploadRecompute(benchmark::State& state) {
    SceneBenchRenderer bench;
    std::array<CameraView, 2> cameras{};
    cameras[1].front = {0.0, 0.0499792, -0.9987503};
    cameras[1].up = {0.0, 0.9987503, 0.0499792};
    std::size_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.renderer->upload_render_scene(bench.scene, cameras[frame++ % 2]));
    }
    glFinish();
    state.counters["tile_indices"] = bench.renderer->scene_buffers().num_primary_box_tile_indices();
    state.counters["candidates"] = bench.renderer->scene_buffers().num_primary_box_indices();
}
BENCHMARK(BM_ComputeSceneUploadRecompute)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace voxmire
