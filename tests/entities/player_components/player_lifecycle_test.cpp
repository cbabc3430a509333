/*
 * Tests the player's survival timers: health regeneration after damage, endurance use and refill,
 * hunger and saturation drain, starvation, fall damage, drowning, death and respawn. Some tests
 * step the whole player through PlayerHarness at fixed steps. Others call one lifecycle update
 * directly, which runs that timer without movement or the world. Events the harness collects in
 * published are filtered by payload type to check damage and death. Expected step counts are
 * written as seconds times 60.
 */
#include "entities/player_components/player_lifecycle.hpp"

#include <SDL_keycode.h>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "support/player_harness.hpp"

namespace voxmire {
namespace {

using testing::FIXED_STEP;
using testing::LIQUID;
using testing::PlayerHarness;

class PlayerLifecycleTest : public ::testing::Test {
protected:
    PlayerLifecycleTest() { harness.add_floor(40); }

    PlayerLifecycle& lifecycle() { return harness.player->lifecycle; }

    // Fixed steps until the predicate holds; the count of steps taken, or -1 after `limit`.
    template <typename Predicate>
    int steps_until(Predicate done, int limit) {
        for (int step = 1; step <= limit; ++step) {
            harness.step();
            if (done()) {
                return step;
            }
        }
        return -1;
    }

    // The same for a direct call of one timer.
    template <typename Update, typename Predicate>
    static int updates_until(Update update, Predicate done, int limit) {
        // Runs update() instead of a harness step, so only that one timer advances.
        for (int step = 1; step <= limit; ++step) {
            update();
            if (done()) {
                return step;
            }
        }
        return -1;
    }

    // The new health from each player-damage event, in the order they were published.
    std::vector<int> damage_events() const {
        std::vector<int> healths;
        for (const EventPayload& payload : harness.published) {
            if (const auto* damage = std::get_if<PlayerTookDamagePayload>(&payload)) {
                healths.push_back(damage->new_health);
            }
        }
        return healths;
    }
    int death_events() const {
        int count = 0;
        for (const EventPayload& payload : harness.published) {
            count += std::holds_alternative<PlayerDiedPayload>(payload) ? 1 : 0;
        }
        return count;
    }

    // Puts the standing player's feet `height` above the floor top after it stood on it once.
    void lift_feet_to(double height) {
        // One step lets the player settle on the floor first, so the landing that follows is not
        // the first one, which takes no damage.
        harness.step();
        ASSERT_TRUE(harness.player->is_grounded());
        auto& controller = harness.player->character_controller;
        // The origin sits 0.9 above the feet, so a height of 6.5 puts the origin at 7.4.
        controller.origin[1] = static_cast<float>(height + 0.9);
        // Matching previous_origin keeps the lift from counting as motion within one step.
        controller.previous_origin = controller.origin;
    }

    PlayerHarness harness;
};

TEST_F(PlayerLifecycleTest, DamageDelaysRegenerationWhichThenFollowsHunger) {
    harness.player->take_damage(30);
    EXPECT_EQ(damage_events(), std::vector<int>{70});
    // 8 s of delay, then one point every 5 s at hunger 100.
    const int first = steps_until([&] { return harness.player->health() == 71; }, 2000);
    EXPECT_NEAR(first, 13 * 60, 1);
    const int second = steps_until([&] { return harness.player->health() == 72; }, 2000);
    EXPECT_NEAR(second, 5 * 60, 1);
    EXPECT_EQ(harness.player->hunger(), 100);

    struct Case {
        int hunger;
        int expected_steps;
    };
    // Hunger 80 gives one point in 9 s and hunger 75 in 10 s. At 74, no point comes within 1200
    // steps (20 s).
    for (const Case& c : {Case{80, 9 * 60}, Case{75, 10 * 60}, Case{74, -1}}) {
        lifecycle().health = 50;
        lifecycle().hunger = c.hunger;
        // Clearing the timer skips the damage delay, so only the interval for that hunger is
        // measured.
        lifecycle().health_regeneration_seconds = 0.0;
        const int steps = updates_until([&] { lifecycle().update_health_regeneration(FIXED_STEP); },
                                        [&] { return lifecycle().health == 51; }, 1200);
        if (c.expected_steps < 0) {
            EXPECT_EQ(steps, -1) << c.hunger;
        } else {
            EXPECT_NEAR(steps, c.expected_steps, 1) << c.hunger;
        }
        EXPECT_EQ(lifecycle().hunger, c.hunger);
    }
}

TEST_F(PlayerLifecycleTest, LethalDamagePublishesZeroThenOneDeathAndNothingWhileDead) {
    harness.player->take_damage(200);
    // 200 damage is published as health 0, not as a negative value, followed by one death event.
    EXPECT_EQ(damage_events(), std::vector<int>{0});
    EXPECT_EQ(death_events(), 1);
    EXPECT_TRUE(harness.player->is_dead());
    EXPECT_DOUBLE_EQ(harness.player->death_timer_remaining(), 5.0);

    harness.player->take_damage(10);
    harness.player->heal(10);
    harness.player->feed(20, 20);
    harness.player->drain_hunger(50);
    harness.hold({SDLK_k});
    harness.player->handle_demo_input(harness.input);
    harness.step(10);
    // After death, damage, healing, feeding, draining, the demo key and ten steps add no events
    // beyond the two already published.
    EXPECT_EQ(harness.published.size(), 2U);
    EXPECT_EQ(harness.player->health(), 0);
    EXPECT_EQ(harness.player->saturation(), 100);
    EXPECT_FALSE(harness.player->can_eat());
    EXPECT_FALSE(harness.player->can_use_endurance());
}

TEST_F(PlayerLifecycleTest, DemoKeyHurtsOnItsPressOnly) {
    harness.hold({SDLK_k});
    harness.player->handle_demo_input(harness.input);
    EXPECT_EQ(harness.player->health(), 90);
    // The key is still held on the second call, so no new press is seen and health stays at 90.
    harness.hold({SDLK_k});
    harness.player->handle_demo_input(harness.input);
    EXPECT_EQ(harness.player->health(), 90);
}

TEST_F(PlayerLifecycleTest, SprintEmptiesEnduranceWhichRefillsAfterADelayButSprintWaitsForRelease) {
    harness.hold({SDLK_w, SDLK_LSHIFT});
    // Sprinting empties full endurance in 5 s and then falls back to walking.
    const int emptied = steps_until([&] { return harness.player->endurance() <= 0.0; }, 400);
    EXPECT_NEAR(emptied, 5 * 60, 1);
    harness.step();
    EXPECT_FALSE(harness.player->is_running());
    EXPECT_TRUE(harness.player->is_walking());
    EXPECT_FALSE(harness.player->can_use_endurance());

    // Shift still held: one second of delay, then 20 per second at hunger 100.
    harness.step(59);
    EXPECT_NEAR(harness.player->endurance(), 0.0, 1e-9);
    harness.step(60);
    // The tolerance is one step's worth of refill at 20 per second.
    EXPECT_NEAR(harness.player->endurance(), 20.0, 20.0 / 60.0 + 1e-9);
    EXPECT_FALSE(harness.player->is_running());

    // Releasing shift for one step and pressing it again is what lets sprinting start once more.
    harness.hold({SDLK_w});
    harness.step();
    harness.hold({SDLK_w, SDLK_LSHIFT});
    harness.step();
    EXPECT_TRUE(harness.player->is_running());

    // At hunger 50 the refill is 12.5 per second.
    lifecycle().hunger = 50;
    lifecycle().endurance = 0.0;
    lifecycle().endurance_regeneration_delay_seconds = 0.0;
    // Running is turned off so the direct update refills endurance instead of spending it.
    harness.player->movement.state.is_running = false;
    for (int step = 0; step < 60; ++step) {
        lifecycle().update_endurance(FIXED_STEP, true);
    }
    EXPECT_NEAR(lifecycle().endurance, 12.5, 1e-9);
}

TEST_F(PlayerLifecycleTest, FastSwimmingCostsEnduranceForEightSeconds) {
    harness.player->movement.state.is_fast_swimming = true;
    // Fast swimming drains full endurance in 8 s, which is slower than the 5 s of sprinting.
    const int steps = updates_until([&] { lifecycle().update_endurance(FIXED_STEP, true); },
                                    [&] { return lifecycle().endurance <= 0.0; }, 1000);
    EXPECT_NEAR(steps, 8 * 60, 1);
}

TEST_F(PlayerLifecycleTest, LowHungerCapsEndurance) {
    lifecycle().hunger = 10;
    EXPECT_DOUBLE_EQ(harness.player->maximum_endurance(), 64.0);
    lifecycle().hunger = 0;
    EXPECT_DOUBLE_EQ(harness.player->maximum_endurance(), 40.0);
    // Endurance above the cap is lowered to 64 by the next update.
    lifecycle().hunger = 10;
    lifecycle().update_endurance(FIXED_STEP, false);
    EXPECT_DOUBLE_EQ(lifecycle().endurance, 64.0);
}

TEST_F(PlayerLifecycleTest, SaturationThenHungerDrainOnTimersThatRunningDoubles) {
    // At rest, saturation 100 drains in 150 s, and then hunger falls by 10 in 100 s. Running
    // halves both times.
    for (const bool running : {false, true}) {
        lifecycle().hunger = 100;
        lifecycle().saturation = 100;
        lifecycle().hunger_drain_seconds = 0.0;
        harness.player->movement.state.is_running = running;
        const auto update = [&] { lifecycle().update_hunger_timer(FIXED_STEP); };
        const double scale = running ? 0.5 : 1.0;
        const int saturation_gone = updates_until(
            update, [&] { return lifecycle().saturation == 0; }, 20000);
        EXPECT_NEAR(saturation_gone, 150 * 60 * scale, 1) << running;
        EXPECT_EQ(lifecycle().hunger, 100);
        const int hunger_drop = updates_until(
            update, [&] { return lifecycle().hunger == 90; }, 20000);
        EXPECT_NEAR(hunger_drop, 100 * 60 * scale, 1) << running;
    }
    // With saturation 5, a 20-point drain only empties saturation and hunger stays at the 90 the
    // loop left. With saturation at 0, the next drain takes all 20 from hunger.
    lifecycle().saturation = 5;
    lifecycle().drain_hunger(20);
    EXPECT_EQ(lifecycle().saturation, 0);
    EXPECT_EQ(lifecycle().hunger, 90);
    lifecycle().drain_hunger(20);
    EXPECT_EQ(lifecycle().hunger, 70);
}

TEST_F(PlayerLifecycleTest, StarvationHurtsEveryTenSeconds) {
    lifecycle().hunger = 0;
    const auto update = [&] { lifecycle().update_starvation_timer(FIXED_STEP); };
    // At hunger 0, 5 damage is taken every 600 steps (10 s).
    EXPECT_NEAR(updates_until(
                    update, [&] { return lifecycle().health == 95; }, 2000),
                600, 1);
    EXPECT_NEAR(updates_until(
                    update, [&] { return lifecycle().health == 90; }, 2000),
                600, 1);
    // Any hunger above 0 clears the starvation timer.
    lifecycle().hunger = 1;
    update();
    EXPECT_DOUBLE_EQ(lifecycle().starvation_damage_seconds, 0.0);
}

TEST_F(PlayerLifecycleTest, FallDamageCountsBeyondSixBlocksFromTheFeet) {
    struct Case {
        double height;
        int damage;
    };
    // The cases are 5.9 blocks for no damage, 6.5 for 3 and 10.5 for 23.
    for (const Case& c : {Case{5.9, 0}, Case{6.5, 3}, Case{10.5, 23}}) {
        lifecycle().health = 100;
        lift_feet_to(c.height);
        // The player has already landed once, so the first-landing exemption no longer applies.
        ASSERT_FALSE(lifecycle().ignore_fall_damage_until_grounded);
        ASSERT_GT(steps_until([&] { return harness.player->is_grounded(); }, 600), 0);
        EXPECT_EQ(harness.player->health(), 100 - c.damage) << c.height;
    }
}

TEST_F(PlayerLifecycleTest, NoFallDamageOnTheFirstLandingOrIntoWater) {
    auto& controller = harness.player->character_controller;
    // Starts 20 blocks up before the first landing, which the code treats as taking no damage.
    controller.origin[1] = 20.9F;
    ASSERT_GT(steps_until([&] { return harness.player->is_grounded(); }, 600), 0);
    EXPECT_EQ(harness.player->health(), 100);

    // Fills the cells the player falls into with liquid, so the 20-block fall ends in water
    // without damage.
    harness.world.grid.fill({-2, 0, -2}, {2, 1, 2}, LIQUID);
    lift_feet_to(20.0);
    ASSERT_GT(steps_until([&] { return harness.player->is_in_water(); }, 600), 0);
    harness.step(300);
    EXPECT_EQ(harness.player->health(), 100);
}

TEST_F(PlayerLifecycleTest, DrowningStartsAfterTenSecondsAndAStepAboveResetsIt) {
    // Liquid ten blocks deep covers the player completely.
    harness.world.grid.fill({-2, 0, -2}, {2, 10, 2}, LIQUID);
    const int first = steps_until([&] { return harness.player->health() < 100; }, 1000);
    // The first 10 damage comes 11 s after going under.
    EXPECT_NEAR(first, 11 * 60, 1);
    EXPECT_EQ(harness.player->health(), 90);

    // A selection and a breaking overlay set before death; dying clears both.
    harness.world.selected_block = {1, 2, 3};
    harness.world.set_breaking_overlay({1, 2, 3}, 4);
    lifecycle().health = 10;
    ASSERT_GT(steps_until([&] { return harness.player->is_dead(); }, 120), 0);
    EXPECT_EQ(harness.world.selected_block, NO_TARGET_CELL);
    EXPECT_EQ(harness.world.breaking_block, NO_TARGET_CELL);
    EXPECT_EQ(harness.world.breaking_stage, -1);

    // Leaves 9 s underwater and removes the liquid. One update out of the water resets the timer
    // to zero.
    lifecycle().underwater_seconds = 9.0;
    lifecycle().is_dead = false;
    lifecycle().health = 100;
    harness.world.grid.fill({-2, 0, -2}, {2, 10, 2}, 0);
    lifecycle().update_drowning_timer(FIXED_STEP, harness.world);
    EXPECT_DOUBLE_EQ(lifecycle().underwater_seconds, 0.0);
}

TEST_F(PlayerLifecycleTest, RespawnAfterFiveSecondsRestoresEverythingButTheInventoryAndView) {
    // Keeps the body's address so the test can check that respawn reuses the same object.
    const Box* body = &harness.player->body();
    harness.player->camera().set_orientation(30.0, -20.0);
    harness.player->inventory->consume_selected_content(10);
    const auto inventory_before = harness.player->inventory->to_metadata();
    auto& controller = harness.player->character_controller;
    controller.origin = {3.5F, 0.9F, -2.5F};
    lifecycle().hunger = 40;
    lifecycle().saturation = 0;
    lifecycle().endurance = 10.0;

    harness.player->take_damage(100);
    ASSERT_TRUE(harness.player->is_dead());
    // Death sets previous_origin to the current origin.
    EXPECT_EQ(harness.player->previous_origin(), harness.player->origin());
    const int respawned = steps_until([&] { return !harness.player->is_dead(); }, 400);
    // The player respawns after 5 s of fixed steps.
    EXPECT_NEAR(respawned, 5 * 60, 1);

    EXPECT_EQ(harness.player->origin(), harness.player->spawn_origin);
    EXPECT_EQ(harness.player->previous_origin(), harness.player->spawn_origin);
    EXPECT_EQ(harness.player->health(), 100);
    EXPECT_EQ(harness.player->hunger(), 100);
    EXPECT_EQ(harness.player->saturation(), 100);
    EXPECT_DOUBLE_EQ(harness.player->endurance(), 100.0);
    // The inventory and the camera angles survive respawn unchanged.
    EXPECT_EQ(harness.player->inventory->to_metadata(), inventory_before);
    EXPECT_DOUBLE_EQ(harness.player->camera().yaw(), 30.0);
    EXPECT_DOUBLE_EQ(harness.player->camera().pitch(), -20.0);
    EXPECT_EQ(&harness.player->body(), body);
    EXPECT_EQ(harness.player->body().origin, harness.player->spawn_origin);
    harness.player->sync_visuals(0.0);
    // After sync the camera sits 0.4 above the spawn origin.
    EXPECT_NEAR(harness.player->camera().pos[1], 0.9 + 0.4, 1e-6);
    EXPECT_NEAR(harness.player->camera().pos[0], 0.5, 1e-6);
    EXPECT_EQ(death_events(), 1);
}

}  // namespace
}  // namespace voxmire
