/*
 * Drives the Scene facade through a HeadlessScene harness that records renderer calls, runs
 * block-light rebuild jobs by hand unless told otherwise, and saves to a scratch folder. The tests
 * build worlds cell by cell with world.put and then check what Scene reports back: queries,
 * raycasts, refused edits, dropped stacks, loot, block light and its revisions, the order of work
 * inside one update, metadata restore and save, render-distance reloads and shutdown. The later
 * tests kill a helper game process or make a region file fail to write or move. After each, they
 * reopen the save and count lamps, so that the inventory and the chunks always add up to the
 * starting number. Fixtures share nothing between tests except the constants and helpers at the
 * top.
 */
#include "world/scene/scene.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string_view>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "entities/mobs/mob.hpp"
#include "support/call_gate.hpp"
#include "support/headless_scene.hpp"
#include "support/log_capture.hpp"
#include "support/test_block_ids.hpp"
#include "support/test_worker_kinds.hpp"
#include "core/process/worker_process.hpp"
#include "world/world_session.hpp"
#include <csignal>
#include <cstdio>
#include <random>
#include "utils/numeric.hpp"
#include "utils/text_format.hpp"
#include "utils/errors.hpp"
#include "core/world_names.hpp"
#include "entities/inventory.hpp"
#include "world/block_registry.hpp"
#include "world/item_registry.hpp"
#include "world/placed_item.hpp"
#include "world/world_save_manager.hpp"
#include <nlohmann/json.hpp>

namespace voxmire {
namespace {

using testing::AIR;
using testing::HeadlessScene;
using testing::HeadlessSceneOptions;
using testing::LAMP;
using testing::SKY_HEIGHT;
using testing::STONE;
using testing::TALL_GRASS;
using testing::WATER;

// Sky row as a signed cell coordinate; every at() cell is measured from it.
constexpr std::int64_t Y = static_cast<std::int64_t>(SKY_HEIGHT);
// Just behind the player, so that a stack thrown from here lands in its pickup reach.
constexpr Vec3 SKY_PLAYER_ORIGIN_FOR_PICKUP{8.5, SKY_HEIGHT + 0.9, 7.9};

// Builds a cell dy rows above the sky row, e.g. at(2, 0, 2) is {2, Y, 2} and at(8, -1, 8) is the
// row just below it.
WorldCell at(std::int64_t x, std::int64_t dy, std::int64_t z) { return {x, Y + dy, z}; }

// Midpoint of a cell, e.g. {3, Y, 0} gives {3.5, Y + 0.5, 0.5}, so every coordinate floors back to
// that cell with no boundary between cells to decide.
Vec3 centre(const WorldCell& cell) {
    return {static_cast<double>(cell.x) + 0.5, static_cast<double>(cell.y) + 0.5, static_cast<double>(cell.z) + 0.5};
}

// Keeps the recorded renderer calls that begin with the prefix, in call order; an empty vector
// means the renderer never got that call.
std::vector<std::string> calls_starting(const testing::RecordingRenderer& renderer, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& call : renderer.calls()) {
        if (call.starts_with(prefix)) {
            found.push_back(call);
        }
    }
    return found;
}

// The constructor adds a player before any test body runs, so a chunk window around the player is
// committed and cells near the origin can be read and written.
class SceneFacadeTest : public ::testing::Test {
protected:
    SceneFacadeTest() { world.add_player(); }

    HeadlessScene world;
    // A reference into the harness; it is initialised after world because it is declared after it,
    // and it is valid only while world lives.
    Scene& scene = *world.scene;
};

TEST_F(SceneFacadeTest, CollisionFlagsOfUncommittedWaterAndAirCells) {
    world.put(at(2, 0, 2), WATER);
    // Flag 1 belongs to the uncommitted cell at x = 500, 2 to water and 0 to air; get_block_at
    // reports -1 for the uncommitted cell, which counts as collidable but can be neither broken
    // nor replaced.
    EXPECT_EQ(scene.get_collision_flags_at(500, Y, 0), 1);
    EXPECT_EQ(scene.get_collision_flags_at(2, Y, 2), 2);
    EXPECT_EQ(scene.get_collision_flags_at(3, Y, 2), 0);
    EXPECT_EQ(scene.get_block_at(500.5, SKY_HEIGHT, 0.5), -1);
    EXPECT_TRUE(scene.is_collidable_at(500, Y, 0));
    EXPECT_FALSE(scene.is_breakable_at(500.5, SKY_HEIGHT, 0.5));
    EXPECT_FALSE(scene.is_replaceable_at(500.5, SKY_HEIGHT, 0.5));
    EXPECT_TRUE(scene.is_replaceable_at(2.5, SKY_HEIGHT + 0.5, 2.5));
    EXPECT_TRUE(scene.is_liquid_at(2.5, SKY_HEIGHT + 0.5, 2.5));
}

TEST_F(SceneFacadeTest, RaycastPassesLiquidsAndStopsAtTallGrassWhereItStarts) {
    world.put(at(1, 0, 0), WATER);
    world.put(at(2, 0, 0), WATER);
    world.put(at(3, 0, 0), STONE);
    // The ray starts inside the first water cell and passes both water cells; it stops at the
    // stone, and the normal is the -x face it entered.
    const std::optional<VoxelRayHit> through_water = scene.raycast(centre(at(1, 0, 0)), {1.0, 0.0, 0.0});
    ASSERT_TRUE(through_water);
    EXPECT_EQ(through_water->cell, (GridCell{3, Y, 0}));
    EXPECT_EQ(through_water->normal, (std::array<int, 3>{-1, 0, 0}));

    world.put(at(5, 0, 5), TALL_GRASS);
    // A ray that starts inside tall grass stops in that same cell, with a zero normal because it
    // crossed no face.
    const std::optional<VoxelRayHit> grass = scene.raycast(centre(at(5, 0, 5)), {0.0, 0.0, 1.0});
    ASSERT_TRUE(grass);
    EXPECT_EQ(grass->cell, (GridCell{5, Y, 5}));
    EXPECT_EQ(grass->normal, (std::array<int, 3>{0, 0, 0}));

    // An uncommitted cell stops the ray like a wall.
    const std::optional<VoxelRayHit> edge = scene.raycast({31.5, SKY_HEIGHT + 0.5, 8.5}, {1.0, 0.0, 0.0});
    ASSERT_TRUE(edge);
    // The first uncommitted cell eastward is x = 32, so the committed window around the player
    // ends at x = 31.
    EXPECT_EQ(edge->cell, (GridCell{32, Y, 8}));
}

TEST_F(SceneFacadeTest, RefusedBlockEditsChangeNothingAndWakeNoFluid) {
    world.put(at(4, 0, 4), STONE);
    // Lets the fluid wake-ups from the put settle, with at most 100 quarter-second updates, so the
    // later check for pending updates sees only what set_block causes.
    for (int i = 0; i < 100 && scene.fluid_simulator().has_pending_updates(); ++i) {
        scene.fluid_simulator().update(0.25);
    }
    ASSERT_FALSE(scene.fluid_simulator().has_pending_updates());
    // Snapshots of the light revision and of the chunks due for saving; refused edits must leave
    // both as they are.
    const std::int64_t light_revision = scene.block_light().block_light_rebuild_revision();
    const auto saves_before = scene.chunk_manager().chunk_coords_needing_save();

    // Writing stone over stone is refused because nothing would change; the next write is refused
    // because x = 500 is not committed.
    EXPECT_FALSE(scene.set_block(4.5, SKY_HEIGHT + 0.5, 4.5, STONE));
    EXPECT_FALSE(scene.set_block(500.5, SKY_HEIGHT + 0.5, 4.5, STONE));
    EXPECT_FALSE(scene.fluid_simulator().has_pending_updates());
    EXPECT_EQ(scene.block_light().block_light_rebuild_revision(), light_revision);
    EXPECT_EQ(scene.chunk_manager().chunk_coords_needing_save(), saves_before);

    // Breaking the stone returns the cell that changed and wakes the fluid simulator for its
    // neighbours.
    const std::optional<WorldCell> changed = scene.set_block(4.5, SKY_HEIGHT + 0.5, 4.5, AIR);
    ASSERT_TRUE(changed);
    EXPECT_EQ(*changed, at(4, 0, 4));
    EXPECT_TRUE(scene.fluid_simulator().has_pending_updates());
}

TEST(SceneDepthFloorTest, CellsBelowTheDepthFloorAreRefusedAndTheFloorRowIsNot) {
    HeadlessScene world;
    // The player stands far below the sky row so that chunks at the depth floor are committed.
    world.add_player({8.5, -136.0, 8.5});
    Scene& scene = *world.scene;
    // Reads the block stored in the chunk itself, without going through the scene queries.
    const auto stored = [&](std::int64_t y) {
        const auto location = scene.committed_voxel_world().get_committed_chunk_location(3, y, 3);
        return location->chunk->get_block_local(location->lx, location->ly, location->lz);
    };
    ASSERT_TRUE(scene.committed_voxel_world().get_committed_chunk_location(3, -129, 3));
    const int below_before = stored(-129);

    // y = -128.5 floors to row -129, below the floor: the write is refused, the stored block is
    // untouched and the cell still reads as stone.
    EXPECT_FALSE(scene.set_block(3.5, -128.5, 3.5, AIR));
    EXPECT_EQ(stored(-129), below_before);
    EXPECT_EQ(scene.get_block_at(3.5, -128.5, 3.5), STONE);
    EXPECT_FALSE(scene.fluid_simulator().has_pending_updates());

    // Row -128 is the floor row itself; picking the block it does not hold makes the write a real
    // change, which must be accepted.
    const int replacement = scene.get_block_at(3.5, -127.5, 3.5) == STONE ? AIR : STONE;
    ASSERT_TRUE(scene.set_block(3.5, -127.5, 3.5, replacement));
    EXPECT_EQ(scene.get_block_at(3.5, -127.5, 3.5), replacement);
}

TEST_F(SceneFacadeTest, OnlyAirGoesIntoACellHoldingAPlacedItem) {
    const int torch = item_id(ItemType::TORCH);
    // A torch hangs on the upward face of an air cell; after that the cell refuses stone and water
    // and still reads as air.
    ASSERT_TRUE(scene.place_item(torch, at(6, 0, 6), {0, 1, 0}));
    EXPECT_FALSE(scene.set_block(6.5, SKY_HEIGHT + 0.5, 6.5, STONE));
    EXPECT_FALSE(scene.set_block(6.5, SKY_HEIGHT + 0.5, 6.5, WATER));
    EXPECT_EQ(scene.get_block_at(6.5, SKY_HEIGHT + 0.5, 6.5), AIR);
    EXPECT_FALSE(scene.fluid_simulator().has_pending_updates());
    // Air is already there, so even the allowed write changes nothing.
    EXPECT_FALSE(scene.set_block(6.5, SKY_HEIGHT + 0.5, 6.5, AIR));
}

TEST_F(SceneFacadeTest, RaycastMobIsHiddenByABlockInFrontAndNotByOneBehind) {
    // A stone floor under the whole first chunk gives the pig ground to stand on, and one step
    // makes its record a renderable mob.
    for (std::int64_t x = 0; x < 16; ++x) {
        for (std::int64_t z = 0; z < 16; ++z) {
            world.put(at(x, -1, z), STONE);
        }
    }
    scene.mob_manager().add_record(MobKind::PIG, {8.5, SKY_HEIGHT + 0.45, 8.5}, 0.9, {1.0, 0.6, 0.6});
    world.step();
    ASSERT_EQ(scene.mob_manager().renderable_mobs().size(), 1u);
    const std::shared_ptr<Mob> mob = scene.mob_manager().renderable_mobs().front();
    const Vec3 target{mob->origin()[0], mob->origin()[1], mob->origin()[2]};
    // The eye sits 2.5 units west of the mob origin and looks east along +x.
    const Vec3 eye{target[0] - 2.5, target[1], target[2]};
    const auto row = static_cast<std::int64_t>(std::floor(target[1]));
    const auto z = static_cast<std::int64_t>(std::floor(target[2]));

    // Stone 1.5 units east is behind the mob and does not hide it; the hit distance is to the near
    // face of the mob box, e.g. a width of 1.0 gives 2.0.
    world.put({static_cast<std::int64_t>(std::floor(target[0] + 1.5)), row, z}, STONE);
    const std::optional<MobRayHit> visible = scene.raycast_mob(eye, {1.0, 0.0, 0.0});
    ASSERT_TRUE(visible);
    EXPECT_EQ(visible->mob, mob);
    EXPECT_NEAR(visible->distance, 2.5 - mob->size()[0] / 2.0, 1e-6);

    // Stone 1.5 units west lies between the eye and the mob, so the ray stops at the block and
    // reports no mob.
    world.put({static_cast<std::int64_t>(std::floor(target[0] - 1.5)), row, z}, STONE);
    EXPECT_FALSE(scene.raycast_mob(eye, {1.0, 0.0, 0.0}));
}

TEST_F(SceneFacadeTest, DroppedStacksFromBlocksAndThrows) {
    // A block drop starts at the cell centre in x and z and 0.65 above the cell floor, with a
    // fixed push; content id 0 spawns nothing.
    const DroppedStackPtr dropped = scene.spawn_dropped_stack(STONE, at(2, 0, -3));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->origin, (Float3{2.5F, static_cast<float>(SKY_HEIGHT + 0.65), -2.5F}));
    EXPECT_EQ(dropped->velocity, (Float3{0.25F, 3.0F, -0.5F}));
    EXPECT_EQ(dropped->count, 1);
    EXPECT_FALSE(scene.spawn_dropped_stack(0, at(2, 0, -3)));

    // The expected numbers fit an offset of 0.65 and a speed of 1.7 along the horizontal throw
    // direction: here the sideways case gives 0.6 × 0.65 = 0.39 and 0.6 × 1.7 = 1.02, and the
    // straight-down throw falls back to -z.
    const DroppedStackPtr down = scene.spawn_thrown_dropped_stack(item_id(ItemType::TORCH), {1.0, 10.0, 1.0},
                                                                  {0.0, -1.0, 0.0}, 5);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->origin, (Float3{1.0F, 9.75F, 0.35F}));
    EXPECT_EQ(down->velocity, (Float3{0.0F, 1.1F, -1.7F}));
    EXPECT_EQ(down->count, 5);

    const DroppedStackPtr sideways =
        scene.spawn_thrown_dropped_stack(STONE, {0.0, 0.0, 0.0}, {0.6, 0.5, 0.8});
    ASSERT_TRUE(sideways);
    EXPECT_FLOAT_EQ(sideways->origin[0], 0.39F);
    EXPECT_FLOAT_EQ(sideways->origin[2], 0.52F);
    EXPECT_FLOAT_EQ(sideways->velocity[0], 1.02F);
    EXPECT_FLOAT_EQ(sideways->velocity[2], 1.36F);
    // A count of 0 spawns nothing, so only the three stacks above exist.
    EXPECT_FALSE(scene.spawn_thrown_dropped_stack(STONE, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, 0));
    EXPECT_EQ(scene.dropped_stack_manager().dropped_stacks().size(), 3u);
}

TEST_F(SceneFacadeTest, HitMobDropsOneLootStackOnlyOnAKill) {
    for (std::int64_t x = 0; x < 16; ++x) {
        for (std::int64_t z = 0; z < 16; ++z) {
            world.put(at(x, -1, z), STONE);
        }
    }
    scene.mob_manager().add_record(MobKind::PIG, {8.5, SKY_HEIGHT + 0.45, 8.5}, 0.9, {1.0, 0.6, 0.6});
    world.step();
    ASSERT_EQ(scene.mob_manager().active_mobs().size(), 1u);
    const std::shared_ptr<Mob> pig = scene.mob_manager().active_mobs().front();

    // 25 damage leaves the pig alive and drops nothing; the 100 that follows kills it and drops
    // one stack of its loot at its origin, with no velocity.
    scene.hit_mob(*pig, 25, {1.0, 0.0, 0.0});
    EXPECT_TRUE(scene.dropped_stack_manager().dropped_stacks().empty());
    scene.hit_mob(*pig, 100, {1.0, 0.0, 0.0});
    ASSERT_EQ(scene.dropped_stack_manager().dropped_stacks().size(), 1u);
    const DroppedStack& loot = *scene.dropped_stack_manager().dropped_stacks().front();
    EXPECT_EQ(loot.content_id, item_id(pig->drop_loot()));
    EXPECT_EQ(loot.count, 1);
    EXPECT_EQ(loot.origin, pig->origin());
    EXPECT_EQ(loot.velocity, (Float3{0.0F, 0.0F, 0.0F}));
    // A dead mob takes no more hits and drops nothing more.
    scene.hit_mob(*pig, 100, {1.0, 0.0, 0.0});
    EXPECT_EQ(scene.dropped_stack_manager().dropped_stacks().size(), 1u);
}

// --- block light ---

class SceneBlockLightTest : public SceneFacadeTest {
protected:
    // Jobs queued on the manual executor run only when a test calls finish or finish_all; a later
    // step then applies their result.
    const testing::ManualBlockLightExecutor& jobs() const { return world.light_executor; }
};

// Placing a lamp in darkness is lit synchronously with no job: light reaches 3 cells away in x and
// 2 in z, but not 9 cells away.
TEST_F(SceneBlockLightTest, ALampInDarknessIsLitAtOnceWithOneAscendingUpload) {
    world.renderer.clear_calls();
    world.put(at(0, -8, 0), LAMP);
    EXPECT_TRUE(jobs().jobs.empty());
    EXPECT_GT(world.block_light_at(at(0, -8, 0)), 0);
    EXPECT_GT(world.block_light_at(at(-3, -9, -2)), 0);
    EXPECT_EQ(world.block_light_at(at(9, -8, 0)), 0);
    // Light across the corner of eight chunks goes up in one call, ascending.
    std::string expected = "upload_block_light_chunks";
    // The lamp cell lies at a corner shared by eight chunks, so all eight go up in one call,
    // ordered by x, then y, then z.
    for (const std::int64_t cx : {-1, 0}) {
        for (const std::int64_t cy : {124, 125}) {
            for (const std::int64_t cz : {-1, 0}) {
                expected += " " + format_tuple(std::array<std::int64_t, 3>{cx, cy, cz});
            }
        }
    }
    EXPECT_EQ(calls_starting(world.renderer, "upload_block_light_chunks"), std::vector<std::string>{expected});
    EXPECT_EQ(scene.block_light().block_light_chunk_window_revision(), scene.chunk_manager().committed_chunk_window_revision());
}

TEST_F(SceneBlockLightTest, ABrokenLampKeepsItsLightUntilTheRebuildIsApplied) {
    const WorldCell lamp = at(8, 0, 8);
    const WorldCell near = at(10, 0, 8);
    world.put(lamp, LAMP);
    const int lit = world.block_light_at(near);
    ASSERT_GT(lit, 0);

    // Breaking the lamp queues one rebuild job; until that job is finished and applied, the old
    // light stays, even across three steps.
    world.put(lamp, AIR);
    ASSERT_EQ(jobs().jobs.size(), 1u);
    EXPECT_EQ(world.block_light_at(near), lit);
    world.step(3);
    EXPECT_EQ(world.block_light_at(near), lit);

    world.renderer.clear_calls();
    // Once the job is applied, the one lit chunk is uploaded again, now empty, and no lit chunks
    // remain.
    world.light_executor.finish_all();
    world.step();
    EXPECT_EQ(world.block_light_at(near), 0);
    EXPECT_EQ(world.block_light_at(lamp), 0);
    EXPECT_FALSE(scene.block_light_manager().has_lit_chunks());
    EXPECT_EQ(calls_starting(world.renderer, "upload_block_light_chunks"),
              std::vector<std::string>{"upload_block_light_chunks (0, 125, 0)"});
}

TEST_F(SceneBlockLightTest, OnlyEditsWithinReachOfLightRequestARebuild) {
    // Stone far from the lamp queues nothing; stone 3 cells from it queues one job stamped with
    // the current rebuild revision.
    world.put(at(-14, 0, -14), LAMP);
    world.put(at(26, 0, 26), STONE);
    EXPECT_TRUE(jobs().jobs.empty());
    world.put(at(-11, 0, -14), STONE);
    ASSERT_EQ(jobs().jobs.size(), 1u);
    EXPECT_EQ(jobs().jobs[0]->input.rebuild_revision, scene.block_light().block_light_rebuild_revision());
}

TEST_F(SceneBlockLightTest, EditsDuringAJobDropItsResultAndQueueOneJobHoldingBoth) {
    const WorldCell lamp = at(4, 0, 4);
    world.put(lamp, LAMP);
    // The first stone next to the lamp starts job 0; the two edits that follow while it runs are
    // deferred, not queued as more jobs.
    world.put(at(6, 0, 4), STONE);
    ASSERT_EQ(jobs().jobs.size(), 1u);
    world.put(at(4, 0, 6), STONE);
    world.put(at(2, 0, 4), STONE);
    EXPECT_TRUE(scene.block_light().has_deferred_block_light_rebuild());
    EXPECT_EQ(jobs().jobs.size(), 1u);

    const int before = world.block_light_at(at(4, 1, 6));
    // Job 0 saw only the first stone, so its result is dropped and the light at (4, 1, 6) stays as
    // it was.
    world.light_executor.finish(0);
    world.step();
    EXPECT_EQ(world.block_light_at(at(4, 1, 6)), before);
    ASSERT_EQ(jobs().jobs.size(), 2u);
    EXPECT_FALSE(scene.block_light().has_deferred_block_light_rebuild());
    // The single follow-up job carries both deferred stones in its chunk snapshot; the sky row
    // lies at local row 8 of chunk y = 125.
    const BlockLightRebuildInput& input = jobs().jobs[1]->input;
    EXPECT_EQ(input.rebuild_revision, scene.block_light().block_light_rebuild_revision());
    const auto chunk = std::find_if(input.chunks.begin(), input.chunks.end(),
                                    [](const BlockLightChunkSnapshot& snapshot) { return snapshot.coord == ChunkCoord{0, 125, 0}; });
    ASSERT_NE(chunk, input.chunks.end());
    EXPECT_EQ(chunk->get_block_local(4, 8, 6), STONE);
    EXPECT_EQ(chunk->get_block_local(2, 8, 4), STONE);

    // Applying job 1 leaves no pending work, no third job and no light in the stone cell.
    world.light_executor.finish(1);
    world.step();
    EXPECT_FALSE(scene.block_light_rebuild_scheduler().has_pending_work());
    EXPECT_EQ(jobs().jobs.size(), 2u);
    EXPECT_EQ(world.block_light_at(at(4, 0, 6)), 0);
}

TEST_F(SceneBlockLightTest, AWindowStepAwayFromAllLightAdvancesTheRevisionsWithoutAJob) {
    world.put(at(20, 0, 8), LAMP);
    const std::int64_t revision = scene.chunk_manager().committed_chunk_window_revision();
    // Moving the player 4 cells east shifts the window; the loop waits up to about four seconds
    // for the new window to commit.
    world.player->character_controller.origin = {24.5F, static_cast<float>(SKY_HEIGHT + 0.9), 8.5F};
    for (int i = 0; i < 4000 && scene.chunk_manager().committed_chunk_window_revision() == revision; ++i) {
        world.step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::int64_t moved = scene.chunk_manager().committed_chunk_window_revision();
    ASSERT_NE(moved, revision);
    // The lit chunks are all still inside the new window, so both light revisions follow the
    // window revision and no job runs.
    EXPECT_EQ(scene.block_light().block_light_chunk_window_revision(), moved);
    EXPECT_EQ(scene.block_light().queued_block_light_chunk_window_revision(), moved);
    EXPECT_TRUE(jobs().jobs.empty());
    EXPECT_GT(world.block_light_at(at(22, 0, 8)), 0);
}

TEST_F(SceneBlockLightTest, ASecondTorchInALitCellChangesNothingAndTheLastRemovalRebuildsOnce) {
    const int torch = item_id(ItemType::TORCH);
    const WorldCell cell = at(8, 0, 8);
    ASSERT_TRUE(scene.place_item(torch, cell, {0, 1, 0}));
    EXPECT_TRUE(jobs().jobs.empty());
    const int lit = world.block_light_at(at(10, 0, 8));
    ASSERT_GT(lit, 0);

    world.renderer.clear_calls();
    const std::int64_t revision = scene.block_light().block_light_rebuild_revision();
    // A second torch on another face of the already lit cell uploads nothing, and taking one of
    // the two away keeps the revision and queues no job.
    ASSERT_TRUE(scene.place_item(torch, cell, {1, 0, 0}));
    EXPECT_TRUE(calls_starting(world.renderer, "upload_block_light_chunks").empty());
    EXPECT_TRUE(scene.remove_placed_item(cell, {0, 1, 0}));
    EXPECT_EQ(scene.block_light().block_light_rebuild_revision(), revision);
    EXPECT_TRUE(jobs().jobs.empty());

    // Removing the last torch bumps the rebuild revision by one and queues one job, while the old
    // light stays until that job is applied.
    EXPECT_TRUE(scene.remove_placed_item(cell, {1, 0, 0}));
    EXPECT_EQ(scene.block_light().block_light_rebuild_revision(), revision + 1);
    ASSERT_EQ(jobs().jobs.size(), 1u);
    EXPECT_EQ(world.block_light_at(at(10, 0, 8)), lit);
    world.light_executor.finish_all();
    world.step();
    EXPECT_EQ(world.block_light_at(at(10, 0, 8)), 0);
}

TEST(SceneBlockLightWorkerTest, TheWorkersLightEqualsASynchronousRebuild) {
    // Real workers compute the light here; the loop waits at most about ten seconds for the
    // scheduler to drain.
    HeadlessScene world({.manual_block_light = false});
    world.add_player();
    Scene& scene = *world.scene;
    world.put(at(4, 0, 4), LAMP);
    world.put(at(10, 2, 12), LAMP);
    world.put(at(6, 0, 4), STONE);
    world.put(at(8, 1, 10), STONE);
    for (int i = 0; i < 5000 && scene.block_light_rebuild_scheduler().has_pending_work(); ++i) {
        world.step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(scene.block_light_rebuild_scheduler().has_pending_work());

    // A fresh BlockLightManager rebuilds the light synchronously from a copy of the committed
    // chunks and the sources that affect them.
    auto chunks = CommittedChunkMap<ChunkMap>(scene.chunk_manager().committed_chunks());
    BlockLightManager reference;
    const BlockLightField expected =
        reference.build_rebuild_result(chunks, scene.block_light_source_index().iter_sources_affecting_chunks(chunks));
    ASSERT_FALSE(expected.empty());
    for (const auto& [coord, chunk] : scene.chunk_manager().committed_chunks()) {
        const auto found = expected.find(coord);
        // A chunk absent from the reference result, or mapped to null, must hold no light; every
        // other chunk must hold exactly the reference field.
        if (found == expected.end() || found->second == nullptr) {
            EXPECT_EQ(chunk->block_light(), nullptr) << format_tuple(std::array{coord.x, coord.y, coord.z});
        } else {
            ASSERT_NE(chunk->block_light(), nullptr);
            EXPECT_EQ(*chunk->block_light(), *found->second);
        }
    }
}

// --- fixed step, life cycle and world metadata ---

nlohmann::ordered_json restorable(double world_time) {
    // The smallest metadata these tests restore with: a seed, a world time, mob storage version 1
    // and an empty list of placed items.
    return {{"seed", 1337}, {"world_time", world_time}, {"mob_storage_version", 1},
            {"placed_items", nlohmann::ordered_json::array()}};
}

nlohmann::ordered_json torch_row(std::array<std::int64_t, 3> cell, std::array<int, 3> face) {
    return {{"item", "torch"}, {"cell", cell}, {"attached_face", face}};
}

std::string read_text(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are, so two files compare byte for byte.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(SceneStepTest, WithoutAPlayerTheWorldAdvancesAndChunksAndLightStayUntouched) {
    HeadlessScene world;
    Scene& scene = *world.scene;
    const DroppedStackPtr stack = scene.spawn_dropped_stack(STONE, {0, 40, 0});
    scene.mob_manager().add_record(MobKind::PIG, {0.5, 40.0, 0.5}, 0.9, {1.0, 0.6, 0.6});
    // 29 plain steps plus one profiled step give 0.5 s, so one SCENE_STEP is 1/60 s.
    world.step(29);
    const std::optional<SceneUpdateProfile> profile = scene.update(testing::SCENE_STEP, true);
    ASSERT_TRUE(profile);
    EXPECT_NEAR(scene.world_elapsed_seconds(), 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(scene.day_night_cycle().world_time(), scene.world_elapsed_seconds());
    EXPECT_DOUBLE_EQ(scene.weather_manager().elapsed_seconds(), scene.world_elapsed_seconds());
    EXPECT_NEAR(stack->age_seconds, 0.5, 1e-9);
    // With no player, the chunk and light timings stay zero, while dropped stacks are still
    // updated.
    EXPECT_EQ(profile->chunk_update_seconds, 0.0);
    EXPECT_EQ(profile->block_light_source_sync_seconds, 0.0);
    EXPECT_EQ(profile->fluid_light_preserve_seconds, 0.0);
    EXPECT_GT(profile->dropped_stacks_seconds, 0.0);
    // Without the profile flag the update returns no profile.
    EXPECT_FALSE(scene.update(testing::SCENE_STEP));

    EXPECT_TRUE(scene.chunk_manager().committed_chunks().empty());
    EXPECT_TRUE(world.renderer.calls().empty());
    EXPECT_TRUE(world.light_executor.jobs.empty());
    // A window revision of -1 means no chunk window was ever committed.
    EXPECT_EQ(scene.block_light().block_light_chunk_window_revision(), -1);
    EXPECT_EQ(scene.mob_manager().active_count(), 0u);
}

TEST(SceneStepTest, AStepStreamsPicksUpDropsAndReportsTheLightFlags) {
    HeadlessScene world;
    Player& player = world.add_player();
    Scene& scene = *world.scene;
    std::vector<int> picked;
    world.events.subscribe<StackPickupPayload>(
        [&](const StackPickupPayload& payload) { picked.push_back(payload.dropped_stack.count); });
    *player.inventory = PlayerInventory();
    // Seven stones are thrown from just behind the player; clearing the pickup delay lets the very
    // first step collect them.
    const DroppedStackPtr stack = scene.spawn_thrown_dropped_stack(STONE, SKY_PLAYER_ORIGIN_FOR_PICKUP, {0.0, 0.0, 1.0}, 7);
    ASSERT_TRUE(stack);
    stack->pickup_delay_seconds = 0.0;

    // The lamp is lit synchronously, the first stone near it queues a job and the second is
    // deferred, which sets both flags in the profile.
    world.put(at(8, -2, 8), LAMP);
    world.put(at(8, -2, 10), STONE);
    world.put(at(10, -2, 8), STONE);
    const std::optional<SceneUpdateProfile> profile = scene.update(testing::SCENE_STEP, true);
    ASSERT_TRUE(profile);
    EXPECT_GT(profile->chunk_update_seconds, 0.0);
    EXPECT_TRUE(profile->block_light_rebuild_pending);
    EXPECT_TRUE(profile->block_light_rebuild_deferred);
    EXPECT_EQ(picked, std::vector<int>{7});
    EXPECT_EQ(player.inventory->hotbar_stacks[0], InventoryStack::of(STONE, 7));
    EXPECT_TRUE(scene.dropped_stack_manager().dropped_stacks().empty());
}

TEST(SceneStepTest, TheStepRunsTimeThenChunksAndLightThenDropsThenFluidsThenMobs) {
    HeadlessScene world;
    Player& player = world.add_player();
    Scene& scene = *world.scene;
    *player.inventory = PlayerInventory();
    for (std::int64_t x = 0; x < 16; ++x) {
        for (std::int64_t z = 0; z < 16; ++z) {
            world.put(at(x, -1, z), STONE);
        }
    }
    scene.mob_manager().add_record(MobKind::PIG, {3.5, SKY_HEIGHT + 0.45, 3.5}, 0.9, {1.0, 0.6, 0.6});
    world.put(at(12, 0, 12), LAMP);
    world.put(at(12, 0, 13), STONE);
    // The job is finished before the step so that the step applies it; the pickup event then shows
    // whether light came before the drops.
    ASSERT_EQ(world.light_executor.jobs.size(), 1u);
    world.light_executor.finish_all();
    const DroppedStackPtr stack = scene.spawn_thrown_dropped_stack(STONE, SKY_PLAYER_ORIGIN_FOR_PICKUP, {0.0, 0.0, 1.0});
    stack->pickup_delay_seconds = 0.0;
    const std::int64_t tick = scene.fluid_simulator().current_tick();

    // The pickup event fires inside the step, between the drops and the fluids.
    struct Seen {
        double elapsed;
        bool light_pending;
        std::int64_t fluid_tick;
        std::size_t active_mobs;
    };
    std::vector<Seen> seen;
    world.events.subscribe<StackPickupPayload>([&](const StackPickupPayload&) {
        seen.push_back({scene.world_elapsed_seconds(), scene.block_light_rebuild_scheduler().has_pending_work(),
                        scene.fluid_simulator().current_tick(), scene.mob_manager().active_count()});
    });
    // At pickup the 0.1 s has already been added, the light job has already been applied, the
    // fluid tick has not moved and the pig is not yet active.
    scene.update(0.1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_DOUBLE_EQ(seen[0].elapsed, 0.1);
    EXPECT_FALSE(seen[0].light_pending);
    EXPECT_EQ(seen[0].fluid_tick, tick);
    EXPECT_EQ(seen[0].active_mobs, 0u);
    EXPECT_GT(scene.fluid_simulator().current_tick(), tick);
    EXPECT_EQ(scene.mob_manager().active_count(), 1u);
}

TEST(SceneUpdateProfileTest, AddSumsSecondsAndOrsFlags) {
    SceneUpdateProfile total{.chunk_update_seconds = 1.0, .mob_update_seconds = 0.5};
    // Adding an empty profile changes nothing; a later add sums each seconds field and ORs each
    // flag.
    total.add(std::nullopt);
    EXPECT_EQ(total, (SceneUpdateProfile{.chunk_update_seconds = 1.0, .mob_update_seconds = 0.5}));
    total.add(SceneUpdateProfile{.chunk_update_seconds = 0.25, .fluid_update_seconds = 2.0,
                                 .renderable_sync_seconds = 0.125, .block_light_rebuild_pending = true});
    total.add(SceneUpdateProfile{.block_light_rebuild_deferred = true});
    EXPECT_EQ(total, (SceneUpdateProfile{.chunk_update_seconds = 1.25, .fluid_update_seconds = 2.0,
                                         .mob_update_seconds = 0.5, .renderable_sync_seconds = 0.125,
                                         .block_light_rebuild_pending = true, .block_light_rebuild_deferred = true}));
}

TEST(SceneMetadataTest, ASaveWritesTheWorldFileOfTheGoldenExample) {
    HeadlessScene world;
    Scene& scene = *world.scene;
    nlohmann::ordered_json metadata = restorable(100.0);
    // Two of the torch rows share the cell (-1, 7, 2) on different faces.
    metadata["placed_items"] = {torch_row({0, 5, 0}, {0, 1, 0}), torch_row({-1, 7, 2}, {0, 1, 0}),
                                torch_row({-1, 7, 2}, {0, 0, -1})};
    scene.restore_world_metadata(metadata);
    Player& player = world.add_player({8.5, SKY_HEIGHT + 0.5, 8.5});
    const std::array<InventoryStack, 1> hotbar{InventoryStack::of(STONE, 5)};
    *player.inventory = PlayerInventory(hotbar, {}, 2);

    // The second argument makes the save complete before returning, so the world file can be read
    // at once and compared with the stored golden copy.
    scene.save_world(nullptr, true);
    EXPECT_EQ(read_text(world.save_manager->world_metadata_path()),
              read_text(std::filesystem::path(VOXMIRE_TEST_DATA_DIR) / "scene" / "world.json"));
}

TEST(SceneMetadataTest, RestoredTimePrefersWeatherTimeAndNeverGoesNegative) {
    struct Case {
        nlohmann::ordered_json extra;
        double world_time;
        double expected;
    };
    // weather_time wins over world_time, a negative time becomes 0, a numeric string is parsed,
    // and without weather_time the world time is used.
    const std::vector<Case> cases{{{{"weather_time", 500.0}}, 100.0, 500.0},
                                  {nlohmann::ordered_json::object(), -5.0, 0.0},
                                  {{{"weather_time", "12.5"}}, 100.0, 12.5},
                                  {nlohmann::ordered_json::object(), 42.0, 42.0}};
    for (const Case& example : cases) {
        HeadlessScene world({.save_manager = false});
        nlohmann::ordered_json metadata = restorable(example.world_time);
        metadata.update(example.extra);
        world.scene->restore_world_metadata(metadata);
        EXPECT_DOUBLE_EQ(world.scene->world_elapsed_seconds(), example.expected) << metadata.dump();
        // The cycle keeps the time of day.
        EXPECT_DOUBLE_EQ(world.scene->day_night_cycle().world_time(),
                         std::fmod(example.expected, world.scene->day_night_cycle().day_length_seconds()));
        EXPECT_DOUBLE_EQ(world.scene->weather_manager().elapsed_seconds(), example.expected);
    }
    // Without a world time nothing is read, not even the missing placed items.
    HeadlessScene world({.save_manager = false});
    // A record without a world time, and a record that is not an object, both leave the clock at
    // 0; a world time with no placed items throws.
    world.scene->restore_world_metadata({{"weather_time", 500.0}});
    world.scene->restore_world_metadata(nlohmann::ordered_json::array());
    EXPECT_EQ(world.scene->world_elapsed_seconds(), 0.0);
    EXPECT_THROW(world.scene->restore_world_metadata({{"world_time", 1.0}}), SaveLoadError);
}

TEST(SceneMetadataTest, PlacedItemRowsThatCannotBeBuiltAreRefusedByRow) {
    const nlohmann::ordered_json good = torch_row({3, 4, 5}, {1, 0, 0});
    const std::vector<std::pair<nlohmann::ordered_json, std::string>> refused{
        {{{"item", "stick"}, {"cell", {0, 0, 0}}, {"attached_face", {0, 1, 0}}}, "cannot be placed"},
        {{{"item", "lantern"}, {"cell", {0, 0, 0}}, {"attached_face", {0, 1, 0}}}, "names no item"},
        {torch_row({0, 0, 0}, {0, 0, 0}), "face its item does not allow"},
        {torch_row({0, 0, 0}, {2, 0, 0}), "face its item does not allow"},
        {{{"item", "torch"}, {"cell", {0, 0}}, {"attached_face", {0, 1, 0}}}, "invalid cell"},
        {{{"item", "torch"}, {"cell", {0, "x", 0}}, {"attached_face", {0, 1, 0}}}, "invalid cell"},
        {{{"item", "torch"}, {"cell", {0, 1e30, 0}}, {"attached_face", {0, 1, 0}}}, "invalid cell"},
        {{{"item", "torch"}, {"cell", {0, 0, 0}}}, "face its item does not allow"},
        {nlohmann::ordered_json::array(), "is not an object"},
    };
    // Each bad row sits at index 1 after a good one; the error names that row and its reason, and
    // the good row is not kept either.
    for (const auto& [row, reason] : refused) {
        HeadlessScene world({.save_manager = false});
        nlohmann::ordered_json metadata = restorable(1.0);
        metadata["placed_items"] = {good, row};
        try {
            world.scene->restore_world_metadata(metadata);
            ADD_FAILURE() << row.dump();
        } catch (const SaveLoadError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with("Placed item row 1 ")) << error.what();
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
        }
        EXPECT_TRUE(world.scene->placed_items().empty());
    }
    HeadlessScene world({.save_manager = false});
    nlohmann::ordered_json metadata = restorable(1.0);
    // The mixed cell {-2.7, "6", true} is accepted as {-2, 6, 1}.
    metadata["placed_items"] = {good, {{"item", "torch"}, {"cell", {-2.7, "6", true}}, {"attached_face", {0, 1, 0}}}};
    world.scene->restore_world_metadata(metadata);
    EXPECT_TRUE(world.scene->get_placed_item({3, 4, 5}, {1, 0, 0}));
    EXPECT_TRUE(world.scene->get_placed_item({-2, 6, 1}, {0, 1, 0}));
}

TEST(SceneMetadataTest, LegacyMobsBecomePagesAndTheWorldFileIsRewrittenFirst) {
    HeadlessScene world;
    // A record with a mob list and no mob storage version starts a migration; the bad row makes
    // the restore throw afterwards.
    nlohmann::ordered_json metadata{{"seed", 1337}, {"world_time", 3.0}};
    metadata["mobs"] = {{{"kind", "pig"}, {"position", {1.0, 2.0, 3.0}}, {"size", 0.9}, {"color", {1.0, 0.5, 0.5}}}};
    metadata["placed_items"] = {{{"item", "stick"}, {"cell", {0, 0, 0}}, {"attached_face", {0, 1, 0}}}};
    EXPECT_THROW(world.scene->restore_world_metadata(metadata), SaveLoadError);

    // The world file was already rewritten when the row failed: the mobs are moved to page 0, the
    // version is set and the placed-item rows are kept unchanged.
    const nlohmann::ordered_json written = world.save_manager->load_world_metadata();
    EXPECT_FALSE(written.contains("mobs"));
    EXPECT_EQ(written.at("mob_storage_version"), 1);
    EXPECT_EQ(written.at("placed_items"), metadata.at("placed_items"));
    EXPECT_TRUE(std::filesystem::exists(world.save_manager->mob_state_page_path(0)));
    EXPECT_EQ(world.scene->mob_manager().total_count(), 1u);
}

// A world holding the most placed items it can: saved with its player, it opens again through
// the launch rule with every item, and takes no more until one leaves.
TEST(ScenePlacedItemLimitTest, AWorldAtTheLimitSavesReopensWithEveryItemAndRefusesOneMore) {
    // One scratch root is shared by the two scenes below, so the second opens what the first
    // saved.
    testing::TempDir root;
    nlohmann::ordered_json metadata = restorable(50.0);
    for (std::size_t index = 0; index < WORLD_PLACED_ITEMS_MAX; ++index) {
        const auto offset = static_cast<std::int64_t>(index);
        // Rows of 128 torches fill x from -400 to -273 and then step z, so every cell is different
        // and lies far from the player.
        metadata["placed_items"].push_back(torch_row({offset % 128 - 400, 3, offset / 128 - 400}, {0, 1, 0}));
    }
    std::vector<PlacedItem> saved;
    {
        HeadlessScene world({}, &root);
        world.add_player();
        world.scene->restore_world_metadata(metadata);
        saved = world.scene->placed_items().items_in_cell_face_order();
        ASSERT_EQ(saved.size(), WORLD_PLACED_ITEMS_MAX);
        world.scene->save_world(nullptr, true);
    }
    HeadlessScene world({}, &root);
    world.add_player();
    // Reopening goes through the launch rule, which must accept a record at the limit and return
    // the saved player.
    const WorldStartupState reopened = WorldSession::load_or_create(*world.save_manager, 1337);
    ASSERT_TRUE(reopened.player_metadata);
    world.scene->restore_world_metadata(reopened.metadata);
    EXPECT_TRUE(world.scene->placed_items().items_in_cell_face_order() == saved);

    const WorldCell free_cell = at(8, 0, 8);
    world.put(at(8, -1, 8), STONE);
    // At the limit, a torch on a free cell is refused; removing one item frees a slot.
    EXPECT_FALSE(world.scene->place_item(item_id(ItemType::TORCH), free_cell, {0, 1, 0}));
    EXPECT_EQ(world.scene->placed_item_count(), WORLD_PLACED_ITEMS_MAX);
    ASSERT_TRUE(world.scene->remove_placed_item(saved.front().world_cell, saved.front().attached_face));
    EXPECT_TRUE(world.scene->place_item(item_id(ItemType::TORCH), free_cell, {0, 1, 0}));
}

// Every number at its longest text: whole numbers at the 64-bit extreme, floats at 24 characters.
void lengthen_numbers(nlohmann::ordered_json& value) {
    // Floats are tested first because is_number is also true for floats; strings and booleans are
    // left as they are, and arrays and objects are walked recursively.
    if (value.is_number_float()) {
        value = -2.2250738585072014e-308;
    } else if (value.is_number()) {
        value = std::numeric_limits<std::int64_t>::min();
    } else if (value.is_structured()) {
        for (nlohmann::ordered_json& child : value) {
            lengthen_numbers(child);
        }
    }
}

// Returns the first of the longest names, since ties keep the earlier one, and an empty view when
// no definition qualifies; the placeable filter applies only to definitions that have an
// is_placeable member.
template <typename Definitions>
std::string_view longest_name(const Definitions& definitions, bool placeable_only) {
    std::string_view longest;
    for (const auto& definition : definitions) {
        if constexpr (requires { definition.is_placeable; }) {
            if (placeable_only && !definition.is_placeable) {
                continue;
            }
        }
        longest = definition.name.size() > longest.size() ? definition.name : longest;
    }
    return longest;
}

// The cap holds what a play save can write: the limit of placed items, each the longest placeable
// item in a cell at the 64-bit extreme on its longest face, a player row whose every number is
// at its longest, the whole inventory filled with the longest-named content, the longest world
// name and chunk size. Written through the manager, read back and approved by the launch rule.
TEST(ScenePlacedItemLimitTest, TheLongestRecordPlayCanSaveFitsTheCap) {
    HeadlessScene world;
    Player& player = world.add_player();
    const std::string_view item_name = longest_name(ITEM_DEFINITIONS, true);
    const ItemDefinition* item = find_item_by_name(item_name);
    ASSERT_NE(item, nullptr);
    // Picks the allowed face with the most negative components, the longest when written out; on a
    // tie max_element keeps the first.
    const AttachedFace face = *std::ranges::max_element(item->allowed_attached_faces, {}, [](const AttachedFace& f) {
        return (f.x < 0) + (f.y < 0) + (f.z < 0);
    });
    world.scene->placed_items().restore(std::vector<PlacedItem>{{item->item_id, at(8, 3, 8), face}});
    const std::string_view block_name = longest_name(BLOCK_DEFINITIONS, false);
    const std::string_view any_item_name = longest_name(ITEM_DEFINITIONS, false);
    const std::int64_t content =
        get_inventory_content_id_by_name(block_name.size() >= any_item_name.size() ? block_name : any_item_name);
    for (InventoryStack& stack : player.inventory->hotbar_stacks) {
        stack = InventoryStack::of(content, get_inventory_stack_limit(content));
    }
    for (InventoryStack& stack : player.inventory->main_stacks) {
        stack = InventoryStack::of(content, get_inventory_stack_limit(content));
    }

    // Builds the record from the live scene, then lengthens the numbers of the seed, generator
    // version, world time and player row.
    nlohmann::ordered_json record = world.scene->build_world_metadata(&player);
    for (const char* member : {"seed", "generator_version", "world_time", "player"}) {
        lengthen_numbers(record.at(member));
    }
    // The one real placed-item row, with its cell lengthened, is copied until the list holds the
    // limit.
    nlohmann::ordered_json row = record.at("placed_items").at(0);
    lengthen_numbers(row.at("cell"));
    EXPECT_EQ(row.at("item"), item_name);
    record["placed_items"] = nlohmann::ordered_json::array();
    for (std::size_t index = 0; index < WORLD_PLACED_ITEMS_MAX; ++index) {
        record["placed_items"].push_back(row);
    }

    testing::TempDir root;
    // The longest world name and the largest chunk size make the fields the manager adds as long
    // as they can be.
    WorldSaveManager manager(std::string(WORLD_NAME_MAX_LENGTH, 'W'), std::numeric_limits<std::int64_t>::max(),
                             root.path());
    manager.save_world_metadata(record);
    const std::uintmax_t size = std::filesystem::file_size(manager.world_metadata_path());
    EXPECT_LE(size, WORLD_METADATA_MAX_BYTES);
    RecordProperty("longest_record_bytes", std::to_string(size));
    const nlohmann::ordered_json loaded = manager.load_world_metadata();
    // The manager writes these three fields itself, so they are added to the expected record
    // before it is compared with the one read back.
    record["format_version"] = WORLD_FORMAT_VERSION;
    record["world_name"] = manager.world_name();
    record["chunk_size"] = manager.chunk_size();
    EXPECT_TRUE(loaded == record);
    EXPECT_TRUE(WorldSession::load_or_create(manager, 0).metadata == loaded);
}

TEST(SceneMetadataTest, SavesLogTheirKindAndAFailedFlushWritesNoWorldFile) {
    HeadlessScene world;
    world.add_player();
    const std::string folder = world.save_manager->world_dir().string();
    // A queued save and a save that completes report different log lines, each naming the world
    // folder.
    EXPECT_NE(testing::capture_log_output([&] { world.scene->save_world(); }).find("World save queued: " + folder),
              std::string::npos);
    EXPECT_NE(testing::capture_log_output([&] { world.scene->save_world(nullptr, true); }).find("World saved: " + folder),
              std::string::npos);

    std::filesystem::remove(world.save_manager->world_metadata_path());
    world.scene->mob_manager().add_record(MobKind::PIG, {1.0, 2.0, 3.0}, 0.9, {1.0, 0.5, 0.5});
    std::filesystem::remove_all(world.save_manager->mobs_dir());
    // A plain file stands where the mob folder should be, so writing the new mob record fails; the
    // save throws before a world file is written.
    std::ofstream(world.save_manager->mobs_dir()) << "not a folder";
    EXPECT_ANY_THROW(world.scene->save_world(nullptr, true));
    EXPECT_FALSE(std::filesystem::exists(world.save_manager->world_metadata_path()));
}

TEST(SceneMetadataTest, WithoutASaveManagerNothingIsWrittenOrLogged) {
    HeadlessScene world({.save_manager = false});
    world.add_player();
    world.put(at(1, 0, 1), STONE);
    // With no save manager, neither kind of save logs anything.
    EXPECT_EQ(testing::capture_log_output([&] { world.scene->save_world(nullptr, true); }), "");
    EXPECT_EQ(testing::capture_log_output([&] { world.scene->save_world(); }), "");
}

TEST(SceneLifeCycleTest, ReloadingNeedsAPlayerAndUnchangedDistancesReloadNothing) {
    HeadlessScene world;
    try {
        // Without a player there is no window to reload, so the call throws this exact message.
        world.scene->reconfigure_render_distances(RenderDistances::from_chunks(2, std::nullopt));
        ADD_FAILURE();
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "A player is required to reload the chunk window.");
    }
    world.add_player();
    world.renderer.clear_calls();
    // The window is already at 1 and 1, so nothing reloads and false is returned, but the renderer
    // still receives the distances.
    EXPECT_FALSE(world.scene->reconfigure_render_distances(RenderDistances::from_chunks(1, 1)));
    EXPECT_EQ(world.renderer.calls(), std::vector<std::string>{"set_render_distances 1 1"});
}

TEST(SceneLifeCycleTest, ANewRenderDistanceReloadsTheWindowAndRelightsIt) {
    HeadlessScene world;
    world.add_player();
    world.put(at(8, 0, 8), LAMP);
    // Saving first puts the lamp on disk, so the reloaded window reads it back from the save.
    world.scene->save_world(nullptr, true);
    world.renderer.clear_calls();

    EXPECT_TRUE(world.scene->reconfigure_render_distances(RenderDistances::from_chunks(2, 1)));
    // Radius 2 across and 1 up and down gives 5 × 3 × 5 = 75 chunks.
    EXPECT_EQ(world.scene->chunk_manager().committed_chunks().size(), 5u * 3u * 5u);
    EXPECT_EQ(world.renderer.calls().front(), "set_render_distances 2 1");
    EXPECT_EQ(world.scene->get_block_at(8.5, SKY_HEIGHT + 0.5, 8.5), LAMP);
    // The reloaded window is relit synchronously, with no job, and its light revision matches the
    // new window.
    EXPECT_GT(world.block_light_at(at(10, 0, 8)), 0);
    EXPECT_EQ(world.scene->block_light().block_light_chunk_window_revision(),
              world.scene->chunk_manager().committed_chunk_window_revision());
    EXPECT_TRUE(world.light_executor.jobs.empty());
    EXPECT_FALSE(world.scene->reconfigure_render_distances(RenderDistances::from_chunks(2, 1)));
}

TEST(SceneLifeCycleTest, ShutdownStopsChunkLoadingAndLeavesTheWorldToSave) {
    HeadlessScene world;
    Player& player = world.add_player();
    // Moving far east queues chunk loads, so shutdown has loading work to stop.
    player.character_controller.origin = {300.5F, static_cast<float>(SKY_HEIGHT), 8.5F};
    world.step();
    world.scene->shutdown_runtime_generation();
    EXPECT_EQ(world.scene->chunk_manager().load_queue_size(), 0);
    EXPECT_EQ(world.scene->chunk_manager().in_flight_worker_chunk_count(), 0);
    world.scene->save_world(nullptr, true);
    EXPECT_TRUE(std::filesystem::exists(world.save_manager->world_metadata_path()));
}

TEST(SceneEndToEndTest, ATorchABlockADropAndThePlayerSurviveShutdownAndReload) {
    testing::TempDir root;
    const WorldCell torch_cell = at(8, 0, 8);
    const WorldCell stone_cell = at(8, -1, 8);
    Vec3 saved_origin{};
    {
        HeadlessScene world({}, &root);
        Player& player = world.add_player();
        world.put(stone_cell, STONE);
        ASSERT_TRUE(world.scene->place_item(item_id(ItemType::TORCH), torch_cell, {0, 1, 0}));
        *player.inventory = PlayerInventory();
        player.inventory->add_content_up_to_capacity(item_id(ItemType::TORCH), 3);
        world.scene->spawn_dropped_stack(STONE, at(2, 0, 2));
        player.character_controller.origin = {8.5F, static_cast<float>(SKY_HEIGHT + 0.9), 8.5F};
        // 600 steps of 1/60 s come to 10 s, which is why the saved world time is above 9.9.
        world.step(600);
        world.scene->shutdown_runtime_generation();
        world.scene->save_world(nullptr, true);
        saved_origin = {player.origin()[0], player.origin()[1], player.origin()[2]};
    }
    HeadlessScene world({}, &root);
    const nlohmann::ordered_json metadata = world.save_manager->load_world_metadata();
    // Metadata is restored before the player is added, and the player is added at the saved
    // position before its own row is restored.
    world.scene->restore_world_metadata(metadata);
    const auto& position = metadata.at("player").at("position");
    Player& player = world.add_player({position[0].get<double>(), position[1].get<double>(), position[2].get<double>()});
    player.restore_from_metadata(metadata.at("player"));

    EXPECT_EQ(player.origin(), (Float3{static_cast<float>(saved_origin[0]), static_cast<float>(saved_origin[1]),
                                       static_cast<float>(saved_origin[2])}));
    EXPECT_TRUE(world.scene->get_placed_item(torch_cell, {0, 1, 0}));
    EXPECT_EQ(world.scene->get_block_at(centre(stone_cell)[0], centre(stone_cell)[1], centre(stone_cell)[2]), STONE);
    EXPECT_GT(world.block_light_at(torch_cell), 0);
    EXPECT_GT(world.block_light_at(at(10, 0, 8)), 0);
    EXPECT_EQ(player.inventory->hotbar_stacks[0], InventoryStack::of(item_id(ItemType::TORCH), 3));
    EXPECT_GT(metadata.at("world_time").get<double>(), 9.9);
}

// The lamps of the world after a kill: those the saved player holds (a world saved without a
// player gives the new player's full slot) and those the region files hold.
struct SavedLamps {
    // held counts lamps in the saved inventory; placed counts the checked cells that hold a lamp.
    std::int64_t held = 0;
    std::int64_t placed = 0;
};

// Opens the world through the launch rule with its own manager and counts lamps in the inventory
// and in the given cells.
SavedLamps saved_lamps(const std::filesystem::path& root, const std::string& world_name = "killed",
                       const std::vector<WorldCell>& cells = testing::lamp_placer_cells()) {
    WorldSaveManager manager(world_name, CHUNK_SIZE, root);
    SavedLamps lamps;
    const WorldStartupState world = WorldSession::load_or_create(manager, 1337);
    // A world with no player record counts the helper's full starting supply, which a newly made
    // player would hold.
    if (!world.player_metadata) {
        lamps.held = testing::LAMP_PLACER_LAMPS;
    } else {
        for (const char* group : {"hotbar", "main"}) {
            for (const auto& row : world.player_metadata->at("inventory").at(group)) {
                lamps.held += row.at("content") == "lamp" ? row.at("count").get<std::int64_t>() : 0;
            }
        }
    }
    for (const WorldCell& cell : cells) {
        // floor_div and floor_mod keep negative cells in the right chunk, e.g. x = -4 goes to
        // chunk -1 at local CHUNK_SIZE - 4.
        const ChunkCoord coord{floor_div<std::int64_t>(cell.x, CHUNK_SIZE), floor_div<std::int64_t>(cell.y, CHUNK_SIZE),
                               floor_div<std::int64_t>(cell.z, CHUNK_SIZE)};
        const std::optional<ChunkSnapshot> snapshot = manager.load_chunk_snapshot(coord);
        const auto local = [](std::int64_t value) { return static_cast<std::size_t>(floor_mod<std::int64_t>(value, CHUNK_SIZE)); };
        // Blocks are stored x fastest, then y, then z.
        const std::size_t index = local(cell.x) + CHUNK_SIZE * (local(cell.y) + CHUNK_SIZE * local(cell.z));
        lamps.placed += snapshot && snapshot->blocks[index] == LAMP ? 1 : 0;
    }
    // Every file of the world reads: a region that failed would have been counted as absent.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(manager.world_dir())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".tmp") || name.ends_with(".corrupt") || name.ends_with(".invalid")) << name;
        if (name.ends_with(".npz")) {
            const std::string stem = entry.path().stem().string();
            // Region files are named x_y_z; each name must parse to three integers and the region
            // must load without throwing.
            long long x = 0, y = 0, z = 0;
            EXPECT_EQ(std::sscanf(stem.c_str(), "%lld_%lld_%lld", &x, &y, &z), 3) << name;
            EXPECT_NO_THROW(manager.load_region_chunk_snapshots(RegionCoord{x, y, z})) << name;
        }
    }
    return lamps;
}

// The game process killed at random moments while it places lamps and takes them back: after
// each kill the saved world and the saved player agree, so no lamp is lost or duplicated.
TEST(SceneSaveKillTest, KillsWhilePlacingNeitherLoseNorDuplicateLamps) {
    testing::TempDir root;
    // A fresh seed each run; failure messages print it, so a bad sequence of kill times can be
    // replayed.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> kill_after_ms(0, 400);
    std::int64_t most_placed = 0;
    for (int kill = 0; kill < 20; ++kill) {
        const int delay = kill_after_ms(random);
        {
            // The helper process opens the world, answers "ready", and on "play" keeps placing
            // lamps and taking them back until it is killed.
            WorkerProcess game("test-lamp-placer");
            game.send(MessageWriter()
                          .write_string("open")
                          .write_string(root.path().string())
                          .write_string("killed")
                          .to_message(message_type::JOB));
            const Message ready = game.receive();
            // On any reply that is not a result, its payload is printed as text.
            ASSERT_EQ(ready.type, message_type::RESULT) << std::string(ready.payload.begin(), ready.payload.end());
            MessageReader reply(ready.payload);
            ASSERT_EQ(reply.read_string(), "ready");
            game.send(MessageWriter().write_string("play").to_message(message_type::JOB));
            // SIGKILL after 0 to 400 ms, so no shutdown code runs; waiting reaps the process
            // before the save is read.
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            ::kill(static_cast<pid_t>(game.pid()), SIGKILL);
            game.wait(std::nullopt);
        }
        const SavedLamps lamps = saved_lamps(root.path());
        // Held and placed lamps must always add up to the starting supply.
        EXPECT_EQ(lamps.held + lamps.placed, testing::LAMP_PLACER_LAMPS)
            << "kill " << kill << " after " << delay << " ms (random seed " << seed << "): " << lamps.held
            << " held, " << lamps.placed << " placed";
        most_placed = std::max(most_placed, lamps.placed);
    }
    // The kills came while lamps were being placed, not before the first reached the disk.
    EXPECT_GT(most_placed, 0);
}

// A commit that fails in play ends the session, and the shutdown save then commits every edit
// with the player's record or writes nothing: reopened, the lamps the player holds and those in
// the chunks add up. The commit fails writing or moving one region file, once or for good, while
// another lamp is placed; that lamp's save waits for the next record, or an autosave queues one
// before the failure is seen.
TEST(SceneSaveFailureTest, AFailedCommitInPlayNeverSplitsTheSave) {
    // Each case picks write or move as the failing step, whether the fault lasts, and whether an
    // autosave is queued while the failing call waits.
    enum class Fault { Write, Move };
    struct Case {
        Fault fault;
        bool lasting;
        bool autosave_during_failure;
    };
    const Case cases[] = {
        {Fault::Write, true, false}, {Fault::Move, true, false}, {Fault::Write, false, false},
        {Fault::Move, false, true},  {Fault::Write, true, true},
    };
    // One lamp cell in each of four regions; the last region's file is the one that fails.
    const std::vector<WorldCell> cells{at(-4, -6, -4), at(-4, -6, 3), at(3, -6, -4), at(3, -6, 3)};
    // The region file that holds the cell cells[3].
    const std::string failing_region = "0_31_0.npz";
    for (const Case& row : cases) {
        SCOPED_TRACE(fmt::format("{} fails {}{}", row.fault == Fault::Write ? "writing" : "moving",
                                 row.lasting ? "for good" : "once",
                                 row.autosave_during_failure ? ", an autosave queued meanwhile" : ""));
        testing::TempDir root;
        std::atomic<bool> armed{false};
        testing::CallGate gate;
        // The failing call waits at the gate first, so that play goes on while the commit fails.
        const auto fails = [&](const std::filesystem::path& name) {
            // Only the named region fails, and only while armed; a fault that does not last
            // disarms itself after its first hit.
            if (!armed || !name.filename().string().starts_with(failing_region)) {
                return false;
            }
            // The failing call blocks here until the test releases the gate, so the test can go on
            // playing while the commit is stuck.
            gate.enter();
            armed = row.lasting;
            return true;
        };
        AtomicReplaceHooks hooks = default_atomic_replace_hooks();
        if (row.fault == Fault::Write) {
            // The write fault throws from the sync of a file whose name starts with the region
            // name.
            hooks.sync_file = [&](const std::filesystem::path& file, const std::function<void()>& sync) {
                if (fails(file)) {
                    throw std::system_error(std::make_error_code(std::errc::io_error), "no space left");
                }
                sync();
            };
        } else {
            // The move fault matches the exact target name, so only the final rename into place
            // fails, and every other rename goes through the real hook.
            hooks.rename = [&, real = hooks.rename](const std::filesystem::path& from, const std::filesystem::path& to) {
                return to.filename() == failing_region && fails(to) ? std::make_error_code(std::errc::io_error)
                                                                    : real(from, to);
            };
        }
        std::int64_t final_held = 0;
        {
            HeadlessScene world({.save_hooks = hooks}, &root);
            Player& player = world.add_player();
            *player.inventory = PlayerInventory();
            player.inventory->hotbar_stacks[0] = InventoryStack::of(LAMP, testing::LAMP_PLACER_LAMPS);
            ChunkSnapshotSaver& saver = world.scene->chunk_manager().chunk_snapshot_saver();
            // Each placed lamp is taken from the selected hotbar stack, so inventory and world
            // change together.
            const auto place = [&](const WorldCell& cell) {
                world.put(cell, LAMP);
                ASSERT_TRUE(player.inventory->consume_selected_content(1));
            };
            // One lamp is placed, saved and flushed, then a step gives the last whole save from
            // before the failure.
            place(cells[0]);
            world.scene->save_world(nullptr, false);
            saver.wait_for_queued_saves();
            world.step();  // the last whole save before the failure

            armed = true;
            gate.hold();
            place(cells[1]);
            place(cells[3]);
            world.scene->save_world(nullptr, false);
            // Waits until the commit with cells[1] and cells[3] is blocked inside the failing call
            // before the next lamp is placed.
            gate.wait_entered(1);
            place(cells[2]);
            if (row.autosave_during_failure) {
                world.scene->save_world(nullptr, false);
            } else {
                world.step();  // queues the lamp's save behind the failing commit
            }
            gate.release();
            if (row.autosave_during_failure) {
                // The autosave's commit is made before the game sees the failure.
                saver.wait_for_queued_saves();
            }
            // Play goes on until the failure reaches the game, which ends the session.
            bool ended = false;
            // Keeps stepping until the failed commit reaches the game as a SaveLoadError; the
            // bound only guards against a hang.
            for (int step = 0; step < 1'000'000 && !ended; ++step) {
                try {
                    world.step();
                } catch (const SaveLoadError&) {
                    ended = true;
                }
            }
            ASSERT_TRUE(ended);
            // What the player holds at the moment the session ends.
            final_held = player.inventory->hotbar_stacks[0].count();
            world.scene->shutdown_runtime_generation();
            // A lasting fault also makes the shutdown save throw; a one-time fault must let it
            // succeed.
            if (row.lasting) {
                EXPECT_THROW(world.scene->save_world(nullptr, true), SaveLoadError);
            } else {
                EXPECT_NO_THROW(world.scene->save_world(nullptr, true));
            }
        }
        // The headless world is reopened and only the four lamp cells are counted.
        const SavedLamps lamps = saved_lamps(root.path(), "headless", cells);
        EXPECT_EQ(lamps.held + lamps.placed, testing::LAMP_PLACER_LAMPS)
            << lamps.held << " held, " << lamps.placed << " placed";
        if (!row.lasting) {
            // After a one-time fault, the shutdown save must keep the inventory as it was when
            // play ended.
            EXPECT_EQ(lamps.held, final_held) << "a failure that passed keeps the last moment";
        }
    }
}

}  // namespace
}  // namespace voxmire

