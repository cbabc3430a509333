/*
 * Checks the Player facade as a whole: its starting state, view settings from a settings store,
 * restoring from a saved JSON record, death, disabled controls, crouch visuals and jumping. Most
 * tests run a PlayerHarness with a floor, hold keys and step it, then read the player, the events
 * it published and counters on the harness world. Restoring clamps or truncates statistics rather
 * than rejecting them, while a value that cannot be read as a number throws ArgumentError.
 */
#include "entities/player.hpp"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <variant>

#include "support/player_harness.hpp"
#include "support/settings_store.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

using nlohmann::ordered_json;
using testing::PlayerHarness;

class PlayerTest : public ::testing::Test {
protected:
    PlayerTest() { harness.add_floor(); }

    Player& player() { return *harness.player; }

    PlayerHarness harness;
};

TEST_F(PlayerTest, StartsWithFullStatisticsTheDefaultHotbarAndTheViewAlongMinusZ) {
    // The spawn y of 0.9 is half the 1.8 height, so the feet start at y 0.
    EXPECT_EQ(player().spawn_origin, (Player::Float3{0.5F, 0.9F, 0.5F}));
    EXPECT_EQ(player().size(), (Player::Float3{0.5F, 1.8F, 0.5F}));
    EXPECT_EQ(player().health(), 100);
    EXPECT_EQ(player().hunger(), 100);
    EXPECT_EQ(player().saturation(), 100);
    EXPECT_DOUBLE_EQ(player().endurance(), 100.0);
    EXPECT_EQ(player().hotbar.selected_index(), 0);
    EXPECT_EQ(player().hotbar.selected_content_id(), DEFAULT_HOTBAR_CONTENT_IDS[0]);
    // The hotbar points at the player's own inventory rather than a separate one.
    EXPECT_EQ(player().hotbar.inventory, player().inventory);
    EXPECT_DOUBLE_EQ(player().camera().yaw(), -90.0);
    EXPECT_DOUBLE_EQ(player().camera().pitch(), 0.0);
    EXPECT_DOUBLE_EQ(player().lifecycle.highest_airborne_feet_y, 0.0);
}

TEST_F(PlayerTest, ViewSettingsComeFromTheSettingsStore) {
    testing::TestSettingsStore settings(R"({"controls": {"mouse_sensitivity": 0.25, "field_of_view": 100}})");
    // Only mouse_sensitivity and field_of_view are read here; they reach the camera through the
    // PlayerViewSettings passed to the constructor.
    const PlayerViewSettings view = player_view_settings(settings.store());
    EXPECT_DOUBLE_EQ(view.mouse_sensitivity, 0.25);
    EXPECT_DOUBLE_EQ(view.field_of_view, 100.0);
    EventManager events;
    const Player configured({0.0, 25.0, 5.0}, events, view);
    EXPECT_DOUBLE_EQ(configured.camera().mouse_sensitivity(), 0.25);
    EXPECT_DOUBLE_EQ(configured.camera().field_of_view(), 100.0);
}

TEST_F(PlayerTest, RestoreClampsEachStatistic) {
    struct Case {
        ordered_json record;
        int health;
        int hunger;
        int saturation;
        double endurance;
        int slot;
    };
    // Records that are not objects keep every default; out-of-range numbers are clamped, fractions
    // cut down (55.9 to 55, slot 9.7 to 9), numeric strings are parsed even with spaces, true
    // counts as 1, and slot 12 falls back to 0. Endurance also ends lower when other restored
    // statistics are low: 40.0 with hunger 0 and saturation 55, and 64.0 with hunger 10 though 100
    // was given.
    const Case cases[] = {
        {ordered_json::object(), 100, 100, 100, 100.0, 0},
        {ordered_json::array({1, 2}), 100, 100, 100, 100.0, 0},
        {nullptr, 100, 100, 100, 100.0, 0},
        {{{"health", 150}, {"hunger", -3}, {"saturation", 55.9}}, 100, 0, 55, 40.0, 0},
        {{{"hunger", 10}, {"endurance", 100}}, 100, 10, 100, 64.0, 0},
        {{{"hunger", "50"}, {"endurance", " 12.5 "}, {"selected_hotbar_slot", 3}}, 100, 50, 100, 12.5, 3},
        {{{"endurance", -4.0}, {"selected_hotbar_slot", 12}}, 100, 100, 100, 0.0, 0},
        {{{"health", true}, {"selected_hotbar_slot", 9.7}}, 1, 100, 100, 100.0, 9},
    };
    for (const Case& c : cases) {
        PlayerHarness fresh;
        Player& restored = *fresh.player;
        restored.restore_from_metadata(c.record);
        EXPECT_EQ(restored.health(), c.health) << c.record.dump();
        EXPECT_EQ(restored.hunger(), c.hunger) << c.record.dump();
        EXPECT_EQ(restored.saturation(), c.saturation) << c.record.dump();
        EXPECT_DOUBLE_EQ(restored.endurance(), c.endurance) << c.record.dump();
        EXPECT_EQ(restored.hotbar.selected_index(), c.slot) << c.record.dump();
        // No case carries a yaw, so the default -90 stays.
        EXPECT_DOUBLE_EQ(restored.camera().yaw(), -90.0);
    }
}

TEST_F(PlayerTest, RestoreAppliesTheViewAndInventory) {
    ordered_json record = {{"yaw", 270.5}, {"pitch", 120.0}};
    record["inventory"] = {{"hotbar", ordered_json::array({{{"content", "stone"}, {"count", 7}}})}};
    // Yaw 270.5 is kept unwrapped while pitch 120 is clamped to 89; the hotbar list fills from
    // slot 0 and leaves the remaining slots empty.
    player().restore_from_metadata(record);
    EXPECT_DOUBLE_EQ(player().camera().yaw(), 270.5);
    EXPECT_DOUBLE_EQ(player().camera().pitch(), 89.0);
    EXPECT_EQ(player().inventory->hotbar_stacks[0], InventoryStack::of(block_id(BlockType::STONE), 7));
    EXPECT_TRUE(player().inventory->hotbar_stacks[1].is_empty());
}

TEST_F(PlayerTest, RestoreStopsAtTheFirstValueThatIsNoNumber) {
    ordered_json record = {{"yaw", 10.0}, {"pitch", -5.0}};
    record["inventory"] = {{"hotbar", ordered_json::array({{{"content", "dirt"}, {"count", 2}}})}};
    record["selected_hotbar_slot"] = 4;
    record["health"] = "x";
    record["hunger"] = 50;
    try {
        // The view, inventory and hotbar slot applied before the bad health value stay applied;
        // health and hunger keep their defaults, and the error quotes the field name and its JSON
        // text.
        player().restore_from_metadata(record);
        FAIL() << "no error";
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "player record field 'health' is not a number: \"x\"");
    }
    EXPECT_DOUBLE_EQ(player().camera().yaw(), 10.0);
    EXPECT_DOUBLE_EQ(player().camera().pitch(), -5.0);
    EXPECT_EQ(player().inventory->hotbar_stacks[0], InventoryStack::of(block_id(BlockType::DIRT), 2));
    EXPECT_EQ(player().hotbar.selected_index(), 4);
    EXPECT_EQ(player().health(), 100);
    EXPECT_EQ(player().hunger(), 100);

    PlayerHarness other;
    // A null pitch and the string "inf" are rejected as well, not clamped.
    EXPECT_THROW(other.player->restore_from_metadata({{"pitch", nullptr}}), ArgumentError);
    EXPECT_THROW(other.player->restore_from_metadata({{"endurance", "inf"}}), ArgumentError);
}

TEST_F(PlayerTest, ARestoredHealthOfZeroStartsDyingAtTheNextStep) {
    // A health of 0 marks the player dead only on the next step, which publishes one
    // PlayerDiedPayload, clears the selected block, cancels eating and starts a 5 second death
    // timer; the following step cancels eating again and counts the timer down by one step.
    player().restore_from_metadata({{"health", 0}});
    EXPECT_FALSE(player().is_dead());
    harness.world.selected_block = {4, 5, 6};
    harness.step();
    EXPECT_TRUE(player().is_dead());
    ASSERT_EQ(harness.published.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<PlayerDiedPayload>(harness.published[0]));
    EXPECT_EQ(harness.world.selected_block, NO_TARGET_CELL);
    EXPECT_EQ(harness.world.eat_cancellations, 1);
    EXPECT_DOUBLE_EQ(player().death_timer_remaining(), 5.0);
    harness.step();
    EXPECT_EQ(harness.world.eat_cancellations, 2);
    EXPECT_NEAR(player().death_timer_remaining(), 5.0 - testing::FIXED_STEP, 1e-12);
}

TEST_F(PlayerTest, DisabledControlsStandStillAndStandUp) {
    // With controls off the crouch ends and horizontal motion stops, although W, crouch and shift
    // are still held.
    harness.hold({SDLK_w, SDLK_LCTRL, SDLK_LSHIFT});
    harness.step(3);
    ASSERT_TRUE(player().is_crouching());
    const auto origin = player().origin();
    harness.step(3, false);
    EXPECT_FALSE(player().is_crouching());
    EXPECT_FALSE(player().is_walking());
    EXPECT_FLOAT_EQ(player().origin()[0], origin[0]);
    EXPECT_FLOAT_EQ(player().origin()[2], origin[2]);
    EXPECT_TRUE(player().is_grounded());
}

TEST_F(PlayerTest, ACrouchLowersTheEyeOverSevenStepsWithTheBodyOnTheFeet) {
    // One step first so the player is resting on the floor before crouching starts.
    harness.step();
    harness.hold({SDLK_LCTRL});
    const Box* body = &player().body();
    for (int step = 1; step <= 7; ++step) {
        harness.step();
        // Alpha 1.7 on the last step is clamped to 1, so the same expectation holds.
        player().sync_visuals(step == 7 ? 1.7 : 1.0);
        const double feet = player().lifecycle.get_feet_y();
        const double eye_above_feet = static_cast<double>(player().camera().pos[1]) - feet;
        // Visual height drops 8/60 per step from 1.8 and stops at 0.9 on step 7, where the eye is
        // 0.45 + 0.2 = 0.65 above the feet.
        const double visual_height = std::max(0.9, 1.8 - 8.0 / 60.0 * step);
        EXPECT_NEAR(eye_above_feet, 0.45 + 0.4 * visual_height / 1.8, 1e-5) << step;
        EXPECT_NEAR(player().body().origin[1] - player().body().size[1] / 2.0, feet, 1e-5) << step;
    }
    EXPECT_NEAR(static_cast<double>(player().camera().pos[1]) - player().lifecycle.get_feet_y(), 0.65, 1e-5);
    EXPECT_EQ(&player().body(), body);
}

TEST_F(PlayerTest, SpaceJumpsAndTheCameraFollowsTheBody) {
    harness.step();
    harness.hold({SDLK_SPACE});
    harness.step();
    // A jump sets 6.0 upwards and the same step already applies 15 per second of gravity: 6.0 -
    // 0.25 = 5.75.
    EXPECT_DOUBLE_EQ(player().velocity_y(), 6.0 - 15.0 / 60.0);
    EXPECT_FALSE(player().is_grounded());
    player().sync_visuals(1.0);
    // Standing, the visual height equals the standing height, so the eye is exactly 0.4 above the
    // origin.
    EXPECT_FLOAT_EQ(player().camera().pos[1], player().origin()[1] + 0.4F);
    EXPECT_EQ(player().body().origin, player().origin());
}

}  // namespace
}  // namespace voxmire
