// The adaptive anti-aliasing edge pass, dispatched for real on synthetic centre images: its mask
// must equal a CPU classifier written from the pass's rules (hit kind, block and face fields,
// relative depth thresholds with sky ignored, luminance), with neighbours outside the image never
// counted and work groups that stick out of the image.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/shader_compiler/raw_compute_program.hpp"
#include "core/shader_compiler/shader_source.hpp"
#include "support/gl_context.hpp"
#include "support/shader_probe.hpp"

namespace voxmire {
namespace {

// Checks the adaptive edge compute pass against a CPU copy of its rules. Each test builds a
// synthetic row-major image of colour, depth and packed metadata per pixel. run_edge_pass uploads
// it as three image textures, dispatches the real shader over 16 x 16 work groups and reads back
// the byte mask. reference_edge_mask builds the expected mask by taking, for each pixel, the
// strongest reference_pair_edge result over twelve neighbour offsets. The mask texture is
// prefilled with a marker that no strength uses, so a texel the pass never writes shows up as a
// mismatch.
constexpr std::uint8_t EDGE_NONE = 0;
constexpr std::uint8_t EDGE_WEAK = 1;
constexpr std::uint8_t EDGE_STRONG = 2;
// Sky sentinel depth. Both the classifier and the pass treat any depth at or above half of this
// value as sky.
constexpr float SKY_DEPTH = 1e30F;

struct CentreSample {
    std::array<float, 3> color{0.5F, 0.5F, 0.5F};
    float depth = 10.0F;
    std::uint32_t metadata = 0;
};

// Packs the hit kind into bits 0-7, the block from bit 8 and face + 1 from bit 16, so the no-face
// value -1 packs as 0. For example, (1, 3, 2) gives 1 + 3 * 256 + 3 * 65536 = 0x030301. The block
// is not masked, and all blocks used here stay below 256.
std::uint32_t pack_metadata(std::uint32_t kind, std::uint32_t block, int face) {
    return kind | (block << 8) | (static_cast<std::uint32_t>(face + 1) << 16);
}

// Row-major pixel store in which pixel (x, y) sits at y * width + x. It has the same layout as the
// textures, so sample i maps to texel i.
struct CentreImages {
    int width = 0;
    int height = 0;
    std::vector<CentreSample> samples;

    CentreImages(int w, int h, CentreSample fill = {})
        : width(w), height(h), samples(static_cast<std::size_t>(w * h), fill) {}
    // No bounds check: callers keep 0 <= x < width and 0 <= y < height.
    CentreSample& at(int x, int y) { return samples[static_cast<std::size_t>(y * width + x)]; }
    const CentreSample& at(int x, int y) const { return samples[static_cast<std::size_t>(y * width + x)]; }
};

// --- CPU classifier, from the pass's rules ---

std::uint8_t reference_depth_edge(float centre, float neighbour) {
    // A pair with either depth in the sky range never gives a depth edge. Other rules can still
    // mark the pair, as the "sky beside terrain" row does through the hit kind.
    if (centre >= SKY_DEPTH * 0.5F || neighbour >= SKY_DEPTH * 0.5F) {
        return EDGE_NONE;
    }
    // The threshold is relative to the nearer depth, floored at 1, with a floor of 0.05. At depth
    // 1 the threshold is 0.05, so 1.06 is weak and anything above 0.2 is strong. At depth 100 the
    // threshold is 2, so 102.1 is weak and 108.1 is strong.
    const float scale = std::max(1.0F, std::min(centre, neighbour));
    const float threshold = std::max(0.05F, 0.02F * scale);
    const float difference = std::abs(centre - neighbour);
    if (difference <= threshold) {
        return EDGE_NONE;
    }
    return difference > 4.0F * threshold ? EDGE_STRONG : EDGE_WEAK;
}

// A different hit kind is strong. Otherwise a different block (8 bits) or face (4 bits from bit
// 16) is weak. Bits from 20 upward are never compared. The depth rule is then merged by taking the
// larger strength.
std::uint8_t reference_pair_edge(const CentreSample& centre, const CentreSample& neighbour) {
    const auto field = [](std::uint32_t word, int shift, std::uint32_t mask) { return (word >> shift) & mask; };
    std::uint8_t strength = EDGE_NONE;
    if (field(centre.metadata, 0, 255) != field(neighbour.metadata, 0, 255)) {
        strength = EDGE_STRONG;
    } else if (field(centre.metadata, 8, 255) != field(neighbour.metadata, 8, 255) ||
               field(centre.metadata, 16, 15) != field(neighbour.metadata, 16, 15)) {
        strength = EDGE_WEAK;
    }
    strength = std::max(strength, reference_depth_edge(centre.depth, neighbour.depth));
    const auto luminance = [](const std::array<float, 3>& c) { return 0.299F * c[0] + 0.587F * c[1] + 0.114F * c[2]; };
    // A luminance step above 0.08 can only raise the result to weak, never to strong. Because the
    // weights sum to 1, grey 0.5 against 0.59 differs by 0.09.
    if (std::abs(luminance(centre.color) - luminance(neighbour.color)) > 0.08F) {
        strength = std::max(strength, EDGE_WEAK);
    }
    return strength;
}

std::vector<std::uint8_t> reference_edge_mask(const CentreImages& images) {
    // The eight neighbours at Chebyshev distance 1, plus the four axis neighbours at distance 2.
    constexpr std::array<std::array<int, 2>, 12> offsets{{{-1, 0},
                                                          {1, 0},
                                                          {0, -1},
                                                          {0, 1},
                                                          {-1, -1},
                                                          {1, -1},
                                                          {-1, 1},
                                                          {1, 1},
                                                          {-2, 0},
                                                          {2, 0},
                                                          {0, -2},
                                                          {0, 2}}};
    std::vector<std::uint8_t> mask(images.samples.size(), EDGE_NONE);
    for (int y = 0; y < images.height; ++y) {
        for (int x = 0; x < images.width; ++x) {
            std::uint8_t strength = EDGE_NONE;
            for (const auto& [dx, dy] : offsets) {
                const int nx = x + dx;
                const int ny = y + dy;
                // Neighbours outside the image are skipped, not clamped. A border pixel is
                // therefore compared only with pixels inside the image.
                if (nx >= 0 && ny >= 0 && nx < images.width && ny < images.height) {
                    strength = std::max(strength, reference_pair_edge(images.at(x, y), images.at(nx, ny)));
                }
            }
            mask[static_cast<std::size_t>(y * images.width + x)] = strength;
        }
    }
    return mask;
}

// --- The real program ---

class AdaptiveEdgeGlTest : public ::testing::Test {
protected:
    // Outside the 0-2 strength range, so any texel still holding it was never written by the pass.
    static constexpr std::uint8_t UNWRITTEN = 7;

    // context_ is declared before program_, so the GL context exists when the production shader is
    // compiled here. The destructor body releases the program before the members, and so the
    // context, are destroyed.
    AdaptiveEdgeGlTest()
        : program_(RawComputeProgram::from_source(
              load_shader_source(testing::production_shader_path("adaptive_edge.comp")))) {}
    ~AdaptiveEdgeGlTest() override { program_->release(); }

    // Uploads the centre images, fills the mask with a marker, runs the pass over the image's
    // 16 x 16 group grid and returns the mask.
    std::vector<std::uint8_t> run_edge_pass(const CentreImages& images) {
        // Colour and depth are interleaved into one RGBA32F texel per pixel, with depth in alpha.
        std::vector<float> color_depth;
        std::vector<std::uint32_t> metadata;
        for (const CentreSample& sample : images.samples) {
            color_depth.insert(color_depth.end(), {sample.color[0], sample.color[1], sample.color[2], sample.depth});
            metadata.push_back(sample.metadata);
        }
        const std::vector<std::uint8_t> marker(images.samples.size(), UNWRITTEN);
        // Image units 1 and 2 hold the read-only colour/depth and metadata inputs. Unit 3 holds
        // the write-only mask, which starts filled with the marker.
        const std::array<GLuint, 3> textures{
            make_image(1, GL_RGBA32F, GL_RGBA, GL_FLOAT, images, color_depth.data(), GL_READ_ONLY),
            make_image(2, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, images, metadata.data(), GL_READ_ONLY),
            make_image(3, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, images, marker.data(), GL_WRITE_ONLY)};
        // Ceiling division. A 37 x 23 image dispatches 3 x 2 groups covering 48 x 32 invocations,
        // so part of the last groups lies outside the image.
        program_->run(static_cast<std::uint32_t>((images.width + 15) / 16),
                      static_cast<std::uint32_t>((images.height + 15) / 16));
        // Makes the shader's image stores visible to the texture read-back that follows.
        glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
        auto mask = testing::read_texture_texels<std::uint8_t>(GL_TEXTURE_2D, textures[2], GL_RED_INTEGER,
                                                               GL_UNSIGNED_BYTE, images.samples.size());
        glDeleteTextures(3, textures.data());
        return mask;
    }

    // Creates one immutable single-level texture and binds level 0 to an image unit with the same
    // format it was stored in. It leaves that texture bound to GL_TEXTURE_2D.
    static GLuint make_image(GLuint unit, GLenum internal_format, GLenum format, GLenum type,
                             const CentreImages& images, const void* texels, GLenum access) {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, internal_format, images.width, images.height);
        // R8UI rows of odd width, such as 21 or 37 bytes, are not 4-byte aligned, so the unpack
        // alignment must be 1.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, images.width, images.height, format, type, texels);
        glBindImageTexture(unit, texture, 0, GL_FALSE, 0, access, internal_format);
        return texture;
    }

private:
    testing::HiddenGlContext context_;
    std::unique_ptr<RawComputeProgram> program_;
};

// Two pixels side by side: each one's only neighbour inside the image is the other.
TEST_F(AdaptiveEdgeGlTest, PairRulesMatchTheClassifier) {
    const std::uint32_t voxel_stone_top = pack_metadata(1, 3, 2);
    struct Row {
        const char* name;
        CentreSample right;
        std::uint8_t expected;
    };
    // Depth 1 puts the depth thresholds at 0.05 (weak) and 0.2 (strong), which the depth rows step
    // across.
    const CentreSample left{{0.5F, 0.5F, 0.5F}, 1.0F, voxel_stone_top};
    const auto with_depth = [&](float depth) { return CentreSample{left.color, depth, voxel_stone_top}; };
    const auto with_metadata = [&](std::uint32_t word) { return CentreSample{left.color, 1.0F, word}; };
    const auto with_grey = [&](float grey) { return CentreSample{{grey, grey, grey}, 1.0F, voxel_stone_top}; };
    const std::vector<Row> rows{
        {"same", left, EDGE_NONE},
        {"other hit kind", with_metadata(pack_metadata(3, 3, 2)), EDGE_STRONG},
        {"other block", with_metadata(pack_metadata(1, 4, 2)), EDGE_WEAK},
        {"other face", with_metadata(pack_metadata(1, 3, 4)), EDGE_WEAK},
        {"no face", with_metadata(pack_metadata(1, 3, -1)), EDGE_WEAK},
        {"bits above the fields", with_metadata(voxel_stone_top | 0xFFF00000U), EDGE_NONE},
        {"depth +0.04 at 1", with_depth(1.04F), EDGE_NONE},
        {"depth +0.06 at 1", with_depth(1.06F), EDGE_WEAK},
        {"depth +0.19 at 1", with_depth(1.19F), EDGE_WEAK},
        {"depth +0.21 at 1", with_depth(1.21F), EDGE_STRONG},
        {"sky depth, same record", with_depth(SKY_DEPTH), EDGE_NONE},
        {"depth at half of infinity", with_depth(SKY_DEPTH * 0.5F), EDGE_NONE},
        {"depth just below half of infinity", with_depth(4.9e29F), EDGE_STRONG},
        {"luminance +0.07", with_grey(0.57F), EDGE_NONE},
        {"luminance +0.09", with_grey(0.59F), EDGE_WEAK},
        {"colour alone, black to white", with_grey(10.0F), EDGE_WEAK},
        {"sky beside terrain", CentreSample{left.color, SKY_DEPTH, pack_metadata(0, 0, -1)}, EDGE_STRONG},
    };
    // Each row uses a fresh 2 x 1 image. The rules are symmetric, so both pixels must show the
    // same strength. The third check ties the hand-written expectation to the CPU classifier.
    for (const Row& row : rows) {
        CentreImages images(2, 1, left);
        images.at(1, 0) = row.right;
        const auto mask = run_edge_pass(images);
        EXPECT_EQ(mask[0], row.expected) << row.name;
        EXPECT_EQ(mask[1], row.expected) << row.name;
        EXPECT_EQ(mask[0], reference_pair_edge(left, row.right)) << row.name;
    }
    // At depth 100 the threshold is 2 and the strong limit is 8, so these four pairs straddle both
    // limits.
    const struct {
        float near;
        float far;
        std::uint8_t expected;
    } at_hundred[]{{100.0F, 101.9F, EDGE_NONE},
                   {100.0F, 102.1F, EDGE_WEAK},
                   {100.0F, 107.9F, EDGE_WEAK},
                   {100.0F, 108.1F, EDGE_STRONG}};
    for (const auto& row : at_hundred) {
        CentreImages images(2, 1, with_depth(row.near));
        images.at(1, 0) = with_depth(row.far);
        EXPECT_EQ(run_edge_pass(images)[0], row.expected) << row.near << " against " << row.far;
    }
}

// A uniform image has no edge anywhere, the border included, though the tile's outside pixels
// hold sky values; a single pixel image too.
TEST_F(AdaptiveEdgeGlTest, ImageBorderIsNeverAnEdge) {
    // Covers a single pixel, exactly one work group, and a width that leaves part of the second
    // group outside the image.
    for (const auto& [width, height] : std::vector<std::array<int, 2>>{{1, 1}, {16, 16}, {21, 3}}) {
        const CentreImages images(width, height, CentreSample{{0.9F, 0.1F, 0.3F}, 3.0F, pack_metadata(1, 7, 0)});
        const auto mask = run_edge_pass(images);
        EXPECT_EQ(std::count(mask.begin(), mask.end(), EDGE_NONE), width * height) << width << " x " << height;
    }
}

// One odd pixel marks itself and exactly its twelve neighbours (distance 1 and the four at
// distance 2), also across work-group seams.
TEST_F(AdaptiveEdgeGlTest, OnePixelMarksItsTwelveNeighboursAcrossGroupSeams) {
    // Kind 1 ground. The odd pixel has sky depth and kind 0, so every pair involving it differs in
    // kind and is strong, while ground-to-ground pairs give none.
    const CentreSample ground{{0.2F, 0.6F, 0.2F}, 8.0F, pack_metadata(1, 2, 2)};
    // Positions at a group corner, straddling both seams, at the image origin, and at the last
    // pixel of a 34 x 21 image.
    for (const auto& [x, y] : std::vector<std::array<int, 2>>{{16, 16}, {15, 17}, {0, 0}, {33, 20}}) {
        CentreImages images(34, 21, ground);
        images.at(x, y) = CentreSample{{0.0F, 0.0F, 0.0F}, SKY_DEPTH, pack_metadata(0, 0, -1)};
        const auto mask = run_edge_pass(images);
        EXPECT_EQ(mask, reference_edge_mask(images)) << "odd pixel at " << x << ", " << y;
        int marked = 0;
        for (int py = 0; py < images.height; ++py) {
            for (int px = 0; px < images.width; ++px) {
                const int manhattan = std::abs(px - x) + std::abs(py - y);
                const bool chebyshev_one = std::max(std::abs(px - x), std::abs(py - y)) == 1;
                const bool axis_two = (px == x && std::abs(py - y) == 2) || (py == y && std::abs(px - x) == 2);
                const bool expected = manhattan == 0 || chebyshev_one || axis_two;
                const std::uint8_t strength = mask[static_cast<std::size_t>(py * images.width + px)];
                marked += strength != EDGE_NONE ? 1 : 0;
                EXPECT_EQ(strength, expected ? EDGE_STRONG : EDGE_NONE) << px << ", " << py;
            }
        }
        // The odd pixel plus its twelve neighbours is at most 13. A corner has fewer, for example
        // 1 + 3 + 2 = 6 at (0, 0).
        EXPECT_LE(marked, 13);
    }
}

// Scenes of random rectangles (hit kinds, blocks, faces, depths near and far, sky, colours) on
// sizes whose groups stick out of the image: every mask texel is written and equals the
// classifier.
TEST_F(AdaptiveEdgeGlTest, RandomScenesMatchTheClassifierOnPartialWorkGroups) {
    // A fixed seed keeps the scenes reproducible.
    std::mt19937 random(26);
    const auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    const auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    std::array<int, 3> strengths_seen{};
    for (const auto& [width, height] : std::vector<std::array<int, 2>>{{37, 23}, {17, 1}, {1, 40}, {48, 32}}) {
        CentreImages images(width, height);
        for (CentreSample& sample : images.samples) {
            // The background is sky with kind 0, so any rectangle edge meeting it is strong.
            sample = CentreSample{{0.0F, 0.0F, 0.0F}, SKY_DEPTH, pack_metadata(0, 0, -1)};
        }
        for (int rectangle = 0; rectangle < 14; ++rectangle) {
            const int x0 = pick(width);
            const int y0 = pick(height);
            // Rectangles are 1 to 12 pixels per side, clipped at the image's far edges. Later
            // rectangles overwrite earlier ones.
            const int x1 = std::min(width, x0 + 1 + pick(12));
            const int y1 = std::min(height, y0 + 1 + pick(12));
            const bool far = pick(2) == 1;
            const float base_depth = far ? uniform(50.0F, 200.0F) : uniform(0.3F, 4.0F);
            const std::array<float, 3> color{uniform(0.0F, 1.0F), uniform(0.0F, 1.0F), uniform(0.0F, 1.0F)};
            // Kind 0-4, block 0-2 and face -1 to 5, so duplicate records between neighbouring
            // rectangles are likely.
            const std::uint32_t word = pack_metadata(static_cast<std::uint32_t>(pick(5)),
                                                     static_cast<std::uint32_t>(pick(3)), pick(7) - 1);
            // A sloping surface: neighbouring pixels differ a little or a lot in depth.
            const float slope = uniform(0.0F, far ? 4.0F : 0.12F);
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    // Jitter only on red, up to 0.1, changes luminance by at most 0.0299. That
                    // stays under the 0.08 limit, so shading inside a rectangle never marks an
                    // edge by colour alone.
                    const float shade = uniform(0.0F, 0.1F);
                    images.at(x, y) = CentreSample{{color[0] + shade, color[1], color[2]},
                                                   base_depth + slope * static_cast<float>(x - x0), word};
                }
            }
        }
        const auto mask = run_edge_pass(images);
        const auto expected = reference_edge_mask(images);
        // Fails fast if any invocation, including those in partial groups, left a texel at the
        // marker.
        ASSERT_EQ(std::count(mask.begin(), mask.end(), UNWRITTEN), 0) << width << " x " << height;
        int differing = 0;
        for (std::size_t i = 0; i < mask.size(); ++i) {
            differing += mask[i] != expected[i] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0) << width << " x " << height;
        for (const std::uint8_t strength : expected) {
            // Indexed by strength 0-2, counted over all four scenes.
            ++strengths_seen[strength];
        }
    }
    // The scenes exercise every outcome.
    for (const int count : strengths_seen) {
        EXPECT_GT(count, 100);
    }
}

}  // namespace
}  // namespace voxmire
