/*
 * Drives FluidSimulator over a FluidGridWorld and checks scheduling, timing and flow rules. The
 * helpers build a stone floor, make edits that wake neighbouring cells, and step the simulator in
 * fixed sixtieths of a second while collecting the cells each update reports as changed. Some
 * tests check the tick clock and per-call budgets, or drive a FluidUpdateFrontier directly. Others
 * check work parked for uncommitted chunks, spreading shapes and levels, flow toward holes, water
 * meeting lava, and that the drop search cache leaves every result unchanged.
 */
#include "world/fluids/fluid_simulator.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fluid_grid_world.hpp"
#include "support/test_block_ids.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

using testing::AIR;
using testing::FluidGridWorld;
using testing::LAVA;
using testing::STONE;
using testing::WATER;

// With the default 0.05 second base tick, three of these steps make one tick.
constexpr double FIXED_STEP = 1.0 / 60.0;
// This is the block id the tests expect where water and lava meet.
constexpr std::uint8_t COBBLESTONE_BLOCK = 15;
// This is the state the tests expect on each cell of a falling water column.
constexpr std::uint8_t FLUID_SIMULATOR_FALLING = 136;

// Chunks x, z from -1 to 1 and y from -1 to 0, air with a stone floor at y 0.
void build_floor(FluidGridWorld& world) {
    // The floor loops cover x and z from -16 to 31, which is exactly the three committed chunks on
    // each axis.
    world.commit_chunks({-1, -1, -1}, {1, 0, 1});
    for (std::int64_t x = -16; x < 32; ++x) {
        for (std::int64_t z = -16; z < 32; ++z) {
            world.put({x, 0, z}, STONE);
        }
    }
}

// An edit as the scene makes it: the block changes, then its neighbourhood wakes with priority.
void edit(FluidGridWorld& world, FluidSimulator& simulator, const WorldCell& cell, std::uint8_t block) {
    // The block is written before the wake-up, so the woken cells read the new block.
    world.edit(cell, block);
    simulator.schedule_nearby_updates(cell.x, cell.y, cell.z, true);
}

std::vector<WorldCell> fluid_simulator_run_steps(FluidSimulator& simulator, int steps) {
    // Changed cells are appended in update order, and duplicates across calls are kept.
    std::vector<WorldCell> changed;
    for (int i = 0; i < steps; ++i) {
        const std::vector<WorldCell> cells = simulator.update(FIXED_STEP);
        changed.insert(changed.end(), cells.begin(), cells.end());
    }
    return changed;
}

std::vector<WorldCell> run_until_idle(FluidSimulator& simulator) {
    std::vector<WorldCell> changed;
    // The cap of 20000 calls stops a run that never settles, and the expectation below then fails.
    for (int i = 0; i < 20000 && simulator.has_pending_updates(); ++i) {
        const std::vector<WorldCell> cells = simulator.update(FIXED_STEP);
        changed.insert(changed.end(), cells.begin(), cells.end());
    }
    EXPECT_FALSE(simulator.has_pending_updates());
    return changed;
}

std::int64_t manhattan(std::int64_t x, std::int64_t z) { return std::abs(x) + std::abs(z); }

// A NaN tick is rejected as well, so the check must fail for NaN and not only for values of zero
// or less.
TEST(FluidSimulatorTest, ConstructorRefusesNonPositiveTickOrBudget) {
    struct Case {
        double base_tick;
        std::int64_t budget;
        const char* message;
    };
    const Case cases[] = {
        {0.0, 64, "base_tick_seconds must be greater than zero"},
        {-0.05, 64, "base_tick_seconds must be greater than zero"},
        {std::nan(""), 64, "base_tick_seconds must be greater than zero"},
        {0.05, 0, "max_updates_per_frame must be greater than zero"},
        {0.05, -3, "max_updates_per_frame must be greater than zero"},
    };
    FluidGridWorld world;
    for (const Case& c : cases) {
        try {
            FluidSimulator simulator(world, c.base_tick, c.budget);
            ADD_FAILURE() << "accepted " << c.base_tick << ", " << c.budget;
        } catch (const ArgumentError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    const FluidSimulator defaults(world);
    EXPECT_EQ(defaults.base_tick_seconds(), 0.05);
    EXPECT_EQ(defaults.max_updates_per_frame(), 64);
}

TEST(FluidSimulatorTest, OnlyWaterAndLavaCanBeScheduled) {
    FluidGridWorld world;
    FluidSimulator simulator(world);
    // Block ids other than water and lava throw LookupError and leave nothing scheduled.
    EXPECT_THROW(simulator.schedule_cell_update(0, 0, 0, false, 3), LookupError);
    EXPECT_THROW(simulator.schedule_nearby_updates(0, 0, 0, true, 6), LookupError);
    EXPECT_FALSE(simulator.has_pending_updates());
    // One lava wake-up at the origin queues seven lava cells and no water cells.
    simulator.schedule_nearby_updates(0, 0, 0, false, LAVA);
    EXPECT_EQ(simulator.cells_to_update().frontier_for(LAVA).size(), 7u);
    EXPECT_TRUE(simulator.cells_to_update().frontier_for(WATER).empty());
}

TEST(FluidSimulatorTest, FrontierSchedulingPullsAndDefers) {
    FluidUpdateFrontier frontier;
    const WorldCell a{1, 2, 3};
    const WorldCell b{4, 5, 6};
    // Arguments as used here are cell, current tick, delay, priority and defer. A plain request is
    // due at 0 + 5, and a priority request pulls the same cell forward to tick 1.
    frontier.schedule(a, 0, 5, false, false);
    EXPECT_EQ(frontier.next_step_tick(), 5);
    frontier.schedule(a, 0, 5, true, false);
    EXPECT_EQ(frontier.next_step_tick(), 1);
    frontier.schedule(b, 0, 5, false, false);
    EXPECT_EQ(frontier.next_step_tick(), 1);
    frontier.begin_due_step(0);
    EXPECT_EQ(frontier.ready_count(), 0u);
    // The generation that starts at tick 1 takes both cells, b included, although b was asked for
    // at tick 5.
    frontier.begin_due_step(1);
    EXPECT_EQ(frontier.ready_count(), 2u);
    EXPECT_EQ(frontier.next_step_tick(), std::nullopt);
    // Still due in this generation: a plain request changes nothing, a deferred one moves it.
    frontier.schedule(a, 1, 5, true, false);
    EXPECT_EQ(frontier.ready_count(), 2u);
    frontier.schedule(a, 1, 5, false, true);
    EXPECT_EQ(frontier.ready_count(), 1u);
    EXPECT_EQ(frontier.next_count(), 1u);
    // The deferred request is due at 1 + 5, which is 6.
    EXPECT_EQ(frontier.next_step_tick(), 6);
    EXPECT_EQ(frontier.pop_ready(), b);
    EXPECT_EQ(frontier.pop_ready(), std::nullopt);
    // The next generation waits for its tick even though the current one is done.
    frontier.begin_due_step(5);
    EXPECT_EQ(frontier.ready_count(), 0u);
    frontier.begin_due_step(6);
    EXPECT_EQ(frontier.pop_ready(), a);
    EXPECT_TRUE(frontier.empty());
}

TEST(FluidSimulatorTest, EditIsDueOneTickAfterItAndTheClockStopsWhileIdle) {
    FluidGridWorld world;
    build_floor(world);
    FluidSimulator simulator(world);
    // The second source is edited after the first run went idle, which checks that the clock
    // restarts with no stored time.
    for (const WorldCell& source : {WorldCell{0, 1, 0}, WorldCell{10, 1, 10}}) {
        edit(world, simulator, source, WATER);
        const std::int64_t tick = simulator.current_tick();
        const WorldCell east{source.x + 1, source.y, source.z};
        // Two steps are less than a tick, so the flow has not arrived yet. The third step
        // completes the tick.
        fluid_simulator_run_steps(simulator, 2);
        EXPECT_EQ(world.block(east), AIR);
        fluid_simulator_run_steps(simulator, 1);
        EXPECT_EQ(world.block(east), WATER);
        EXPECT_EQ(simulator.current_tick(), tick + 1);
        run_until_idle(simulator);
        // Idle calls move neither the tick nor the accumulator.
        const std::int64_t idle_tick = simulator.current_tick();
        fluid_simulator_run_steps(simulator, 2);
        EXPECT_EQ(simulator.current_tick(), idle_tick);
    }
}

TEST(FluidSimulatorTest, ThreeStepsOfASixtiethMakeExactlyOneTick) {
    FluidGridWorld world;
    build_floor(world);
    // A budget of 1 against 700 scheduled stone cells keeps work pending through all 600 steps, so
    // the clock never idles. Steps 5 and 6 give ticks 1 and 2.
    FluidSimulator simulator(world, FLUID_BASE_TICK_SECONDS, 1);
    for (std::int64_t x = 0; x < 25; ++x) {
        for (std::int64_t z = 0; z < 28; ++z) {
            simulator.schedule_cell_update(x, 0, z, true, WATER);
        }
    }
    for (int step = 1; step <= 600; ++step) {
        simulator.update(FIXED_STEP);
        ASSERT_EQ(simulator.current_tick(), step / 3) << "step " << step;
    }
}

TEST(FluidSimulatorTest, GenerationSpreadsOverCallsAndZeroDtStillRunsReadyCells) {
    FluidGridWorld world;
    build_floor(world);
    FluidSimulator simulator(world);
    // Stone cells: each update reads the cell and changes nothing.
    for (std::int64_t x = 0; x < 20; ++x) {
        for (std::int64_t z = 0; z < 10; ++z) {
            simulator.schedule_cell_update(x, 0, z, true, WATER);
        }
    }
    // Of 200 cells, nothing is due in the first two steps and the third runs the budget of 64,
    // leaving 136.
    fluid_simulator_run_steps(simulator, 3);
    EXPECT_EQ(simulator.cells_to_update().size(), 136u);
    // Priority work of the next generation, due at once, still waits until this one is done.
    simulator.schedule_cell_update(0, 0, 15, true, WATER);
    // 136 plus the new priority cell is 137. One call runs 64, leaving 73, and stone changes
    // nothing, so no cells are reported.
    EXPECT_EQ(simulator.update(0.05).size(), 0u);
    EXPECT_EQ(simulator.cells_to_update().size(), 73u);
    // A zero dt still runs ready cells: 73 - 64 = 9.
    simulator.update(0.0);
    EXPECT_EQ(simulator.cells_to_update().size(), 9u);
    // The last 9 of the generation run. The priority cell of the next generation is still left
    // afterwards.
    simulator.update(0.05);
    EXPECT_EQ(simulator.cells_to_update().size(), 1u);
    // With its tick already reached, the waiting generation runs on a zero dt call.
    simulator.update(0.0);
    EXPECT_EQ(simulator.cells_to_update().size(), 0u);
}

TEST(FluidSimulatorTest, WaterAndLavaTakeTurnsAcrossCalls) {
    FluidGridWorld world;
    build_floor(world);
    // A budget of 3 over nine calls is enough for all 20 state 0 cells. Each one becomes a source
    // and writes state 8 once. The writes alternate starting with water, although lava was
    // scheduled first in each pair.
    FluidSimulator simulator(world, FLUID_BASE_TICK_SECONDS, 3);
    for (std::int64_t i = 0; i < 10; ++i) {
        world.put({2 * i, 1, 0}, WATER, 0);
        world.put({2 * i, 1, 8}, LAVA, 0);
        simulator.schedule_cell_update(2 * i, 1, 8, true, LAVA);
        simulator.schedule_cell_update(2 * i, 1, 0, true, WATER);
    }
    fluid_simulator_run_steps(simulator, 3);
    for (int call = 0; call < 6; ++call) {
        simulator.update(0.0);
    }
    ASSERT_EQ(world.writes().size(), 20u);
    for (std::size_t i = 0; i < world.writes().size(); ++i) {
        EXPECT_EQ(world.writes()[i].block, i % 2 == 0 ? WATER : LAVA) << "update " << i;
        EXPECT_EQ(world.writes()[i].state, 8);
    }
}

// A flowing cell fed from -x whose +x neighbour lies in the uncommitted chunk (1, 0, 0).
struct ParkedFlowFixture {
    FluidGridWorld world;
    std::unique_ptr<FluidSimulator> simulator;

    ParkedFlowFixture() {
        world.commit_chunks({0, -1, 0}, {0, 0, 0});
        for (std::int64_t x = 0; x < 16; ++x) {
            for (std::int64_t z = 0; z < 16; ++z) {
                world.put({x, 0, z}, STONE);
            }
        }
        world.put({14, 1, 5}, WATER, 8);
        world.put({15, 1, 5}, WATER, 5);
        simulator = std::make_unique<FluidSimulator>(world);
        simulator->schedule_cell_update(15, 1, 5, true, WATER);
        fluid_simulator_run_steps(*simulator, 3);
    }
};

TEST(FluidSimulatorTest, ParkedWorkWaitsUnpolledAndIsDueOneTickAfterItsChunkEnters) {
    ParkedFlowFixture fixture;
    FluidSimulator& simulator = *fixture.simulator;
    // While parked the cell keeps state 5, is not pending, and is never read again in 100 steps.
    EXPECT_EQ(fixture.world.state({15, 1, 5}), 5);
    const std::map<ChunkCoord, std::set<FluidUpdate>> expected = {{{1, 0, 0}, {FluidUpdate{WATER, {15, 1, 5}}}}};
    EXPECT_EQ(simulator.updates_waiting_for_chunk(), expected);
    EXPECT_FALSE(simulator.has_pending_updates());
    const std::uint64_t reads = fixture.world.block_reads();
    fluid_simulator_run_steps(simulator, 100);
    EXPECT_EQ(fixture.world.block_reads(), reads);

    // Once the chunk is committed and synchronized, the parked update is due one tick later. That
    // is three steps, and the cell rises to 7, one below the feeding source.
    fixture.world.commit_chunks({1, 0, 0}, {1, 0, 0});
    simulator.synchronize_committed_chunk_window();
    EXPECT_TRUE(simulator.updates_waiting_for_chunk().empty());
    fluid_simulator_run_steps(simulator, 2);
    EXPECT_EQ(fixture.world.state({15, 1, 5}), 5);
    fluid_simulator_run_steps(simulator, 1);
    EXPECT_EQ(fixture.world.state({15, 1, 5}), 7);
}

TEST(FluidSimulatorTest, RememberLoadedChunksResumesParkedWorkOfTheWindow) {
    ParkedFlowFixture fixture;
    fixture.world.commit_chunks({1, 0, 0}, {1, 0, 0});
    // remember_loaded_chunks also releases parked updates for chunks that are now committed,
    // without a synchronize call.
    fixture.simulator->remember_loaded_chunks();
    EXPECT_TRUE(fixture.simulator->updates_waiting_for_chunk().empty());
    fluid_simulator_run_steps(*fixture.simulator, 3);
    EXPECT_EQ(fixture.world.state({15, 1, 5}), 7);
}

TEST(FluidSimulatorTest, SpreadingParksForAnUnavailableSideAndFlowsIntoTheOthers) {
    FluidGridWorld world;
    world.commit_chunks({0, -1, 0}, {0, 0, 0});
    for (std::int64_t x = 0; x < 16; ++x) {
        for (std::int64_t z = 0; z < 16; ++z) {
            world.put({x, 0, z}, STONE);
        }
    }
    FluidSimulator simulator(world);
    world.put({15, 1, 5}, WATER, 8);
    simulator.schedule_cell_update(15, 1, 5, true, WATER);
    fluid_simulator_run_steps(simulator, 3);
    // The three sides inside the committed chunk get state 7, one below the source, while the +x
    // side parks the source's update.
    for (const WorldCell& side : {WorldCell{14, 1, 5}, WorldCell{15, 1, 6}, WorldCell{15, 1, 4}}) {
        EXPECT_EQ(world.state(side), 7) << side.z;
    }
    const std::map<ChunkCoord, std::set<FluidUpdate>> expected = {{{1, 0, 0}, {FluidUpdate{WATER, {15, 1, 5}}}}};
    EXPECT_EQ(simulator.updates_waiting_for_chunk(), expected);
}

TEST(FluidSimulatorTest, DeltaThatDoesNotChainFallsBackToTheWholeWindow) {
    ParkedFlowFixture fixture;
    FluidSimulator& simulator = *fixture.simulator;
    // A second parked update, under the chunk on the -x side.
    fixture.world.put({0, 1, 9}, WATER, 5);
    simulator.schedule_cell_update(0, 1, 9, true, WATER);
    fluid_simulator_run_steps(simulator, 3);
    ASSERT_EQ(simulator.updates_waiting_for_chunk().size(), 2u);

    // Both chunks are committed before a single synchronize, which releases both parked updates at
    // once.
    fixture.world.commit_chunks({-1, 0, 0}, {-1, 0, 0});
    fixture.world.commit_chunks({1, 0, 0}, {1, 0, 0});
    simulator.synchronize_committed_chunk_window();
    EXPECT_TRUE(simulator.updates_waiting_for_chunk().empty());
    EXPECT_EQ(simulator.cells_to_update().size(), 2u);
}

TEST(FluidSimulatorTest, LoadedWindowDoesNotEnterAfterRememberLoadedChunks) {
    for (const bool remember : {true, false}) {
        FluidGridWorld world;
        FluidSimulator simulator(world);
        // The simulator is built before the floor, so the chunks are not known to it until
        // remember_loaded_chunks or a synchronize. When remembered, the window does not enter, no
        // wake-up happens, and the edit record of chunk (0, 0, 0) stays unconsumed.
        build_floor(world);
        world.edit({3, 1, 3}, WATER);
        if (remember) {
            simulator.remember_loaded_chunks();
        }
        simulator.synchronize_committed_chunk_window();
        EXPECT_EQ(simulator.has_pending_updates(), !remember);
        EXPECT_EQ(world.consume_edited_blocks_for_chunk({0, 0, 0}).empty(), !remember);
    }
}

TEST(FluidSimulatorTest, OldEditsWakeWhenTheirChunkEntersAgain) {
    FluidGridWorld world;
    build_floor(world);
    FluidSimulator simulator(world);
    // The edit falls in chunk (1, 0, 0). That chunk leaves the window before the first
    // synchronize, so nothing wakes.
    world.edit({20, 1, 0}, WATER);
    world.uncommit_chunk({1, 0, 0});
    simulator.synchronize_committed_chunk_window();
    EXPECT_FALSE(simulator.has_pending_updates());
    // On recommit the stored edit wakes and spreads: the neighbour reaches 7 one tick later.
    world.recommit_chunk({1, 0, 0});
    simulator.synchronize_committed_chunk_window();
    fluid_simulator_run_steps(simulator, 3);
    EXPECT_EQ(world.state({21, 1, 0}), 7);
}

TEST(FluidSimulatorTest, SourceSpreadsInADiamondOneRingPerGeneration) {
    struct Case {
        std::uint8_t liquid;
        std::vector<int> levels;  // by side distance, from the source
        std::int64_t delay_ticks;
    };
    // Water loses one level per ring and lava two, so water reaches seven rings and lava three.
    const Case cases[] = {
        {WATER, {8, 7, 6, 5, 4, 3, 2, 1}, WATER_UPDATE_DELAY_TICKS},
        {LAVA, {8, 6, 4, 2}, LAVA_UPDATE_DELAY_TICKS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.liquid});
        FluidGridWorld world;
        build_floor(world);
        FluidSimulator simulator(world);
        edit(world, simulator, {0, 1, 0}, c.liquid);
        const std::int64_t start = simulator.current_tick();
        std::vector<std::int64_t> arrival(c.levels.size(), -1);
        for (int step = 0; step < 3000 && simulator.has_pending_updates(); ++step) {
            simulator.update(FIXED_STEP);
            for (std::size_t k = 1; k < c.levels.size(); ++k) {
                if (arrival[k] < 0 && world.block({static_cast<std::int64_t>(k), 1, 0}) == c.liquid) {
                    arrival[k] = simulator.current_tick() - start;
                }
            }
        }
        EXPECT_FALSE(simulator.has_pending_updates());
        for (std::size_t k = 1; k < c.levels.size(); ++k) {
            // Ring k is reached at tick 1 + (k - 1) * delay. Ring 1 arrives one tick after the
            // edit, and ring 2 arrives one delay later.
            EXPECT_EQ(arrival[k], 1 + static_cast<std::int64_t>(k - 1) * c.delay_ticks) << "ring " << k;
        }
        for (std::int64_t x = -10; x <= 10; ++x) {
            for (std::int64_t z = -10; z <= 10; ++z) {
                const auto k = static_cast<std::size_t>(manhattan(x, z));
                // The final shape is a diamond by Manhattan distance, and everything beyond it
                // stays air.
                if (k < c.levels.size()) {
                    EXPECT_EQ(world.block({x, 1, z}), c.liquid) << x << ", " << z;
                    EXPECT_EQ(world.state({x, 1, z}), c.levels[k]) << x << ", " << z;
                } else {
                    EXPECT_EQ(world.block({x, 1, z}), AIR) << x << ", " << z;
                }
            }
        }
    }
}

TEST(FluidSimulatorTest, StonePlacedIntoASourceDriesTheFlowAndReportsEveryCell) {
    FluidGridWorld world;
    build_floor(world);
    FluidSimulator simulator(world);
    edit(world, simulator, {0, 1, 0}, WATER);
    run_until_idle(simulator);
    edit(world, simulator, {0, 1, 0}, STONE);
    const std::vector<WorldCell> changed = run_until_idle(simulator);
    std::set<WorldCell> expected;
    for (std::int64_t x = -7; x <= 7; ++x) {
        for (std::int64_t z = -7; z <= 7; ++z) {
            // Every flowing cell from ring 1 to ring 7 dries to air with state 0. The reported
            // cells are exactly those, and the source cell changed by the edit itself is not
            // included.
            if (manhattan(x, z) >= 1 && manhattan(x, z) <= 7) {
                expected.insert({x, 1, z});
                EXPECT_EQ(world.block({x, 1, z}), AIR);
                EXPECT_EQ(world.state({x, 1, z}), 0);
            }
        }
    }
    EXPECT_EQ(std::set<WorldCell>(changed.begin(), changed.end()), expected);
}

TEST(FluidSimulatorTest, SideFlowHeadsForTheNearestWayDown) {
    struct Case {
        std::vector<WorldCell> holes;
        std::vector<WorldCell> flooded;  // of the four side neighbours
    };
    // One hole three cells east floods only east. Two holes at distance three flood both of their
    // sides. A hole five away counts as no way down, so all four sides flood.
    const Case cases[] = {
        {{{3, 0, 0}}, {{1, 1, 0}}},
        {{{3, 0, 0}, {0, 0, -3}}, {{1, 1, 0}, {0, 1, -1}}},
        {{{5, 0, 0}}, {{1, 1, 0}, {-1, 1, 0}, {0, 1, 1}, {0, 1, -1}}},
    };
    for (const Case& c : cases) {
        FluidGridWorld world;
        build_floor(world);
        for (const WorldCell& hole : c.holes) {
            world.put(hole, AIR);
        }
        FluidSimulator simulator(world);
        edit(world, simulator, {0, 1, 0}, WATER);
        fluid_simulator_run_steps(simulator, 3);
        for (const WorldCell& side : {WorldCell{1, 1, 0}, WorldCell{-1, 1, 0}, WorldCell{0, 1, 1}, WorldCell{0, 1, -1}}) {
            const bool flooded = std::find(c.flooded.begin(), c.flooded.end(), side) != c.flooded.end();
            EXPECT_EQ(world.block(side), flooded ? WATER : AIR) << side.x << ", " << side.z;
        }
    }
}

TEST(FluidSimulatorTest, FlowBetweenTwoSourcesOnStoneRegeneratesOnlyForWater) {
    struct Case {
        std::uint8_t liquid;
        std::uint8_t expected;
    };
    // A state 6 cell between two sources on stone becomes a source for water and stays at 6 for
    // lava.
    for (const Case& c : {Case{WATER, 8}, Case{LAVA, 6}}) {
        FluidGridWorld world;
        build_floor(world);
        world.put({-1, 1, 0}, c.liquid, 8);
        world.put({0, 1, 0}, c.liquid, 6);
        world.put({1, 1, 0}, c.liquid, 8);
        FluidSimulator simulator(world);
        simulator.schedule_cell_update(0, 1, 0, true, c.liquid);
        fluid_simulator_run_steps(simulator, 3);
        EXPECT_EQ(world.state({0, 1, 0}), c.expected);
    }
}

TEST(FluidSimulatorTest, WaterOverACliffFallsAsAColumnAndSpreadsAtTheBottom) {
    FluidGridWorld world;
    build_floor(world);
    for (std::int64_t y = 1; y <= 5; ++y) {
        world.put({0, y, 0}, STONE);
    }
    FluidSimulator simulator(world);
    edit(world, simulator, {0, 6, 0}, WATER);
    run_until_idle(simulator);
    // The source at the top of the stone column flows one cell sideways to 7. From there it falls
    // as a column down to the floor and spreads at 7 at the bottom, while the source keeps 8.
    EXPECT_EQ(world.state({1, 6, 0}), 7);
    for (std::int64_t y = 1; y <= 5; ++y) {
        EXPECT_EQ(world.block({1, y, 0}), WATER) << y;
        EXPECT_EQ(world.state({1, y, 0}), FLUID_SIMULATOR_FALLING) << y;
    }
    EXPECT_EQ(world.state({2, 1, 0}), 7);
    EXPECT_EQ(world.state({0, 6, 0}), 8);
}

TEST(FluidSimulatorTest, SideFlowNeverOverwritesAnEqualOrStrongerCell) {
    // A lava source would give its neighbour 6, so none of these neighbour states may be lowered.
    // The open side still gets 6.
    for (const std::uint8_t state : {std::uint8_t{6}, std::uint8_t{7}, std::uint8_t{8}, FLUID_SIMULATOR_FALLING}) {
        FluidGridWorld world;
        build_floor(world);
        world.put({0, 1, 0}, LAVA, 8);
        world.put({1, 1, 0}, LAVA, state);
        FluidSimulator simulator(world);
        simulator.schedule_cell_update(0, 1, 0, true, LAVA);
        fluid_simulator_run_steps(simulator, 3);
        EXPECT_EQ(world.state({1, 1, 0}), state);
        EXPECT_EQ(world.state({-1, 1, 0}), 6);
    }
}

TEST(FluidSimulatorTest, LiquidCellWithStateZeroBecomesASource) {
    FluidGridWorld world;
    build_floor(world);
    // State 0 on a liquid cell is turned into a full source, which is state 8.
    world.put({0, 1, 0}, WATER, 0);
    FluidSimulator simulator(world);
    simulator.schedule_cell_update(0, 1, 0, true, WATER);
    fluid_simulator_run_steps(simulator, 3);
    EXPECT_EQ(world.state({0, 1, 0}), 8);
}

TEST(FluidSimulatorTest, WaterPlacedBesideLavaTurnsEveryTouchingLavaCellToCobblestone) {
    FluidGridWorld world;
    build_floor(world);
    // Lava at (2, 1, 0) does not touch the water cell and must stay lava.
    for (const WorldCell& lava : {WorldCell{1, 1, 0}, WorldCell{-1, 1, 0}, WorldCell{0, 1, 1}, WorldCell{2, 1, 0}}) {
        world.put(lava, LAVA, 8);
    }
    FluidSimulator simulator(world);
    edit(world, simulator, {0, 1, 0}, WATER);
    const std::vector<WorldCell> changed = fluid_simulator_run_steps(simulator, 3);
    const std::vector<WorldCell> expected = {{-1, 1, 0}, {0, 1, 1}, {1, 1, 0}};
    // The changed list must be exactly the three touching cells in this order. The water cell
    // changed by the edit is not reported.
    EXPECT_EQ(changed, expected);
    for (const WorldCell& cell : expected) {
        EXPECT_EQ(world.block(cell), COBBLESTONE_BLOCK);
    }
    EXPECT_EQ(world.block({2, 1, 0}), LAVA);
    EXPECT_EQ(world.block({0, 1, 0}), WATER);
    EXPECT_EQ(world.state({0, 1, 0}), 8);
}

TEST(FluidSimulatorTest, LavaFlowingBesideWaterSolidifiesRightAfterTheWrite) {
    FluidGridWorld world;
    build_floor(world);
    world.put({0, 1, 0}, LAVA, 8);
    world.put({2, 1, 0}, WATER, 8);
    FluidSimulator simulator(world);
    simulator.schedule_cell_update(0, 1, 0, true, LAVA);
    const std::vector<WorldCell> changed = fluid_simulator_run_steps(simulator, 3);
    // The lava written into (1, 1, 0) touches the water at x 2 and turns to cobblestone with state
    // 0. The water keeps 8, and the lava still spreads to -x.
    EXPECT_TRUE(std::find(changed.begin(), changed.end(), WorldCell{1, 1, 0}) != changed.end());
    EXPECT_EQ(world.block({1, 1, 0}), COBBLESTONE_BLOCK);
    EXPECT_EQ(world.state({1, 1, 0}), 0);
    EXPECT_EQ(world.block({-1, 1, 0}), LAVA);
    EXPECT_EQ(world.state({2, 1, 0}), 8);
}

// A spill of water and lava over a floor with holes and stone terraces, woken as edits.
void build_random_spill(FluidGridWorld& world, FluidSimulator& simulator, unsigned seed) {
    build_floor(world);
    std::mt19937 random(seed);
    // Holes are cut across the floor, and stone terraces are stacked at heights 1 to 3 by i % 3.
    // Lava is placed at height 1 or 2 and water at height 3 to 5.
    std::uniform_int_distribution<std::int64_t> coordinate(-14, 29);
    std::uniform_int_distribution<std::int64_t> terrace(-4, 19);
    for (int i = 0; i < 120; ++i) {
        world.put({coordinate(random), 0, coordinate(random)}, AIR);
    }
    for (int i = 0; i < 500; ++i) {
        world.put({terrace(random), 1 + i % 3, terrace(random)}, STONE);
    }
    for (int i = 0; i < 30; ++i) {
        const bool lava = i % 2 == 0;
        const WorldCell cell{terrace(random), lava ? 1 + i % 2 : 3 + i % 3, terrace(random)};
        edit(world, simulator, cell, lava ? LAVA : WATER);
    }
}

// Lava on a stone plate whose first search finds a pit below its level; water then fills the pit
// through a channel, so the next lava search must no longer see a way down there.
void build_pit_filled_under_lava(FluidGridWorld& world, FluidSimulator& simulator) {
    build_floor(world);
    // The stone plate at height 1 spans x and z from -6 to 6. The trench at x 2, z 0 to 2, is the
    // pit below the lava's level. The water at (2, 1, 3) sits at the trench's open end.
    for (std::int64_t x = -6; x <= 6; ++x) {
        for (std::int64_t z = -6; z <= 6; ++z) {
            world.put({x, 1, z}, STONE);
        }
    }
    for (std::int64_t z = 0; z <= 2; ++z) {
        world.put({2, 1, z}, AIR);
    }
    edit(world, simulator, {0, 2, 0}, LAVA);
    edit(world, simulator, {2, 1, 3}, WATER);
}

TEST(FluidSimulatorTest, DropSearchCacheChangesNothing) {
    for (unsigned scenario = 0; scenario < 4; ++scenario) {
        // Scenario 0 is the filled pit and scenarios 1 to 3 are random spills seeded with the
        // scenario number.
        const auto build = [&](FluidGridWorld& world, FluidSimulator& simulator) {
            if (scenario == 0) {
                build_pit_filled_under_lava(world, simulator);
            } else {
                build_random_spill(world, simulator, scenario);
            }
        };
        FluidGridWorld cached_world;
        FluidGridWorld uncached_world;
        FluidSimulator cached(cached_world);
        FluidSimulator uncached(uncached_world);
        uncached.set_drop_search_cache_enabled(false);
        build(cached_world, cached);
        build(uncached_world, uncached);
        std::size_t largest_cache = 0;
        for (int step = 0; step < 3600; ++step) {
            // Both simulators must report the same changed cells in every one of 3600 steps, which
            // is a minute of simulated time.
            ASSERT_EQ(cached.update(FIXED_STEP), uncached.update(FIXED_STEP)) << "scenario " << scenario << ", step " << step;
            largest_cache = std::max(largest_cache, cached.drop_search_cache_size());
        }
        // A cache that stayed empty would make the comparison meaningless, so at least one entry
        // must appear.
        EXPECT_GT(largest_cache, 0u);
        EXPECT_TRUE(cached_world.same_contents(uncached_world)) << "scenario " << scenario;
        EXPECT_EQ(cached_world.writes(), uncached_world.writes()) << "scenario " << scenario;
    }
}

}  // namespace
}  // namespace voxmire
