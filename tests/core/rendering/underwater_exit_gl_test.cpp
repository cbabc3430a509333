// The underwater exit traversal on hand-built pools in an all-air window spanning -16..32 on
// every axis, against distances, normals and UVs worked out by hand from the surface rules:
// a source cell is 8/9 high, a level-3 cell 3/9, a falling cell or one under water is full.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/shader_probe.hpp"
#include "support/test_block_ids.hpp"
#include "support/voxel_traversal_fixture.hpp"

namespace voxmire {
namespace {

using testing::ProbeSlot;

constexpr std::uint8_t SOURCE = 8;
constexpr std::uint8_t LEVEL_3 = 3;
constexpr std::uint8_t FALLING = 136;

std::array<float, 3> exit_ray_direction(std::array<double, 3> v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {static_cast<float>(v[0] / length), static_cast<float>(v[1] / length), static_cast<float>(v[2] / length)};
}

testing::TraversalWindowOptions pools() {
    testing::TraversalWindowOptions options{.center_chunk_y = 0, .generate_terrain = false};
    auto water = [&](std::array<int, 3> voxel, std::uint8_t state) {
        options.edits.push_back({voxel, testing::WATER, state});
    };
    // A still 3 x 3 source pool.
    for (int z = 0; z < 3; ++z) {
        for (int x = -12; x < -9; ++x) {
            water({x, 8, z}, SOURCE);
        }
    }
    // A falling column of two cells.
    water({-12, 8, 20}, FALLING);
    water({-12, 9, 20}, FALLING);
    // A source cell beside a level-3 cell.
    water({-4, 8, 0}, SOURCE);
    water({-3, 8, 0}, LEVEL_3);
    // A source cell under a level-3 cell.
    water({4, 8, 0}, SOURCE);
    water({4, 9, 0}, LEVEL_3);
    // Source cells against stone, lava and tall grass.
    water({10, 8, 0}, SOURCE);
    options.edits.push_back({{11, 8, 0}, testing::STONE, 0});
    water({10, 8, 4}, SOURCE);
    options.edits.push_back({{11, 8, 4}, testing::LAVA, SOURCE});
    water({10, 8, 8}, SOURCE);
    options.edits.push_back({{11, 8, 8}, testing::TALL_GRASS, 0});
    // A source cell over a cave.
    water({16, 10, 0}, SOURCE);
    // Source cells on the window's maximum X face and its top layer.
    water({31, 8, 0}, SOURCE);
    water({20, 31, 0}, SOURCE);
    return options;
}

struct ExitCase {
    const char* what;
    std::array<float, 3> origin;
    std::array<float, 3> dir;
    // Block 0 expects no candidate.
    std::uint8_t block;
    std::array<int, 3> voxel;
    float t;
    int side;
    bool exit;
    bool custom_surface;
    std::array<float, 3> normal;
    std::array<float, 2> uv;
};

constexpr float EIGHT_NINTHS = 8.0F / 9.0F;

std::vector<ExitCase> exit_table() {
    const std::array<float, 3> slanted = exit_ray_direction({0.3, 1.0, 0.2});
    const std::array<float, 3> rising_east = exit_ray_direction({1.0, 0.3, 0.0});
    // The level-3 cell beside the source: west neighbour 8/9, its own 1/3 elsewhere, so its
    // plane falls by 5/18 per block eastwards from 17/36 at its west face.
    const std::array<float, 3> slope_normal = exit_ray_direction({5.0 / 18.0, 1.0, 0.0});
    const std::array<float, 2> no_uv{-1.0F, -1.0F};
    const std::array<float, 3> up{0.0F, 1.0F, 0.0F};
    const std::array<float, 3> none{0.0F, 0.0F, 0.0F};
    return {
        {"top plane straight up", {-10.5F, 8.3F, 1.5F}, up, testing::WATER, {-11, 8, 1}, EIGHT_NINTHS - 0.3F, 0, true,
         true, up, {0.0F, 0.0F}},
        {"top plane slanted", {-10.5F, 8.3F, 1.5F}, slanted, testing::WATER, {-11, 8, 1},
         (EIGHT_NINTHS - 0.3F) / slanted[1], 0, true, true, up, {0.0F, 0.0F}},
        // Out of the pool's east cell below its surface: the side face, V stretched over 8/9.
        {"side face into air", {-9.5F, 8.5F, 1.5F}, {1.0F, 0.0F, 0.0F}, testing::WATER, {-10, 8, 1}, 0.5F, 0, true,
         false, none, {0.5F, 1.0F - 0.5F / EIGHT_NINTHS}},
        // Rising towards the same face from near the surface: the top plane comes first.
        {"top plane before the side face", {-9.8F, 8.8F, 1.5F}, rising_east, testing::WATER, {-10, 8, 1},
         (EIGHT_NINTHS - 0.8F) / rising_east[1], 0, true, true, up, {0.0F, 0.0F}},
        {"full column's cube face", {-11.5F, 8.5F, 20.5F}, up, testing::WATER, {-12, 9, 20}, 1.5F, 1, true, false,
         none, no_uv},
        // From the source cell into the level-3 cell: exposed only above the lower surface.
        {"side face above the lower water", {-3.5F, 8.7F, 0.5F}, {1.0F, 0.0F, 0.0F}, testing::WATER, {-4, 8, 0},
         0.5F, 0, true, false, none, {0.5F, 1.0F - 0.7F / EIGHT_NINTHS}},
        {"through the face below the lower surface", {-3.5F, 8.3F, 0.5F}, {1.0F, 0.0F, 0.0F}, testing::WATER,
         {-3, 8, 0}, 0.5F + (17.0F / 36.0F - 0.3F) / (5.0F / 18.0F), 0, true, true, slope_normal, {0.0F, 0.0F}},
        {"never up into water", {4.5F, 8.5F, 0.5F}, up, testing::WATER, {4, 9, 0}, 1.0F / 3.0F + 0.5F, 0, true, true,
         up, {0.0F, 0.0F}},
        {"stone", {10.5F, 8.5F, 0.5F}, {1.0F, 0.0F, 0.0F}, testing::STONE, {11, 8, 0}, 0.5F, 0, false, false, none,
         no_uv},
        {"lava", {10.5F, 8.5F, 4.5F}, {1.0F, 0.0F, 0.0F}, testing::LAVA, {11, 8, 4}, 0.5F, 0, false, false, none,
         no_uv},
        {"tall grass", {10.5F, 8.5F, 8.5F}, {1.0F, 0.0F, 0.0F}, testing::TALL_GRASS, {11, 8, 8}, 0.5F, 0, false,
         false, none, no_uv},
        {"bottom face over a cave", {16.5F, 10.5F, 0.5F}, {0.0F, -1.0F, 0.0F}, testing::WATER, {16, 10, 0}, 0.5F, 1,
         true, false, none, no_uv},
        {"neighbour beyond the maximum X face", {31.5F, 8.5F, 0.5F}, {1.0F, 0.0F, 0.0F}, 0, {}, 0.0F, 0, false, false,
         none, no_uv},
        {"neighbour above the top layer", {20.5F, 31.5F, 0.5F}, up, 0, {}, 0.0F, 0, false, false, none, no_uv},
    };
}

TEST(UnderwaterExitGlTest, HandWorkedExitTable) {
    const testing::TraversalWindow window(pools());
    testing::ShaderProbe probe("underwater_exit_probe.comp");
    window.bind(probe);
    probe.set_int("camera_underwater", 1);
    probe.set_int("camera_in_lava", 0);
    const std::vector<ExitCase> table = exit_table();
    std::vector<ProbeSlot> slots;
    for (const ExitCase& c : table) {
        slots.push_back({testing::probe_word(c.origin[0]), testing::probe_word(c.origin[1]),
                         testing::probe_word(c.origin[2]), 0});
        slots.push_back(testing::probe_floats(c.dir[0], c.dir[1], c.dir[2]));
        slots.insert(slots.end(), 4, ProbeSlot{});
    }
    const std::vector<ProbeSlot> out = probe.run(slots, table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ExitCase& c = table[i];
        const ProbeSlot& cell = out[i * 6 + 2];
        const ProbeSlot& hit = out[i * 6 + 3];
        const ProbeSlot& normal = out[i * 6 + 4];
        const ProbeSlot& uv = out[i * 6 + 5];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cell[3], c.block);
        if (c.block == 0) {
            continue;
        }
        EXPECT_EQ((std::array<int, 3>{testing::probe_int(cell[0]), testing::probe_int(cell[1]),
                                      testing::probe_int(cell[2])}),
                  c.voxel);
        EXPECT_NEAR(testing::probe_float(hit[0]), c.t, 1e-5);
        EXPECT_EQ((hit[2] & 1U) != 0, c.exit);
        EXPECT_EQ((hit[2] & 2U) != 0, c.custom_surface);
        if (c.custom_surface) {
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR(testing::probe_float(normal[axis]), c.normal[axis], 1e-5) << "normal axis " << axis;
            }
        } else {
            EXPECT_EQ(static_cast<int>(hit[1]), c.side);
        }
        EXPECT_NEAR(testing::probe_float(uv[0]), c.uv[0], 1e-5);
        EXPECT_NEAR(testing::probe_float(uv[1]), c.uv[1], 1e-5);
    }
}

}  // namespace
}  // namespace voxmire
