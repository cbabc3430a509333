// A sparse block grid that answers the mob population's voxel queries: collision flags and
// water currents from a GridCollisionWorld, committed chunks as a rectangle of chunk columns
// (all heights), and a flat generated surface.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "support/grid_collision_world.hpp"
#include "utils/numeric.hpp"
#include "world/mob_manager.hpp"

namespace voxmire::testing {

class GridMobWorld final : public MobWorld {
public:
    int get_collision_flags_at(std::int64_t x, std::int64_t y, std::int64_t z) override {
        if (!is_chunk_committed(x, z)) {
            return COLLISION_FLAG_COLLIDABLE;
        }
        return grid.get_collision_flags_at(x, y, z);
    }

    std::optional<Vec3> get_water_flow_vector_at_grid(std::int64_t x, std::int64_t y, std::int64_t z) override {
        return grid.get_water_flow_vector_at_grid(x, y, z);
    }

    bool is_aabb_committed(const Vec3& origin, const Vec3& size) override {
        ++committed_queries;
        const auto low_x = static_cast<std::int64_t>(std::floor(origin[0] - size[0] / 2.0 + 0.0001));
        const auto high_x = static_cast<std::int64_t>(std::floor(origin[0] + size[0] / 2.0 - 0.0001));
        const auto low_z = static_cast<std::int64_t>(std::floor(origin[2] - size[2] / 2.0 + 0.0001));
        const auto high_z = static_cast<std::int64_t>(std::floor(origin[2] + size[2] / 2.0 - 0.0001));
        return is_chunk_committed(low_x, low_z) && is_chunk_committed(high_x, high_z) &&
               is_chunk_committed(low_x, high_z) && is_chunk_committed(high_x, low_z);
    }

    std::int64_t get_surface_height(std::int64_t, std::int64_t) override { return surface_height; }

    // A stone floor whose top face is at surface_height + 1, over the given cell square.
    void lay_floor(std::int64_t low, std::int64_t high) {
        grid.fill({low, surface_height, low}, {high, surface_height, high}, SOLID);
    }

    bool is_chunk_committed(std::int64_t x, std::int64_t z) const {
        const std::int64_t cx = floor_div<std::int64_t>(x, 16);
        const std::int64_t cz = floor_div<std::int64_t>(z, 16);
        return cx >= committed_min_chunk && cx <= committed_max_chunk && cz >= committed_min_chunk &&
               cz <= committed_max_chunk;
    }

    GridCollisionWorld grid;
    std::int64_t committed_min_chunk = -8;
    std::int64_t committed_max_chunk = 7;
    std::int64_t surface_height = 9;
    std::int64_t committed_queries = 0;
};

}  // namespace voxmire::testing
