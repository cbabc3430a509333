/*
 * Tests how the player's interaction controller breaks blocks in timed stages, places blocks and
 * items, eats, hits mobs, changes hotbar slots and throws items, all inside a headless scene.
 * InteractionRig owns the scene, the player and a fake input. Each frame() moves the current
 * buttons into the previous ones, sets the new ones, calls handle_interactions with the scene and
 * then resets the input. The rig records every block-broken, block-placed and mob-damage event it
 * receives, and the tests check those records together with the scene's selection and breaking
 * state. Expected frame counts come from frames_to_reach, which sums the same frame step the rig
 * uses. LongBlockRayWorld passes each PlayerWorld call on to the scene but gives the block ray a
 * longer reach.
 */
#include "entities/player_components/player_interactions.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/events.hpp"
#include "core/input_manager.hpp"
#include "core/physics.hpp"
#include "entities/mobs/mob.hpp"
#include "entities/player.hpp"
#include "support/fake_platform_input.hpp"
#include "support/headless_scene.hpp"
#include "support/test_block_ids.hpp"
#include "world/item_registry.hpp"
#include "world/placed_item.hpp"
#include "world/scene/scene.hpp"

namespace voxmire {
namespace {

using testing::HeadlessScene;
using testing::LAVA;
using testing::SCENE_STEP;
using testing::SKY_HEIGHT;
using testing::SKY_PLAYER_ORIGIN;
using testing::STONE;
using testing::TALL_GRASS;
using testing::WATER;

// The player's feet row as a cell row; sky_cell adds its dy to this row.
constexpr std::int64_t INTERACTION_SKY_ROW = static_cast<std::int64_t>(SKY_HEIGHT);
// The stone break time the tests expect; a break takes frames_to_reach(1.25) held frames.
constexpr double STONE_BREAK_SECONDS = 1.25;
// The time a held right button needs to finish eating one item.
constexpr double MEAL_SECONDS = 1.6;
const int HELD_TORCH = item_id(ItemType::TORCH);
const int HELD_BACON = item_id(ItemType::BACON);
const int HELD_STICK = item_id(ItemType::STICK);

// The cell at x, the player's feet row + dy, z.
WorldCell sky_cell(std::int64_t x, std::int64_t dy, std::int64_t z) { return {x, INTERACTION_SKY_ROW + dy, z}; }

// Adds 0.5 on each axis so a lookup by double position falls inside the cell and never on a
// boundary. For example, cell (8, row + 1, 6) becomes (8.5, row + 1.5, 6.5), which matches the
// coordinates in the block-broken payload.
Vec3 interaction_cell_centre(const WorldCell& cell) {
    return {static_cast<double>(cell.x) + 0.5, static_cast<double>(cell.y) + 0.5, static_cast<double>(cell.z) + 0.5};
}

// Frames of `dt` until their running sum reaches `seconds`: the frame count of a timed action.
int frames_to_reach(double seconds, double dt = SCENE_STEP) {
    // The loop runs while the sum is below the target, so a sum that lands exactly on the target
    // stops there. With dt 0.5 and a target of 1.25 the sums are 0.5, 1.0 and 1.5, which gives 3
    // frames.
    double sum = 0.0;
    int frames = 0;
    while (sum < seconds) {
        sum += dt;
        ++frames;
    }
    return frames;
}

// A player in the headless scene's sky, looking along -Z at eye level, driven frame by frame
// with scripted mouse buttons; records what the interactions publish.
struct InteractionRig {
    // Holds copies of the name and health at the moment the event is published, so later changes
    // to the mob do not change what was recorded.
    struct MobHitRecord {
        std::string name;
        int health;
    };

    // The player member is a reference bound from world.add_player, so world must be declared
    // before player; it is.
    explicit InteractionRig(const Vec3& origin = SKY_PLAYER_ORIGIN) : player(world.add_player(origin)) {
        // The handlers capture this, so the rig must stay at the same address for as long as the
        // scene can publish events.
        world.events.subscribe<BlockBrokenPayload>([this](const BlockBrokenPayload& p) { broken.push_back(p); });
        world.events.subscribe<BlockPlacedPayload>([this](const BlockPlacedPayload& p) { placed.push_back(p); });
        world.events.subscribe<MobTookDamagePayload>([this](const MobTookDamagePayload& p) {
            mob_hits.push_back({std::string(p.mob.name), p.mob.health});
        });
        // Brings the camera to the player before any ray is cast, so eye() and front() read real
        // values.
        player.sync_visuals(1.0);
        // A yaw of -90 with pitch 0 looks level along -Z, because atan2(-1, 0) is -90 in look_at's
        // convention.
        player.camera().set_orientation(-90.0, 0.0);
    }

    Scene& scene() { return *world.scene; }
    Vec3 eye() const {
        const auto& pos = player.camera().pos;
        return {pos[0], pos[1], pos[2]};
    }
    Vec3 front() const {
        const auto& front = player.camera().get_basis()->front;
        return {front[0], front[1], front[2]};
    }
    // Turns a target point into the camera's yaw, atan2(dz, dx) in degrees, and pitch, asin(dy /
    // length) in degrees. A point 1 unit straight ahead along -Z gives yaw -90 and pitch 0. The
    // point must differ from the eye, or dy / length is 0 / 0.
    void look_at(const Vec3& point) {
        const Vec3 from = eye();
        const double dx = point[0] - from[0];
        const double dy = point[1] - from[1];
        const double dz = point[2] - from[2];
        const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
        player.camera().set_orientation(std::atan2(dz, dx) * 180.0 / std::numbers::pi,
                                        std::asin(dy / length) * 180.0 / std::numbers::pi);
    }
    // Overwrites the slot's stack and selects that slot, so the controller sees the item in hand
    // on the next frame.
    void hold(int slot, int content_id, int count) {
        player.inventory->hotbar_stacks[static_cast<std::size_t>(slot)] = InventoryStack::of(content_id, count);
        player.hotbar.select_index(slot);
    }
    int selected_count() const { return player.inventory->selected_stack().count(); }
    // Sorting makes the comparison independent of the order in which stacks were spawned, so
    // expected vectors must be written in ascending id order.
    std::vector<int> dropped_contents() {
        std::vector<int> contents;
        for (const DroppedStackPtr& stack : scene().dropped_stack_manager().dropped_stacks()) {
            contents.push_back(stack->content_id);
        }
        std::ranges::sort(contents);
        return contents;
    }
    // Reads the block at the cell's centre.
    int block_at(const WorldCell& cell) {
        const Vec3 centre = interaction_cell_centre(cell);
        return scene().get_block_at(centre[0], centre[1], centre[2]);
    }

    // One rendered frame with these buttons down; the last frame's buttons become the previous.
    void frame(bool left, bool right, double dt = SCENE_STEP) {
        // Carrying over the last frame's buttons lets the controller tell a fresh press from a
        // held button.
        input.previous_mouse_buttons = input.mouse_buttons;
        input.mouse_buttons = MouseButtons{left, false, right};
        player.handle_interactions(input, scene(), dt);
        // The reset comes after the call, so any request a test sets on input before frame() is
        // seen by that frame.
        input.reset();
    }
    // Holds the left button until a block breaks; the frames it took, or -1 after `limit`.
    int frames_until_broken(int limit = 200) {
        // Counts events from before the loop, so only a break caused by these frames ends it.
        const std::size_t before = broken.size();
        for (int frame_count = 1; frame_count <= limit; ++frame_count) {
            frame(true, false);
            if (broken.size() > before) {
                return frame_count;
            }
        }
        return -1;
    }

    HeadlessScene world;
    Player& player;
    // Declared before input because input's fake platform is built from this shared state.
    std::shared_ptr<testing::FakePlatformState> platform = std::make_shared<testing::FakePlatformState>();
    InputManager input{std::make_unique<testing::FakePlatformInput>(platform)};
    std::vector<BlockBrokenPayload> broken;
    std::vector<BlockPlacedPayload> placed;
    std::vector<MobHitRecord> mob_hits;
};

// Each frame adds SCENE_STEP of break progress. The stage shown is the progress before this frame:
// floor(before / 1.25 * 10), capped at 9. Stage 9 is first shown at before = 1.125, since 1.125 /
// 1.25 = 0.9. The frame that brings the total to 1.25 breaks the stone, drops it as a stack, and
// clears the breaking stage and the breaking cell.
TEST(PlayerInteractionsTest, StoneShowsItsStagesAndBreaksWhenTheFrameTimesReachItsBreakTime) {
    InteractionRig rig;
    const WorldCell stone = sky_cell(8, 1, 6);
    rig.world.put(stone, STONE);

    double elapsed = 0.0;
    double first_stage_nine_at = -1.0;
    for (int frame = 0; frame < 200; ++frame) {
        rig.frame(true, false);
        const double before = elapsed;
        elapsed += SCENE_STEP;
        // The frame that reaches the break time is the one that broke the block, so the stage
        // checks below do not apply to it.
        if (elapsed >= STONE_BREAK_SECONDS) {
            break;
        }
        // Clamping below 1 keeps the stage from reaching 10 even at full progress.
        const int expected = std::min(9, static_cast<int>(std::clamp(before / STONE_BREAK_SECONDS, 0.0, 0.999999) * 10));
        ASSERT_EQ(rig.scene().breaking_stage, expected) << "frame " << frame;
        ASSERT_EQ(rig.scene().breaking_block, stone);
        ASSERT_EQ(rig.scene().selected_block, stone);
        ASSERT_TRUE(rig.broken.empty()) << "frame " << frame;
        if (frame == 0) {
            EXPECT_EQ(rig.scene().breaking_stage, 0);
        }
        if (expected == 9 && first_stage_nine_at < 0.0) {
            first_stage_nine_at = before;
        }
    }
    // The frame grid need not land exactly on 1.125, so the first time is only checked to within
    // one step.
    EXPECT_NEAR(first_stage_nine_at, 1.125, SCENE_STEP);
    ASSERT_EQ(rig.broken.size(), 1u);
    EXPECT_EQ(rig.broken[0].x, 8.5);
    // The payload gives the centre of the broken cell, which is half a block above row +1.
    EXPECT_EQ(rig.broken[0].y, SKY_HEIGHT + 1.5);
    EXPECT_EQ(rig.broken[0].z, 6.5);
    EXPECT_EQ(rig.broken[0].block_id, STONE);
    EXPECT_EQ(rig.block_at(stone), testing::AIR);
    EXPECT_EQ(rig.scene().breaking_stage, -1);
    EXPECT_EQ(rig.scene().breaking_block, NO_TARGET_CELL);
    EXPECT_EQ(rig.dropped_contents(), (std::vector<int>{STONE}));
}

TEST(PlayerInteractionsTest, ReleasingTheButtonForOneFrameRestartsTheBreak) {
    InteractionRig rig;
    const WorldCell stone = sky_cell(8, 1, 6);
    rig.world.put(stone, STONE);
    // Holds the button until the displayed stage is exactly 5, about halfway through the break.
    for (int frame = 0; frame < 200 && rig.scene().breaking_stage != 5; ++frame) {
        rig.frame(true, false);
    }
    ASSERT_EQ(rig.scene().breaking_stage, 5);

    // One frame with the button up drops all progress and the breaking position, but the stone
    // stays selected.
    rig.frame(false, false);
    EXPECT_EQ(rig.scene().breaking_stage, -1);
    EXPECT_FALSE(rig.player.interactions.block_breaking().block_position);
    EXPECT_EQ(rig.scene().selected_block, stone);

    rig.frame(true, false);
    EXPECT_EQ(rig.scene().breaking_stage, 0);
    // The press at the line above already counts as the first frame of the new break, so one more
    // than frames_until_broken is needed to equal a full break.
    EXPECT_EQ(rig.frames_until_broken() + 1, frames_to_reach(STONE_BREAK_SECONDS));
}

TEST(PlayerInteractionsTest, ATorchOnTheSideOfABrokenBlockDropsAsASecondStack) {
    InteractionRig rig;
    const WorldCell stone = sky_cell(8, 1, 6);
    rig.world.put(stone, STONE);
    // Attaches a torch to a side face of the stone's neighbour cell, so it leans on the stone.
    ASSERT_TRUE(rig.scene().place_item(HELD_TORCH, sky_cell(9, 1, 6), {1, 0, 0}));

    ASSERT_EQ(rig.frames_until_broken(), frames_to_reach(STONE_BREAK_SECONDS));
    EXPECT_EQ(rig.scene().placed_items().item_count(), 0u);
    // Breaking the stone also removes the torch fixed to it, so two stacks are dropped: the stone
    // and the torch.
    EXPECT_EQ(rig.dropped_contents(), (std::vector<int>{STONE, HELD_TORCH}));
    EXPECT_EQ(rig.broken.size(), 1u);
}

TEST(PlayerInteractionsTest, LiquidsNeverStopTheInteractionRay) {
    for (const int liquid : {WATER, LAVA}) {
        SCOPED_TRACE(liquid);
        InteractionRig rig;
        // The eye is at z 8.3: the liquid fills the two cells ahead, the stone is entered at 2.3.
        rig.world.put(sky_cell(8, 1, 7), liquid);
        rig.world.put(sky_cell(8, 1, 6), liquid);
        const WorldCell stone = sky_cell(8, 1, 5);
        rig.world.put(stone, STONE);

        rig.frame(false, false);
        EXPECT_EQ(rig.scene().selected_block, stone);
        // The ray enters the stone through its +Z face, the one facing the eye.
        EXPECT_EQ(rig.scene().hit_normal, (std::array<int, 3>{0, 0, 1}));
        EXPECT_EQ(rig.frames_until_broken(), frames_to_reach(STONE_BREAK_SECONDS));

        // Only liquid and air within the reach now.
        rig.frame(true, false);
        // After the break only liquid and air lie within reach, so the held button selects nothing
        // and starts no break.
        EXPECT_EQ(rig.scene().selected_block, NO_TARGET_CELL);
        EXPECT_EQ(rig.scene().breaking_stage, -1);
    }
}

TEST(PlayerInteractionsTest, ABlockMayReachIntoThePlayerHitboxByLessThanATenth) {
    struct Case {
        double player_x;  // the hitbox reaches into cell x 8 by player_x - 0.25 below 9
        bool places;
    };
    // With x 9.1 the hitbox reaches 0.15 into cell 8 (9.1 - 0.25 = 8.85), so placing there is
    // refused. With x 9.2 it reaches only 0.05 (8.95), so the block is placed.
    for (const Case& c : {Case{9.1, false}, Case{9.2, true}}) {
        SCOPED_TRACE(c.player_x);
        InteractionRig rig({c.player_x, SKY_HEIGHT + 0.9, 8.5});
        rig.world.put(sky_cell(7, 1, 8), STONE);
        // A yaw of 180 looks along -X, toward the stone at x 7, so a block is placed into cell 8
        // against the stone's +X face.
        rig.player.camera().set_orientation(180.0, 0.0);
        rig.hold(0, STONE, 64);

        // A right-button press on this frame, with the button up on the frame before.
        rig.frame(false, true);
        const WorldCell target = sky_cell(8, 1, 8);
        EXPECT_EQ(rig.scene().selected_block, sky_cell(7, 1, 8));
        EXPECT_EQ(rig.block_at(target), c.places ? STONE : testing::AIR);
        EXPECT_EQ(rig.selected_count(), c.places ? 63 : 64);
        ASSERT_EQ(rig.placed.size(), c.places ? 1u : 0u);
        if (c.places) {
            EXPECT_EQ(rig.placed[0].x, 8.5);
            EXPECT_EQ(rig.placed[0].y, SKY_HEIGHT + 1.5);
            EXPECT_EQ(rig.placed[0].z, 8.5);
            EXPECT_EQ(rig.placed[0].block_id, STONE);
        }
    }
}

TEST(PlayerInteractionsTest, AHeldRightButtonPlacesAtOnceThenEveryCooldownOfFixedSteps) {
    InteractionRig rig;
    for (std::int64_t x = 6; x <= 10; ++x) {
        for (std::int64_t z = 6; z <= 10; ++z) {
            // The floor under the player lets player.update run fixed steps without the player
            // falling out of the scene.
            rig.world.put(sky_cell(x, -1, z), STONE);
        }
    }
    rig.world.put(sky_cell(8, 1, 5), STONE);
    rig.hold(0, STONE, 10);

    // The first press places at once. The new block at z 6 then becomes the ray's target, so the
    // next placement goes to z 7.
    rig.frame(false, true);
    ASSERT_EQ(rig.placed.size(), 1u);
    EXPECT_EQ(rig.block_at(sky_cell(8, 1, 6)), STONE);

    // Frames at 120 per second, a fixed step every second frame: the cooldown counts steps.
    double cooldown = PlayerInteractionController::PLACEMENT_COOLDOWN_SECONDS;
    int steps = 0;
    while (cooldown > 0.0) {
        // Mirrors a cooldown that is clamped at zero and lowered once per fixed step. A cooldown
        // of 0.25 with a step of 0.1 goes 0.15, 0.05, 0, which is 3 steps.
        cooldown = std::max(0.0, cooldown - SCENE_STEP);
        ++steps;
    }
    int second_placement_frame = -1;
    // Caps the loop at twice the expected frame count, so a placement that never happens ends the
    // test.
    for (int frame = 1; frame <= 4 * steps && second_placement_frame < 0; ++frame) {
        if (frame % 2 == 0) {
            rig.player.update(SCENE_STEP, rig.input, rig.scene());
            rig.player.sync_visuals(1.0);
        }
        // Render frames are half a fixed step. The second placement on frame 2 * steps shows that
        // only the fixed steps in update shorten the cooldown.
        rig.frame(false, true, SCENE_STEP / 2.0);
        if (rig.placed.size() == 2) {
            second_placement_frame = frame;
        }
    }
    EXPECT_EQ(second_placement_frame, 2 * steps);
    EXPECT_EQ(rig.block_at(sky_cell(8, 1, 7)), STONE);
    // Two placements use two of the ten blocks.
    EXPECT_EQ(rig.selected_count(), 8);
}

TEST(PlayerInteractionsTest, TwoQuickClicksPlaceTwoBlocks) {
    InteractionRig rig;
    rig.world.put(sky_cell(8, 1, 5), STONE);
    rig.hold(0, STONE, 10);
    rig.frame(false, true);
    // A release frame between the presses lets the second press place at once, without waiting for
    // the held-button cooldown.
    rig.frame(false, false);
    rig.frame(false, true);
    EXPECT_EQ(rig.placed.size(), 2u);
    EXPECT_EQ(rig.block_at(sky_cell(8, 1, 6)), STONE);
    EXPECT_EQ(rig.block_at(sky_cell(8, 1, 7)), STONE);
    EXPECT_EQ(rig.selected_count(), 8);
}

TEST(PlayerInteractionsTest, RefusedItemPlacementsConsumeNothing) {
    // A torch aimed from inside tall grass has no face to go on (normal (0, 0, 0)); a stick is
    // not placeable at all.
    struct Case {
        int item;
        WorldCell block_cell;
        int block_id;
    };
    for (const Case& c : {Case{HELD_TORCH, sky_cell(8, 1, 8), TALL_GRASS}, Case{HELD_STICK, sky_cell(8, 1, 6), STONE}}) {
        SCOPED_TRACE(c.item);
        InteractionRig rig;
        rig.world.put(c.block_cell, c.block_id);
        rig.hold(0, c.item, 5);
        rig.frame(false, true);
        // The target is still selected; only the placement is refused.
        EXPECT_EQ(rig.scene().selected_block, c.block_cell);
        EXPECT_EQ(rig.selected_count(), 5);
        EXPECT_EQ(rig.scene().placed_items().item_count(), 0u);
        EXPECT_TRUE(rig.placed.empty());
    }
}

TEST(PlayerInteractionsTest, ATorchOnAFaceTheRayHitsIsPlacedAndConsumed) {
    InteractionRig rig;
    rig.world.put(sky_cell(8, 1, 6), STONE);
    rig.hold(0, HELD_TORCH, 5);
    rig.frame(false, true);
    // The torch goes into the cell in front of the stone's +Z face, attached to that face.
    EXPECT_TRUE(rig.scene().get_placed_item(sky_cell(8, 1, 7), {0, 0, 1}));
    EXPECT_EQ(rig.selected_count(), 4);
    // Placing an item publishes no block-placed event.
    EXPECT_TRUE(rig.placed.empty());
}

// A world holding the most placed items it can refuses the next torch: it stays in hand and the
// player is told why, once per refusal; a free place takes the same torch.
TEST(PlayerInteractionsTest, AtThePlacedItemLimitATorchStaysInHandAndTheNoticeSaysWhy) {
    InteractionRig rig;
    std::vector<PlacedItem> items;
    // Fills the world to its limit with floor torches far from the player. x = index % 128 - 400
    // and z = index / 128 - 400 give each index its own cell; index 130, for example, lands at
    // (-398, 3, -399).
    for (std::size_t index = 0; index < WORLD_PLACED_ITEMS_MAX; ++index) {
        const auto offset = static_cast<std::int64_t>(index);
        items.push_back({ItemType::TORCH, {offset % 128 - 400, 3, offset / 128 - 400}, FLOOR_ATTACHED_FACE});
    }
    rig.scene().placed_items().restore(items);
    rig.world.put(sky_cell(8, 1, 6), STONE);
    rig.hold(0, HELD_TORCH, 5);

    rig.frame(false, true);
    EXPECT_FALSE(rig.scene().get_placed_item(sky_cell(8, 1, 7), {0, 0, 1}));
    EXPECT_EQ(rig.selected_count(), 5);
    EXPECT_EQ(rig.scene().placed_items().item_count(), WORLD_PLACED_ITEMS_MAX);
    // The notice serial counts refusals, so each refused press gives a fresh notice even though
    // the text stays the same.
    EXPECT_EQ(rig.player.interactions.notice().serial, 1u);
    EXPECT_EQ(rig.player.interactions.notice().text,
              fmt::format("This world holds the most placed items it can ({}).", WORLD_PLACED_ITEMS_MAX));
    rig.frame(false, false);
    // A release and a new press make a second refused attempt, which raises the serial to 2.
    rig.frame(false, true);
    EXPECT_EQ(rig.player.interactions.notice().serial, 2u);

    // Freeing one place lets the same held torch go in on the next press, and no new notice is
    // given.
    ASSERT_TRUE(rig.scene().remove_placed_item(items.front().world_cell, items.front().attached_face));
    rig.frame(false, false);
    rig.frame(false, true);
    EXPECT_TRUE(rig.scene().get_placed_item(sky_cell(8, 1, 7), {0, 0, 1}));
    EXPECT_EQ(rig.selected_count(), 4);
    EXPECT_EQ(rig.player.interactions.notice().serial, 2u);
}

TEST(PlayerInteractionsTest, EatingTakesTheMealTimeAndOneItemAndNeverPlaces) {
    InteractionRig rig;
    rig.world.put(sky_cell(8, 1, 6), STONE);
    rig.hold(0, HELD_BACON, 3);
    rig.player.lifecycle.hunger = 90;
    rig.player.lifecycle.saturation = 50;

    // Eating ends on the frame whose running sum of frame steps reaches the meal time. Until then
    // hunger and the stack count stay unchanged.
    const int meal_frames = frames_to_reach(MEAL_SECONDS);
    for (int frame = 1; frame < meal_frames; ++frame) {
        rig.frame(false, true);
        ASSERT_EQ(rig.player.hunger(), 90) << "frame " << frame;
        ASSERT_EQ(rig.selected_count(), 3);
    }
    rig.frame(false, true);
    // From hunger 90 and saturation 50 one bacon gives hunger 100 and saturation 70.
    EXPECT_EQ(rig.player.hunger(), 100);
    EXPECT_EQ(rig.player.saturation(), 70);
    EXPECT_EQ(rig.selected_count(), 2);
    // A right click with food eats and does not place, even though stone lies ahead.
    EXPECT_EQ(rig.block_at(sky_cell(8, 1, 7)), testing::AIR);
    EXPECT_TRUE(rig.placed.empty());

    // Full: a right click with food does nothing at all.
    rig.player.lifecycle.saturation = 100;
    rig.frame(false, false);
    for (int frame = 0; frame < meal_frames + 1; ++frame) {
        rig.frame(false, true);
    }
    EXPECT_EQ(rig.selected_count(), 2);
    EXPECT_EQ(rig.block_at(sky_cell(8, 1, 7)), testing::AIR);
    // The meal timer never started, so a full player's right click leaves it at zero.
    EXPECT_EQ(rig.player.interactions.eating_elapsed_time(), 0.0);
}

TEST(PlayerInteractionsTest, SwitchingSlotsWhileEatingRestartsTheMealAndCancelsTheAnimation) {
    InteractionRig rig;
    rig.hold(1, HELD_BACON, 2);
    // Slot 0 is filled last, so it is the selected slot. Slot 1 holds the bacon that the switch
    // will move to.
    rig.hold(0, HELD_BACON, 2);
    rig.player.lifecycle.hunger = 50;
    // Starts the eating animation, so the test can see it cancelled by the switch.
    rig.scene().viewmodel().trigger_eat();
    for (int frame = 0; frame < 60; ++frame) {
        rig.frame(false, true);
    }
    EXPECT_EQ(rig.scene().viewmodel().animation.action(), ViewModelAction::EAT);

    // The switch frame counts towards the new meal.
    rig.input.hotbar_select_index = 1;
    rig.frame(false, true);
    EXPECT_FALSE(rig.scene().viewmodel().animation.action());
    EXPECT_EQ(rig.player.hotbar.selected_index(), 1);
    // Starts at 2 because the switch frame was frame 1 of the new meal.
    for (int frame = 2; frame < frames_to_reach(MEAL_SECONDS); ++frame) {
        rig.frame(false, true);
    }
    EXPECT_EQ(rig.player.hunger(), 50);
    rig.frame(false, true);
    // The meal finishes on slot 1 only: slot 0 keeps both items and slot 1 loses one.
    EXPECT_EQ(rig.player.hunger(), 70);
    EXPECT_EQ(rig.player.inventory->hotbar_stacks[0].count(), 2);
    EXPECT_EQ(rig.player.inventory->hotbar_stacks[1].count(), 1);
}

class PlayerMobInteractionsTest : public ::testing::Test {
protected:
    // Builds a 9 by 9 stone floor, adds a pig in front of the player and steps the world once so
    // the pig becomes a live, renderable mob. It throws if there is not exactly one, so the tests
    // never run without a target. It then aims the camera at the pig's origin, and sets saturation
    // to 10 so one drained point shows in saturation rather than hunger.
    PlayerMobInteractionsTest() {
        for (std::int64_t x = 4; x <= 12; ++x) {
            for (std::int64_t z = 4; z <= 12; ++z) {
                rig.world.put(sky_cell(x, -1, z), STONE);
            }
        }
        rig.scene().mob_manager().add_record(MobKind::PIG, {8.5, SKY_HEIGHT + 0.45, 6.5}, 0.9, {1.0, 0.6, 0.6});
        rig.world.step();
        const auto& mobs = rig.scene().mob_manager().renderable_mobs();
        if (mobs.size() != 1) {
            throw std::logic_error("the pig did not come alive");
        }
        mob = mobs.front();
        rig.look_at({mob->origin()[0], mob->origin()[1], mob->origin()[2]});
        rig.player.lifecycle.saturation = 10;
    }

    InteractionRig rig;
    std::shared_ptr<Mob> mob;
};

TEST_F(PlayerMobInteractionsTest, APressHitsOnceDrainingOneSaturation) {
    const int hunger = rig.player.hunger();
    rig.frame(true, false);
    // One hit takes 25 health.
    EXPECT_EQ(mob->health, Mob::MOB_MAX_HEALTH - 25);
    EXPECT_EQ(rig.player.saturation(), 9);
    EXPECT_EQ(rig.player.hunger(), hunger);
    ASSERT_EQ(rig.mob_hits.size(), 1u);
    EXPECT_EQ(rig.mob_hits[0].name, mob->name);
    EXPECT_EQ(rig.mob_hits[0].health, Mob::MOB_MAX_HEALTH - 25);

    // Holding the button does not hit again; only a fresh press hits, and a held button aimed at a
    // mob does not start breaking a block.
    for (int frame = 0; frame < 30; ++frame) {
        rig.frame(true, false);
    }
    EXPECT_EQ(rig.mob_hits.size(), 1u);
    EXPECT_EQ(mob->health, Mob::MOB_MAX_HEALTH - 25);
    EXPECT_EQ(rig.scene().breaking_stage, -1);
}

TEST_F(PlayerMobInteractionsTest, AMobBehindABlockIsNotHitAndTheBlockIsTargeted) {
    const Vec3 eye = rig.eye();
    const Vec3 front = rig.front();
    // The cell one unit along the view direction from the eye lies between the eye and the pig, so
    // the ray meets this wall first.
    const WorldCell wall{static_cast<std::int64_t>(std::floor(eye[0] + front[0])),
                         static_cast<std::int64_t>(std::floor(eye[1] + front[1])),
                         static_cast<std::int64_t>(std::floor(eye[2] + front[2]))};
    rig.world.put(wall, STONE);
    rig.frame(true, false);
    EXPECT_EQ(mob->health, Mob::MOB_MAX_HEALTH);
    EXPECT_TRUE(rig.mob_hits.empty());
    EXPECT_EQ(rig.scene().selected_block, wall);
    // The press goes to the block instead, which starts breaking at stage 0.
    EXPECT_EQ(rig.scene().breaking_stage, 0);
}

TEST(PlayerInteractionsTest, ANumberKeySelectsAndTheWheelThenScrollsInTheSameFrame) {
    InteractionRig rig;
    // Both requests are handled in one frame: the number key first selects index 4, then the wheel
    // delta of -1 moves the selection on to 5.
    rig.input.hotbar_select_index = 4;
    rig.input.mouse_wheel_delta = -1;
    rig.frame(false, false);
    EXPECT_EQ(rig.player.hotbar.selected_index(), 5);
}

TEST(PlayerInteractionsTest, TheDropKeyThrowsOneItemOfTheSelectedStack) {
    InteractionRig rig;
    rig.hold(0, STONE, 64);
    rig.input.drop_selected_item_requested = true;
    rig.frame(false, false);
    EXPECT_EQ(rig.selected_count(), 63);
    // A reference into the manager's list, so the size check after the second drop reads the
    // current list.
    const auto& stacks = rig.scene().dropped_stack_manager().dropped_stacks();
    ASSERT_EQ(stacks.size(), 1u);
    EXPECT_EQ(stacks[0]->content_id, STONE);
    EXPECT_EQ(stacks[0]->count, 1);

    // Dropping from an empty selected slot throws nothing.
    rig.player.inventory->hotbar_stacks[3] = InventoryStack::empty();
    rig.player.hotbar.select_index(3);
    rig.input.drop_selected_item_requested = true;
    rig.frame(false, false);
    EXPECT_EQ(stacks.size(), 1u);
}

TEST(PlayerInteractionsTest, AHeldLeftButtonRemovesAPlacedItemInFrontOfTheBlockAtOnce) {
    InteractionRig rig;
    const WorldCell stone = sky_cell(8, 1, 5);
    rig.world.put(stone, STONE);
    rig.world.put(sky_cell(8, 0, 6), STONE);
    // The torch stands on the floor of cell (8, 1, 6), on top of the stone below it, in front of
    // the stone at z 5.
    ASSERT_TRUE(rig.scene().place_item(HELD_TORCH, sky_cell(8, 1, 6), FLOOR_ATTACHED_FACE));
    // Aims at the torch's height inside its cell, and the check below confirms that the ray meets
    // the torch within 3.
    rig.look_at({8.5, SKY_HEIGHT + 1.3, 6.5});
    ASSERT_TRUE(rig.scene().raycast_placed_item(rig.eye(), rig.front(), 3.0));

    // Placed items are only looked for while the left button is held.
    rig.frame(false, false);
    EXPECT_EQ(rig.scene().selected_block, stone);

    // The first held frame removes and drops the torch at once and leaves nothing selected or
    // breaking in that frame.
    rig.frame(true, false);
    EXPECT_EQ(rig.scene().placed_items().item_count(), 0u);
    EXPECT_EQ(rig.dropped_contents(), (std::vector<int>{HELD_TORCH}));
    EXPECT_EQ(rig.scene().selected_block, NO_TARGET_CELL);
    EXPECT_EQ(rig.scene().breaking_stage, -1);

    // The next held frame finds the stone behind the torch and starts breaking it.
    rig.frame(true, false);
    EXPECT_EQ(rig.scene().selected_block, stone);
    EXPECT_EQ(rig.scene().breaking_stage, 0);
}

// The scene with a longer reach for the block ray, so that the block it finds lies where the
// controller's own distance test (limited to the reach) cannot measure it.
class LongBlockRayWorld final : public PlayerWorld {
public:
    explicit LongBlockRayWorld(Scene& scene) : scene_(scene) {}

    // Ignores the reach it is given and always casts to LONG_REACH.
    std::optional<VoxelRayHit> raycast(const Vec3& origin, const Vec3& direction, double) const override {
        return scene_.raycast(origin, direction, LONG_REACH);
    }

    int get_collision_flags_at(std::int64_t x, std::int64_t y, std::int64_t z) override {
        return scene_.get_collision_flags_at(x, y, z);
    }
    std::optional<Vec3> get_water_flow_vector_at_grid(std::int64_t x, std::int64_t y, std::int64_t z) override {
        return scene_.get_water_flow_vector_at_grid(x, y, z);
    }
    bool is_liquid_at(double x, double y, double z) override { return scene_.is_liquid_at(x, y, z); }
    void cancel_viewmodel_eat() override { scene_.cancel_viewmodel_eat(); }
    int get_block_at(double x, double y, double z) const override { return scene_.get_block_at(x, y, z); }
    bool is_breakable_at(double x, double y, double z) const override { return scene_.is_breakable_at(x, y, z); }
    bool is_replaceable_at(double x, double y, double z) const override { return scene_.is_replaceable_at(x, y, z); }
    std::optional<MobRayHit> raycast_mob(const Vec3& origin, const Vec3& direction, double reach) const override {
        return scene_.raycast_mob(origin, direction, reach);
    }
    std::optional<PlacedItemRayHit> raycast_placed_item(const Vec3& origin, const Vec3& direction,
                                                        double reach) override {
        return scene_.raycast_placed_item(origin, direction, reach);
    }
    std::optional<WorldCell> set_block(double x, double y, double z, int block_id) override {
        return scene_.set_block(x, y, z, block_id);
    }
    void hit_mob(Mob& mob, int damage, const Vec3& direction) override { scene_.hit_mob(mob, damage, direction); }
    DroppedStackPtr spawn_dropped_stack(std::int64_t content_id, const WorldCell& cell) override {
        return scene_.spawn_dropped_stack(content_id, cell);
    }
    DroppedStackPtr spawn_thrown_dropped_stack(std::int64_t content_id, const Vec3& origin, const Vec3& direction,
                                               std::int64_t count) override {
        return scene_.spawn_thrown_dropped_stack(content_id, origin, direction, count);
    }
    std::optional<PlacedItem> place_item(std::int64_t item, const WorldCell& cell, const AttachedFace& face) override {
        return scene_.place_item(item, cell, face);
    }
    std::size_t placed_item_count() const override { return scene_.placed_item_count(); }
    std::optional<PlacedItem> remove_placed_item(const WorldCell& cell, const AttachedFace& face) override {
        return scene_.remove_placed_item(cell, face);
    }
    std::vector<PlacedItem> remove_placed_items_attached_to(const WorldCell& support) override {
        return scene_.remove_placed_items_attached_to(support);
    }

    // Longer than the reach of 3 that the test below uses for its own checks.
    static constexpr double LONG_REACH = 4.0;

private:
    Scene& scene_;
};

// With the long ray the block at z 4 is found, but its box does not lie within 3 along the ray,
// while the torch does. The controller removes the torch and keeps no block selected.
TEST(PlayerInteractionsTest, APlacedItemWinsOverABlockWhoseDistanceCannotBeMeasured) {
    InteractionRig rig;
    const WorldCell far_block = sky_cell(8, 1, 4);
    rig.world.put(far_block, STONE);
    rig.world.put(sky_cell(8, 0, 6), STONE);
    ASSERT_TRUE(rig.scene().place_item(HELD_TORCH, sky_cell(8, 1, 6), FLOOR_ATTACHED_FACE));
    rig.look_at({8.5, SKY_HEIGHT + 1.3, 6.5});
    LongBlockRayWorld world(rig.scene());
    const std::optional<VoxelRayHit> block = world.raycast(rig.eye(), rig.front(), 3.0);
    ASSERT_TRUE(block);
    // Confirms that the long block ray finds the far stone.
    ASSERT_EQ(block->cell, (GridCell{far_block.x, far_block.y, far_block.z}));
    // Confirms that the far stone's box cannot be measured within a reach of 3.
    ASSERT_FALSE(raycast_aabb_distance(rig.eye(), rig.front(), {8.0, SKY_HEIGHT + 1.0, 4.0},
                                       {9.0, SKY_HEIGHT + 2.0, 5.0}, 3.0));
    ASSERT_TRUE(rig.scene().raycast_placed_item(rig.eye(), rig.front(), 3.0));

    // Sets the buttons directly, with the previous buttons still all up, so this is a fresh left
    // press passed to the wrapper instead of the scene.
    rig.input.mouse_buttons = MouseButtons{true, false, false};
    rig.player.handle_interactions(rig.input, world, SCENE_STEP);
    EXPECT_EQ(rig.scene().placed_items().item_count(), 0u);
    EXPECT_EQ(rig.dropped_contents(), (std::vector<int>{HELD_TORCH}));
    // The selection is read from the wrapper's own world state, which is the state the controller
    // wrote to.
    EXPECT_EQ(world.selected_block, NO_TARGET_CELL);
}

}  // namespace
}  // namespace voxmire
