// Ray queries of the game: which block cell a ray meets first (a grid walk that visits cells in
// ray order) and the entry distance of a ray into an axis-aligned box, an actor's hitbox or an
// oriented box. Pure functions: they know nothing of chunks and keep no state. Callers pass unit
// directions, so every distance is in blocks; nothing here normalises.
#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>

#include "utils/math_utils.hpp"
#include "world/block_registry.hpp"

namespace voxmire {

class OrientedBox;

using GridCell = std::array<std::int64_t, 3>;

struct VoxelRayHit {
    GridCell cell;
    // The face of `cell` the ray came through (stepping +X gives (-1, 0, 0)); (0, 0, 0) when
    // the ray starts inside the hit cell.
    std::array<int, 3> normal;

    bool operator==(const VoxelRayHit&) const = default;
};

// Anything with an axis-aligned hitbox: `origin()` the centre, `size()` the full extents.
template <typename T>
concept AABBActor = requires(const T& actor) {
    { actor.origin()[2] } -> std::convertible_to<double>;
    { actor.size()[2] } -> std::convertible_to<double>;
};

inline constexpr double DEFAULT_RAYCAST_MAX_DISTANCE = 5.0;
inline constexpr double DEFAULT_RAYCAST_EPSILON = 1e-8;

// The default hit test of the grid walk: the block registry's collidable test.
struct CollidableBlockTest {
    constexpr bool operator()(std::int64_t block_id) const { return is_collidable(block_id); }
};

// The first cell, in ray order, whose block passes `hit_test`; a cell is tested only when the
// ray enters it strictly before `max_distance`, the start cell first (so a max_distance of 0
// tests nothing). `get_block(x, y, z)` returns a block id and `hit_test(id)` a truth value; each
// is called once per visited cell. Ties between axes step Z before Y before X. A non-finite
// origin lies in no cell and meets nothing.
template <typename GetBlock, typename HitTest = CollidableBlockTest>
    requires std::invocable<GetBlock&, std::int64_t, std::int64_t, std::int64_t>
std::optional<VoxelRayHit> raycast_voxel_grid(const Vec3& origin, const Vec3& direction, GetBlock&& get_block,
                                              double max_distance = DEFAULT_RAYCAST_MAX_DISTANCE,
                                              HitTest&& hit_test = {}) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    GridCell cell{};
    std::array<std::int64_t, 3> step{};
    std::array<double, 3> t_delta{};
    std::array<double, 3> t_max{};
    for (int axis = 0; axis < 3; ++axis) {
        const double g = origin[axis];
        const double d = direction[axis];
        if (!std::isfinite(g)) {
            return std::nullopt;
        }
        const double g_floor = std::floor(g);
        cell[axis] = static_cast<std::int64_t>(g_floor);
        step[axis] = d > 0.0 ? 1 : (d < 0.0 ? -1 : 0);
        t_delta[axis] = d != 0.0 ? std::abs(1.0 / d) : infinity;
        if (d > 0.0) {
            t_max[axis] = (g_floor + 1.0 - g) * t_delta[axis];
        } else if (d < 0.0) {
            t_max[axis] = (g - g_floor) * t_delta[axis];
        } else {
            t_max[axis] = infinity;
        }
    }
    double distance = 0.0;
    std::array<int, 3> normal{0, 0, 0};
    while (distance < max_distance) {
        if (hit_test(get_block(cell[0], cell[1], cell[2]))) {
            return VoxelRayHit{cell, normal};
        }
        int axis = 2;
        if (t_max[0] < t_max[1]) {
            axis = t_max[0] < t_max[2] ? 0 : 2;
        } else {
            axis = t_max[1] < t_max[2] ? 1 : 2;
        }
        cell[axis] += step[axis];
        distance = t_max[axis];
        t_max[axis] += t_delta[axis];
        normal = {0, 0, 0};
        normal[axis] = static_cast<int>(-step[axis]);
    }
    return std::nullopt;
}

// Slab test: the entry distance into the box (0.0 from inside), or absent when the box lies
// behind the origin, begins beyond max_distance, or max_distance is not above 0. An axis with
// |direction| < eps is parallel: the origin must lie within that slab, boundaries included. A
// ray that only grazes an edge or a corner hits.
std::optional<double> raycast_aabb_distance(const Vec3& ray_origin, const Vec3& ray_direction, const Vec3& bounds_min,
                                            const Vec3& bounds_max, double max_distance,
                                            double eps = DEFAULT_RAYCAST_EPSILON);

// The actor's hitbox, origin -/+ size / 2, by the slab test.
template <AABBActor Actor>
std::optional<double> raycast_actor_aabb_distance(const Vec3& ray_origin, const Vec3& ray_direction,
                                                  const Actor& actor, double max_distance) {
    const auto& origin = actor.origin();
    const auto& size = actor.size();
    Vec3 low{};
    Vec3 high{};
    for (int axis = 0; axis < 3; ++axis) {
        const double centre = static_cast<double>(origin[axis]);
        const double half = static_cast<double>(size[axis]) * 0.5;
        low[axis] = centre - half;
        high[axis] = centre + half;
    }
    return raycast_aabb_distance(ray_origin, ray_direction, low, high, max_distance);
}

// The ray taken into the box's frame (its axes are unit and orthogonal, so lengths keep) and
// measured against -half_size..+half_size there.
std::optional<double> raycast_oriented_box_distance(const Vec3& ray_origin, const Vec3& ray_direction,
                                                    const OrientedBox& box, double max_distance);

}  // namespace voxmire
