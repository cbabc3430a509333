// A block grid standing in for the scene in player tests: the collision flags and currents of a
// GridCollisionWorld, the liquid test on the same flags, and a count of eat cancellations.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "entities/player_world.hpp"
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

    GridCollisionWorld grid;
    int eat_cancellations = 0;
};

}  // namespace voxmire::testing
