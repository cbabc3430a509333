/*
 * Answers ray queries against spheres, axis-aligned boxes and oriented boxes in doubles, so tests
 * can check the engine's 32-bit results. Each primitive test reduces either to slab intervals or
 * to the sphere quadratic. Oriented boxes first move the ray into the box's own frame. Every test
 * takes a grow amount that pads each side of the primitive. closest_pass and shadow_pass keep the
 * scene order. The public closest-hit and shadow queries run one pass at zero grow and repeat it
 * with every primitive grown and shrunk by the tolerance; any change in the outcome marks the
 * answer ambiguous.
 */
#include "support/scene_primitive_reference.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace voxmire::testing {
namespace {

constexpr double INFINITE_T = std::numeric_limits<double>::infinity();
// Below this magnitude a direction component counts as zero, so the slab is treated as parallel
// instead of dividing by a near-zero value.
constexpr double PARALLEL_EPSILON = 1e-7;

double dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3d to_double(const Vec3f& v) { return {v[0], v[1], v[2]}; }

// Entry and exit distances of a slab; a ray parallel to it is inside for every distance or never.
struct Slab {
    double near_t;
    double far_t;
    bool parallel;
    bool outside;
};

// Distances along the ray where it crosses the low and high planes of one axis, ordered so near_t
// <= far_t whatever the sign of dir. Example: origin 0, dir -2, low 1 and high 3 give a = -0.5 and
// b = -1.5, so near is -1.5 and far is -0.5. A parallel ray gets an unbounded interval and is
// flagged outside when its coordinate lies beyond either plane.
Slab slab(double origin, double dir, double low, double high) {
    if (std::abs(dir) < PARALLEL_EPSILON) {
        return {-INFINITE_T, INFINITE_T, true, origin < low || origin > high};
    }
    const double a = (low - origin) / dir;
    const double b = (high - origin) / dir;
    return {std::min(a, b), std::max(a, b), false, false};
}

// Entry distance, exit distance and entry axis of a box given per axis in its own frame.
struct Interval {
    double entry = -INFINITE_T;
    double exit = INFINITE_T;
    int axis = -1;
    bool empty = false;
};

// Intersects the three slab intervals: entry is the largest near distance, exit is the smallest
// far distance, and axis records which slab set the entry. Parallel slabs add no bound and leave
// axis untouched, so a ray parallel to all three keeps axis -1. On a tie the lower axis stays,
// because only a strictly larger near distance replaces the entry.
Interval intersect_slabs(const Vec3d& origin, const Vec3d& dir, const Vec3d& low, const Vec3d& high) {
    Interval interval;
    for (int axis = 0; axis < 3; ++axis) {
        const Slab s = slab(origin[axis], dir[axis], low[axis], high[axis]);
        // A parallel ray outside one slab can never enter the box, so the remaining axes are
        // skipped.
        if (s.outside) {
            interval.empty = true;
            return interval;
        }
        if (s.parallel) {
            continue;
        }
        if (s.near_t > interval.entry) {
            interval.entry = s.near_t;
            interval.axis = axis;
        }
        interval.exit = std::min(interval.exit, s.far_t);
    }
    // Entry equal to exit still counts as a hit, which is a ray grazing an edge or a corner.
    interval.empty = interval.entry > interval.exit;
    return interval;
}

// A ray expressed in an oriented box's frame. It keeps the grown half extents, plus the
// world-space axes needed to turn the entry normal back into world space.
struct LocalRay {
    Vec3d origin;
    Vec3d dir;
    Vec3d half;
    std::array<Vec3d, 3> axes;
};

// Projects the ray onto each box axis: the origin, taken relative to the box origin, gives local
// coordinates, and the direction gives local slopes. Local distances equal world distances only
// when the axes are unit length and mutually perpendicular.
LocalRay to_box_frame(const OrientedBox& box, const Vec3d& origin, const Vec3d& dir, double grow) {
    LocalRay local{};
    local.axes = {to_double(box.axis_x()), to_double(box.axis_y()), to_double(box.axis_z())};
    const Vec3d center = to_double(box.origin());
    const Vec3d relative{origin[0] - center[0], origin[1] - center[1], origin[2] - center[2]};
    const Vec3d half = to_double(box.half_size());
    for (int axis = 0; axis < 3; ++axis) {
        local.origin[axis] = dot(relative, local.axes[axis]);
        local.dir[axis] = dot(dir, local.axes[axis]);
        local.half[axis] = half[axis] + grow;
    }
    return local;
}

// The box spans -half to +half on each local axis, so its origin is its centre.
Interval oriented_interval(const LocalRay& local) {
    const Vec3d low{-local.half[0], -local.half[1], -local.half[2]};
    return intersect_slabs(local.origin, local.dir, low, local.half);
}

// Uses entries 0 to 2 of get_data as the low corner and entries 4 to 6 as the high corner, each
// padded by grow.
Interval box_interval(const Box& box, const Vec3d& origin, const Vec3d& dir, double grow) {
    const auto data = box.get_data();
    const Vec3d low{data[0] - grow, data[1] - grow, data[2] - grow};
    const Vec3d high{data[4] + grow, data[5] + grow, data[6] + grow};
    return intersect_slabs(origin, dir, low, high);
}

bool is_local_player(const Box& box) { return box.is_local_player; }

// One pass of the closest-hit order with every primitive grown by `grow`.
ReferenceHit closest_pass(const ReferenceScene& scene, const Vec3d& origin, const Vec3d& dir,
                          std::optional<double> voxel_t, bool is_primary_ray, bool hide_local_player, double grow,
                          std::vector<double>* all_t) {
    // Starting at infinity lets the first surface offered always win.
    ReferenceHit best;
    best.t = INFINITE_T;
    // Records every candidate distance for the tie count and keeps only a strictly nearer one, so
    // on an exact tie the earlier-offered primitive stays. The ambiguous flag is left false here;
    // only reference_closest_hit sets it.
    auto offer = [&](std::optional<ReferenceSurface> surface, ReferenceHitSource source, std::size_t index) {
        if (!surface) {
            return;
        }
        if (all_t != nullptr) {
            all_t->push_back(surface->t);
        }
        if (surface->t < best.t) {
            best = {source, index, surface->t, surface->normal, false};
        }
    };
    // On a primary ray, any viewmodel hit ends the pass before voxels and the rest of the scene
    // are considered.
    if (is_primary_ray) {
        for (std::size_t i = 0; i < scene.viewmodel_count; ++i) {
            offer(reference_oriented_box_hit(*scene.oriented_boxes[i], origin, dir, grow),
                  ReferenceHitSource::VIEWMODEL, i);
        }
        if (best.source != ReferenceHitSource::NONE) {
            return best;
        }
    }
    // The voxel distance is offered before every other primitive, so a primitive must be strictly
    // nearer to replace it. Its normal is left zero.
    if (voxel_t) {
        offer(ReferenceSurface{*voxel_t, {}}, ReferenceHitSource::VOXEL, 0);
    }
    for (std::size_t i = 0; i < scene.spheres.size(); ++i) {
        offer(reference_sphere_hit(scene.spheres[i], origin, dir, grow), ReferenceHitSource::SPHERE, i);
    }
    for (std::size_t i = 0; i < scene.boxes.size(); ++i) {
        const Box& box = *scene.boxes[i];
        if (hide_local_player && is_local_player(box)) {
            continue;
        }
        const std::optional<ReferenceSurface> broad = reference_box_hit(box, origin, dir, grow);
        // A box that is missed, or is no nearer than the current best, is skipped along with all
        // its children.
        if (!broad || !(broad->t < best.t)) {
            continue;
        }
        // A box without children is its own surface. A box with children is replaced by them and
        // is never reported itself.
        if (box.child_oriented_box_count <= 0) {
            offer(broad, ReferenceHitSource::BOX, i);
            continue;
        }
        for (int c = 0; c < box.child_oriented_box_count; ++c) {
            // Child indices address oriented_boxes and are reported that way, so a BOX_CHILD index
            // is a position in that list, not in boxes.
            const auto child = static_cast<std::size_t>(box.child_oriented_box_start + c);
            offer(reference_oriented_box_hit(*scene.oriented_boxes[child], origin, dir, grow),
                  ReferenceHitSource::BOX_CHILD, child);
        }
    }
    for (std::size_t i = 0; i < scene.dropped_stacks.size(); ++i) {
        offer(reference_oriented_box_hit(*scene.dropped_stacks[i], origin, dir, grow),
              ReferenceHitSource::DROPPED_STACK, i);
    }
    return best;
}

// Answers whether anything blocks the ray before max_t, returning at the first blocker found.
// Spheres and oriented boxes count only at a non-negative near distance. A box counts whenever its
// slab interval overlaps [0, max_t), so an origin inside a box is blocked.
bool shadow_pass(const ReferenceScene& scene, const Vec3d& origin, const Vec3d& dir, double max_t,
                 bool ignore_local_player, double grow) {
    auto sphere_blocks = [&](const Sphere& sphere) {
        const auto hit = reference_sphere_hit(sphere, origin, dir, grow);
        return hit && hit->t < max_t;
    };
    auto oriented_blocks = [&](const OrientedBox& box) {
        const auto hit = reference_oriented_box_hit(box, origin, dir, grow);
        return hit && hit->t < max_t;
    };
    if (std::ranges::any_of(scene.spheres, sphere_blocks)) {
        return true;
    }
    for (const auto& box : scene.boxes) {
        if (ignore_local_player && is_local_player(*box)) {
            continue;
        }
        const Interval broad = box_interval(*box, origin, dir, grow);
        // The interval must reach past 0 and start before max_t. Entry may be negative, which is
        // how a ray from inside a box is caught.
        if (broad.empty || broad.exit < 0.0 || !(broad.entry < max_t)) {
            continue;
        }
        if (box->child_oriented_box_count <= 0) {
            return true;
        }
        for (int c = 0; c < box->child_oriented_box_count; ++c) {
            if (oriented_blocks(*scene.oriented_boxes[static_cast<std::size_t>(box->child_oriented_box_start + c)])) {
                return true;
            }
        }
    }
    // Item sprites among the dropped stacks are skipped, so they never cast shadows.
    return std::ranges::any_of(scene.dropped_stacks, [&](const auto& box) {
        return box->material_kind() != OrientedBoxMaterialKind::ITEM_SPRITE && oriented_blocks(*box);
    });
}

}  // namespace

// Solves |oc + t dir|^2 = r^2 in the half-b form, which takes dir as unit length, and keeps only
// the near root -b - sqrt(h). Example: origin (0,0,-5), dir (0,0,1) and a unit sphere at the
// origin give b = -5, h = 25 - 24 = 1 and t = 4. From inside, the near root is negative, so there
// is no hit.
std::optional<ReferenceSurface> reference_sphere_hit(const Sphere& sphere, const Vec3d& origin, const Vec3d& dir,
                                                     double grow) {
    const double radius = sphere.radius + grow;
    const Vec3d oc{origin[0] - sphere.origin[0], origin[1] - sphere.origin[1], origin[2] - sphere.origin[2]};
    const double b = dot(oc, dir);
    const double h = b * b - (dot(oc, oc) - radius * radius);
    // A shrink that makes the radius zero or negative removes the sphere entirely.
    if (radius <= 0.0 || h < 0.0) {
        return std::nullopt;
    }
    const double t = -b - std::sqrt(h);
    if (t < 0.0) {
        return std::nullopt;
    }
    Vec3d normal{};
    for (int axis = 0; axis < 3; ++axis) {
        // The hit point relative to the centre, divided by the radius, is the outward unit normal.
        normal[axis] = (oc[axis] + dir[axis] * t) / radius;
    }
    return ReferenceSurface{t, normal};
}

// Returns the entry distance even when it is negative, which happens when the origin is inside, as
// long as the exit lies ahead. A ray parallel to all three axes has no entry axis and is reported
// as a miss.
std::optional<ReferenceSurface> reference_box_hit(const Box& box, const Vec3d& origin, const Vec3d& dir,
                                                  double grow) {
    const Interval interval = box_interval(box, origin, dir, grow);
    if (interval.empty || interval.exit < 0.0 || interval.axis < 0) {
        return std::nullopt;
    }
    Vec3d normal{};
    // The entry face is the first one the ray crosses, so its normal points against the ray on
    // that axis.
    normal[interval.axis] = dir[interval.axis] > 0.0 ? -1.0 : 1.0;
    return ReferenceSurface{interval.entry, normal};
}

std::optional<ReferenceSurface> reference_oriented_box_hit(const OrientedBox& box, const Vec3d& origin,
                                                           const Vec3d& dir, double grow) {
    const LocalRay local = to_box_frame(box, origin, dir, grow);
    // A shrink that collapses any half extent to zero or below removes the box.
    if (std::ranges::any_of(local.half, [](double h) { return h <= 0.0; })) {
        return std::nullopt;
    }
    const Interval interval = oriented_interval(local);
    // Unlike the axis-aligned box, a negative entry, meaning an origin inside the box, counts as a
    // miss.
    if (interval.empty || interval.axis < 0 || interval.entry < 0.0) {
        return std::nullopt;
    }
    // The facing sign is chosen in local space. The entry axis's world direction, scaled by that
    // sign, becomes the normal.
    const double facing = local.dir[interval.axis] > 0.0 ? -1.0 : 1.0;
    Vec3d normal{};
    for (int axis = 0; axis < 3; ++axis) {
        normal[axis] = local.axes[interval.axis][axis] * facing;
    }
    return ReferenceSurface{interval.entry, normal};
}

// Runs the scene at true size, then again grown and then shrunk by the tolerance. The hit is
// ambiguous when another candidate lies within the tolerance of the winner's distance, or when
// either padded pass picks a different source or index. Example: a box at t = 2.0 and a sphere at
// t = 2.00005 are within 1e-4 of each other, so the box wins but is flagged.
ReferenceHit reference_closest_hit(const ReferenceScene& scene, const Vec3d& origin, const Vec3d& dir,
                                   std::optional<double> voxel_t, bool is_primary_ray, bool hide_local_player) {
    std::vector<double> all_t;
    ReferenceHit hit = closest_pass(scene, origin, dir, voxel_t, is_primary_ray, hide_local_player, 0.0, &all_t);
    // The winner's own distance is in all_t, so a single other distance within the tolerance
    // already makes this greater than one.
    const int near_ties = static_cast<int>(std::ranges::count_if(
        all_t, [&](double t) { return std::abs(t - hit.t) <= REFERENCE_PRIMITIVE_TOLERANCE; }));
    auto same = [&](const ReferenceHit& other) { return other.source == hit.source && other.index == hit.index; };
    hit.ambiguous =
        near_ties > 1 ||
        !same(closest_pass(scene, origin, dir, voxel_t, is_primary_ray, hide_local_player,
                           REFERENCE_PRIMITIVE_TOLERANCE, nullptr)) ||
        !same(closest_pass(scene, origin, dir, voxel_t, is_primary_ray, hide_local_player,
                           -REFERENCE_PRIMITIVE_TOLERANCE, nullptr));
    return hit;
}

ReferencePrimitiveShadow reference_primitive_shadow(const ReferenceScene& scene, const Vec3d& origin, const Vec3d& dir,
                                           double max_t, bool ignore_local_player) {
    // Growing primitives while extending the limit, and shrinking them while shortening it, bound
    // what a float traversal near the edges could decide. The shadow is ambiguous when either
    // padded pass changes the unpadded answer.
    const bool occluded = shadow_pass(scene, origin, dir, max_t, ignore_local_player, 0.0);
    const bool grown = shadow_pass(scene, origin, dir, max_t + REFERENCE_PRIMITIVE_TOLERANCE, ignore_local_player,
                                   REFERENCE_PRIMITIVE_TOLERANCE);
    const bool shrunk = shadow_pass(scene, origin, dir, max_t - REFERENCE_PRIMITIVE_TOLERANCE, ignore_local_player,
                                    -REFERENCE_PRIMITIVE_TOLERANCE);
    return {occluded, grown != occluded || shrunk != occluded};
}

}  // namespace voxmire::testing
