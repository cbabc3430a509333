// A CPU reference of the scene primitives for tests, written from what each test
// must find and computed in doubles: sphere, axis-aligned box and oriented-box intersection, the
// closest hit over a scene of flat-coloured primitives (viewmodel first, then spheres, boxes with
// their children and hierarchy leaves, each strictly nearer than the voxel surface), and the
// yes-or-no shadow tests. Every answer says whether it is ambiguous: a decision that changes when
// every primitive grows or shrinks by the traversal tolerance may go either way in 32-bit floats.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "entities/geometry.hpp"

namespace voxmire::testing {

using Vec3d = std::array<double, 3>;

// Distance up to which two surfaces, or a surface and a limit, count as tied.
inline constexpr double REFERENCE_PRIMITIVE_TOLERANCE = 1e-4;

struct ReferenceSurface {
    double t = 0.0;
    Vec3d normal{};
};

// Each primitive may be grown (positive) or shrunk (negative) by `grow` on every side.
// The near root when it is 0 or more: a ray from inside does not see the sphere.
std::optional<ReferenceSurface> reference_sphere_hit(const Sphere& sphere, const Vec3d& origin, const Vec3d& dir,
                                                     double grow = 0.0);
// The entry distance, negative from inside; the normal faces against the ray on the entry axis.
std::optional<ReferenceSurface> reference_box_hit(const Box& box, const Vec3d& origin, const Vec3d& dir,
                                                  double grow = 0.0);
// The entry distance when it is 0 or more; the normal is the entry face's axis in world space.
std::optional<ReferenceSurface> reference_oriented_box_hit(const OrientedBox& box, const Vec3d& origin,
                                                           const Vec3d& dir, double grow = 0.0);

// Flat-coloured primitives; box child ranges index `oriented_boxes`, whose first
// `viewmodel_count` entries are the viewmodel. `dropped_stacks` are hierarchy leaves in any order.
struct ReferenceScene {
    std::vector<Sphere> spheres;
    std::vector<std::shared_ptr<Box>> boxes;
    std::vector<std::shared_ptr<OrientedBox>> oriented_boxes;
    std::size_t viewmodel_count = 0;
    std::vector<std::shared_ptr<OrientedBox>> dropped_stacks;
};

enum class ReferenceHitSource { NONE, VOXEL, VIEWMODEL, SPHERE, BOX, BOX_CHILD, DROPPED_STACK };

struct ReferenceHit {
    ReferenceHitSource source = ReferenceHitSource::NONE;
    std::size_t index = 0;  // in the list of its source (a child: in oriented_boxes)
    double t = 0.0;
    Vec3d normal{};
    bool ambiguous = false;
};

// `voxel_t` is the voxel candidate's distance (absent when the voxels were missed).
ReferenceHit reference_closest_hit(const ReferenceScene& scene, const Vec3d& origin, const Vec3d& dir,
                                   std::optional<double> voxel_t, bool is_primary_ray, bool hide_local_player);

struct ReferencePrimitiveShadow {
    bool occluded = false;
    bool ambiguous = false;
};

// Spheres and oriented boxes do not block a ray from inside, boxes do; a box with children blocks
// only through them; item sprites in `dropped_stacks` never block.
ReferencePrimitiveShadow reference_primitive_shadow(const ReferenceScene& scene, const Vec3d& origin, const Vec3d& dir,
                                           double max_t, bool ignore_local_player);

}  // namespace voxmire::testing
