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
#include "support/fixture_quad_shaders.hpp"
#include "support/fake_render_scene.hpp"
#include "support/gl_context.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;

constexpr PixelSize SCENE_BENCH_WINDOW{1600, 900};

constexpr const char* SCENE_BENCH_COARSE_DISTANCE = R"(#version 430 core
layout(local_size_x = 128) in;
uniform ivec3 coarse_gpu_size;
uniform ivec3 coarse_gpu_origin;
uniform int coarse_distance_stage;
layout(r8ui, binding = 4) uniform uimage3D coarse_volume_image;
void main() {
    imageStore(coarse_volume_image, coarse_gpu_origin + coarse_gpu_size, uvec4(uint(coarse_distance_stage)));
}
)";

constexpr const char* SCENE_BENCH_RAYTRACER = R"(#version 430 core
layout(local_size_x = 16, local_size_y = 16) in;
layout(rgba32f, binding = 0) uniform writeonly image2D out_image;
uniform sampler2D block_tex;
uniform sampler2DArray item_tex;
uniform vec2 block_atlas_texel_size;
uniform samplerCube skybox;
uniform usampler3D voxel_volume;
uniform usampler3D coarse_voxel_volume;
uniform int coarse_scale;
uniform int max_dda_steps;
uniform int loaded_max_occupied_y;
void main() {
    vec4 c = texture(block_tex, vec2(0.5)) + textureLod(item_tex, vec3(0.5), 0.0) + texture(skybox, vec3(1.0));
    uint u = texelFetch(voxel_volume, ivec3(0), 0).r + texelFetch(coarse_voxel_volume, ivec3(0), 0).r;
    int i = coarse_scale + max_dda_steps + loaded_max_occupied_y;
    imageStore(out_image, ivec2(gl_GlobalInvocationID.xy), c + vec4(float(u), float(i), block_atlas_texel_size));
}
)";

void write_scene_bench_shader(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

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
        fs::create_directories(shaders);
        write_scene_bench_shader(shaders / "quad.vert", testing::FIXTURE_QUAD_VERT);
        write_scene_bench_shader(shaders / "quad.frag", testing::FIXTURE_QUAD_FRAG);
        write_scene_bench_shader(shaders / "coarse_distance_field.comp", SCENE_BENCH_COARSE_DISTANCE);
        write_scene_bench_shader(shaders / "raytracer_startup_basic.comp", SCENE_BENCH_RAYTRACER);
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
    state.counters["tile_indices"] = bench.renderer->num_primary_box_tile_indices();
    state.counters["candidates"] = bench.renderer->num_primary_box_indices();
}
BENCHMARK(BM_ComputeSceneUploadRecompute)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace voxmire
