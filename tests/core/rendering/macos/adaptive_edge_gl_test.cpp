// The macOS edge program against the compute edge pass on the same synthetic centre images:
// both run for real (a fragment pass into an 8-bit integer target, a compute dispatch into an
// image) and their masks must be equal texel for texel, borders, odd sizes and every strength
// included.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/paths.hpp"
#include "core/rendering/gl_shader_program.hpp"
#include "core/shader_compiler/raw_compute_program.hpp"
#include "core/shader_compiler/shader_source.hpp"
#include "support/gl_context.hpp"
#include "support/shader_probe.hpp"

namespace voxmire {
namespace {

// CPU copies of the two centre images, row-major at y x width + x and zeroed on construction.
// color_depth holds four floats per pixel; metadata holds one packed word.
struct EdgeCentreImages {
    int width = 0;
    int height = 0;
    std::vector<float> color_depth;  // RGBA per pixel, depth in alpha
    std::vector<std::uint32_t> metadata;

    EdgeCentreImages(int w, int h)
        : width(w),
          height(h),
          color_depth(static_cast<std::size_t>(w * h * 4), 0.0F),
          metadata(static_cast<std::size_t>(w * h), 0U) {}
    void set(int x, int y, std::array<float, 3> color, float depth, std::uint32_t word) {
        const auto at = static_cast<std::size_t>(y * width + x);
        color_depth[at * 4] = color[0];
        color_depth[at * 4 + 1] = color[1];
        color_depth[at * 4 + 2] = color[2];
        color_depth[at * 4 + 3] = depth;
        metadata[at] = word;
    }
};

// Kind in bits 0-7, block from bit 8, face + 1 from bit 16, so face -1 packs as 0. Neither kind
// nor block is masked: they must stay below 256 to keep their bytes, as every caller here does.
std::uint32_t edge_metadata_word(std::uint32_t kind, std::uint32_t block, int face) {
    return kind | (block << 8) | (static_cast<std::uint32_t>(face + 1) << 16);
}

// One immutable level per texture. Unpack alignment 1 lets rows of 1-byte R8UI texels of odd width
// (37, 17) upload unpadded. Nearest filtering is required for integer formats to be sampled.
GLuint make_edge_input_texture(GLenum internal_format, GLenum format, GLenum type, int width, int height,
                               const void* texels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, internal_format, width, height);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, type, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

class MacOSAdaptiveEdgeGlTest : public ::testing::Test {
protected:
    // Both masks are pre-filled with this value, so a texel that a pass never writes stays 7 and
    // shows up in the comparison.
    static constexpr std::uint8_t EDGE_UNWRITTEN = 7;

    // context_ is declared before both programs, so the hidden GL context exists before they
    // compile. The compute program is the production edge pass; the fragment pair is the macOS
    // path.
    MacOSAdaptiveEdgeGlTest()
        : compute_(RawComputeProgram::from_source(
              load_shader_source(testing::production_shader_path("adaptive_edge.comp")))),
          fragment_(GlShaderProgram::graphics(
              load_shader_source(resource_path("assets", "shaders", "macos", "raytracer.vert")),
              load_shader_source(resource_path("assets", "shaders", "macos", "adaptive_edge.frag")))) {
        // Four interleaved (x, y, u, v) vertices, drawn as a strip that covers clip space with uv
        // from 0 to 1.
        constexpr std::array<float, 16> quad{-1.0F, 1.0F, 0.0F, 1.0F, -1.0F, -1.0F, 0.0F, 0.0F,
                                             1.0F,  1.0F, 1.0F, 1.0F, 1.0F,  -1.0F, 1.0F, 0.0F};
        glGenBuffers(1, &quad_buffer_);
        glBindBuffer(GL_ARRAY_BUFFER, quad_buffer_);
        glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad.data(), GL_STATIC_DRAW);
        glGenVertexArrays(1, &vertex_array_);
        glBindVertexArray(vertex_array_);
        // in_vert reads floats 0-1 and in_uv floats 2-3 of each 4-float vertex.
        for (const auto& [name, offset] : {std::pair{"in_vert", 0}, std::pair{"in_uv", 2}}) {
            const GLint location = glGetAttribLocation(fragment_->glo(), name);
            glEnableVertexAttribArray(static_cast<GLuint>(location));
            glVertexAttribPointer(static_cast<GLuint>(location), 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                                  reinterpret_cast<const void*>(offset * sizeof(float)));
        }
        glBindVertexArray(0);
    }
    // The explicit releases run in the destructor body, before any member is destroyed. context_,
    // declared first, is destroyed last, so the context is still current for every GL delete.
    ~MacOSAdaptiveEdgeGlTest() override {
        glDeleteVertexArrays(1, &vertex_array_);
        glDeleteBuffers(1, &quad_buffer_);
        compute_->release();
        fragment_->release();
    }

    // The compute pass's mask and the fragment program's mask of the same images.
    std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> both_masks(const EdgeCentreImages& images) {
        // Each call builds fresh textures from the images and deletes all four before returning.
        // It returns the compute mask first, then the fragment mask.
        const std::size_t count = images.metadata.size();
        const GLuint colour = make_edge_input_texture(GL_RGBA32F, GL_RGBA, GL_FLOAT, images.width, images.height,
                                                      images.color_depth.data());
        const GLuint words = make_edge_input_texture(GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, images.width,
                                                     images.height, images.metadata.data());
        const std::vector<std::uint8_t> marker(count, EDGE_UNWRITTEN);
        const GLuint compute_mask = make_edge_input_texture(GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, images.width,
                                                            images.height, marker.data());
        const GLuint fragment_mask = make_edge_input_texture(GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, images.width,
                                                             images.height, marker.data());

        // Units 1-2 are the read-only inputs and unit 3 the compute mask, matching what the
        // compute pass reads and writes.
        glBindImageTexture(1, colour, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA32F);
        glBindImageTexture(2, words, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
        glBindImageTexture(3, compute_mask, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R8UI);
        // Groups are rounded up to cover every texel: width 34 needs (34 + 15) / 16 = 3 groups,
        // and 1 needs 1.
        compute_->run(static_cast<std::uint32_t>((images.width + 15) / 16),
                      static_cast<std::uint32_t>((images.height + 15) / 16));
        // Makes the compute image writes visible to the texture reads that follow, including the
        // readback of compute_mask.
        glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT);

        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fragment_mask, 0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        // The inputs go on units 13 and 14, matching the sampler uniforms below; unit 0 is made
        // active again afterwards.
        glActiveTexture(GL_TEXTURE13);
        glBindTexture(GL_TEXTURE_2D, colour);
        glActiveTexture(GL_TEXTURE14);
        glBindTexture(GL_TEXTURE_2D, words);
        glActiveTexture(GL_TEXTURE0);
        fragment_->set_uniform("adaptive_center_color_tex", 13);
        fragment_->set_uniform("adaptive_hit_metadata_tex", 14);
        fragment_->set_uniform("render_size", std::array<std::int64_t, 2>{images.width, images.height});
        fragment_->use();
        // A viewport of the image size gives one fragment per mask texel.
        glViewport(0, 0, images.width, images.height);
        glBindVertexArray(vertex_array_);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);

        auto from_compute = testing::read_texture_texels<std::uint8_t>(GL_TEXTURE_2D, compute_mask, GL_RED_INTEGER,
                                                                       GL_UNSIGNED_BYTE, count);
        auto from_fragment = testing::read_texture_texels<std::uint8_t>(GL_TEXTURE_2D, fragment_mask, GL_RED_INTEGER,
                                                                        GL_UNSIGNED_BYTE, count);
        const std::array<GLuint, 4> textures{colour, words, compute_mask, fragment_mask};
        glDeleteTextures(4, textures.data());
        return {from_compute, from_fragment};
    }

private:
    testing::HiddenGlContext context_;
    std::unique_ptr<RawComputeProgram> compute_;
    std::unique_ptr<GlShaderProgram> fragment_;
    GLuint quad_buffer_ = 0;
    GLuint vertex_array_ = 0;
};

// One odd pixel, at a corner, at an edge and inside, on sizes that are and are not multiples of
// the compute work group; a uniform image has no edge at its border.
TEST_F(MacOSAdaptiveEdgeGlTest, OddPixelsAndBordersGiveTheComputeMask) {
    // Rows are width, height, x, y. 34 x 21 is not a multiple of the 16-texel group, and the
    // pixels test both corners and the group boundary at (16, 16). 16 x 16 is exact, and 1 x 1 has
    // no neighbours at all.
    for (const auto& [width, height, x, y] :
         std::vector<std::array<int, 4>>{{34, 21, 0, 0}, {34, 21, 33, 20}, {34, 21, 16, 16}, {16, 16, 15, 1}, {1, 1, 0, 0}}) {
        EdgeCentreImages images(width, height);
        for (int py = 0; py < height; ++py) {
            for (int px = 0; px < width; ++px) {
                images.set(px, py, {0.2F, 0.6F, 0.2F}, 8.0F, edge_metadata_word(1, 2, 2));
            }
        }
        const auto [uniform_compute, uniform_fragment] = both_masks(images);
        EXPECT_EQ(uniform_fragment, uniform_compute);
        // A uniform image must give zero everywhere, so no edge is marked at the image border.
        EXPECT_EQ(std::count(uniform_fragment.begin(), uniform_fragment.end(), 0), width * height);
        // The odd pixel is black, at depth 1e30, with word 0, so it differs from its neighbours in
        // colour, depth and metadata.
        images.set(x, y, {0.0F, 0.0F, 0.0F}, 1e30F, 0U);
        const auto [compute_mask, fragment_mask] = both_masks(images);
        EXPECT_EQ(fragment_mask, compute_mask) << width << " x " << height << " odd pixel at " << x << ", " << y;
    }
}

// Random rectangles of hit kinds, blocks, faces, sloping depths near and far, sky and colours.
TEST_F(MacOSAdaptiveEdgeGlTest, RandomCentreImagesGiveTheComputeMask) {
    // A fixed seed makes the random images the same on every run.
    std::mt19937 random(31);
    const auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    const auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    // Counts mask values 0, 1 and 2 or more across all sizes.
    std::array<int, 3> strengths{};
    for (const auto& [width, height] : std::vector<std::array<int, 2>>{{37, 23}, {17, 1}, {1, 40}, {64, 36}}) {
        EdgeCentreImages images(width, height);
        for (int py = 0; py < height; ++py) {
            for (int px = 0; px < width; ++px) {
                // The background is sky-like: black, at depth 1e30, with word 0.
                images.set(px, py, {0.0F, 0.0F, 0.0F}, 1e30F, 0U);
            }
        }
        for (int rectangle = 0; rectangle < 16; ++rectangle) {
            const int x0 = pick(width);
            const int y0 = pick(height);
            // Rectangles are 1 to 12 texels a side, clipped to the image; later ones overwrite
            // earlier ones.
            const int x1 = std::min(width, x0 + 1 + pick(12));
            const int y1 = std::min(height, y0 + 1 + pick(12));
            const bool far = pick(2) == 1;
            const float base_depth = far ? uniform(50.0F, 200.0F) : uniform(0.3F, 4.0F);
            const std::array<float, 3> color{uniform(0.0F, 1.0F), uniform(0.0F, 1.0F), uniform(0.0F, 1.0F)};
            // Kind 0..4, block 0..2 and face -1..5, so face -1 packs as 0.
            const std::uint32_t word = edge_metadata_word(static_cast<std::uint32_t>(pick(5)),
                                                          static_cast<std::uint32_t>(pick(3)), pick(7) - 1);
            // Depth grows along x by up to 4 per texel for far rectangles and 0.12 for near ones.
            const float slope = uniform(0.0F, far ? 4.0F : 0.12F);
            for (int py = y0; py < y1; ++py) {
                for (int px = x0; px < x1; ++px) {
                    // Only red is jittered per texel, by up to 0.1, so colours within a rectangle
                    // differ slightly.
                    images.set(px, py, {color[0] + uniform(0.0F, 0.1F), color[1], color[2]},
                               base_depth + slope * static_cast<float>(px - x0), word);
                }
            }
        }
        const auto [compute_mask, fragment_mask] = both_masks(images);
        // The fragment pass must write every texel before the two masks are compared.
        ASSERT_EQ(std::count(fragment_mask.begin(), fragment_mask.end(), EDGE_UNWRITTEN), 0);
        EXPECT_EQ(fragment_mask, compute_mask) << width << " x " << height;
        for (const std::uint8_t strength : compute_mask) {
            ++strengths[std::min<std::uint8_t>(strength, 2)];
        }
    }
    // Each bucket must be non-empty, so the random images produce unmarked texels, strength 1 and
    // strength 2 or more.
    for (const int count : strengths) {
        EXPECT_GT(count, 0);
    }
}

}  // namespace
}  // namespace voxmire
