// A sparse block grid for controller and player tests: collision flags and water currents per
// cell (everything else empty), with a log of the cells each query asked for.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "entities/character_controller.hpp"
#include "world/block_registry.hpp"

namespace voxmire::testing {

class GridCollisionWorld final : public CollisionWorld {
public:
    using Cell = std::array<std::int64_t, 3>;

    int get_collision_flags_at(std::int64_t x, std::int64_t y, std::int64_t z) override {
        flag_queries.push_back({x, y, z});
        const auto found = flags_.find({x, y, z});
        return found == flags_.end() ? 0 : found->second;
    }

    std::optional<Vec3> get_water_flow_vector_at_grid(std::int64_t x, std::int64_t y, std::int64_t z) override {
        flow_queries.push_back({x, y, z});
        if ((flags_at({x, y, z}) & COLLISION_FLAG_LIQUID) == 0) {
            return std::nullopt;
        }
        const auto found = flows_.find({x, y, z});
        return found == flows_.end() ? Vec3{0.0, 0.0, 0.0} : found->second;
    }

    int flags_at(const Cell& cell) const {
        const auto found = flags_.find(cell);
        return found == flags_.end() ? 0 : found->second;
    }

    // Sets every cell of the inclusive box from low to high.
    void fill(const Cell& low, const Cell& high, int flags) {
        for (std::int64_t x = low[0]; x <= high[0]; ++x) {
            for (std::int64_t y = low[1]; y <= high[1]; ++y) {
                for (std::int64_t z = low[2]; z <= high[2]; ++z) {
                    flags_[{x, y, z}] = flags;
                }
            }
        }
    }

    void set_flow(const Cell& cell, const Vec3& flow) { flows_[cell] = flow; }

    std::vector<Cell> flag_queries;
    std::vector<Cell> flow_queries;

private:
    std::map<Cell, int> flags_;
    std::map<Cell, Vec3> flows_;
};

inline constexpr int SOLID = COLLISION_FLAG_COLLIDABLE;
inline constexpr int LIQUID = COLLISION_FLAG_LIQUID;

}  // namespace voxmire::testing
