/*
 * Checks ShiftedSkyLightPreparation, which takes a chunk map view, the lit committed window, the
 * target window, the chunks entering and leaving it and the shift, and is then driven by calling
 * advance() until it returns true. The result is read from updates() as a map from chunk
 * coordinate to array, where a null array stands for a dark chunk. The tests install that map with
 * apply_sky_light_updates and then hold the target's published light to the brute-force oracle.
 * While advancing, no chunk's light or revision may change. updates() throws StateError until the
 * run is complete, and a LookupError from a missing chunk is raised again on later calls.
 */
#include "world/lighting/shifted_sky_light_preparation.hpp"

#include <random>

#include <gtest/gtest.h>

#include "utils/errors.hpp"
#include "utils/text_format.hpp"
#include "world/lighting/sky_light_test_world.hpp"

namespace voxmire {
namespace {

using namespace voxmire::testing;

// Adds two coordinates component by component, so that a window's low corner can be offset by the
// shift.
ChunkCoord shifted_sky_light_preparation_plus(const ChunkCoord& a, const ChunkCoord& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// A lit committed window and a move of it, with every target chunk present.
struct Shift {
    // The box of chunks starting at `low`, which the tests light before preparing.
    ChunkCoordSet committed;
    // The same box moved by `shift`; for low (0,0,0), size (2,2,2) and shift (1,0,0) it spans
    // chunk x 1..2.
    ChunkCoordSet target;
    // Target chunks outside the committed box; in that example, the four chunks with x = 2.
    std::vector<ChunkCoord> entering;
    // Committed chunks outside the target box; in that example, the four chunks with x = 0.
    std::vector<ChunkCoord> leaving;
    ChunkCoord shift;

    Shift(ChunkCoord low, ChunkCoord size, ChunkCoord shift)
        : committed(box_window(low, size)),
          target(box_window(shifted_sky_light_preparation_plus(low, shift), size)),
          entering(window_difference(target, committed)),
          leaving(window_difference(committed, target)),
          shift(shift) {}

    // The union of both boxes, so that the world can hold terrain for leaving, retained and
    // entering chunks alike.
    ChunkCoordSet all() const {
        ChunkCoordSet coords = target;
        coords.insert(committed.begin(), committed.end());
        return coords;
    }

    // The view is built over the world's chunk pointers, which point into chunks owned by `world`,
    // so the world must outlive the preparation.
    ShiftedSkyLightPreparation prepare(SkyLightTestWorld& world) const {
        return ShiftedSkyLightPreparation(std::make_shared<ChunkMapView>(world.pointers()), committed, target, entering,
                                          leaving, shift);
    }
};

// The published array and sky-light revision of every chunk.
std::map<ChunkCoord, std::pair<SkyLightArray, std::int64_t>> light_state(SkyLightTestWorld& world,
                                                                        const ChunkCoordSet& coords) {
    // Stores each chunk's revision next to its array, so the comparison also notices a chunk that
    // was republished.
    std::map<ChunkCoord, std::pair<SkyLightArray, std::int64_t>> state;
    for (const ChunkCoord& coord : coords) {
        state[coord] = {world.chunk(coord).sky_light(), world.chunk(coord).sky_light_revision()};
    }
    return state;
}

// Advances to completion; returns the number of advance calls. No chunk changes meanwhile.
int run_to_completion(ShiftedSkyLightPreparation& preparation, SkyLightTestWorld& world, const Shift& move) {
    // Snapshot taken before the first advance; the check after the loop requires that preparing
    // never touches published light.
    const auto before = light_state(world, move.all());
    // Counting starts at 1 because the final call that returns true is also counted: a preparation
    // that finishes on its first call yields 1.
    int calls = 1;
    while (!preparation.advance()) {
        ++calls;
    }
    EXPECT_EQ(light_state(world, move.all()), before);
    return calls;
}

// The six moves of one chunk along an axis; the next test covers shifts that are not of this kind.
const std::array<ChunkCoord, 6> UNIT_SHIFTS = {
    ChunkCoord{1, 0, 0}, ChunkCoord{-1, 0, 0}, ChunkCoord{0, 1, 0},
    ChunkCoord{0, -1, 0}, ChunkCoord{0, 0, 1}, ChunkCoord{0, 0, -1},
};

TEST(ShiftedSkyLightPreparationTest, UnitShiftsInstallTheFullBuildOfTheTargetWindow) {
    // A fixed seed keeps all 48 trials reproducible.
    std::mt19937 random(2111);
    for (int trial = 0; trial < 48; ++trial) {
        std::uniform_int_distribution<int> origin(-2, 1);
        std::uniform_int_distribution<int> extent(2, 3);
        const ChunkCoord low{origin(random), origin(random), origin(random)};
        // Height is drawn separately from 1 to 3, so single-layer windows also occur.
        const ChunkCoord size{extent(random), std::uniform_int_distribution<int>(1, 3)(random), extent(random)};
        // Odd trials give each chunk layer a single terrain style instead of choosing one per
        // chunk.
        const bool by_layer = trial % 2 == 1;
        for (const ChunkCoord& unit : UNIT_SHIFTS) {
            const Shift move(low, size, unit);
            SkyLightTestWorld world;
            fill_random(world, move.all(), random, by_layer);
            // Only the committed box is lit, so the entering chunks start without any light from
            // that build.
            light_window(world, move.committed);
            // On every third trial the entering chunks publish leftover light, so the updates must
            // overwrite it and cannot count on entering chunks starting dark.
            if (trial % 3 == 0) {
                // Recycled chunks still carrying light of an older window.
                auto stale = std::make_shared<PackedSkyLight>();
                stale->fill(0x7B);
                for (const ChunkCoord& coord : move.entering) {
                    world.chunk(coord).set_sky_light(stale);
                }
            }

            ShiftedSkyLightPreparation preparation = move.prepare(world);
            run_to_completion(preparation, world, move);
            const SkyLightUpdates& updates = preparation.updates();
            // Each entering chunk needs an entry even when its new light is dark, otherwise any
            // stale array would remain in place.
            for (const ChunkCoord& coord : move.entering) {
                ASSERT_TRUE(updates.contains(coord));
            }
            // Updates may not reach outside the target window, so leaving chunks are never
            // written.
            for (const auto& [coord, packed] : updates) {
                ASSERT_TRUE(move.target.contains(coord));
            }
            apply_sky_light_updates(world.view(), updates);
            ASSERT_EQ(published_sky_light(world, move.target), brute_force_sky_light(world, move.target))
                << "trial " << trial << " shift " << format_tuple({unit.x, unit.y, unit.z});
        }
    }
}

TEST(ShiftedSkyLightPreparationTest, OtherShiftsRebuildInTheFirstStep) {
    // A diagonal move, no move at all and a two-layer move each rebuild the whole target in one
    // step.
    for (const ChunkCoord& shift : {ChunkCoord{1, 0, 1}, ChunkCoord{0, 0, 0}, ChunkCoord{0, 2, 0}}) {
        const Shift move({0, 0, 0}, {2, 2, 2}, shift);
        SkyLightTestWorld world(move.all());
        // Stone over cells x and z 0..47 and y 0..20, which covers the lowest chunk layer and part
        // of the next one in every column.
        world.fill({0, 0, 0}, {47, 20, 47}, STONE);
        light_window(world, move.committed);
        ShiftedSkyLightPreparation preparation = move.prepare(world);
        EXPECT_TRUE(preparation.advance());
        // A full rebuild lists every target chunk, so there is one entry per target coordinate
        // even for unchanged chunks.
        ASSERT_EQ(preparation.updates().size(), move.target.size());
        apply_sky_light_updates(world.view(), preparation.updates());
        EXPECT_EQ(published_sky_light(world, move.target), brute_force_sky_light(world, move.target));
    }
}

TEST(ShiftedSkyLightPreparationTest, UpdatesOnlyOnceCompleteAndAdvanceThenDoesNothing) {
    const Shift move({0, 0, 0}, {2, 2, 2}, {1, 0, 0});
    SkyLightTestWorld world(move.all());
    // Stone under y 8 with a tunnel carved through it, so the move needs more than one advance
    // call.
    world.fill({0, 0, 0}, {47, 8, 47}, STONE);
    world.fill({3, 2, 3}, {40, 4, 4}, AIR);
    light_window(world, move.committed);
    ShiftedSkyLightPreparation preparation = move.prepare(world);
    // Reading updates before completion must throw with this exact message.
    try {
        (void)preparation.updates();
        FAIL();
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "Shifted skylight preparation is not complete.");
    }
    EXPECT_GT(run_to_completion(preparation, world, move), 1);
    const SkyLightUpdates first = preparation.updates();
    // Once complete, advance keeps returning true and leaves the stored updates as they were.
    EXPECT_TRUE(preparation.advance());
    EXPECT_EQ(preparation.updates(), first);
}

TEST(ShiftedSkyLightPreparationTest, AFailedStepKeepsFailing) {
    const Shift move({0, 0, 0}, {2, 2, 2}, {0, 0, 1});
    // Only the committed chunks exist, so the preparation cannot find the entering chunks.
    SkyLightTestWorld world(move.committed);
    light_window(world, move.committed);
    ShiftedSkyLightPreparation preparation = move.prepare(world);  // entering chunks are missing
    // The lookup error surfaces during some advance call, not necessarily the first one.
    EXPECT_THROW(
        {
            while (!preparation.advance()) {
            }
        },
        LookupError);
    // The failure repeats instead of resuming, and the preparation is never marked complete.
    EXPECT_THROW(preparation.advance(), LookupError);
    EXPECT_FALSE(preparation.is_complete());
}

// Whether every entry of the map is null, and whether all arrays are the one shared instance.
bool all_dark(const SkyLightUpdates& updates) {
    // Also true for an empty map, because all_of holds vacuously.
    return std::all_of(updates.begin(), updates.end(), [](const auto& entry) { return entry.second == nullptr; });
}

// Collects the coordinates present in the updates, for comparison with the entering set.
ChunkCoordSet keys(const SkyLightUpdates& updates) {
    ChunkCoordSet coords;
    for (const auto& entry : updates) {
        coords.insert(entry.first);
    }
    return coords;
}

TEST(ShiftedSkyLightPreparationTest, ShortcutsGiveTheExpectedMaps) {
    const ChunkCoord low{0, 0, 0};
    const ChunkCoord size{2, 2, 2};
    // Lights the committed box, runs the preparation, installs its updates, checks them against
    // the oracle, and hands the map back for inspection.
    const auto prepared = [&](SkyLightTestWorld& world, const Shift& move) {
        light_window(world, move.committed);
        ShiftedSkyLightPreparation preparation = move.prepare(world);
        run_to_completion(preparation, world, move);
        SkyLightUpdates updates = preparation.updates();
        apply_sky_light_updates(world.view(), updates);
        EXPECT_EQ(published_sky_light(world, move.target), brute_force_sky_light(world, move.target));
        return updates;
    };
    const auto entering_set = [](const Shift& move) { return ChunkCoordSet(move.entering.begin(), move.entering.end()); };

    {  // Moving up into solid rock darkens the whole target window.
        const Shift move(low, size, {0, 1, 0});
        SkyLightTestWorld world(move.all());
        // Cells y 32..47 make up chunk layer 2, the new top layer, so every column is capped by
        // stone and every target chunk must be listed as null.
        world.fill({0, 32, 0}, {31, 47, 31}, STONE);
        const SkyLightUpdates updates = prepared(world, move);
        EXPECT_TRUE(all_dark(updates));
        EXPECT_EQ(updates.size(), move.target.size());
    }
    {  // Moving down under a solid top layer changes only the entering chunks, to dark.
        const Shift move(low, size, {0, -1, 0});
        SkyLightTestWorld world(move.all());
        // Layer 0 becomes the top of the target and is all stone; the retained layer 0 was already
        // dark, so only entering layer -1 needs entries.
        world.fill({0, 0, 0}, {31, 15, 31}, STONE);
        const SkyLightUpdates updates = prepared(world, move);
        EXPECT_TRUE(all_dark(updates));
        EXPECT_EQ(keys(updates), entering_set(move));
    }
    for (const ChunkCoord& shift : {ChunkCoord{0, 1, 0}, ChunkCoord{0, -1, 0}}) {
        // Through open air every entering chunk shares one all-15 array.
        const Shift move(low, size, shift);
        SkyLightTestWorld world(move.all());
        const SkyLightUpdates updates = prepared(world, move);
        const SkyLightArray& shared = updates.at(move.entering.front());
        for (const ChunkCoord& coord : move.entering) {
            EXPECT_EQ(updates.at(coord), shared);
        }
        // A byte of 0xFF holds level 15 in both of its nibbles.
        EXPECT_TRUE(std::all_of(shared->begin(), shared->end(), [](std::uint8_t byte) { return byte == 0xFF; }));
    }
    {  // Moving up onto open ground over solid rock lights only the entering chunks.
        const Shift move(low, size, {0, 1, 0});
        SkyLightTestWorld world(move.all());
        // Layers 0 and 1 are solid, and the bottom five cells of layer 2 form a floor, so retained
        // layer 1 stays dark and only entering layer 2 is lit.
        world.fill({0, 0, 0}, {31, 31, 31}, STONE);
        world.fill({0, 32, 0}, {31, 36, 31}, STONE);
        const SkyLightUpdates updates = prepared(world, move);
        EXPECT_EQ(keys(updates), entering_set(move));
        for (const ChunkCoord& coord : move.entering) {
            EXPECT_EQ(updates.at(coord), world.chunk(coord).get_open_top_direct_sky_light());
        }
    }
    {  // A cave lit only through the leaving slab goes dark after a horizontal move.
        const Shift move(low, size, {1, 0, 0});
        SkyLightTestWorld world(move.all());
        world.fill({0, 0, 0}, {47, 31, 31}, STONE);
        // The only opening to the sky lies in chunk x 0, which leaves the window.
        world.fill({12, 31, 4}, {12, 31, 4}, AIR);    // the opening, in the leaving slab
        world.fill({12, 20, 4}, {20, 30, 6}, AIR);    // the cave, reaching into the retained chunks
        const SkyLightUpdates updates = prepared(world, move);
        // The part of the cave in chunk x 1 loses all its light, and since that chunk was lit
        // before, it needs an entry.
        EXPECT_EQ(world.level({20, 25, 5}), 0);
        EXPECT_TRUE(updates.contains(ChunkCoord{1, 1, 0}));
    }
}

}  // namespace
}  // namespace voxmire
