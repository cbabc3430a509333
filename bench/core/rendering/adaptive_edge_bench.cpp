// The adaptive anti-aliasing edge pass alone at 320 x 180 (the fixture's render size): one
// dispatch over centre images of a horizon, a few silhouettes and sky, ending with glFinish so
// the GPU work counts. Counter: pixels per second.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/shader_compiler/raw_compute_program.hpp"
#include "core/shader_compiler/shader_source.hpp"
#include "support/gl_context.hpp"
#include "support/shader_probe.hpp"

namespace voxmire {
namespace {

// Also fixes the dispatch group counts and the per-iteration pixel count.
constexpr int EDGE_BENCH_WIDTH = 320;
constexpr int EDGE_BENCH_HEIGHT = 180;

// Sky above a wavy horizon; ground faces alternate in stripes; a few boxes stand in front.
void fill_centre_images(std::vector<float>& color_depth, std::vector<std::uint32_t>& metadata) {
    // Row-major order, four floats of colour and depth per pixel.
    for (int y = 0; y < EDGE_BENCH_HEIGHT; ++y) {
        for (int x = 0; x < EDGE_BENCH_WIDTH; ++x) {
            // The horizon swings between y 102 and 118; at x = 0 it is 110, so y = 120 is sky.
            const double horizon = 110.0 + 8.0 * std::sin(x * 0.05);
            const bool sky = y > horizon;
            // Boxes fill the column bands x 40–79, 160–199 and 280–319 for y from 31 to 89.
            const bool box = (x / 40) % 3 == 1 && y < 90 && y > 30;
            // Sky gets 1e30, boxes 6 plus a small rise with x, and ground 2 + 60·y/horizon. For
            // example, y = 55 at x = 0 gives 32.
            const double depth = sky ? 1e30 : box ? 6.0 + 0.01 * x : 2.0 + 60.0 * y / horizon;
            const std::uint32_t kind = sky ? 0U : box ? 3U : 1U;
            const std::uint32_t face = sky || box ? 0U : 3U + static_cast<std::uint32_t>((x / 7) % 2);
            const float shade = sky ? 0.6F : 0.3F + 0.05F * static_cast<float>((x + y) % 5);
            color_depth.insert(color_depth.end(), {shade, shade, 0.8F * shade, static_cast<float>(depth)});
            // The kind goes in bits 0–7, the constant 2 in bits 8–15 and the face from bit 16.
            // Ground faces alternate between 3 and 4 every 7 columns.
            metadata.push_back(kind | (2U << 8) | (face << 16));
        }
    }
}

// A single-level image with fixed storage, bound to the given image unit. Texels are uploaded only
// when given, so the output image starts with undefined contents.
GLuint make_bench_image(GLuint unit, GLenum internal_format, GLenum format, GLenum type, const void* texels,
                        GLenum access) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, internal_format, EDGE_BENCH_WIDTH, EDGE_BENCH_HEIGHT);
    // An alignment of 1 lets the one-byte-per-texel format upload rows without padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (texels != nullptr) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, EDGE_BENCH_WIDTH, EDGE_BENCH_HEIGHT, format, type, texels);
    }
    glBindImageTexture(unit, texture, 0, GL_FALSE, 0, access, internal_format);
    return texture;
}

void BM_AdaptiveEdgePass(benchmark::State& state) {
    const testing::HiddenGlContext context;
    const auto program =
        RawComputeProgram::from_source(load_shader_source(testing::production_shader_path("adaptive_edge.comp")));
    std::vector<float> color_depth;
    std::vector<std::uint32_t> metadata;
    fill_centre_images(color_depth, metadata);
    const std::array<GLuint, 3> textures{
        make_bench_image(1, GL_RGBA32F, GL_RGBA, GL_FLOAT, color_depth.data(), GL_READ_ONLY),
        make_bench_image(2, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, metadata.data(), GL_READ_ONLY),
        make_bench_image(3, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, nullptr, GL_WRITE_ONLY)};
    // Groups of 16 rounded up: 320 gives 20 and 180 gives 12.
    const auto groups_x = static_cast<std::uint32_t>((EDGE_BENCH_WIDTH + 15) / 16);
    const auto groups_y = static_cast<std::uint32_t>((EDGE_BENCH_HEIGHT + 15) / 16);
    // An untimed run first, so first-dispatch costs stay out of the loop.
    program->run(groups_x, groups_y);
    glFinish();
    for (auto _ : state) {
        program->run(groups_x, groups_y);
        glFinish();
    }
    const double pixels = static_cast<double>(EDGE_BENCH_WIDTH) * EDGE_BENCH_HEIGHT;
    // 57 600 pixels per iteration, divided by the measured time.
    state.counters["pixels_per_second"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(std::string(reinterpret_cast<const char*>(glGetString(GL_RENDERER))));
    glDeleteTextures(3, textures.data());
    program->release();
}
BENCHMARK(BM_AdaptiveEdgePass)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace voxmire
