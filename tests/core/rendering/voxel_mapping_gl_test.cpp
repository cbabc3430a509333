// The window addressing layer through a probe: ring mapping, the window interval, sky light and
// sky visibility outside and inside the window's footprint, top-Y clipping, the category sets of
// each ray type and the distance readers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"
#include "support/gl_context.hpp"
#include "support/shader_probe.hpp"

namespace voxmire {
namespace {

using testing::ProbeSlot;
using testing::probe_float;
using testing::probe_floats;
using testing::probe_ints;

// Operation codes the probe shader dispatches on, one in the first slot of each case.
enum VoxelMappingOp {
    FINE_TEXEL = 0, WINDOW_INTERVAL = 1, SKY_LIGHT = 2, OPEN_SKY = 3, CLIP_VISIBLE = 4, CLIP_SHADOW = 5,
    CATEGORY_SETS = 6, DISTANCE_READERS = 7, COARSE_TEXEL = 9, COLUMN_TEXEL = 10, SKY_COLUMN_TEXEL = 11,
};

// Slot 0 holds the operation and integer arguments, slots 1 and 2 a ray's origin with t_start and
// direction with t_end, slot 3 the shader's answer.
struct Case {
    std::array<ProbeSlot, 4> slots{};
};

Case cell_case(VoxelMappingOp op, std::array<int, 3> cell) {
    Case c;
    c.slots[0] = probe_ints(op, cell[0], cell[1], cell[2]);
    return c;
}

// The interval limits ride in the fourth lane of the origin and direction slots.
Case ray_case(VoxelMappingOp op, std::array<float, 3> origin, std::array<float, 3> dir, float t_start = 0.0F, float t_end = 0.0F) {
    Case c;
    c.slots[0] = probe_ints(op);
    c.slots[1] = probe_floats(origin[0], origin[1], origin[2], t_start);
    c.slots[2] = probe_floats(dir[0], dir[1], dir[2], t_end);
    return c;
}

class VoxelMappingGlTest : public ::testing::Test {
protected:
    // Every test starts from a window of voxels 0 to 16 on each axis unless it sets another.
    VoxelMappingGlTest() : probe_("voxel_mapping_probe.comp") { set_window({0, 0, 0}, {16, 16, 16}); }

    void set_window(std::array<int, 3> min, std::array<int, 3> max) {
        probe_.set_ivec3("loaded_min_voxel", min);
        probe_.set_ivec3("loaded_max_voxel", max);
    }

    // Flattens the cases four slots each and keeps only slot 3 of each, so answers line up with
    // cases by position.
    std::vector<ProbeSlot> run(const std::vector<Case>& cases) {
        std::vector<ProbeSlot> slots;
        for (const Case& c : cases) {
            slots.insert(slots.end(), c.slots.begin(), c.slots.end());
        }
        const std::vector<ProbeSlot> out = probe_.run(slots, cases.size());
        std::vector<ProbeSlot> answers;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            answers.push_back(out[i * 4 + 3]);
        }
        return answers;
    }

    testing::HiddenGlContext context_;
    testing::ShaderProbe probe_;
};

TEST_F(VoxelMappingGlTest, RingMappingWrapsOnceAtTheRingSize) {
    // X: a 42-slot ring (672 voxels) whose window starts at chunk -3 in slot 39.
    set_window({-48, -16, -32}, {608, 32, 0});
    // Each axis maps a coordinate to coordinate - window minimum + gpu origin, less the ring size
    // once it reaches it: x = -40 gives -40 + 48 + 624 = 632, x = 0 gives 672, which wraps to 0,
    // and x = 607 gives 1279 - 672 = 607.
    probe_.set_ivec3("fine_gpu_origin", {624, 48, 16});
    probe_.set_ivec3("fine_gpu_size", {672, 64, 48});
    // Coarse and column texels follow the same rule in cells: coarse x = -1 gives -1 + 12 + 156 =
    // 167, and 0 gives 168, which wraps to 0.
    probe_.set_ivec3("loaded_min_coarse_cell", {-12, -4, -8});
    probe_.set_ivec3("coarse_gpu_origin", {156, 12, 4});
    probe_.set_ivec3("coarse_gpu_size", {168, 16, 12});
    probe_.set_ivec2("loaded_min_column_cell", {-12, -8});
    probe_.set_ivec2("column_gpu_origin", {156, 4});
    probe_.set_ivec2("column_gpu_size", {168, 12});
    // Sky column texels count voxel columns from the window's voxel minimum: z = -17 gives -17 +
    // 32 + 16 = 31.
    probe_.set_ivec2("sky_gpu_origin", {624, 16});
    probe_.set_ivec2("sky_gpu_size", {672, 48});
    const std::vector<ProbeSlot> answers = run({
        cell_case(FINE_TEXEL, {-40, -16, -32}), cell_case(FINE_TEXEL, {-1, 0, -1}), cell_case(FINE_TEXEL, {0, -1, -17}),
        cell_case(FINE_TEXEL, {607, 31, -16}), cell_case(COARSE_TEXEL, {-1, -1, -5}), cell_case(COARSE_TEXEL, {0, 0, -4}),
        cell_case(COLUMN_TEXEL, {-1, 0, -4}), cell_case(SKY_COLUMN_TEXEL, {-1, 0, -17}),
    });
    // The column case uses x and z of its cell: (-1, 0, -4) gives 167 and -4 + 8 + 4 = 8.
    const std::vector<std::array<std::uint32_t, 3>> expected = {
        {632, 48, 16}, {671, 0, 47}, {0, 63, 31}, {607, 31, 32}, {167, 15, 7}, {0, 0, 8}, {167, 8, 0}, {671, 31, 0}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((std::array<std::uint32_t, 3>{answers[i][0], answers[i][1], answers[i][2]}), expected[i]) << i;
    }
}

TEST_F(VoxelMappingGlTest, WindowIntervalTable) {
    struct Row {
        std::array<float, 3> origin;
        std::array<float, 3> dir;
        bool hit;
        float t_start;
        float t_end;
    };
    // Answer slot 0 is the hit flag, slots 1 and 2 the entry and exit distances. On the diagonal
    // row x enters at 4 / 0.6 and y at 4 / 0.8 = 5, so entry is the later; y leaves at 20 / 0.8 =
    // 25 before x at 20 / 0.6 = 33.3, so exit is 25.
    const std::vector<Row> rows = {
        {{16, 8, -5}, {0, 0, 1}, false, 0, 0},   // parallel at the maximum: misses
        {{0, 8, -5}, {0, 0, 1}, true, 5, 21},    // parallel at the minimum: enters
        {{8, 8, 30}, {0, 0, 1}, false, 0, 0},    // window behind the origin
        {{8, 8, 8}, {1, 0, 0}, true, 0, 8},      // inside: starts at 0
        {{-4, 4, 4}, {1, 0, 0}, true, 4, 20},
        {{-4, 20, 4}, {1, 0, 0}, false, 0, 0},
        {{-4, -4, 8}, {0.6F, 0.8F, 0}, true, 4.0F / 0.6F, 25},
    };
    std::vector<Case> cases;
    for (const Row& row : rows) {
        cases.push_back(ray_case(WINDOW_INTERVAL, row.origin, row.dir));
    }
    const std::vector<ProbeSlot> answers = run(cases);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(answers[i][0], rows[i].hit ? 1U : 0U) << i;
        if (rows[i].hit) {
            EXPECT_NEAR(probe_float(answers[i][1]), rows[i].t_start, 1e-5) << i;
            EXPECT_NEAR(probe_float(answers[i][2]), rows[i].t_end, 1e-5) << i;
        }
    }
}

TEST_F(VoxelMappingGlTest, SkyLightOutsideTheWindowAndOpenSky) {
    // Sky column tops of a 16 x 16 footprint: column (3, 3) tops out at 7, column (5, 5) is empty.
    std::vector<std::int32_t> tops(16 * 16, 2);
    tops[3 + 16 * 3] = 7;
    tops[5 + 16 * 5] = EMPTY_HIGHEST_OCCUPIED_Y;
    const testing::ProbeTexture sky_tops(GL_R32I, GL_RED_INTEGER, GL_INT, {16, 16, 0}, tops.data(), 8);
    probe_.set_ivec2("sky_gpu_origin", {0, 0});
    probe_.set_ivec2("sky_gpu_size", {16, 16});
    probe_.set_int("loaded_max_occupied_y", 10);
    // Inside the window's x, z footprint a cell at or above its top gets 15 at any height; a cell
    // outside the footprint on x or z (16 already lies outside) or below the window gets 0.
    const std::vector<ProbeSlot> light = run({
        cell_case(SKY_LIGHT, {4, 16, 4}), cell_case(SKY_LIGHT, {15, 100, 0}), cell_case(SKY_LIGHT, {16, 16, 4}),
        cell_case(SKY_LIGHT, {4, -1, 4}), cell_case(SKY_LIGHT, {-1, 20, 4}), cell_case(SKY_LIGHT, {4, 20, 16}),
    });
    const std::vector<std::uint32_t> expected_light = {15, 15, 0, 0, 0, 0};
    for (std::size_t i = 0; i < expected_light.size(); ++i) {
        EXPECT_EQ(light[i][0], expected_light[i]) << i;
    }
    // Column (3, 3) tops out at y 7, so its top face is at 8: 8.001 still counts as closed while
    // 8.0012 is open, which pins the tolerance between them.
    const float closed = 7.0F + 1.0F + 0.001F;
    const std::vector<Case> open_cases = {
        ray_case(OPEN_SKY, {3.5F, closed, 3.5F}, {}), ray_case(OPEN_SKY, {3.5F, 8.0012F, 3.5F}, {}),
        ray_case(OPEN_SKY, {5.5F, 0.5F, 5.5F}, {}),   ray_case(OPEN_SKY, {20.0F, 100.0F, 3.0F}, {}),
        ray_case(OPEN_SKY, {3.5F, 3.0F, 3.9F}, {}),
    };
    const std::vector<ProbeSlot> open = run(open_cases);
    // Open above (3, 3) past the tolerance and anywhere over the empty column; closed outside the
    // footprint at x = 20 and below a column top.
    const std::vector<std::uint32_t> expected_open = {0, 1, 1, 0, 0};
    for (std::size_t i = 0; i < expected_open.size(); ++i) {
        EXPECT_EQ(open[i][0], expected_open[i]) << i;
    }
    // With the empty value as the loaded top, every point is open sky, even outside the footprint
    // or under a column top.
    probe_.set_int("loaded_max_occupied_y", EMPTY_HIGHEST_OCCUPIED_Y);
    for (const ProbeSlot& answer : run(open_cases)) {
        EXPECT_EQ(answer[0], 1U);
    }
}

TEST_F(VoxelMappingGlTest, TopYClipOfVisibleAndShadowIntervals) {
    probe_.set_int("loaded_max_occupied_y", 10);  // empty space from y = 11
    struct Row {
        std::array<float, 3> origin;
        std::array<float, 3> dir;
        float t_start;
        float t_end;
        bool kept;
        float clipped_end;
    };
    // A ray rising from y 5 reaches the empty space at y 11 after t = 6, or 6 / 0.8 = 7.5 on the
    // diagonal; from y 0 the cut falls at t = 11, so a start of 10.5 keeps [10.5, 11] while 11.5
    // or 10.99995 leaves nothing.
    const std::vector<Row> rows = {
        {{4, 12, 4}, {0, 1, 0}, 0, 50, false, 50},        // rising above everything
        {{4, 11, 4}, {1, 0, 0}, 0, 50, false, 50},        // level at the empty-space start
        {{4, 12, 4}, {0, -1, 0}, 0, 30, true, 30},        // descending keeps its end
        {{4, 5, 4}, {0, 1, 0}, 0, 50, true, 6},           // rising from below: clipped
        {{4, 5, 4}, {0.6F, 0.8F, 0}, 0, 100, true, 7.5F},
        {{4, 0, 4}, {0, 1, 0}, 10.5F, 50, true, 11},
        {{4, 0, 4}, {0, 1, 0}, 11.5F, 50, false, 50},
        {{4, 0, 4}, {0, 1, 0}, 10.99995F, 50, false, 11},  // nothing left beyond the tolerance
    };
    std::vector<Case> cases;
    for (const Row& row : rows) {
        // Cases alternate per row, so answer 2 * i + k is row i, with k = 0 visible and k = 1
        // shadow; both must agree.
        cases.push_back(ray_case(CLIP_VISIBLE, row.origin, row.dir, row.t_start, row.t_end));
        cases.push_back(ray_case(CLIP_SHADOW, row.origin, row.dir, row.t_start, row.t_end));
    }
    const std::vector<ProbeSlot> answers = run(cases);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t k = 0; k < 2; ++k) {
            const ProbeSlot& answer = answers[2 * i + k];
            EXPECT_EQ(answer[0], rows[i].kept ? 1U : 0U) << i << (k == 0 ? " visible" : " shadow");
            if (rows[i].kept) {
                EXPECT_NEAR(probe_float(answer[2]), rows[i].clipped_end, 1e-5) << i;
                // The start must come back unchanged bit for bit; only the clipped end gets a
                // tolerance.
                EXPECT_EQ(probe_float(answer[1]), rows[i].t_start) << i;
            }
        }
    }
    // With the empty value as the loaded top, both kinds drop even a ray rising from y -20 and one
    // descending.
    probe_.set_int("loaded_max_occupied_y", EMPTY_HIGHEST_OCCUPIED_Y);
    for (const ProbeSlot& answer : run({ray_case(CLIP_VISIBLE, {4, -20, 4}, {0, 1, 0}, 0, 50),
                                        ray_case(CLIP_SHADOW, {4, 5, 4}, {0, -1, 0}, 0, 50)})) {
        EXPECT_EQ(answer[0], 0U);
    }
}

TEST_F(VoxelMappingGlTest, CategorySetsPerCameraMediumAndDistanceReaders) {
    struct Medium {
        int underwater;
        int in_lava;
        ProbeSlot sets;  // visible, visible skipping water, shadow, underwater exit
    };
    // In the coarse bits the addressing test uses (1 stone, 2 water, 4 lava, 8 tall grass), being
    // underwater drops water from the visible set only, 15 to 13, while being in lava drops lava
    // from all four sets, e.g. shadow 5 to 1.
    for (const Medium& medium : {Medium{0, 0, {15, 13, 5, 15}}, Medium{1, 0, {13, 13, 5, 15}}, Medium{0, 1, {11, 9, 1, 11}}}) {
        probe_.set_int("camera_underwater", medium.underwater);
        probe_.set_int("camera_in_lava", medium.in_lava);
        EXPECT_EQ(run({cell_case(CATEGORY_SETS, {})})[0], medium.sets) << medium.underwater << medium.in_lava;
    }
    probe_.set_int("camera_underwater", 0);
    probe_.set_int("camera_in_lava", 0);

    // The sun distances of the water-only cell at coarse texel (1, 0, 0): +Z 7, -Z 5.
    const std::array<std::uint16_t, 2> sun = {0x00, 0x57};
    const testing::ProbeTexture sun_texture(GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, {2, 1, 1}, sun.data(), 12);
    struct Reader {
        int mask;
        int use_sun;
        int shift;
        float suppress;
        std::uint32_t visible;
        std::uint32_t shadow;
    };
    // For the water-only cell 2 the visible reader gives 0 and the shadow reader the value in the
    // upper bits, 9; use_sun replaces that with the sun nibble (7 at shift 0, 5 at shift 4), and
    // suppress 1 gives 0. Cells 1, 3 and 8 return their upper bits to both readers whatever the
    // flags.
    const std::vector<Reader> readers = {
        {2 | 9 << 4, 0, 0, 0, 0, 9}, {2 | 9 << 4, 1, 0, 0, 0, 7}, {2 | 9 << 4, 1, 4, 0, 0, 5},
        {2 | 9 << 4, 1, 0, 1, 0, 0}, {2 | 9 << 4, 0, 0, 1, 0, 0}, {1 | 6 << 4, 1, 4, 1, 6, 6},
        {3 | 4 << 4, 1, 0, 1, 4, 4}, {8 | 3 << 4, 0, 0, 0, 3, 3},
    };
    std::vector<Case> cases;
    for (const Reader& reader : readers) {
        Case c = cell_case(DISTANCE_READERS, {reader.mask, reader.use_sun, reader.shift});
        c.slots[1] = probe_floats(reader.suppress);
        cases.push_back(c);
    }
    const std::vector<ProbeSlot> answers = run(cases);
    for (std::size_t i = 0; i < readers.size(); ++i) {
        EXPECT_EQ(answers[i][0], readers[i].visible) << i;
        EXPECT_EQ(answers[i][1], readers[i].shadow) << i;
        // Slot 3 echoes the low four bits of the mask.
        EXPECT_EQ(answers[i][3], static_cast<std::uint32_t>(readers[i].mask & 15)) << i;
    }
}

}  // namespace
}  // namespace voxmire
