// The local player: one object that wires its physics (CharacterController), its camera and body
// (PlayerVisuals), its inventory and hotbar, and three rule components (movement, interactions,
// lifecycle), runs them in a fixed order once per fixed step, and shows a read-only view of its
// state to the game loop, the scene, the mobs, the HUD, the sound and the renderer.
//
// The game loop builds one player at the start-up position, restores it from the saved record,
// adds its body box and itself to the scene, then per fixed step calls update(), per frame
// handle_interactions() and sync_visuals() (before the scene's visual sync). Main thread only.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "entities/character_controller.hpp"
#include "entities/inventory.hpp"
#include "entities/player_components/player_interactions.hpp"
#include "entities/player_components/player_lifecycle.hpp"
#include "entities/player_components/player_movement.hpp"
#include "entities/player_components/player_visuals.hpp"

namespace voxmire {

class EventManager;
class InputManager;
class PlayerWorld;
class SettingsManager;

// The camera's settings, read once when the player is built.
struct PlayerViewSettings {
    double mouse_sensitivity = 0.1;
    double field_of_view = 90.0;
};

// The mouse sensitivity and field of view of a settings store (the game passes game_settings()).
PlayerViewSettings player_view_settings(const SettingsManager& settings);

class Player {
public:
    using Float3 = CharacterController::Float3;

    // `origin` is the hitbox centre (the saved position, or the default start). `events` is the
    // bus the lifecycle publishes on (the game passes EventManager::instance()) and outlives the
    // player, which refers to itself from its components and so never moves.
    Player(const Vec3& origin, EventManager& events, const PlayerViewSettings& view_settings);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Applies a saved "player" record: the view, the inventory, the selected slot, then health,
    // hunger, saturation and endurance, each clamped to its range; missing keys keep the
    // defaults and a value that is not a mapping changes nothing. A value that does not convert
    // to a number is an ArgumentError naming the key; the fields before it stay applied. The
    // position is not read here: the constructor's origin already came from it.
    void restore_from_metadata(const nlohmann::ordered_json& player_metadata);

    // One fixed step of `dt` seconds. `controls_enabled` is false while the inventory screen is
    // open: the world keeps running and the player stands still.
    void update(double dt, const InputManager& input, PlayerWorld& world, bool controls_enabled = true);
    // Once per frame for a living player, also with the inventory open: K deals 10 damage on
    // the frame it goes down.
    void handle_demo_input(const InputManager& input);
    // Once per frame with the clamped frame time, while the inventory screen is closed:
    // targeting, breaking, placing, eating, hitting mobs, hotbar selection and the drop key.
    void handle_interactions(const InputManager& input, PlayerWorld& world, double dt) {
        interactions.update(input, world, dt);
    }
    void cancel_interactions(PlayerWorld& world) { interactions.cancel_current_action(world); }
    // Once per frame with alpha = accumulator / fixed step.
    void sync_visuals(double alpha) { visuals.sync_visuals(alpha); }

    void take_damage(int amount) { lifecycle.take_damage(amount); }
    void heal(int amount) { lifecycle.heal(amount); }
    void feed(int hunger_amount, int saturation_amount) { lifecycle.feed(hunger_amount, saturation_amount); }
    void drain_hunger(int amount) { lifecycle.drain_hunger(amount); }
    void respawn() { lifecycle.respawn(); }

    // Copies: the controller replaces its vectors on height changes, death and respawn.
    Float3 origin() const { return character_controller.origin; }
    Float3 previous_origin() const { return character_controller.previous_origin; }
    Float3 size() const { return character_controller.size; }
    double velocity_y() const { return character_controller.velocity_y; }
    bool is_grounded() const { return character_controller.is_grounded; }
    bool is_in_water() const { return character_controller.is_in_water; }
    bool is_walking() const { return movement.state.is_walking; }
    bool is_running() const { return movement.state.is_running; }
    bool is_fast_swimming() const { return movement.state.is_fast_swimming; }
    bool is_crouching() const { return movement.state.is_crouching; }
    int health() const { return lifecycle.health; }
    int hunger() const { return lifecycle.hunger; }
    int saturation() const { return lifecycle.saturation; }
    double endurance() const { return lifecycle.endurance; }
    double maximum_endurance() const { return lifecycle.maximum_endurance(); }
    bool can_use_endurance() const { return lifecycle.can_use_endurance(); }
    bool can_eat() const { return lifecycle.can_eat(); }
    bool is_dead() const { return lifecycle.is_dead; }
    double death_timer_remaining() const { return lifecycle.death_timer_remaining; }
    Camera& camera() { return visuals.camera; }
    const Camera& camera() const { return visuals.camera; }
    // One box for the whole run; only its centre and size change.
    Box& body() { return visuals.body; }
    const Box& body() const { return visuals.body; }

    // The respawn point: where the world was entered in this run.
    const Float3 spawn_origin;
    CharacterController character_controller;
    PlayerVisuals visuals;
    const std::shared_ptr<PlayerInventory> inventory;
    Hotbar hotbar;
    PlayerInteractionController interactions;
    PlayerMovementController movement;
    PlayerLifecycle lifecycle;

private:
    // Ends a step in which the player died.
    bool ended_in_death(PlayerWorld& world);
};

}  // namespace voxmire
