/*
 * Holds the full sky-light build and the single-block repair to the brute-force oracle from the
 * test world. build_chunk_window_sky_light returns arrays only for chunks with some light, and
 * every fully lit chunk shares one array. apply_chunk_window_sky_light installs that map across a
 * window, and chunks absent from the map end up dark. update_sky_light_after_block_change is
 * called after a block is already placed, and it returns exactly the chunks whose published array
 * changed. Other tests pin down the geometry: only the top chunk of each column receives direct
 * light, a gap closes every chunk below it, and light loses one level per step sideways.
 */
#include "world/lighting/sky_light.hpp"

#include <map>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "utils/errors.hpp"
#include "world/lighting/sky_light_test_world.hpp"

namespace voxmire {
namespace {

using namespace voxmire::testing;

// True when any byte is nonzero, meaning the array holds some light.
bool holds_light(const PackedSkyLight& packed) {
    return std::any_of(packed.begin(), packed.end(), [](std::uint8_t byte) { return byte != 0; });
}

bool all_lit(const ChunkBytes& levels) {
    return std::all_of(levels.begin(), levels.end(), [](std::uint8_t level) { return level == 15; });
}

bool any_lit(const ChunkBytes& levels) {
    return std::any_of(levels.begin(), levels.end(), [](std::uint8_t level) { return level != 0; });
}

// A random small window, sometimes with the top chunk of one column left out (that column's
// top is lower), sometimes three layers high with a gap in the middle of one column.
ChunkCoordSet random_window(std::mt19937& random) {
    std::uniform_int_distribution<int> origin(-2, 1);
    const ChunkCoord low{origin(random), origin(random), origin(random)};
    // Shapes 0 and 1 keep a full box two layers high; shape 2 removes the top chunk of the low
    // corner column; shape 3 is three layers high and removes the middle chunk of that column,
    // leaving a gap.
    const int shape = std::uniform_int_distribution<int>(0, 3)(random);
    ChunkCoordSet window = box_window(low, {std::uniform_int_distribution<int>(2, 3)(random), shape == 3 ? 3 : 2,
                                            std::uniform_int_distribution<int>(2, 3)(random)});
    if (shape >= 2) {
        window.erase(ChunkCoord{low.x, low.y + 1, low.z});
    }
    return window;
}

TEST(SkyLightBuildTest, MatchesTheDefinitionOnRandomWindows) {
    std::mt19937 random(9110);
    for (int trial = 0; trial < 300; ++trial) {
        SkyLightTestWorld world;
        const ChunkCoordSet window = random_window(random);
        fill_random(world, window, random);
        const SkyLightUpdates built = build_chunk_window_sky_light(world.view(), window);
        const LevelsByCoord expected = brute_force_sky_light(world, window);

        SkyLightArray full_direct;
        for (const auto& [coord, levels] : expected) {
            const auto it = built.find(coord);
            // A chunk has an entry exactly when the oracle gives it some light; a fully dark chunk
            // is left out, not stored as zeros.
            ASSERT_EQ(it != built.end(), any_lit(levels)) << "trial " << trial;
            if (it == built.end()) {
                continue;
            }
            ASSERT_TRUE(it->second && holds_light(*it->second));
            if (all_lit(levels)) {
                // Every fully lit chunk of one build shares the one read-only array.
                full_direct = full_direct ? full_direct : it->second;
                ASSERT_EQ(it->second, full_direct);
            }
        }
        // Installing the map must reproduce the oracle, which also covers the chunks left out of
        // it.
        apply_chunk_window_sky_light(world.view(), window, built);
        ASSERT_EQ(published_sky_light(world, window), expected) << "trial " << trial;
    }
}

TEST(SkyLightBuildTest, ShaftAndTunnelLoseOneLevelPerStep) {
    const ChunkCoordSet window = box_window({0, -1, 0}, {3, 2, 1});
    SkyLightTestWorld world(window);
    // Stone fills every cell of the two-layer, three-column window, so the only light comes
    // through the shaft.
    world.fill({0, -16, 0}, {47, 15, 15}, STONE);
    world.fill({3, 4, 5}, {3, 15, 5}, AIR);    // shaft under open sky, floor at y 3
    world.fill({4, 4, 5}, {40, 4, 5}, AIR);    // tunnel leaving the shaft's lowest air cell
    light_window(world, window);

    for (int y = 4; y <= 15; ++y) {
        // Direct light keeps level 15 all the way down an open column.
        EXPECT_EQ(world.level({3, y, 5}), 15) << y;
    }
    EXPECT_EQ(world.level({3, 3, 5}), 0);
    for (int k = 1; k <= 16; ++k) {
        // The tunnel loses one level per cell: x 16, the chunk border, has level 2 (k = 13), and
        // from k = 15 on the level is clamped to 0.
        EXPECT_EQ(world.level({3 + k, 4, 5}), std::max(0, 15 - k)) << k;
    }
    EXPECT_EQ(published_sky_light(world, window), brute_force_sky_light(world, window));
}

TEST(SkyLightBuildTest, OnlyTheTopOfTheWindowIsOpen) {
    // A gap in a chunk column closes every column below it, even under open air.
    const ChunkCoordSet gap_window = {{0, 2, 0}, {0, 0, 0}};
    SkyLightTestWorld world(gap_window);
    light_window(world, gap_window);
    EXPECT_FALSE(world.chunk({0, 0, 0}).sky_light());
    EXPECT_TRUE(world.chunk({0, 2, 0}).sky_light());

    // A cave that opens on a side face or the bottom face stays dark: the outside is opaque.
    SkyLightTestWorld cave_world;
    cave_world.fill({0, 0, 0}, {15, 15, 15}, STONE);
    // Air reaching the x = 15 face and the y = 0 face; the neighbouring air chunks exist but lie
    // outside the window.
    cave_world.fill({8, 0, 8}, {15, 6, 9}, AIR);
    cave_world.chunk({1, 0, 0});
    cave_world.chunk({0, -1, 0});
    light_window(cave_world, {{0, 0, 0}});
    EXPECT_FALSE(cave_world.chunk({0, 0, 0}).sky_light());
}

TEST(SkyLightBuildTest, StoneRoofDarkensUnlessLightComesThroughAFace) {
    SkyLightTestWorld world;
    world.fill({0, 15, 0}, {15, 15, 15}, STONE);
    world.chunk({1, 0, 0});
    // The stone roof at y 15 shuts out direct light, and chunk (1,0,0) is not in the window.
    light_window(world, {{0, 0, 0}});
    EXPECT_FALSE(world.chunk({0, 0, 0}).sky_light());

    const ChunkCoordSet window = {{0, 0, 0}, {1, 0, 0}};
    light_window(world, window);
    // With (1,0,0) in the window its cells get direct light at 15, so light entering through the
    // shared face falls to 14 and then 13.
    EXPECT_EQ(world.level({15, 5, 5}), 14);
    EXPECT_EQ(world.level({14, 5, 5}), 13);
    EXPECT_EQ(published_sky_light(world, window), brute_force_sky_light(world, window));
}

TEST(SkyLightBuildTest, StoneTopLayerDarkensTheWindowAndOpenAirSharesOneArray) {
    const ChunkCoordSet window = box_window({0, 0, 0}, {2, 2, 2});
    SkyLightTestWorld air(window);
    const SkyLightUpdates lit = build_chunk_window_sky_light(air.view(), window);
    ASSERT_EQ(lit.size(), window.size());
    for (const auto& [coord, packed] : lit) {
        // In an all-air window every chunk maps to the same array instance.
        EXPECT_EQ(packed, lit.begin()->second);
    }
    EXPECT_TRUE(std::all_of(lit.begin()->second->begin(), lit.begin()->second->end(),
                            [](std::uint8_t byte) { return byte == 0xFF; }));

    SkyLightTestWorld roofed(window);
    light_window(roofed, window);
    // Fills layer 1, the top layer, with stone after the window has been lit, so the stale light
    // is still published.
    roofed.fill({0, 16, 0}, {31, 31, 31}, STONE);
    EXPECT_TRUE(build_chunk_window_sky_light(roofed.view(), window).empty());
    // With an empty map every chunk goes dark, and since each one was lit before, apply reports
    // the whole window as changed.
    EXPECT_EQ(apply_chunk_window_sky_light(roofed.view(), window, {}), window);
    for (const ChunkCoord& coord : window) {
        EXPECT_FALSE(roofed.chunk(coord).sky_light());
    }
}

TEST(SkyLightBuildTest, UnresolvedCoordinateIsALookupError) {
    SkyLightTestWorld world;
    world.chunk({0, 0, 0});
    try {
        build_chunk_window_sky_light(world.view(), {{0, 0, 0}, {0, -1, 0}});
        FAIL();
    } catch (const LookupError& error) {
        // The error message names the missing coordinate.
        EXPECT_STREQ(error.what(), "Chunk (0, -1, 0) is not in the chunk mapping.");
    }
}

// The published arrays of the window, to tell which chunks a repair changed.
std::map<ChunkCoord, std::optional<PackedSkyLight>> published_arrays(SkyLightTestWorld& world,
                                                                     const ChunkCoordSet& window) {
    std::map<ChunkCoord, std::optional<PackedSkyLight>> arrays;
    for (const ChunkCoord& coord : window) {
        const SkyLightArray& packed = world.chunk(coord).sky_light();
        // Copies the array contents and uses nullopt for a dark chunk, so the later comparison
        // sees changed light and not just a new pointer.
        arrays[coord] = packed ? std::optional<PackedSkyLight>(*packed) : std::nullopt;
    }
    return arrays;
}

ChunkCoordSet edit_and_repair(SkyLightTestWorld& world, const ChunkCoordSet& window, const WorldCell& cell,
                              int block_id) {
    // The block is placed before the repair, which therefore sees the edited world.
    world.set_block(cell, block_id);
    return update_sky_light_after_block_change(world.view(), window, cell, block_id);
}

TEST(SkyLightRepairTest, RandomEditsKeepTheFieldOfAFullBuild) {
    std::mt19937 random(2110);
    for (int trial = 0; trial < 40; ++trial) {
        SkyLightTestWorld world;
        const ChunkCoordSet window = random_window(random);
        fill_random(world, window, random);
        light_window(world, window);
        std::vector<ChunkCoord> coords(window.begin(), window.end());
        // Sorting fixes the order of the picks, so the seed alone decides which chunk is edited.
        std::sort(coords.begin(), coords.end());
        std::uniform_int_distribution<int> local(0, CHUNK_SIZE - 1);
        for (int edit = 0; edit < 25; ++edit) {
            const ChunkCoord& coord = coords[std::uniform_int_distribution<std::size_t>(0, coords.size() - 1)(random)];
            const WorldCell cell{coord.x * CHUNK_SIZE + local(random), coord.y * CHUNK_SIZE + local(random),
                                 coord.z * CHUNK_SIZE + local(random)};
            // Opaque blocks replace transmitting ones and transmitting blocks replace opaque ones,
            // so every edit changes what passes light.
            const int block_id = transmits(world.block(cell)) ? (edit % 2 ? LEAVES : STONE) : (edit % 2 ? AIR : WATER);
            const auto before = published_arrays(world, window);
            const ChunkCoordSet changed = edit_and_repair(world, window, cell, block_id);

            ASSERT_EQ(published_sky_light(world, window), brute_force_sky_light(world, window))
                << "trial " << trial << " edit " << edit;
            const auto after = published_arrays(world, window);
            ChunkCoordSet differing;
            for (const auto& [key, array] : after) {
                if (array != before.at(key)) {
                    differing.insert(key);
                }
            }
            // The returned set must match exactly the chunks whose published contents differ, with
            // nothing missing and nothing extra.
            ASSERT_EQ(changed, differing) << "trial " << trial << " edit " << edit;
        }
    }
}

TEST(SkyLightRepairTest, BlockOverFlatGroundShadesTheColumnBelowIt) {
    const ChunkCoordSet window = {{0, 0, 0}, {0, 1, 0}};
    SkyLightTestWorld world(window);
    world.fill({0, 0, 0}, {15, 3, 15}, STONE);
    light_window(world, window);
    // The new block at y 20 shades y 4..19 below it, and that column spans both chunks.
    const ChunkCoordSet changed = edit_and_repair(world, window, {5, 20, 5}, STONE);
    EXPECT_EQ(changed, window);
    for (int y = 4; y < 20; ++y) {
        // Each shaded cell still gets 14 from its lit neighbours beside it.
        EXPECT_EQ(world.level({5, y, 5}), 14) << y;
    }
    EXPECT_EQ(world.level({5, 21, 5}), 15);
    EXPECT_EQ(published_sky_light(world, window), brute_force_sky_light(world, window));
}

TEST(SkyLightRepairTest, OpeningARoofBelowAGapLetsNoDirectLightIn) {
    // Chunk (0, 0, 0) lies below a gap, so only side light from (1, 0, 0) reaches it.
    const ChunkCoordSet window = {{0, 2, 0}, {0, 0, 0}, {1, 0, 0}};
    SkyLightTestWorld world(window);
    world.fill({0, 15, 0}, {15, 15, 15}, STONE);
    light_window(world, window);
    // Column (1,0) ends at layer 0, so that chunk gets direct light, which falls to 4 after the 11
    // steps from x 16 to x 5.
    EXPECT_EQ(world.level({5, 14, 5}), 4);

    const ChunkCoordSet below_gap = {{0, 0, 0}};
    EXPECT_EQ(edit_and_repair(world, window, {5, 15, 5}, AIR), below_gap);
    // The opened cell gets 3 from the cell under it, because no direct light passes the gap above.
    EXPECT_EQ(world.level({5, 15, 5}), 3);
    EXPECT_EQ(world.level({5, 0, 5}), 4);
    EXPECT_EQ(published_sky_light(world, window), brute_force_sky_light(world, window));
}

TEST(SkyLightRepairTest, OpeningASealedCaveLightsItAcrossChunkBorders) {
    SkyLightTestWorld world;
    const ChunkCoordSet window = box_window({0, -1, 0}, {1, 2, 1});
    world.fill({0, -16, 0}, {15, 15, 15}, STONE);
    // A closed pocket of air with no path to the sky, so the lower chunk stays dark.
    world.fill({2, -14, 2}, {9, -9, 9}, AIR);   // a sealed cave, floor at y -15
    world.fill({5, -8, 5}, {5, 14, 5}, AIR);    // a shaft up to one stone cell under the sky
    light_window(world, window);
    EXPECT_FALSE(world.chunk({0, -1, 0}).sky_light());

    // Breaking a block inside the sealed cave changes no light.
    const std::int64_t revision = world.chunk({0, -1, 0}).sky_light_revision();
    // Air placed in a dark pocket changes no light, and the chunk's revision stays the same.
    EXPECT_TRUE(edit_and_repair(world, window, {10, -12, 4}, AIR).empty());
    EXPECT_EQ(world.chunk({0, -1, 0}).sky_light_revision(), revision);

    // An edit outside the window lights nothing.
    EXPECT_TRUE(edit_and_repair(world, window, {5, 16, 5}, STONE).empty());

    // Breaking the last stone opens one column from y 15 down through the shaft and the cave to
    // the floor, lighting both chunks.
    EXPECT_EQ(edit_and_repair(world, window, {5, 15, 5}, AIR), window);
    for (int y = -14; y <= 15; ++y) {
        EXPECT_EQ(world.level({5, y, 5}), 15) << y;
    }
    // From the directly lit column the light falls by one per step into the cave.
    EXPECT_EQ(world.level({6, -14, 5}), 14);
    EXPECT_EQ(world.level({7, -14, 5}), 13);
    EXPECT_EQ(published_sky_light(world, window), brute_force_sky_light(world, window));
}

}  // namespace
}  // namespace voxmire
