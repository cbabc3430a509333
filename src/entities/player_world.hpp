// The scene as the player reaches it: the controller's voxel queries, the liquid test of the
// drowning check, the targeted cell and breaking overlay that the renderer draws, the
// first-person eating animation, and the rays, edits, placed items and drops of the player's
// interactions. The scene implements it; tests stand in a block grid. Every member is called on
// the main thread, during the player's fixed step or frame pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "entities/character_controller.hpp"
#include "world/chunk_coord.hpp"
#include "world/placed_item.hpp"

namespace voxmire {

class Mob;
struct AttachedFace;
struct DroppedStack;
struct VoxelRayHit;

// The nearest visible mob along a ray and the distance to it.
struct MobRayHit {
    std::shared_ptr<Mob> mob;
    double distance = 0.0;
};

// The nearest placed item along a ray and the distance at which the ray enters its box.
struct PlacedItemRayHit {
    PlacedItem item;
    double distance = 0.0;
};

// The cell value of "no cell" in the target and overlay fields.
inline constexpr WorldCell NO_TARGET_CELL{-1, -1, -1};

class PlayerWorld : public CollisionWorld {
public:
    // Whether the cell holding the world point is water or lava.
    virtual bool is_liquid_at(double x, double y, double z) = 0;
    // Stops the first-person eating animation; does nothing when no eat runs.
    virtual void cancel_viewmodel_eat() = 0;

    // Voxel queries of the cell holding the world point: -1 and neither breakable nor
    // replaceable where the chunk is not committed.
    virtual int get_block_at(double x, double y, double z) const = 0;
    virtual bool is_breakable_at(double x, double y, double z) const = 0;
    virtual bool is_replaceable_at(double x, double y, double z) const = 0;

    // Rays take a unit direction. The first cell that stops interaction rays (liquids do not)
    // and the face the ray entered it through.
    virtual std::optional<VoxelRayHit> raycast(const Vec3& origin, const Vec3& direction,
                                               double max_distance) const = 0;
    // The nearest visible mob that no interaction-target cell entered before it hides.
    virtual std::optional<MobRayHit> raycast_mob(const Vec3& ray_origin, const Vec3& ray_direction,
                                                 double max_distance) const = 0;
    // The nearest placed item and the distance at which the ray enters its box.
    virtual std::optional<PlacedItemRayHit> raycast_placed_item(const Vec3& origin, const Vec3& direction,
                                                                double max_distance) = 0;

    // The changed cell, or none when the world refuses the edit and nothing changed.
    virtual std::optional<WorldCell> set_block(double x, double y, double z, int block_id) = 0;
    // Knockback and damage; the world drops the loot of a mob the hit killed.
    virtual void hit_mob(Mob& mob, int damage, const Vec3& impact_direction) = 0;
    // A stack of one launched up from the cell; none when the world refuses it.
    virtual std::shared_ptr<DroppedStack> spawn_dropped_stack(std::int64_t content_id,
                                                              const WorldCell& source_cell) = 0;
    // A stack thrown along the view from just ahead of `origin`; none when refused.
    virtual std::shared_ptr<DroppedStack> spawn_thrown_dropped_stack(std::int64_t content_id, const Vec3& origin,
                                                                     const Vec3& direction, std::int64_t count) = 0;

    // Placed items (torches on faces): the new item or none when refused, the removed item or
    // none, and every item hanging on the support block, removed.
    virtual std::optional<PlacedItem> place_item(std::int64_t item_id, const WorldCell& cell,
                                                 const AttachedFace& face) = 0;
    // How many items the world holds; at WORLD_PLACED_ITEMS_MAX it refuses every placement.
    virtual std::size_t placed_item_count() const = 0;
    virtual std::optional<PlacedItem> remove_placed_item(const WorldCell& cell, const AttachedFace& face) = 0;
    virtual std::vector<PlacedItem> remove_placed_items_attached_to(const WorldCell& support) = 0;

    void set_breaking_overlay(const WorldCell& cell, int stage) {
        breaking_block = cell;
        breaking_stage = stage;
    }
    void clear_breaking_overlay() { set_breaking_overlay(NO_TARGET_CELL, -1); }

    // The cell under the crosshair and the outward normal of its targeted face; the player's
    // interactions and lifecycle write them, the renderer and the debug panel read them.
    WorldCell selected_block = NO_TARGET_CELL;
    std::array<int, 3> hit_normal{0, 0, 0};
    // The cell showing the breaking overlay and its stage 0 to 9; -1 and NO_TARGET_CELL for none.
    WorldCell breaking_block = NO_TARGET_CELL;
    int breaking_stage = -1;
};

}  // namespace voxmire
