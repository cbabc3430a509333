// What the player does to the world once per rendered frame: hotbar selection, the drop key,
// eating, hitting mobs, removing placed items, placing blocks and items, and continuous block
// breaking with its overlay stages. Breaking and eating count frame time, so they take real
// seconds at any step rate; only the placement cooldown counts fixed steps, so that a held right
// button repeats at the same rate at any frame rate. Every world change goes through
// `PlayerWorld`; breaking, placing and hitting a mob are announced on the event bus.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "world/chunk_coord.hpp"

namespace voxmire {

class EventManager;
class InputManager;
class Player;
class PlayerWorld;
struct PlacedItemRayHit;
struct VoxelRayHit;

// The player's mining progress; a block keeps no damage of its own.
struct BlockBreakingState {
    std::optional<WorldCell> block_position;
    double elapsed_time = 0.0;

    void reset() {
        block_position.reset();
        elapsed_time = 0.0;
    }
};

// A line for the screen that says why the player's last action was refused; `serial` rises with
// each new one (0: none yet), so the same refusal twice shows twice.
struct PlayerNotice {
    std::uint64_t serial = 0;
    std::string text;
};

// "This world holds the most placed items it can (N)."
std::string placed_items_full_notice();

// The overlay stage 0..9 of a block `elapsed` seconds into a break of `break_seconds`; -1 when
// the break time is 0 or less or infinite.
int breaking_stage_for(double elapsed, double break_seconds);

class PlayerInteractionController {
public:
    static constexpr double MAX_INTERACTION_DISTANCE = 3.0;
    static constexpr double PLACEMENT_COOLDOWN_SECONDS = 0.6;
    static constexpr int FOOD_HUNGER_AMOUNT = 20;
    static constexpr int FOOD_SATURATION_AMOUNT = 20;
    static constexpr int MOB_INITIAL_DAMAGE = 25;
    static constexpr int MOB_HIT_HUNGER_COST = 1;
    // A new block may reach this far into the player's hitbox on every axis.
    static constexpr double PLACEMENT_BODY_OVERLAP = 0.1;

    // The player owns the controller; `events` outlives both.
    PlayerInteractionController(Player& player, EventManager& events) : player_(player), events_(events) {}

    // The per-frame pass with the clamped frame time `dt`, through the player's
    // handle_interactions while the inventory screen is closed.
    void update(const InputManager& input, PlayerWorld& world, double dt);
    // Clears the scene's targeted cell and breaking overlay, forgets breaking and eating
    // progress and stops the eating animation. Called when the inventory screen opens, every
    // fixed step while dying or dead and when a step ends in death.
    void cancel_current_action(PlayerWorld& world);
    // The latest refusal the player should read; the HUD shows it for a while from when its
    // serial changes.
    const PlayerNotice& notice() const { return notice_; }
    // Once per alive fixed step.
    void update_build_cooldown(double dt);
    // At death and at respawn.
    void reset_build_cooldown() { build_cooldown_ = 0.0; }

    double build_cooldown() const { return build_cooldown_; }
    const BlockBreakingState& block_breaking() const { return block_breaking_; }
    double eating_elapsed_time() const { return eating_elapsed_time_; }

private:
    struct Ray;

    void try_drop_selected_content(PlayerWorld& world, const Ray& ray);
    // Whether the right button went to eating, so that it neither places nor breaks.
    bool update_eating(bool right_held, PlayerWorld& world, double dt);
    bool placed_item_in_front(const PlacedItemRayHit& item, const std::optional<VoxelRayHit>& block,
                              const Ray& ray) const;
    void remove_placed_item(PlayerWorld& world, const PlacedItemRayHit& item);
    bool try_place_selected_content(PlayerWorld& world, const VoxelRayHit& hit);
    bool try_place_block(PlayerWorld& world, int block_id, const WorldCell& target);
    bool body_blocks_cell(const WorldCell& cell) const;
    bool update_block_breaking(PlayerWorld& world, const VoxelRayHit& hit, bool left_held, double dt);
    void break_block(PlayerWorld& world, const WorldCell& cell, int block_id);
    void reset_block_breaking(PlayerWorld& world);
    void reset_eating();

    Player& player_;
    EventManager& events_;
    double build_cooldown_ = 0.0;
    BlockBreakingState block_breaking_;
    double eating_elapsed_time_ = 0.0;
    // The (hotbar index, content id) being eaten.
    std::optional<std::pair<int, int>> eating_selection_;
    PlayerNotice notice_;
};

}  // namespace voxmire
