/*
 * Runs the fluid simulator against the real committed world of a headless chunk manager and checks
 * flow, drying, solidifying and bookkeeping. The fixture builds nine stone-floored chunks, commits
 * the west and middle columns, and lets each test commit the east column through commit, which
 * publishes chunk objects and bumps the window revision. edit writes a block as the scene does and
 * then schedules simulator updates, and run_until_idle alternates window synchronization with
 * fixed steps until nothing is pending. The last test drives a FluidGridWorld simulator in
 * lockstep and requires identical changed cells on every call and identical final blocks and fluid
 * states.
 */
#include "world/fluids/committed_fluid_world.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/fluid_grid_world.hpp"
#include "support/recording_renderer.hpp"
#include "support/temp_dir.hpp"
#include "support/test_block_ids.hpp"
#include "world/chunk_manager.hpp"
#include "world/fluids/fluid_simulator.hpp"
#include "world/voxel_world.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire {
namespace {

using testing::AIR;
using testing::LAVA;
using testing::STONE;
using testing::WATER;

// One fixed step is shared by both simulators in the lockstep test, so their calls advance time
// alike.
constexpr double COMMITTED_FLUID_WORLD_STEP = 1.0 / 60.0;
constexpr std::uint8_t COBBLESTONE = block_id(BlockType::COBBLESTONE);
constexpr ChunkCoord WEST{-1, 0, 0};
constexpr ChunkCoord MIDDLE{0, 0, 0};
constexpr ChunkCoord EAST{1, 0, 0};
// LOW and HIGH bound the x and z cells the tests scan and check.
constexpr std::int64_t LOW = -16;
constexpr std::int64_t HIGH = 31;

// The chunks of one x column of chunks, z from -1 to 1.
std::vector<ChunkCoord> chunk_column(std::int64_t cx) { return {{cx, 0, -1}, {cx, 0, 0}, {cx, 0, 1}}; }

// Water spreading over a stone floor at y 0 of the real committed world of a headless chunk
// manager (one worker, a temporary save root, the recording renderer), chunks x and z from -1 to
// 1 at y 0. Chunks x -1 and 0 are committed from the start; chunks x 1 wait, floor laid, until
// the test commits them.
class CommittedFluidWorldTest : public ::testing::Test {
protected:
    // All nine chunks get stone at local y 0 before anything is committed, so later commits only
    // publish existing chunk objects. remember_loaded_chunks runs after the first commit, while
    // only the west and middle columns are in the window.
    CommittedFluidWorldTest() {
        for (std::int64_t cx = -1; cx <= 1; ++cx) {
            for (const ChunkCoord& coord : chunk_column(cx)) {
                auto chunk = std::make_shared<Chunk>(coord);
                for (int lx = 0; lx < CHUNK_SIZE; ++lx) {
                    for (int lz = 0; lz < CHUNK_SIZE; ++lz) {
                        chunk->set_block_local(lx, 0, lz, STONE, 0);
                    }
                }
                chunks[coord] = chunk;
            }
        }
        std::vector<ChunkCoord> first = chunk_column(-1);
        const std::vector<ChunkCoord> middle = chunk_column(0);
        first.insert(first.end(), middle.begin(), middle.end());
        commit(first);
        simulator.remember_loaded_chunks();
    }

    // A new window whose delta is unknown, as after a reload.
    void commit(const std::vector<ChunkCoord>& coords) {
        // The window starts from the current one so earlier commits stay in it. The revision is
        // raised by one on each call, and the center stays MIDDLE.
        ChunkCoordSet window = manager.committed_chunk_window();
        for (const ChunkCoord& coord : coords) {
            manager.committed_chunks()[coord] = chunks.at(coord);
            window.insert(coord);
        }
        manager.set_committed_chunk_window(window);
        manager.set_committed_chunk_window_revision(manager.committed_chunk_window_revision() + 1);
        manager.set_committed_window_center_chunk_coord(MIDDLE);
    }

    // A block edit as the scene makes it.
    void edit(std::int64_t x, std::int64_t y, std::int64_t z, int block) {
        // Adding 0.5 puts the double coordinates inside the grid cell. The assertion fails the
        // test if the write is refused, and only a successful write is followed by scheduling
        // updates around that cell.
        ASSERT_TRUE(world.set_block_at(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5,
                                       static_cast<double>(z) + 0.5, block));
        simulator.schedule_nearby_updates(x, y, z, true);
    }

    // The cap of 20000 steps keeps a simulation that never settles from hanging the test; the
    // final expectation then reports it. Each step synchronizes the window first, each step's
    // cells must come back sorted, and the union of all steps is returned.
    std::set<WorldCell> run_until_idle() {
        std::set<WorldCell> changed;
        for (int i = 0; i < 20000 && simulator.has_pending_updates(); ++i) {
            simulator.synchronize_committed_chunk_window();
            const std::vector<WorldCell> cells = simulator.update(COMMITTED_FLUID_WORLD_STEP);
            EXPECT_TRUE(std::is_sorted(cells.begin(), cells.end()));
            changed.insert(cells.begin(), cells.end());
        }
        EXPECT_FALSE(simulator.has_pending_updates());
        return changed;
    }

    // Every floor cell of x from LOW to high_x and z from LOW to HIGH holds the level of the nearest source (8 - its
    // distance, a source 8) or air where that is below 1.
    void expect_levels(const std::vector<WorldCell>& sources, std::int64_t high_x) {
        // Worked example: with a source at x 1, z 8, cell x -6, z 8 is 7 away, so it holds level
        // 1. Cell x -7 is 8 away, which gives 0, so it must be air.
        for (std::int64_t x = LOW; x <= high_x; ++x) {
            for (std::int64_t z = LOW; z <= HIGH; ++z) {
                std::int64_t level = 0;
                for (const WorldCell& source : sources) {
                    level = std::max(level, 8 - std::abs(x - source.x) - std::abs(z - source.z));
                }
                const int block = world.get_block_at_grid(x, 1, z);
                if (level >= 1) {
                    EXPECT_EQ(block, WATER) << x << ", " << z;
                    EXPECT_EQ(world.get_fluid_state_at_grid(x, 1, z), level) << x << ", " << z;
                } else {
                    EXPECT_EQ(block, AIR) << x << ", " << z;
                }
            }
        }
    }

    bool needs_save(const ChunkCoord& coord) const {
        // The save list is fetched anew on each call, so the result reflects marks made since the
        // previous check.
        const std::vector<ChunkCoord> saves = manager.chunk_coords_needing_save();
        return std::find(saves.begin(), saves.end(), coord) != saves.end();
    }
    bool needs_render(const ChunkCoord& coord) {
        return manager.chunk_renderer_synchronizer().needs_render_update(coord);
    }

    testing::TempDir dir;
    WorldSaveManager save_manager{"fluids", CHUNK_SIZE, dir.path()};
    testing::RecordingRenderer renderer{1, 1};
    ChunkManager manager{renderer, CHUNK_SIZE, RenderDistances::from_chunks(1, 1), 1, 7, &save_manager};
    CommittedVoxelWorld world{manager};
    CommittedFluidWorld fluid_world{world};
    FluidSimulator simulator{fluid_world};
    std::map<ChunkCoord, std::shared_ptr<Chunk>> chunks;
};

TEST_F(CommittedFluidWorldTest, FlowAcrossChunksMarksSavesAndRenderUpdatesAndWaitsForTheWindow) {
    const WorldCell west_source{1, 1, 8};
    const WorldCell east_source{14, 1, 8};
    edit(west_source.x, west_source.y, west_source.z, WATER);
    edit(east_source.x, east_source.y, east_source.z, WATER);
    // The player's edits mark only their own chunk.
    EXPECT_FALSE(needs_save(WEST));
    EXPECT_FALSE(needs_render(WEST));

    // Only the west and middle columns are committed here. The west source reaches x -6 at level
    // 1, while flow from the east source toward x 16 has to wait.
    const std::set<WorldCell> first_changes = run_until_idle();
    EXPECT_TRUE(first_changes.contains(WorldCell{-6, 1, 8}));
    EXPECT_EQ(world.get_fluid_state_at_grid(-6, 1, 8), 1);
    // Flow towards the uncommitted chunk waits under it, unpolled.
    EXPECT_TRUE(simulator.updates_waiting_for_chunk().contains(EAST));
    EXPECT_EQ(world.get_block_at_grid(16, 1, 8), UNCOMMITTED_BLOCK_ID);

    // Committing the east column and synchronizing moves the waiting updates back into the pending
    // queue. The commit alone does not mark the east chunk for saving.
    commit(chunk_column(1));
    simulator.synchronize_committed_chunk_window();
    EXPECT_TRUE(simulator.has_pending_updates());
    EXPECT_TRUE(simulator.updates_waiting_for_chunk().empty());
    EXPECT_FALSE(needs_save(EAST));
    const std::set<WorldCell> second_changes = run_until_idle();
    // The east source at x 14 now reaches x 21 at level 1, and the whole floor matches the
    // nearest-source rule.
    EXPECT_TRUE(second_changes.contains(WorldCell{21, 1, 8}));
    expect_levels({west_source, east_source}, HIGH);
    EXPECT_TRUE(simulator.updates_waiting_for_chunk().empty());

    // Flow writes mark the middle chunks of all three columns for saving and rendering.
    for (const ChunkCoord& coord : {WEST, MIDDLE, EAST}) {
        EXPECT_TRUE(needs_save(coord)) << coord.x;
        EXPECT_TRUE(needs_render(coord)) << coord.x;
    }
    EXPECT_GT(manager.upload_queue().size(), 0U);
    // Flow writes are no edits: only the player's cells were recorded.
    EXPECT_FALSE(manager.edited_blocks_by_chunk().contains(WEST));
    EXPECT_FALSE(manager.edited_blocks_by_chunk().contains(EAST));
}

TEST_F(CommittedFluidWorldTest, StoneIntoASourceDriesItsFlowAndLavaBesideWaterSolidifies) {
    // The east column is committed from the start, so both sources spread fully before the later
    // edits.
    commit(chunk_column(1));
    simulator.synchronize_committed_chunk_window();
    const WorldCell west_source{1, 1, 8};
    const WorldCell east_source{14, 1, 8};
    edit(west_source.x, west_source.y, west_source.z, WATER);
    edit(east_source.x, east_source.y, east_source.z, WATER);
    run_until_idle();
    std::set<WorldCell> water_before;
    for (std::int64_t x = LOW; x <= HIGH; ++x) {
        for (std::int64_t z = LOW; z <= HIGH; ++z) {
            if (world.get_block_at_grid(x, 1, z) == WATER) {
                water_before.insert({x, 1, z});
            }
        }
    }

    // Turning the west source to stone must dry exactly the cells the run reports changed,
    // including x -6. Afterwards the floor follows the east source alone, skipping the west source
    // cell because it is now stone.
    edit(west_source.x, west_source.y, west_source.z, STONE);
    const std::set<WorldCell> dried = run_until_idle();
    EXPECT_EQ(world.get_block_at_grid(west_source.x, west_source.y, west_source.z), STONE);
    std::set<WorldCell> turned_to_air;
    for (const WorldCell& cell : water_before) {
        if (world.get_block_at_grid(cell.x, cell.y, cell.z) == AIR) {
            turned_to_air.insert(cell);
        }
    }
    EXPECT_EQ(dried, turned_to_air);
    EXPECT_TRUE(turned_to_air.contains(WorldCell{-6, 1, 8}));
    for (std::int64_t x = LOW; x <= HIGH; ++x) {
        for (std::int64_t z = LOW; z <= HIGH; ++z) {
            const std::int64_t level = 8 - std::abs(x - east_source.x) - std::abs(z - east_source.z);
            if (x == west_source.x && z == west_source.z) {
                continue;
            }
            EXPECT_EQ(world.get_block_at_grid(x, 1, z), level >= 1 ? WATER : AIR) << x << ", " << z;
            if (level >= 1) {
                EXPECT_EQ(world.get_fluid_state_at_grid(x, 1, z), level) << x << ", " << z;
            }
        }
    }

    // Lava placed directly above the east water source must become cobblestone and be reported as
    // changed, while the water source below keeps FLUID_SOURCE.
    edit(east_source.x, east_source.y + 1, east_source.z, LAVA);
    const std::set<WorldCell> solidified = run_until_idle();
    EXPECT_EQ(world.get_block_at_grid(east_source.x, east_source.y + 1, east_source.z), COBBLESTONE);
    EXPECT_TRUE(solidified.contains(WorldCell{east_source.x, east_source.y + 1, east_source.z}));
    EXPECT_EQ(world.get_fluid_state_at_grid(east_source.x, east_source.y, east_source.z), FLUID_SOURCE);
}

// The same spill through the committed world and through the tests' grid world: a stone floor
// at y 8 with random holes above one at y 0, three water sources and a lava pool that the water
// reaches. Every call reports the same cells and both worlds end alike.
TEST_F(CommittedFluidWorldTest, SpillMatchesTheGridWorldCallByCall) {
    commit(chunk_column(1));
    testing::FluidGridWorld grid;
    grid.set_write_log_enabled(false);
    // The grid world commits the same chunk range, -1 to 1 on x and z, that the committed world
    // holds.
    grid.commit_chunks({-1, 0, -1}, {1, 0, 1});
    // A fixed seed keeps the random hole layout reproducible. About four percent of the cells in
    // the y 8 floor become air holes.
    std::mt19937 random(40);
    std::uniform_int_distribution<int> percent(0, 99);
    for (std::int64_t x = LOW; x <= HIGH; ++x) {
        for (std::int64_t z = LOW; z <= HIGH; ++z) {
            const std::uint8_t upper = percent(random) < 4 ? AIR : STONE;
            // y 0 is always stone and y 8 is stone or a hole. Each block is written to the grid
            // and to the owning chunk at its local coordinates, without scheduling updates.
            for (const auto& [y, block] : {std::pair<std::int64_t, std::uint8_t>{0, STONE}, {8, upper}}) {
                grid.put({x, y, z}, block);
                const auto [lx, ly, lz] = local_of_cell({x, y, z});
                chunks.at(chunk_of_cell({x, y, z}))->set_block_local(lx, ly, lz, block, 0);
            }
        }
    }
    // The simulators remember the chunks only after both floors are laid.
    simulator.remember_loaded_chunks();
    FluidSimulator grid_simulator(grid);
    grid_simulator.remember_loaded_chunks();
    // Three water sources sit on the upper floor at y 9, and a 3 by 3 lava pool covers x 13 to 15
    // and z 9 to 11.
    std::vector<std::pair<WorldCell, std::uint8_t>> edits{{{0, 9, 0}, WATER}, {{12, 9, 5}, WATER}, {{20, 9, -10}, WATER}};
    for (std::int64_t x = 13; x <= 15; ++x) {
        for (std::int64_t z = 9; z <= 11; ++z) {
            edits.push_back({{x, 9, z}, LAVA});
        }
    }
    // Each edit reaches both worlds and both simulators in the same order, so their queues start
    // alike.
    for (const auto& [cell, block] : edits) {
        edit(cell.x, cell.y, cell.z, block);
        grid.edit(cell, block);
        grid_simulator.schedule_nearby_updates(cell.x, cell.y, cell.z, true);
    }

    std::size_t changed_cells = 0;
    // The loop runs while either simulator still has work, so one finishing early shows up as a
    // mismatched changed list. The assertion stops at the first diverging call and names it.
    for (int i = 0; i < 20000 && (simulator.has_pending_updates() || grid_simulator.has_pending_updates()); ++i) {
        simulator.synchronize_committed_chunk_window();
        grid_simulator.synchronize_committed_chunk_window();
        const std::vector<WorldCell> changed = simulator.update(COMMITTED_FLUID_WORLD_STEP);
        ASSERT_EQ(changed, grid_simulator.update(COMMITTED_FLUID_WORLD_STEP)) << "call " << i;
        changed_cells += changed.size();
    }
    EXPECT_FALSE(simulator.has_pending_updates());
    EXPECT_FALSE(grid_simulator.has_pending_updates());
    // Beyond equal outputs, both simulators must have run the same number of cell updates. More
    // than 500 changed cells shows that the spill actually spread.
    EXPECT_EQ(simulator.cell_updates_run(), grid_simulator.cell_updates_run());
    EXPECT_GT(changed_cells, 500U);
    std::size_t cobblestone = 0;
    for (std::int64_t x = LOW; x <= HIGH; ++x) {
        // Every y from 0 to CHUNK_SIZE - 1 is compared, covering both floors, the fall between
        // them and any cobblestone where water met lava.
        for (std::int64_t y = 0; y < CHUNK_SIZE; ++y) {
            for (std::int64_t z = LOW; z <= HIGH; ++z) {
                ASSERT_EQ(world.get_block_at_grid(x, y, z), grid.get_block_at_grid(x, y, z)) << x << ", " << y << ", " << z;
                ASSERT_EQ(world.get_fluid_state_at_grid(x, y, z), grid.get_fluid_state_at_grid(x, y, z))
                    << x << ", " << y << ", " << z;
                cobblestone += world.get_block_at_grid(x, y, z) == COBBLESTONE ? 1U : 0U;
            }
        }
    }
    EXPECT_GT(cobblestone, 0U);
}

}  // namespace
}  // namespace voxmire
