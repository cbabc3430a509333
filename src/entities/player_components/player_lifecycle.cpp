/*
 * Implements the survival timers: each update adds a non-negative dt to an accumulator and pays
 * out whole intervals in a loop, so one long step can apply several heals, drains or hits. Damage
 * restarts the regeneration delay, and damage that reaches 0 health calls begin_death, which
 * freezes movement, zeroes the hazard timers and publishes the death. update_death_timer then
 * counts down to respawn, which restores every statistic and moves the controller, movement and
 * visuals back to the spawn origin. Health regeneration and endurance both use absorb_delay, so a
 * pending delay is used up before any time counts toward recovery. Fall tracking keeps the highest
 * airborne feet height and charges damage on the landing step.
 */
#include "entities/player_components/player_lifecycle.hpp"

#include <algorithm>
#include <cmath>

#include "core/events.hpp"
#include "entities/player.hpp"
#include "entities/player_world.hpp"

namespace voxmire {

namespace {

// A delay that is still running takes its share of the elapsed time first; returns the rest.
double absorb_delay(double& delay, double elapsed) {
    if (delay <= 0.0) {
        return elapsed;
    }
    // Delay 0.3 with 1.0 elapsed leaves the delay at 0 and returns 0.7; delay 2.0 with 0.5 elapsed
    // leaves 1.5 and returns 0.
    const double absorbed = std::min(delay, elapsed);
    delay -= absorbed;
    return elapsed - absorbed;
}

}  // namespace

// Seeding the highest airborne height from the current feet gives the first fall measurement a
// real baseline.
PlayerLifecycle::PlayerLifecycle(Player& player, EventManager& events, double standing_height)
    : highest_airborne_feet_y(player.character_controller.feet_y()),
      player_(player),
      events_(events),
      standing_height_(standing_height) {}

double PlayerLifecycle::get_feet_y() const { return player_.character_controller.feet_y(); }

double PlayerLifecycle::maximum_endurance() const {
    if (hunger >= ENDURANCE_FULL_CAPACITY_HUNGER_THRESHOLD) {
        return PLAYER_MAX_ENDURANCE;
    }
    // Hunger 10 gives 40 + 60 x 10 / 25 = 64, and hunger 0 gives 40.
    return PLAYER_MIN_ENDURANCE_CAPACITY + (PLAYER_MAX_ENDURANCE - PLAYER_MIN_ENDURANCE_CAPACITY) *
                                               static_cast<double>(hunger) / ENDURANCE_FULL_CAPACITY_HUNGER_THRESHOLD;
}

void PlayerLifecycle::take_damage(int amount) {
    if (amount <= 0 || is_dead) {
        return;
    }
    health = std::max(0, health - amount);
    // Any hit restarts the 8-second wait and drops partial regeneration progress, so healing
    // resumes only after that long without damage.
    health_regeneration_delay_seconds = HEALTH_REGENERATION_DAMAGE_DELAY_SECONDS;
    health_regeneration_seconds = 0.0;
    // Subscribers see the new health, including 0, before begin_death sets is_dead.
    events_.publish(PlayerTookDamagePayload{health});
    if (health == 0) {
        begin_death();
    }
}

void PlayerLifecycle::heal(int amount) {
    if (amount <= 0 || is_dead) {
        return;
    }
    health = std::min(PLAYER_MAX_HEALTH, health + amount);
}

void PlayerLifecycle::feed(int hunger_amount, int saturation_amount) {
    if (is_dead) {
        return;
    }
    if (hunger_amount > 0) {
        hunger = std::min(PLAYER_MAX_HUNGER, hunger + hunger_amount);
    }
    if (saturation_amount > 0) {
        saturation = std::min(PLAYER_MAX_SATURATION, saturation + saturation_amount);
    }
}

void PlayerLifecycle::drain_hunger(int amount) {
    if (amount <= 0 || is_dead) {
        return;
    }
    if (saturation > 0) {
        // Saturation 5 drained by 20 ends at 0 and leaves hunger as it was.
        saturation = std::max(0, saturation - amount);
    } else {
        hunger = std::max(0, hunger - amount);
    }
}

void PlayerLifecycle::update_health_regeneration(double dt) {
    if (is_dead) {
        return;
    }
    // The delay is used up even when health is full or hunger is low, because it is absorbed
    // before those checks.
    const double elapsed = absorb_delay(health_regeneration_delay_seconds, std::max(0.0, dt));
    // Below the hunger threshold, progress is discarded rather than paused.
    if (health >= PLAYER_MAX_HEALTH || hunger < HEALTH_REGENERATION_HUNGER_THRESHOLD) {
        health_regeneration_seconds = 0.0;
        return;
    }
    // The interval runs linearly from 10 s at hunger 75 to 5 s at hunger 100; hunger 90 gives 10 -
    // 5 x 15 / 25 = 7 s.
    const double interval =
        HEALTH_REGENERATION_INTERVAL_AT_THRESHOLD_SECONDS +
        (HEALTH_REGENERATION_INTERVAL_AT_FULL_HUNGER_SECONDS - HEALTH_REGENERATION_INTERVAL_AT_THRESHOLD_SECONDS) *
            static_cast<double>(hunger - HEALTH_REGENERATION_HUNGER_THRESHOLD) /
            (PLAYER_MAX_HUNGER - HEALTH_REGENERATION_HUNGER_THRESHOLD);
    health_regeneration_seconds += elapsed;
    while (health_regeneration_seconds >= interval && health < PLAYER_MAX_HEALTH) {
        health_regeneration_seconds -= interval;
        heal(HEALTH_REGENERATION_AMOUNT);
    }
    if (health >= PLAYER_MAX_HEALTH) {
        health_regeneration_seconds = 0.0;
    }
}

void PlayerLifecycle::update_hunger_timer(double dt) {
    // Sprinting doubles the time counted, so a 0.05 s step adds 0.1 s.
    const double rate = player_.movement.state.is_running ? SPRINT_HUNGER_DRAIN_MULTIPLIER : 1.0;
    hunger_drain_seconds += std::max(0.0, dt) * rate;
    // The rule is chosen afresh for every interval, so the rest of an update after saturation
    // runs out already drains hunger at the slower pace.
    for (;;) {
        const bool saturated = saturation > 0;
        // With saturation 20 and 130 s accumulated, the first 30 s drain saturation to 0, the next
        // 100 s take 10 hunger, and 0 s remain.
        const double interval = saturated ? SATURATION_DRAIN_INTERVAL_SECONDS : HUNGER_DRAIN_INTERVAL_SECONDS;
        if (hunger_drain_seconds < interval) {
            return;
        }
        hunger_drain_seconds -= interval;
        drain_hunger(saturated ? SATURATION_DRAIN_AMOUNT : HUNGER_DRAIN_AMOUNT);
    }
}

void PlayerLifecycle::update_starvation_timer(double dt) {
    // Any hunger above 0 clears the accumulator, so damage needs 10 s spent continuously at hunger
    // 0.
    if (is_dead || hunger > 0) {
        starvation_damage_seconds = 0.0;
        return;
    }
    starvation_damage_seconds += std::max(0.0, dt);
    // The loop stops once a hit kills, so a long step cannot keep damaging a dead player.
    while (starvation_damage_seconds >= STARVATION_DAMAGE_INTERVAL_SECONDS && !is_dead) {
        starvation_damage_seconds -= STARVATION_DAMAGE_INTERVAL_SECONDS;
        take_damage(STARVATION_DAMAGE_AMOUNT);
    }
}

void PlayerLifecycle::update_endurance(double dt, bool fast_movement_requested) {
    if (is_dead) {
        return;
    }
    double elapsed = std::max(0.0, dt);
    const double maximum = maximum_endurance();
    // Clamping to the current maximum shrinks a full bar as soon as low hunger lowers the cap.
    endurance = std::clamp(endurance, 0.0, maximum);
    if (!fast_movement_requested) {
        // The exhaustion latch clears only while fast movement is not requested, so the sprint key
        // must be released before sprinting can resume.
        is_endurance_exhausted_ = false;
    }
    const PlayerMovementState& movement = player_.movement.state;
    double cost = 0.0;
    if (movement.is_running) {
        cost = SPRINT_ENDURANCE_COST_PER_SECOND;
    } else if (movement.is_fast_swimming) {
        cost = FAST_SWIMMING_ENDURANCE_COST_PER_SECOND;
    }
    // Spending endurance restarts the 1 s regeneration delay and returns early, so the bar never
    // drains and refills in the same step.
    if (cost > 0.0) {
        endurance = std::max(0.0, endurance - cost * elapsed);
        endurance_regeneration_delay_seconds = ENDURANCE_REGENERATION_DELAY_SECONDS;
        if (endurance <= 0.0) {
            is_endurance_exhausted_ = true;
        }
        return;
    }
    elapsed = absorb_delay(endurance_regeneration_delay_seconds, elapsed);
    if (endurance >= maximum) {
        return;
    }
    // Hunger 50 gives 5 + 15 x 0.5 = 12.5 endurance per second.
    const double rate =
        ENDURANCE_REGENERATION_AT_EMPTY_HUNGER_PER_SECOND +
        (ENDURANCE_REGENERATION_AT_FULL_HUNGER_PER_SECOND - ENDURANCE_REGENERATION_AT_EMPTY_HUNGER_PER_SECOND) *
            static_cast<double>(hunger) / PLAYER_MAX_HUNGER;
    endurance = std::min(maximum, endurance + rate * elapsed);
}

void PlayerLifecycle::update_drowning_timer(double dt, PlayerWorld& world) {
    const Vec3 eye = player_.visuals.get_eye_position();
    // Drowning is tested at the eye, so a crouched or swimming player whose eye stays above the
    // liquid takes no damage.
    if (!world.is_liquid_at(eye[0], eye[1], eye[2])) {
        underwater_seconds = 0.0;
        drowning_damage_seconds = 0.0;
        return;
    }
    const double before = underwater_seconds;
    underwater_seconds += std::max(0.0, dt);
    // Only the time past the 10 s limit counts: 9.5 s before a 1.0 s step gives 10.5 s and adds
    // 0.5 s toward damage.
    drowning_damage_seconds +=
        std::max(0.0, underwater_seconds - DROWNING_SECONDS) - std::max(0.0, before - DROWNING_SECONDS);
    while (drowning_damage_seconds >= DROWNING_DAMAGE_INTERVAL_SECONDS && !is_dead) {
        drowning_damage_seconds -= DROWNING_DAMAGE_INTERVAL_SECONDS;
        take_damage(DROWNING_DAMAGE_PER_SECOND);
    }
    if (is_dead) {
        // A drowning death clears the targeted cell and breaking overlay in the same step it
        // happens.
        world.selected_block = NO_TARGET_CELL;
        world.clear_breaking_overlay();
    }
}

void PlayerLifecycle::begin_death() {
    is_dead = true;
    player_.movement.stop_horizontal_movement();
    death_timer_remaining = DEATH_RESPAWN_SECONDS;
    CharacterController& controller = player_.character_controller;
    // Copying origin into previous_origin keeps interpolated rendering still instead of blending
    // from the last step's position.
    controller.previous_origin = controller.origin;
    controller.velocity_y = 0.0;
    player_.interactions.reset_build_cooldown();
    underwater_seconds = 0.0;
    drowning_damage_seconds = 0.0;
    starvation_damage_seconds = 0.0;
    reset_fall_tracking();
    events_.publish(PlayerDiedPayload{});
}

void PlayerLifecycle::update_death_timer(double dt) {
    death_timer_remaining = std::max(0.0, death_timer_remaining - std::max(0.0, dt));
    if (death_timer_remaining <= 0.0) {
        // A 6 s step with 5 s left respawns the player in that step.
        respawn();
    }
}

void PlayerLifecycle::respawn() {
    CharacterController& controller = player_.character_controller;
    // The height is set directly rather than through try_set_height, so a player who died
    // crouching stands at spawn without a room check.
    controller.size[1] = static_cast<float>(standing_height_);
    controller.origin = player_.spawn_origin;
    controller.previous_origin = player_.spawn_origin;
    controller.velocity_y = 0.0;
    controller.is_grounded = false;
    player_.interactions.reset_build_cooldown();

    health = PLAYER_MAX_HEALTH;
    health_regeneration_delay_seconds = 0.0;
    health_regeneration_seconds = 0.0;
    hunger = PLAYER_MAX_HUNGER;
    saturation = PLAYER_MAX_SATURATION;
    endurance = PLAYER_MAX_ENDURANCE;
    endurance_regeneration_delay_seconds = 0.0;
    is_endurance_exhausted_ = false;
    hunger_drain_seconds = 0.0;
    starvation_damage_seconds = 0.0;
    death_timer_remaining = 0.0;
    underwater_seconds = 0.0;
    drowning_damage_seconds = 0.0;

    reset_fall_tracking();
    // Fall damage stays off until the player is first grounded, so the drop onto the ground at
    // spawn is free.
    ignore_fall_damage_until_grounded = true;
    player_.movement.reset_movement_state();
    // The visuals reset after the controller moves, so the camera and body snap to the spawn
    // point.
    player_.visuals.reset_to_physical_state();
    is_dead = false;
}

void PlayerLifecycle::reset_fall_tracking() {
    highest_airborne_feet_y = get_feet_y();
    is_tracking_fall = false;
}

void PlayerLifecycle::update_fall_damage(bool was_grounded, double previous_feet_y) {
    const CharacterController& controller = player_.character_controller;
    const double feet = get_feet_y();
    double distance = 0.0;
    // Water resets tracking, so a fall into water costs nothing even after the player leaves it.
    if (controller.is_in_water) {
        reset_fall_tracking();
    } else if (!controller.is_grounded) {
        if (was_grounded || !is_tracking_fall) {
            // On the first airborne step, the feet height from before that step counts, so a jump
            // measures from its takeoff height.
            highest_airborne_feet_y = std::max(previous_feet_y, feet);
        } else {
            highest_airborne_feet_y = std::max(highest_airborne_feet_y, feet);
        }
        is_tracking_fall = true;
    } else if (is_tracking_fall && !was_grounded) {
        distance = std::max(0.0, highest_airborne_feet_y - feet);
        reset_fall_tracking();
    } else {
        reset_fall_tracking();
    }

    if (ignore_fall_damage_until_grounded) {
        if (controller.is_grounded) {
            // The landing that clears this flag is itself free, because its distance is dropped.
            ignore_fall_damage_until_grounded = false;
        }
        return;
    }
    if (is_dead || !controller.is_grounded || controller.is_in_water || distance <= SAFE_FALL_DISTANCE) {
        return;
    }
    // A 7.1-block fall gives ceil(1.1 x 5) = 6 damage, and a fall of exactly 6 blocks gives none.
    take_damage(static_cast<int>(std::ceil((distance - SAFE_FALL_DISTANCE) * FALL_DAMAGE_PER_BLOCK)));
}

}  // namespace voxmire
