/*
 * Turns one frame's input into at most one world action, chosen by priority. Eating comes first,
 * then a mob struck with the left button held, then a placed item that lies nearer than the block
 * behind it, then placing with the right button, and finally breaking with the left. The
 * controller keeps state between frames: the block being broken and its elapsed time, the slot and
 * content being eaten with its timer, the placement cooldown that the fixed step counts down, and
 * a serial-numbered notice. Every early exit clears the breaking state, so a stale overlay or
 * half-broken block never carries over.
 */
#include "entities/player_components/player_interactions.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/events.hpp"
#include "core/input_manager.hpp"
#include "core/physics.hpp"
#include "entities/dropped_stack.hpp"
#include "entities/mobs/mob.hpp"
#include "entities/player.hpp"
#include "entities/player_world.hpp"
#include "entities/viewmodel/animation.hpp"
#include "world/block_registry.hpp"
#include "world/item_registry.hpp"
#include "world/placed_item.hpp"

namespace voxmire {

namespace {

// Keeps the progress just below 1, so progress times the stage count stays below the count even at
// the break time.
constexpr double MAX_BREAKING_PROGRESS = 0.999999;

// The world queries and event payloads take points, and the cell centre lies inside the cell.
Vec3 interaction_target_centre(const WorldCell& cell) {
    return {static_cast<double>(cell.x) + 0.5, static_cast<double>(cell.y) + 0.5, static_cast<double>(cell.z) + 0.5};
}

WorldCell cell_of_hit(const VoxelRayHit& hit) { return {hit.cell[0], hit.cell[1], hit.cell[2]}; }

template <typename Payload>
Payload block_change_payload(const WorldCell& cell, int block_id) {
    const Vec3 centre = interaction_target_centre(cell);
    return Payload{centre[0], centre[1], centre[2], block_id};
}

}  // namespace

// The camera's eye and front as the frame's rays use them.
struct PlayerInteractionController::Ray {
    Vec3 origin;
    Vec3 direction;
};

std::string placed_items_full_notice() {
    return fmt::format("This world holds the most placed items it can ({}).", WORLD_PLACED_ITEMS_MAX);
}

// Returns -1 when a block has no stages to show, which is an instant (zero or negative) or an
// infinite break time. Otherwise the stage is the floor of the fraction times the stage count. For
// example, with 10 stages, 0.25 s into a 1 s block gives stage 2.
int breaking_stage_for(double elapsed, double break_seconds) {
    if (break_seconds <= 0.0 || std::isinf(break_seconds)) {
        return -1;
    }
    const double progress = std::clamp(elapsed / break_seconds, 0.0, MAX_BREAKING_PROGRESS);
    return std::min(BREAKING_STAGE_COUNT - 1, static_cast<int>(progress * BREAKING_STAGE_COUNT));
}

void PlayerInteractionController::update(const InputManager& input, PlayerWorld& world, double dt) {
    if (player_.is_dead()) {
        cancel_current_action(world);
        return;
    }
    // A direct slot choice is applied before the wheel, so scrolling moves from the newly chosen
    // slot.
    if (input.hotbar_select_index) {
        player_.hotbar.select_index(*input.hotbar_select_index);
    }
    player_.hotbar.scroll(input.mouse_wheel_delta);

    const Camera& camera = player_.camera();
    const std::array<float, 3> front = camera.get_basis()->front;
    const Ray ray{{camera.pos[0], camera.pos[1], camera.pos[2]}, {front[0], front[1], front[2]}};
    // Dropping happens before any other action and does not stop them in the same frame.
    if (input.drop_selected_item_requested) {
        try_drop_selected_content(world, ray);
    }

    // A press is the frame on which the button goes down after being up the frame before.
    const bool left_held = input.mouse_buttons.left;
    const bool left_pressed = left_held && !input.previous_mouse_buttons.left;
    const bool right_held = input.mouse_buttons.right;
    const bool right_pressed = right_held && !input.previous_mouse_buttons.right;

    // While eating takes the frame, no block is targeted or broken.
    if (update_eating(right_held, world, dt)) {
        reset_block_breaking(world);
        return;
    }

    // A mob only takes the pass while the left button is held; otherwise the blocks behind it
    // are targeted as usual.
    if (left_held) {
        if (const std::optional<MobRayHit> mob = world.raycast_mob(ray.origin, ray.direction, MAX_INTERACTION_DISTANCE)) {
            reset_block_breaking(world);
            if (left_pressed) {
                world.hit_mob(*mob->mob, MOB_INITIAL_DAMAGE, ray.direction);
                player_.drain_hunger(MOB_HIT_HUNGER_COST);
                events_.publish(MobTookDamagePayload{MobView{mob->mob->name, mob->mob->health}});
            }
            return;
        }
    }

    std::optional<PlacedItemRayHit> placed_item;
    // Only removal uses the placed-item ray, and removal needs the left button.
    if (left_held) {
        placed_item = world.raycast_placed_item(ray.origin, ray.direction, MAX_INTERACTION_DISTANCE);
    }
    const std::optional<VoxelRayHit> block = world.raycast(ray.origin, ray.direction, MAX_INTERACTION_DISTANCE);

    if (placed_item && placed_item_in_front(*placed_item, block, ray)) {
        world.selected_block = NO_TARGET_CELL;
        reset_block_breaking(world);
        remove_placed_item(world, *placed_item);
        return;
    }
    if (!block) {
        world.selected_block = NO_TARGET_CELL;
        reset_block_breaking(world);
        return;
    }
    // The outline and the face that was hit are updated before placing or breaking decides
    // anything.
    world.selected_block = cell_of_hit(*block);
    world.hit_normal = block->normal;

    if (right_held) {
        reset_block_breaking(world);
        // A fresh press places at once. Holding the button repeats only after the cooldown that
        // update_build_cooldown counts down has run out.
        if ((right_pressed || build_cooldown_ <= 0.0) && try_place_selected_content(world, *block)) {
            build_cooldown_ = PLACEMENT_COOLDOWN_SECONDS;
        }
        return;
    }
    update_block_breaking(world, *block, left_held, dt);
}

void PlayerInteractionController::cancel_current_action(PlayerWorld& world) {
    world.selected_block = NO_TARGET_CELL;
    reset_block_breaking(world);
    reset_eating();
    world.cancel_viewmodel_eat();
}

void PlayerInteractionController::update_build_cooldown(double dt) {
    build_cooldown_ = std::max(0.0, build_cooldown_ - dt);
}

// Throws one item along the view ray. The item leaves the inventory only if the world spawned it.
void PlayerInteractionController::try_drop_selected_content(PlayerWorld& world, const Ray& ray) {
    const InventoryStack& stack = player_.inventory->selected_stack();
    if (stack.is_empty()) {
        return;
    }
    if (world.spawn_thrown_dropped_stack(stack.content_id(), ray.origin, ray.direction, 1)) {
        player_.inventory->consume_selected_content(1);
    }
}

// Returns true when eating owns the frame. Food that cannot be eaten yet still blocks other
// right-button actions. Switching the slot or its content restarts the timer and cancels any bite
// animation that was running. When the full duration is reached, the state is reset first, so
// holding the button starts the next bite from zero. Hunger rises only if an item was actually
// consumed.
bool PlayerInteractionController::update_eating(bool right_held, PlayerWorld& world, double dt) {
    if (!right_held) {
        reset_eating();
        return false;
    }
    const int content_id = player_.hotbar.selected_content_id();
    const ItemDefinition* item = get_item_definition(content_id);
    if (item == nullptr || !item->is_edible) {
        reset_eating();
        return false;
    }
    if (!player_.can_eat()) {
        reset_eating();
        return true;
    }
    const std::pair<int, int> selection{player_.hotbar.selected_index(), content_id};
    if (eating_selection_ != selection) {
        if (eating_selection_) {
            world.cancel_viewmodel_eat();
        }
        reset_eating();
        eating_selection_ = selection;
    }
    eating_elapsed_time_ += std::max(0.0, dt);
    if (eating_elapsed_time_ < EATING_DURATION_SECONDS) {
        return true;
    }
    reset_eating();
    if (player_.inventory->consume_selected_content(1)) {
        player_.feed(FOOD_HUNGER_AMOUNT, FOOD_SATURATION_AMOUNT);
    }
    return true;
}

// With no block hit, nothing stands between the ray and the item, so the item is in front.
bool PlayerInteractionController::placed_item_in_front(const PlacedItemRayHit& item,
                                                       const std::optional<VoxelRayHit>& block,
                                                       const Ray& ray) const {
    if (!block) {
        return true;
    }
    const WorldCell cell = cell_of_hit(*block);
    const Vec3 low{static_cast<double>(cell.x), static_cast<double>(cell.y), static_cast<double>(cell.z)};
    const Vec3 high{low[0] + 1.0, low[1] + 1.0, low[2] + 1.0};
    const std::optional<double> block_distance =
        raycast_aabb_distance(ray.origin, ray.direction, low, high, MAX_INTERACTION_DISTANCE);
    // The grid walk can enter a cell just inside the reach that the slab test, rounding the
    // other way, places just beyond it. Such a block is no nearer than the reach, and the item
    // was found within it, so the item wins.
    if (!block_distance) {
        return true;
    }
    // A tie goes to the block.
    return item.distance < *block_distance;
}

// The dropped stack appears only if the world actually removed the item.
void PlayerInteractionController::remove_placed_item(PlayerWorld& world, const PlacedItemRayHit& item) {
    const std::optional<PlacedItem> removed =
        world.remove_placed_item(item.item.world_cell, item.item.attached_face);
    if (removed) {
        world.spawn_dropped_stack(item_id(removed->item_id), removed->world_cell);
    }
}

// Content ids up to EMPTY_BLOCK_ID place nothing, ids up to MAX_BLOCK_ID are blocks, and higher
// ids are items. Both go into the neighbouring cell across the face that was hit.
bool PlayerInteractionController::try_place_selected_content(PlayerWorld& world, const VoxelRayHit& hit) {
    const int content_id = player_.hotbar.selected_content_id();
    if (content_id <= EMPTY_BLOCK_ID) {
        return false;
    }
    const AttachedFace face{hit.normal[0], hit.normal[1], hit.normal[2]};
    const WorldCell target{hit.cell[0] + face.x, hit.cell[1] + face.y, hit.cell[2] + face.z};
    if (content_id <= MAX_BLOCK_ID) {
        return try_place_block(world, content_id, target);
    }
    if (world.placed_item_count() >= WORLD_PLACED_ITEMS_MAX) {
        // Raising the serial marks a new notice even when its text repeats.
        notice_ = {notice_.serial + 1, placed_items_full_notice()};
        return false;
    }
    if (!world.place_item(content_id, target, face)) {
        return false;
    }
    player_.inventory->consume_selected_content(1);
    return true;
}

bool PlayerInteractionController::try_place_block(PlayerWorld& world, int block_id, const WorldCell& target) {
    if (body_blocks_cell(target)) {
        return false;
    }
    const Vec3 centre = interaction_target_centre(target);
    // The conditions short-circuit, so set_block runs only for a different block in a replaceable
    // cell.
    if (world.get_block_at(centre[0], centre[1], centre[2]) == block_id ||
        !world.is_replaceable_at(centre[0], centre[1], centre[2]) ||
        !world.set_block(centre[0], centre[1], centre[2], block_id)) {
        return false;
    }
    player_.inventory->consume_selected_content(1);
    events_.publish(block_change_payload<BlockPlacedPayload>(target, block_id));
    return true;
}

// The cell is blocked only if it overlaps the body on all three axes. The body is shrunk by
// PLACEMENT_BODY_OVERLAP on each side first. For example, with the body's x range at 0.25 to 0.75,
// cell x = 1 fails the x test, so the placement is allowed.
bool PlayerInteractionController::body_blocks_cell(const WorldCell& cell) const {
    const auto origin = player_.origin();
    const auto size = player_.size();
    const std::array<std::int64_t, 3> low{cell.x, cell.y, cell.z};
    for (int axis = 0; axis < 3; ++axis) {
        const double half = static_cast<double>(size[axis]) * 0.5;
        const double body_min = static_cast<double>(origin[axis]) - half + PLACEMENT_BODY_OVERLAP;
        const double body_max = static_cast<double>(origin[axis]) + half - PLACEMENT_BODY_OVERLAP;
        const auto cell_min = static_cast<double>(low[axis]);
        if (!(body_min < cell_min + 1.0 && body_max > cell_min)) {
            return false;
        }
    }
    return true;
}

bool PlayerInteractionController::update_block_breaking(PlayerWorld& world, const VoxelRayHit& hit, bool left_held,
                                                        double dt) {
    if (!left_held) {
        reset_block_breaking(world);
        return false;
    }
    const WorldCell target = cell_of_hit(hit);
    // Aiming at a different cell restarts the break time from zero.
    if (block_breaking_.block_position != target) {
        block_breaking_.block_position = target;
        block_breaking_.elapsed_time = 0.0;
    }
    const Vec3 centre = interaction_target_centre(target);
    const int block_id = world.get_block_at(centre[0], centre[1], centre[2]);
    const double break_seconds = get_block_break_seconds(block_id);
    if (!world.is_breakable_at(centre[0], centre[1], centre[2]) || std::isinf(break_seconds)) {
        reset_block_breaking(world);
        return false;
    }
    // The stage shows the time before this frame, so the first frame on a block shows stage 0.
    world.set_breaking_overlay(target, breaking_stage_for(block_breaking_.elapsed_time, break_seconds));
    // A negative frame time is ignored. A 0.5 s block held at 1/60 s per frame breaks on the
    // thirtieth frame.
    block_breaking_.elapsed_time += std::max(0.0, dt);
    if (block_breaking_.elapsed_time < break_seconds) {
        return false;
    }
    // The overlay is cleared before the block changes, so it does not remain on the empty cell.
    world.clear_breaking_overlay();
    const std::optional<WorldCell> changed = world.set_block(centre[0], centre[1], centre[2], EMPTY_BLOCK_ID);
    if (!changed) {
        reset_block_breaking(world);
        return false;
    }
    break_block(world, *changed, block_id);
    reset_block_breaking(world);
    return true;
}

// The block's own drop comes first, then a drop for each placed item attached to the cell, and
// then the broken event.
void PlayerInteractionController::break_block(PlayerWorld& world, const WorldCell& cell, int block_id) {
    world.spawn_dropped_stack(block_id, cell);
    for (const PlacedItem& item : world.remove_placed_items_attached_to(cell)) {
        world.spawn_dropped_stack(item_id(item.item_id), item.world_cell);
    }
    events_.publish(block_change_payload<BlockBrokenPayload>(cell, block_id));
}

void PlayerInteractionController::reset_block_breaking(PlayerWorld& world) {
    block_breaking_.reset();
    world.clear_breaking_overlay();
}

void PlayerInteractionController::reset_eating() {
    eating_elapsed_time_ = 0.0;
    eating_selection_.reset();
}

}  // namespace voxmire
