// A block grid standing in for the scene in player tests: the collision flags and currents of a
// GridCollisionWorld, the liquid test on the same flags, and a count of eat cancellations. It
// offers nothing to interact with: rays meet nothing and edits, placements and drops are
// refused (the interactions are tested on the headless scene).
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/physics.hpp"
#include "entities/dropped_stack.hpp"
#include "entities/player_world.hpp"
#include "world/mob_manager.hpp"
#include "world/scene/placed_item_store.hpp"
#include "support/grid_collision_world.hpp"

namespace voxmire::testing {

class GridPlayerWorld final : public PlayerWorld {
public:
    int get_collision_flags_at(std::int64_t x, std::int64_t y, std::int64_t z) override {
        return grid.get_collision_flags_at(x, y, z);
    }

    std::optional<Vec3> get_water_flow_vector_at_grid(std::int64_t x, std::int64_t y, std::int64_t z) override {
        return grid.get_water_flow_vector_at_grid(x, y, z);
    }

    bool is_liquid_at(double x, double y, double z) override {
        const GridCollisionWorld::Cell cell{static_cast<std::int64_t>(std::floor(x)),
                                            static_cast<std::int64_t>(std::floor(y)),
                                            static_cast<std::int64_t>(std::floor(z))};
        return (grid.flags_at(cell) & LIQUID) != 0;
    }

    void cancel_viewmodel_eat() override { ++eat_cancellations; }

    int get_block_at(double, double, double) const override { return 0; }
    bool is_breakable_at(double, double, double) const override { return false; }
    bool is_replaceable_at(double, double, double) const override { return false; }
    std::optional<VoxelRayHit> raycast(const Vec3&, const Vec3&, double) const override { return std::nullopt; }
    std::optional<MobRayHit> raycast_mob(const Vec3&, const Vec3&, double) const override { return std::nullopt; }
    std::optional<PlacedItemRayHit> raycast_placed_item(const Vec3&, const Vec3&, double) override {
        return std::nullopt;
    }
    std::optional<WorldCell> set_block(double, double, double, int) override { return std::nullopt; }
    void hit_mob(Mob&, int, const Vec3&) override {}
    DroppedStackPtr spawn_dropped_stack(std::int64_t, const WorldCell&) override { return nullptr; }
    DroppedStackPtr spawn_thrown_dropped_stack(std::int64_t, const Vec3&, const Vec3&, std::int64_t) override {
        return nullptr;
    }
    std::optional<PlacedItem> place_item(std::int64_t, const WorldCell&, const AttachedFace&) override {
        return std::nullopt;
    }
    std::size_t placed_item_count() const override { return 0; }
    std::optional<PlacedItem> remove_placed_item(const WorldCell&, const AttachedFace&) override {
        return std::nullopt;
    }
    std::vector<PlacedItem> remove_placed_items_attached_to(const WorldCell&) override { return {}; }

    GridCollisionWorld grid;
    int eat_cancellations = 0;
};

}  // namespace voxmire::testing
