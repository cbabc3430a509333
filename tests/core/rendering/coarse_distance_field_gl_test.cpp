/*
 * Checks the GPU coarse distance-field compute pass against a brute-force CPU reference, texel by
 * texel. `seeded_ring` builds reproducible volumes of mask bits with stale values in every high
 * nibble. `expect_equal_to_reference` compares each output byte, and the sun texel of each
 * water-only cell, printing at most five mismatches. It also requires that the fixture actually
 * held water and far distances. Each GL test creates a `HiddenGlContext` before its
 * `CoarseDistanceFieldDriver`; the last test needs no GL, since it only checks the dispatch group
 * counts.
 */
#include "core/rendering/coarse_distance_field.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "support/coarse_distance_field.hpp"
#include "support/gl_context.hpp"
#include "support/shader_probe.hpp"

namespace voxmire {
namespace {

using testing::CoarseDistanceFieldDriver;
using testing::CoarseDistanceResult;
using testing::CoarseRing;

// Scattered blockers, lava and cutout over a water layer in the lower third; stale distance
// bits in every high nibble, which the pass must ignore.
CoarseRing seeded_ring(std::array<int, 3> size, std::array<int, 3> origin, unsigned seed) {
    CoarseRing ring{size, origin, {}};
    // Casting the first factor to `std::size_t` makes the whole product size_t arithmetic, so
    // large rings cannot overflow `int`; for example, 20 * 12 * 24 gives 5760 bytes.
    ring.bytes.resize(static_cast<std::size_t>(size[0]) * size[1] * size[2]);
    // A fixed seed makes the `std::mt19937` sequence, and so the whole volume, identical on every
    // run.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    constexpr std::array<int, 7> MIXED = {1, 4, 8, 3, 5, 9, 6};
    for (int z = 0; z < size[2]; ++z) {
        for (int y = 0; y < size[1]; ++y) {
            for (int x = 0; x < size[0]; ++x) {
                int bits = 0;
                const double roll = unit(random);
                // About 3% of all cells take one of the seven `MIXED` values (picked by `random()
                // % 7`) at any height. Below `size[1] / 3` (y < 4 when the height is 12), a roll
                // in [0.03, 0.6) gives water, so roughly 57% of the lower cells are water.
                if (roll < 0.03) {
                    bits = MIXED[random() % MIXED.size()];
                } else if (y < size[1] / 3 && roll < 0.6) {
                    bits = COARSE_MASK_WATER;
                }
                // A value from 0 to 15 is shifted into the high nibble and OR'd with the mask
                // bits, which stay in the low nibble.
                const int stale = static_cast<int>(random() % 16);
                ring.bytes[ring.index({x, y, z})] = static_cast<std::uint8_t>(bits | (stale << 4));
            }
        }
    }
    return ring;
}

// `has_water` states whether the ring is expected to hold any water-only cell; it is false for the
// lone-solid test.
void expect_equal_to_reference(const CoarseRing& ring, const CoarseDistanceResult& gpu, bool has_water = true) {
    const CoarseDistanceResult expected = testing::reference_coarse_distance_field(ring);
    int mismatches = 0;
    int water_only = 0;
    int far_cells = 0;
    for (std::size_t i = 0; i < ring.bytes.size(); ++i) {
        // A cell counts as water-only only when its bits under `COARSE_MASK_ANY_VOXEL` equal
        // exactly `COARSE_MASK_WATER`, so water together with any other mask bit does not count.
        const bool is_water_only = (ring.bytes[i] & COARSE_MASK_ANY_VOXEL) == COARSE_MASK_WATER;
        water_only += is_water_only ? 1 : 0;
        // This counts cells whose reference distance (high nibble) is at least 3, so a field where
        // everything lies next to a blocker cannot pass unnoticed.
        far_cells += (expected.coarse_bytes[i] >> 4) >= 3 ? 1 : 0;
        // Sun texels are compared only on water-only cells; differences anywhere else are ignored.
        const bool sun_differs = is_water_only && gpu.sun_texels[i] != expected.sun_texels[i];
        // Short-circuiting means `mismatches` grows only on a differing texel. It keeps counting
        // past five, but only the first five are printed.
        if ((gpu.coarse_bytes[i] != expected.coarse_bytes[i] || sun_differs) && ++mismatches <= 5) {
            ADD_FAILURE() << "texel " << i << ": byte " << int(gpu.coarse_bytes[i]) << " expected "
                          << int(expected.coarse_bytes[i]) << ", sun " << gpu.sun_texels[i] << " expected "
                          << expected.sun_texels[i] << (is_water_only ? " (water only)" : "");
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The fixture would prove nothing on an all-zero field.
    EXPECT_EQ(water_only > 0, has_water);
    EXPECT_GT(far_cells, 0);
}

TEST(CoarseDistanceFieldGlTest, SeededVolumeWithRingOriginEqualsBruteForceReference) {
    const testing::HiddenGlContext context;
    // The non-zero origin forces the pass to honour `coarse_gpu_origin` rather than assume texel
    // and logical cells coincide.
    const CoarseRing ring = seeded_ring({20, 12, 24}, {7, 5, 11}, 1234);
    CoarseDistanceFieldDriver driver(ring.size);
    expect_equal_to_reference(ring, driver.run_and_read(ring));
}

TEST(CoarseDistanceFieldGlTest, PartialLastTileAlongAnAxisOf136EqualsBruteForceReference) {
    const testing::HiddenGlContext context;
    // With the 136-cell X axis, the dispatch test below shows 2 groups, so the second tile along X
    // covers only the cells left over after the first.
    const CoarseRing ring = seeded_ring({136, 9, 6}, {40, 0, 3}, 99);
    CoarseDistanceFieldDriver driver(ring.size);
    expect_equal_to_reference(ring, driver.run_and_read(ring));
    // A stale result left behind gives the same field again.
    expect_equal_to_reference(ring, driver.run_and_read(ring));
}

TEST(CoarseDistanceFieldGlTest, LoneSolidCellGivesShellsOneToFifteen) {
    const testing::HiddenGlContext context;
    CoarseRing ring{{64, 32, 32}, {0, 0, 0}, {}};
    // There is no water anywhere, hence `has_water` is false below.
    ring.bytes.assign(64 * 32 * 32, 0);
    ring.bytes[ring.index({24, 16, 16})] = COARSE_MASK_SOLID_BLOCKER;
    CoarseDistanceFieldDriver driver(ring.size);
    const CoarseDistanceResult gpu = driver.run_and_read(ring);
    expect_equal_to_reference(ring, gpu, false);
    // The blocker keeps its mask bits with a distance nibble of 0.
    EXPECT_EQ(gpu.coarse_bytes[ring.index({24, 16, 16})], COARSE_MASK_SOLID_BLOCKER);
    for (int dz = -1; dz <= 1; ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx != 0 || dy != 0 || dz != 0) {
                    // All 26 neighbours, including the diagonal ones, are at distance 1, so the
                    // distance is the largest per-axis offset.
                    EXPECT_EQ(gpu.coarse_bytes[ring.index({24 + dx, 16 + dy, 16 + dz})] >> 4, 1);
                }
            }
        }
    }
    for (int shell = 1; shell <= 15; ++shell) {
        EXPECT_EQ(gpu.coarse_bytes[ring.index({24 + shell, 16, 16})] >> 4, shell) << shell;
        // Offsets of 1 in y and z do not change the distance, because the X offset of `shell`
        // dominates.
        EXPECT_EQ(gpu.coarse_bytes[ring.index({24 + shell, 17, 15})] >> 4, shell) << shell;
    }
    // Sixteen cells away clamps to 15, the largest value a nibble holds.
    EXPECT_EQ(gpu.coarse_bytes[ring.index({24 + 16, 16, 16})] >> 4, 15);
}

TEST(CoarseDistanceFieldGlTest, WaterOnlyCellsHoldUpwardAndSunDistances) {
    const testing::HiddenGlContext context;
    // A water column at x = 8 under open sky; a blocker directly below, one above at height 4,
    // one beside at the same height on another X, one on the +Z side in the same X slice.
    CoarseRing ring{{17, 20, 17}, {3, 0, 5}, {}};
    ring.bytes.assign(17 * 20 * 17, 0);
    // The helper maps logical coordinates through `texel_of_logical`, so the ring origin {3, 0, 5}
    // is applied before indexing.
    auto set = [&](std::array<int, 3> logical, int bits) { ring.bytes[ring.index(ring.texel_of_logical(logical))] = bits; };
    set({8, 2, 8}, COARSE_MASK_WATER);
    set({8, 1, 8}, COARSE_MASK_SOLID_BLOCKER);
    set({8, 6, 8}, COARSE_MASK_WATER);
    set({8, 7, 8}, COARSE_MASK_LAVA);
    set({8, 10, 8}, COARSE_MASK_WATER);
    set({9, 10, 8}, COARSE_MASK_SOLID_BLOCKER);
    set({8, 10, 11}, COARSE_MASK_SOLID_BLOCKER);
    CoarseDistanceFieldDriver driver(ring.size);
    const CoarseDistanceResult gpu = driver.run_and_read(ring);
    expect_equal_to_reference(ring, gpu);
    // Reads the high nibble of the output byte; `sun` reads the separate sun texel, whose two
    // nibbles are checked below.
    auto distance = [&](std::array<int, 3> logical) { return gpu.coarse_bytes[ring.index(ring.texel_of_logical(logical))] >> 4; };
    auto sun = [&](std::array<int, 3> logical) { return gpu.sun_texels[ring.index(ring.texel_of_logical(logical))]; };
    // Below does not count (the lava five cells up does); above lowers both; beside on another X
    // lowers only the upward distance, and a blocker three cells towards +Z only that sun side.
    EXPECT_EQ(distance({8, 2, 8}), 5);
    EXPECT_EQ(sun({8, 2, 8}), 5 | (5 << 4));
    EXPECT_EQ(distance({8, 6, 8}), 1);
    EXPECT_EQ(sun({8, 6, 8}), 1 | (1 << 4));
    EXPECT_EQ(distance({8, 10, 8}), 1);
    // The +Z blocker three cells away sets the low sun nibble to 3.
    EXPECT_EQ(sun({8, 10, 8}), 3 | (9 << 4));
}

TEST(CoarseDistanceFieldGlTest, ProgramDeclaresTheInterfaceImagesAndUniforms) {
    const testing::HiddenGlContext context;
    // A 4x4x4 driver is enough, because only the program's interface is inspected.
    CoarseDistanceFieldDriver driver({4, 4, 4});
    const GLuint program = driver.program().glo();
    GLint work_group[3] = {};
    glGetProgramiv(program, GL_COMPUTE_WORK_GROUP_SIZE, work_group);
    EXPECT_EQ(work_group[0], COARSE_DISTANCE_TILE_SIZE);
    EXPECT_EQ(work_group[1], 1);
    struct Image {
        const char* name;
        GLint binding;
        GLenum type;
    };
    for (const Image& image : {Image{"coarse_volume_image", 4, GL_UNSIGNED_INT_IMAGE_3D},
                               Image{"coarse_distance_read_image", 5, GL_UNSIGNED_INT_IMAGE_3D},
                               Image{"coarse_distance_write_image", 6, GL_UNSIGNED_INT_IMAGE_3D}}) {
        const GLuint index = glGetProgramResourceIndex(program, GL_UNIFORM, image.name);
        ASSERT_NE(index, GL_INVALID_INDEX) << image.name;
        const GLenum properties[] = {GL_TYPE};
        GLint type = 0;
        glGetProgramResourceiv(program, GL_UNIFORM, index, 1, properties, 1, nullptr, &type);
        EXPECT_EQ(static_cast<GLenum>(type), image.type) << image.name;
        GLint binding = -1;
        // For an image uniform, `glGetUniformiv` returns the image unit it is bound to.
        glGetUniformiv(program, glGetUniformLocation(program, image.name), &binding);
        EXPECT_EQ(binding, image.binding) << image.name;
    }
    for (const char* name : {"coarse_gpu_size", "coarse_gpu_origin", "coarse_distance_stage"}) {
        EXPECT_NE(driver.program().get(name), nullptr) << name;
    }
}

// The first group count tiles the stage's own axis (136 → 2, 56 → 1, 168 → 2). The other two
// counts are the remaining axis sizes in x, y, z order.
TEST(CoarseDistanceFieldDispatch, GroupsCoverTilesThenTheOtherAxesInOrder) {
    EXPECT_EQ(coarse_distance_dispatch_groups(CoarseDistanceStage::X, {136, 56, 168}),
              (std::array<std::uint32_t, 3>{2, 56, 168}));
    EXPECT_EQ(coarse_distance_dispatch_groups(CoarseDistanceStage::Y, {136, 56, 168}),
              (std::array<std::uint32_t, 3>{1, 136, 168}));
    EXPECT_EQ(coarse_distance_dispatch_groups(CoarseDistanceStage::Z, {136, 56, 168}),
              (std::array<std::uint32_t, 3>{2, 136, 56}));
}

}  // namespace
}  // namespace voxmire
