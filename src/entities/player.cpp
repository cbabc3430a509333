/*
 * Builds the local player around one character controller, applies a saved record to it, and runs
 * each fixed step in an order the components rely on. Before the controller moves, the step
 * records the position, the feet height and the grounded flag, so fall damage and the walk/run
 * state compare before with after. A player whose health has reached zero begins dying on that
 * step, and while dead a step only cancels actions and counts down the death timer. Death is
 * checked again after fall damage and after starvation, so no later rule runs for a player who has
 * just died.
 */
#include "entities/player.hpp"

#include <SDL_keycode.h>
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "core/input_manager.hpp"
#include "core/settings_manager.hpp"
#include "entities/player_components/hitbox_dimensions.hpp"
#include "entities/player_world.hpp"
#include "utils/errors.hpp"
#include "utils/math_utils.hpp"
#include "utils/value_conversion.hpp"

namespace voxmire {

namespace {

// Health taken by each press of K in handle_demo_input.
constexpr int DEMO_DAMAGE = 10;

// Names the key and dumps the offending JSON value. Being noreturn lets the callers dereference
// the optional right after the check.
[[noreturn]] void throw_bad_value(std::string_view key, const nlohmann::ordered_json& value) {
    throw ArgumentError(fmt::format("player record field '{}' is not a number: {}", key, value.dump()));
}

// The key's float, the fallback when the key is missing.
double float_field(const nlohmann::ordered_json& record, std::string_view key, double fallback) {
    const auto found = record.find(key);
    if (found == record.end()) {
        return fallback;
    }
    // A key that is present but does not convert is an error rather than a fall back to the
    // default, so a damaged record is reported instead of being quietly reset.
    const std::optional<double> value = to_float(*found);
    if (!value) {
        throw_bad_value(key, *found);
    }
    return *value;
}

// The key's whole number (a float truncated toward zero), the fallback when the key is missing.
std::int64_t whole_field(const nlohmann::ordered_json& record, std::string_view key, std::int64_t fallback) {
    const auto found = record.find(key);
    if (found == record.end()) {
        return fallback;
    }
    const std::optional<std::int64_t> value = to_whole_number(*found);
    if (!value) {
        throw_bad_value(key, *found);
    }
    return *value;
}

// A missing statistic starts full, and any stored value is clamped into [0, maximum]. For example,
// -5 gives 0 and a value above the maximum gives the maximum.
int statistic_field(const nlohmann::ordered_json& record, std::string_view key, int maximum) {
    return static_cast<int>(std::clamp<std::int64_t>(whole_field(record, key, maximum), 0, maximum));
}

}  // namespace

PlayerViewSettings player_view_settings(const SettingsManager& settings) {
    return {settings.mouse_sensitivity(), static_cast<double>(settings.field_of_view())};
}

// Members are built in declaration order, so the controller exists before visuals binds to it and
// the inventory exists before the hotbar shares it.
Player::Player(const Vec3& origin, EventManager& events, const PlayerViewSettings& view_settings)
    : spawn_origin(to_float3(origin)),
      character_controller(origin, {PLAYER_HITBOX_WIDTH, PLAYER_STANDING_HEIGHT, PLAYER_HITBOX_DEPTH}),
      visuals(character_controller, PLAYER_STANDING_HEIGHT, view_settings.mouse_sensitivity,
              view_settings.field_of_view),
      inventory(std::make_shared<PlayerInventory>(PlayerInventory::with_default_hotbar())),
      hotbar(inventory),
      interactions(*this, events),
      movement(*this, PLAYER_STANDING_HEIGHT, PLAYER_CROUCHING_HEIGHT),
      lifecycle(*this, events, PLAYER_STANDING_HEIGHT) {}

void Player::restore_from_metadata(const nlohmann::ordered_json& player_metadata) {
    if (!player_metadata.is_object()) {
        return;
    }
    // The current yaw and pitch are the fallbacks, so a missing angle leaves the constructor's
    // view unchanged.
    Camera& view = camera();
    view.set_orientation(float_field(player_metadata, "yaw", view.yaw()),
                         float_field(player_metadata, "pitch", view.pitch()));
    if (const auto found = player_metadata.find("inventory"); found != player_metadata.end()) {
        inventory->restore_from_metadata(*found);
    }
    hotbar.select_index(whole_field(player_metadata, "selected_hotbar_slot", 0));
    lifecycle.health = statistic_field(player_metadata, "health", PLAYER_MAX_HEALTH);
    lifecycle.hunger = statistic_field(player_metadata, "hunger", PLAYER_MAX_HUNGER);
    lifecycle.saturation = statistic_field(player_metadata, "saturation", PLAYER_MAX_SATURATION);
    // The endurance bound is read only after the other statistics are restored. A missing key
    // fills endurance up to that bound.
    const double maximum = lifecycle.maximum_endurance();
    lifecycle.endurance = std::clamp(float_field(player_metadata, "endurance", maximum), 0.0, maximum);
}

void Player::update(double dt, const InputManager& input, PlayerWorld& world, bool controls_enabled) {
    // Runs on every step, including the death paths that return early.
    visuals.begin_visual_step();
    // The first step at zero health only starts dying. Later steps take the branch below.
    if (lifecycle.health <= 0 && !lifecycle.is_dead) {
        movement.stop_horizontal_movement();
        lifecycle.begin_death();
        interactions.cancel_current_action(world);
        visuals.update_visual_height(dt);
        return;
    }
    if (lifecycle.is_dead) {
        movement.stop_horizontal_movement();
        interactions.cancel_current_action(world);
        lifecycle.update_death_timer(dt);
        visuals.update_visual_height(dt);
        return;
    }

    lifecycle.update_health_regeneration(dt);
    // With controls off, the controller still steps with no displacement and no jump, so gravity
    // and the world keep acting on a player who stands still.
    std::pair<double, double> displacement{0.0, 0.0};
    bool wants_jump = false;
    if (controls_enabled) {
        movement.update_crouch_state(input, world);
        displacement = movement.calculate_horizontal_displacement(dt, input);
        wants_jump = input.keys.is_down(SDLK_SPACE);
    } else {
        movement.release_crouch_input(world);
    }
    visuals.update_visual_height(dt);

    // Taken before the controller step, because fall damage and the walk/run state need the values
    // from before the move.
    const std::pair<double, double> previous_xz{character_controller.origin[0], character_controller.origin[2]};
    const double previous_feet_y = lifecycle.get_feet_y();
    const bool was_grounded = character_controller.is_grounded;
    character_controller.step(dt, world, displacement.first, displacement.second, wants_jump,
                              movement.state.is_crouching);
    lifecycle.update_fall_damage(was_grounded, previous_feet_y);
    if (ended_in_death(world)) {
        return;
    }
    // Compares the step's start position with the moved origin to decide whether the player walked
    // or ran.
    if (controls_enabled) {
        movement.update_walk_run_state(previous_xz, input);
    } else {
        movement.stop_horizontal_movement();
    }
    // Starvation can kill the player, so it gets its own death check before hunger, endurance,
    // drowning and the cooldown advance.
    lifecycle.update_starvation_timer(dt);
    if (ended_in_death(world)) {
        return;
    }
    lifecycle.update_hunger_timer(dt);
    lifecycle.update_endurance(dt, controls_enabled && input.keys.is_down(SDLK_LSHIFT));
    lifecycle.update_drowning_timer(dt, world);
    interactions.update_build_cooldown(dt);
}

// Returns true, after clearing any target, breaking or eating, when an earlier rule in this step
// has killed the player.
bool Player::ended_in_death(PlayerWorld& world) {
    if (!lifecycle.is_dead) {
        return false;
    }
    interactions.cancel_current_action(world);
    return true;
}

void Player::handle_demo_input(const InputManager& input) {
    if (lifecycle.is_dead) {
        return;
    }
    if (input.was_key_pressed(SDLK_k)) {
        take_damage(DEMO_DAMAGE);
    }
}

}  // namespace voxmire
