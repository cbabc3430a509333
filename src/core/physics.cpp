/*
 * Computes how far along a ray it first enters a box. raycast_aabb_distance runs the slab test
 * against an axis-aligned box. raycast_oriented_box_distance rewrites the ray in the box's own
 * frame, where the box becomes an axis-aligned box centred on zero, and hands it to the same slab
 * test.
 */
#include "core/physics.hpp"

#include <algorithm>
#include <utility>

#include "entities/geometry.hpp"

namespace voxmire {

std::optional<double> raycast_aabb_distance(const Vec3& ray_origin, const Vec3& ray_direction, const Vec3& bounds_min,
                                            const Vec3& bounds_max, double max_distance, double eps) {
    if (max_distance <= 0.0) {
        return std::nullopt;
    }
    // Starting t_near at 0 gives 0 from inside and rejects a box wholly behind the origin, whose
    // far distances are negative. Starting t_far at max_distance rejects a box that begins beyond
    // it. Example: origin 0, direction +X, box x 2..3 gives 2; with max_distance 1.5, t_far 1.5 <
    // 2 gives absent.
    double t_near = 0.0;
    double t_far = max_distance;
    for (int axis = 0; axis < 3; ++axis) {
        const double o = ray_origin[axis];
        const double d = ray_direction[axis];
        const double lo = bounds_min[axis];
        const double hi = bounds_max[axis];
        // Dividing by a near-zero component would give huge or infinite slab distances, so such an
        // axis only checks that the origin lies in the slab.
        if (std::abs(d) < eps) {
            if (o < lo || o > hi) {
                return std::nullopt;
            }
            continue;
        }
        double near = (lo - o) / d;
        double far = (hi - o) / d;
        // A negative direction reaches hi first. Example: o 0, d -1, lo -3, hi -2 gives near 3 and
        // far 2, so they are swapped.
        if (near > far) {
            std::swap(near, far);
        }
        t_near = std::max(t_near, near);
        t_far = std::min(t_far, far);
        // Only a strict gap misses, so t_near equal to t_far (a graze) still hits.
        if (t_near > t_far) {
            return std::nullopt;
        }
    }
    return t_near;
}

namespace {

// Widens the float components of b so the product is taken in double.
double dot(const Vec3& a, const Vec3f& b) {
    return a[0] * static_cast<double>(b[0]) + a[1] * static_cast<double>(b[1]) + a[2] * static_cast<double>(b[2]);
}

}  // namespace

std::optional<double> raycast_oriented_box_distance(const Vec3& ray_origin, const Vec3& ray_direction,
                                                    const OrientedBox& box, double max_distance) {
    const Vec3f centre = box.origin().values();
    const Vec3f axis_x = box.axis_x().values();
    const Vec3f axis_y = box.axis_y().values();
    const Vec3f axis_z = box.axis_z().values();
    const Vec3f half = box.half_size().values();
    // The ray origin relative to the box centre.
    const Vec3 r{ray_origin[0] - static_cast<double>(centre[0]), ray_origin[1] - static_cast<double>(centre[1]),
                 ray_origin[2] - static_cast<double>(centre[2])};
    // Projecting onto each box axis gives the origin's coordinates in the box frame.
    const Vec3 local_origin{dot(r, axis_x), dot(r, axis_y), dot(r, axis_z)};
    // A direction has no position, so it is projected without the shift by the centre.
    const Vec3 local_direction{dot(ray_direction, axis_x), dot(ray_direction, axis_y), dot(ray_direction, axis_z)};
    const Vec3 high{static_cast<double>(half[0]), static_cast<double>(half[1]), static_cast<double>(half[2])};
    const Vec3 low{-high[0], -high[1], -high[2]};
    return raycast_aabb_distance(local_origin, local_direction, low, high, max_distance);
}

}  // namespace voxmire
