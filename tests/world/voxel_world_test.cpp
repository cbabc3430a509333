/*
 * Tests CommittedVoxelWorld reads and writes over chunks placed by hand in a ChunkManager. Reads
 * cover block and fluid lookups, chunk locations, AABB coverage, adjacent liquid cells and whether
 * a liquid may occupy a cell. Writes are checked for their return value, the cell left behind, and
 * four marks: edited cells, the save list, render updates and atomic render triggers. Each write
 * case builds its own single-chunk manager so its marks stand alone. Water flow vectors are
 * checked against neighbour levels, including neighbours in another chunk or an uncommitted one.
 */
#include "world/voxel_world.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_renderer.hpp"
#include "support/temp_dir.hpp"
#include "support/test_block_ids.hpp"
#include "world/chunk_manager.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire {
namespace {

using testing::AIR;
using testing::ICE;
using testing::LAVA;
using testing::LEAVES;
using testing::STONE;
using testing::WATER;

// Replacement block for the lava cases. A successful replace_fluid_with_block_at leaves it with
// fluid state 0.
constexpr std::uint8_t VOXEL_WORLD_COBBLESTONE = block_id(BlockType::COBBLESTONE);

// A chunk manager whose committed chunks are placed by hand: chunks (0, 0, 0), (-1, 0, 0),
// (0, -8, 0) and (0, -9, 0), all air but the cells a test writes. Chunk x 1 is not committed.
class VoxelWorldTest : public ::testing::Test {
protected:
    // Each hand-made chunk is both stored in committed_chunks and listed in the committed window,
    // centred on the origin chunk. Chunk x 1 (cells x 16 to 31) is left out, and the tests use it
    // as their uncommitted case.
    VoxelWorldTest() {
        ChunkCoordSet window;
        for (const ChunkCoord& coord : {ChunkCoord{0, 0, 0}, ChunkCoord{-1, 0, 0}, ChunkCoord{0, -8, 0},
                                        ChunkCoord{0, -9, 0}}) {
            manager.committed_chunks()[coord] = std::make_shared<Chunk>(coord);
            window.insert(coord);
        }
        manager.set_committed_chunk_window(window);
        manager.set_committed_window_center_chunk_coord(ChunkCoord{0, 0, 0});
    }

    // at() throws for a coordinate the constructor did not place, so put() can only write into the
    // four committed chunks.
    Chunk& chunk(const ChunkCoord& coord) { return *manager.committed_chunks().at(coord); }
    // Writes straight into the chunk, leaving no mark.
    void put(std::int64_t x, std::int64_t y, std::int64_t z, int block, int state = 0) {
        const WorldCell cell{x, y, z};
        // The cell is split into its chunk and its local offset. For example, cell (-1, 10, 3)
        // lies in chunk (-1, 0, 0) at local (15, 10, 3), as the Reads test checks.
        const auto [lx, ly, lz] = local_of_cell(cell);
        chunk(chunk_of_cell(cell)).set_block_local(lx, ly, lz, block, state);
    }

    // These are the four side effects a write can leave on the manager, compared as a whole. A
    // default Marks means the write left no trace.
    struct Marks {
        bool edited = false;
        bool saved = false;
        bool render = false;
        bool atomic = false;
        friend bool operator==(const Marks&, const Marks&) = default;
    };

    testing::TempDir dir;
    // Members are built in declaration order, so dir exists before save_manager uses its path, and
    // renderer and save_manager exist before manager takes them. world is built last, on the
    // finished manager.
    WorldSaveManager save_manager{"voxels", CHUNK_SIZE, dir.path()};
    testing::RecordingRenderer renderer{1, 1};
    ChunkManager manager{renderer, CHUNK_SIZE, RenderDistances::from_chunks(1, 1), 1, 7, &save_manager};
    CommittedVoxelWorld world{manager};
};

TEST_F(VoxelWorldTest, Reads) {
    put(0, -128, 0, ICE);
    put(-1, 10, 3, LEAVES);
    put(1, 5, 5, WATER, 8);
    put(-1, 5, 5, WATER, 3);
    put(0, 4, 5, WATER, 8);
    put(0, 6, 5, LAVA, 8);

    struct BlockCase {
        std::string name;
        std::int64_t x, y, z;
        int expected;
    };
    // y -128 acts as a floor. Cells below it read STONE whether or not their chunk is committed,
    // while y -128 itself is read from its chunk. -1 marks a cell whose chunk is not committed.
    const std::vector<BlockCase> grid_cases{
        {"below the floor, committed", 0, -129, 0, STONE},
        {"below the floor, not committed", 100, -129, 0, STONE},
        {"the floor itself reads the chunk", 0, -128, 0, ICE},
        {"the floor itself, not committed", 100, -128, 0, -1},
        {"chunk x 1 is not committed", 16, 0, 0, -1},
        {"committed air", 3, 3, 3, AIR},
    };
    for (const BlockCase& c : grid_cases) {
        EXPECT_EQ(world.get_block_at_grid(c.x, c.y, c.z), c.expected) << c.name;
    }
    // Real coordinates are floored to a cell: (-0.5, 10.0, 3.2) resolves to (-1, 10, 3), where
    // LEAVES was put.
    EXPECT_EQ(world.get_block_at(-0.5, 10.0, 3.2), LEAVES);
    const auto location = world.get_committed_chunk_location(-1, 10, 3);
    ASSERT_TRUE(location);
    EXPECT_EQ(location->chunk_coord, (ChunkCoord{-1, 0, 0}));
    EXPECT_EQ(location->chunk, manager.committed_chunks().at({-1, 0, 0}));
    EXPECT_EQ((std::array{location->lx, location->ly, location->lz}), (std::array{15, 10, 3}));
    EXPECT_FALSE(world.get_committed_chunk_location(16, 0, 0));

    // A fluid state read from an uncommitted chunk gives 0, not the -1 that block reads give.
    EXPECT_EQ(world.get_fluid_state_at_grid(16, 0, 0), 0);
    EXPECT_EQ(world.get_fluid_state_at_grid(-1, 5, 5), 3);
    // (-0.25, 5.5, 5.9) floors to (-1, 5, 5), which holds water at state 3.
    EXPECT_EQ(world.get_fluid_state_at(-0.25, 5.5, 5.9), 3);

    // The expectations fit a box centred on x. At x 15.7 with width 0.6 the box ends at 16.0 and
    // passes. At 15.8 it reaches 16.1, inside uncommitted chunk x 1, and fails.
    EXPECT_TRUE(world.is_aabb_committed({15.7, 10.0, 8.0}, {0.6, 1.8, 0.6}));
    EXPECT_FALSE(world.is_aabb_committed({15.8, 10.0, 8.0}, {0.6, 1.8, 0.6}));
    // Exactly on the boundary: the skin keeps the face out of chunk x 1.
    EXPECT_TRUE(world.is_aabb_committed({15.5, 10.0, 8.0}, {1.0, 1.0, 1.0}));
    // This box spans x -0.3 to 0.3, crossing into chunk x -1, which is committed.
    EXPECT_TRUE(world.is_aabb_committed({0.0, 10.0, 8.0}, {0.6, 1.8, 0.6}));

    // The point resolves to cell (0, 5, 5). Its +x, -x and -y neighbours hold water, so they are
    // listed in that order. The +y neighbour holds lava and shows up only when asking for LAVA.
    EXPECT_EQ(world.get_face_adjacent_fluid_positions(0.5, 5.5, 5.5, WATER),
              (std::vector<WorldCell>{{1, 5, 5}, {-1, 5, 5}, {0, 4, 5}}));
    EXPECT_EQ(world.get_face_adjacent_fluid_positions(0.5, 5.5, 5.5, LAVA), (std::vector<WorldCell>{{0, 6, 5}}));
    // No candidate chunk holds the liquid: the answer comes before any cell is read.
    EXPECT_TRUE(world.get_face_adjacent_fluid_positions(0.0, -128.0, 0.0, WATER).empty());

    // The cases show that air accepts the liquid and a cell of the same liquid accepts it again. A
    // cell holding a different liquid does not, and neither does a cell below the floor or in an
    // uncommitted chunk.
    EXPECT_TRUE(world.can_fluid_occupy_cell(3, 3, 3, WATER));
    EXPECT_TRUE(world.can_fluid_occupy_cell(1, 5, 5, WATER));
    EXPECT_FALSE(world.can_fluid_occupy_cell(1, 5, 5, LAVA));
    EXPECT_FALSE(world.can_fluid_occupy_cell(0, -129, 0, WATER));
    EXPECT_FALSE(world.can_fluid_occupy_cell(16, 0, 0, WATER));

    // A NaN coordinate raises ArgumentError instead of resolving to a cell.
    EXPECT_THROW(world.get_block_at(std::nan(""), 0.0, 0.0), ArgumentError);
}

TEST_F(VoxelWorldTest, WritesAndTheirMarks) {
    struct WriteCase {
        std::string name;
        // Prepares the cell (0, 7, 7) of chunk (0, 0, 0), or (0, -129, 0) of chunk (0, -9, 0).
        int block_before, state_before;
        std::function<bool(CommittedVoxelWorld&)> write;
        bool expected_result;
        int block_after, state_after;
        Marks marks;
    };
    // x 0.5 and z 7.5 floor to cell (0, y, 7). The case result records only whether set_block_at
    // returned a cell.
    const auto block_write = [](double y, int id) {
        return [y, id](CommittedVoxelWorld& w) { return w.set_block_at(0.5, y, 7.5, id).has_value(); };
    };
    const auto fluid_write = [](std::int64_t y, int liquid, int state) {
        return [y, liquid, state](CommittedVoxelWorld& w) { return w.set_fluid_state_at_grid(0, y, 7, liquid, state); };
    };
    // Marks are listed as {edited, saved, render, atomic}. In these cases, block writes set all
    // four. Fluid writes never set edited. A state change within the same liquid also leaves
    // atomic unset. set_block_at with WATER into air stores state 8.
    const std::vector<WriteCase> cases{
        {"same id: nothing", STONE, 0, block_write(7.2, STONE), false, STONE, 0, {}},
        {"water into air is a source", AIR, 0, block_write(7.2, WATER), true, WATER, 8, {true, true, true, true}},
        {"stone over water empties the state", WATER, 5, block_write(7.2, STONE), true, STONE, 0,
         {true, true, true, true}},
        {"no depth floor for a block write", AIR, 0, block_write(-128.5, STONE), true, STONE, 0,
         {true, true, true, true}},
        {"fluid into air", AIR, 0, fluid_write(7, WATER, 3), true, WATER, 3, {false, true, true, true}},
        {"fluid state change only", WATER, 8, fluid_write(7, WATER, 3), true, WATER, 3, {false, true, true, false}},
        {"fluid into replaceable grass", testing::TALL_GRASS, 0, fluid_write(7, WATER, 2), true, WATER, 2,
         {false, true, true, true}},
        {"fluid into stone", STONE, 0, fluid_write(7, WATER, 3), false, STONE, 0, {}},
        {"water never replaces lava", LAVA, 8, fluid_write(7, WATER, 3), false, LAVA, 8, {}},
        {"the same fluid write again", WATER, 3, fluid_write(7, WATER, 3), false, WATER, 3, {}},
        {"fluid below the floor", AIR, 0, fluid_write(-129, WATER, 3), false, AIR, 0, {}},
        {"lava solidifies", LAVA, 8,
         [](CommittedVoxelWorld& w) { return w.replace_fluid_with_block_at(0.5, 7.5, 7.5, LAVA, VOXEL_WORLD_COBBLESTONE); }, true,
         VOXEL_WORLD_COBBLESTONE, 0, {false, true, true, true}},
        {"lava already turned into stone", STONE, 0,
         [](CommittedVoxelWorld& w) { return w.replace_fluid_with_block_at(0.5, 7.5, 7.5, LAVA, VOXEL_WORLD_COBBLESTONE); },
         false, STONE, 0, {}},
        {"clear water", WATER, 4, [](CommittedVoxelWorld& w) { return w.clear_fluid_at(0.5, 7.5, 7.5, WATER); }, true,
         AIR, 0, {false, true, true, true}},
        {"clear the wrong liquid", WATER, 4, [](CommittedVoxelWorld& w) { return w.clear_fluid_at(0.5, 7.5, 7.5, LAVA); },
         false, WATER, 4, {}},
    };
    // Every case gets a fresh directory, save manager, renderer and manager, so marks and queued
    // uploads from an earlier case cannot be counted again.
    for (const WriteCase& c : cases) {
        testing::TempDir case_dir;
        WorldSaveManager case_save{"writes", CHUNK_SIZE, case_dir.path()};
        testing::RecordingRenderer case_renderer{1, 1};
        ChunkManager case_manager{case_renderer, CHUNK_SIZE, RenderDistances::from_chunks(1, 1), 1, 7, &case_save};
        // The two deep cases are chosen by name. They target (0, -129, 7) in chunk (0, -9, 0),
        // below the floor. Every other case targets (0, 7, 7) in chunk (0, 0, 0).
        const bool deep = c.name == "no depth floor for a block write" || c.name == "fluid below the floor";
        const ChunkCoord coord = deep ? ChunkCoord{0, -9, 0} : ChunkCoord{0, 0, 0};
        const std::int64_t y = deep ? -129 : 7;
        auto target = std::make_shared<Chunk>(coord);
        const auto [lx, ly, lz] = local_of_cell({0, y, 7});
        target->set_block_local(lx, ly, lz, c.block_before, c.state_before);
        case_manager.committed_chunks()[coord] = target;
        case_manager.set_committed_chunk_window({coord});
        case_manager.set_committed_window_center_chunk_coord(coord);
        CommittedVoxelWorld case_world{case_manager};

        EXPECT_EQ(c.write(case_world), c.expected_result) << c.name;
        EXPECT_EQ(target->get_block_local(lx, ly, lz), c.block_after) << c.name;
        EXPECT_EQ(target->get_fluid_state_local(lx, ly, lz), c.state_after) << c.name;
        const auto saves = case_manager.chunk_coords_needing_save();
        const auto& synchronizer = case_manager.chunk_renderer_synchronizer();
        const Marks marks{case_manager.edited_blocks_by_chunk().contains(coord),
                          std::find(saves.begin(), saves.end(), coord) != saves.end(),
                          synchronizer.needs_render_update(coord),
                          synchronizer.atomic_render_update_coords_by_trigger().contains(coord)};
        EXPECT_EQ(marks, c.marks) << c.name;
        // Each case expects one queued upload when it sets the render mark and none otherwise.
        EXPECT_EQ(case_manager.upload_queue().size(), c.marks.render ? 1U : 0U) << c.name;
        if (c.marks.edited) {
            // Consuming returns the chunk's edited local cells and empties them, so the second
            // call must come back empty.
            EXPECT_EQ(case_world.consume_edited_blocks_for_chunk(coord),
                      (RecentBlockEditTracker::LocalCells{{lx, ly, lz}}))
                << c.name;
            EXPECT_TRUE(case_world.consume_edited_blocks_for_chunk(coord).empty()) << c.name;
        }
    }
}

TEST_F(VoxelWorldTest, UncommittedWritesChangeNothing) {
    // All four write kinds aimed at chunk x 1 fail. Afterwards nothing awaits a save and no upload
    // is queued.
    EXPECT_FALSE(world.set_block_at(16.5, 1.0, 1.0, STONE));
    EXPECT_FALSE(world.set_fluid_state_at_grid(16, 1, 1, WATER, 8));
    EXPECT_FALSE(world.replace_fluid_with_block_at(16.5, 1.0, 1.0, WATER, STONE));
    EXPECT_FALSE(world.clear_fluid_at(16.5, 1.0, 1.0, WATER));
    EXPECT_TRUE(manager.chunk_coords_needing_save().empty());
    EXPECT_EQ(manager.upload_queue().size(), 0U);
    // A block edit returns the rounded cell and keeps the chunk's block light only for fluids.
    chunk({0, 0, 0}).set_block_light(std::make_shared<const ChunkBytes>(ChunkBytes{}));
    EXPECT_EQ(world.set_fluid_state_at_grid(2, 2, 2, WATER, 5), true);
    EXPECT_TRUE(chunk({0, 0, 0}).block_light());
    // -0.0 floors to 0, not -1, so the returned cell is (2, 3, 0). A block write drops the block
    // light that the earlier fluid write kept.
    EXPECT_EQ(world.set_block_at(2.9, 3.1, -0.0, STONE), (WorldCell{2, 3, 0}));
    EXPECT_FALSE(chunk({0, 0, 0}).block_light());
}

TEST_F(VoxelWorldTest, WaterFlowVectors) {
    // For falling water with a lower side neighbour, the expected vector is (s, -s, 0): the same
    // magnitude sideways and down.
    const double s = FALLING_FLOW_HORIZONTAL_SCALE;
    struct FlowCase {
        std::string name;
        // Bit 128 marks falling water and the low bits hold the level. A falling level of 0 counts
        // as 8.
        int cell_state;
        // Water levels (state bytes) of the -x, +x, -z, +z neighbours; -1 for air.
        std::array<int, 4> neighbours;
        std::optional<Vec3> expected;
    };
    const std::vector<FlowCase> cases{
        {"still water between equal levels", 5, {5, 5, 5, 5}, Vec3{0.0, 0.0, 0.0}},
        {"a source counts its level 0 neighbour as full", 8, {0, -1, -1, -1}, Vec3{0.0, 0.0, 0.0}},
        {"lower at +x", 6, {-1, 3, -1, -1}, Vec3{1.0, 0.0, 0.0}},
        {"lower at -z and +x", 6, {-1, 5, 5, -1}, Vec3{0.7071067811865475, 0.0, -0.7071067811865475}},
        {"higher at -x pushes towards +x", 2, {8, -1, -1, -1}, Vec3{1.0, 0.0, 0.0}},
        {"falling without a level drop", 128 | 6, {6, 6, -1, -1}, Vec3{0.0, -1.0, 0.0}},
        {"falling with the only lower neighbour at +x", 128 | 8, {8, 4, -1, -1}, Vec3{s, -s, 0.0}},
        {"falling level 0 counts as 8", 128, {-1, 2, -1, -1}, Vec3{s, -s, 0.0}},
    };
    // Entries are (dx, dz) pairs in the order -x, +x, -z, +z, matching the order of
    // FlowCase::neighbours.
    const std::array<std::array<int, 2>, 4> offsets = HORIZONTAL_FLOW_NEIGHBORS;
    for (const FlowCase& c : cases) {
        // The cell sits on chunk x 0's west face, so its -x neighbour lies in chunk -1.
        for (int i = 0; i < 4; ++i) {
            // All four neighbours and the centre at y 9 are rewritten on every case, so no value
            // carries over from the previous one.
            put(offsets[i][0], 9, 4 + offsets[i][1], c.neighbours[i] < 0 ? AIR : WATER,
                c.neighbours[i] < 0 ? 0 : c.neighbours[i]);
        }
        put(0, 9, 4, WATER, c.cell_state);
        const auto flow = world.get_water_flow_vector_at_grid(0, 9, 4);
        // Every case expects a vector, so this assert guards the dereferences below.
        ASSERT_EQ(flow.has_value(), c.expected.has_value()) << c.name;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            EXPECT_DOUBLE_EQ((*flow)[axis], (*c.expected)[axis]) << c.name << " axis " << axis;
        }
    }
    // An air cell has no flow vector, and neither does a cell in an uncommitted chunk.
    EXPECT_EQ(world.get_water_flow_vector_at_grid(3, 3, 3), std::nullopt);
    EXPECT_EQ(world.get_water_flow_vector_at_grid(16, 3, 3), std::nullopt);
    // The neighbour across an uncommitted chunk is skipped.
    put(15, 9, 4, WATER, 6);
    put(14, 9, 4, WATER, 6);
    // The -x neighbour is level 6, equal to the cell. The ±z neighbours are air, which adds no
    // push, as in the lower-at-+x case. The +x neighbour lies in chunk x 1 and is skipped, so the
    // result is zero.
    EXPECT_EQ(world.get_water_flow_vector_at_grid(15, 9, 4), (Vec3{0.0, 0.0, 0.0}));
}

}  // namespace
}  // namespace voxmire
