// The scene as the player reaches it: the controller's voxel queries, the liquid test of the
// drowning check, the targeted cell and breaking overlay that the renderer draws, and the
// first-person eating animation. The scene implements it; tests stand in a block grid. Every
// member is called on the main thread, during the player's fixed step or frame pass.
#pragma once

#include <array>

#include "entities/character_controller.hpp"
#include "world/chunk_coord.hpp"

namespace voxmire {

// The cell value of "no cell" in the target and overlay fields.
inline constexpr WorldCell NO_TARGET_CELL{-1, -1, -1};

class PlayerWorld : public CollisionWorld {
public:
    // Whether the cell holding the world point is water or lava.
    virtual bool is_liquid_at(double x, double y, double z) = 0;
    // Stops the first-person eating animation; does nothing when no eat runs.
    virtual void cancel_viewmodel_eat() = 0;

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
