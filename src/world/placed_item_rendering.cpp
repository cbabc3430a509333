/*
 * Builds the oriented render box of an item mounted on a block face. Floor items stand upright at
 * the cell's centre, ceiling items hang inverted from its top, and wall items lean out from the
 * supporting face. The item's placed render definition supplies the half size, the wall tilt and
 * the mount height.
 */
#include "world/placed_item_rendering.hpp"

#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "utils/errors.hpp"
#include "utils/math_utils.hpp"

namespace voxmire {

namespace {

// Right-handed cross product: up × (1, 0, 0) gives (0, 0, -1).
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

struct Pose {
    Vec3 centre;
    Vec3 axis_x;
    Vec3 axis_y;
    Vec3 axis_z;
};

// The item leans away from the wall by the tilt and touches the wall face at the mount height.
Pose wall_pose(const Vec3& cell, const Vec3& half, const Vec3& normal, const PlacedItemRenderDefinition& form) {
    const Vec3 up{0.0, 1.0, 0.0};
    // Converts the tilt from degrees to radians.
    const double tilt = form.wall_tilt_degrees * std::numbers::pi / 180.0;
    const Vec3 axis_x = cross(up, normal);
    Vec3 axis_y{};
    for (int i = 0; i < 3; ++i) {
        // The item's long axis turns from up towards the normal: at tilt 0 it is up, at 90 degrees
        // it equals the normal.
        axis_y[i] = normal[i] * std::sin(tilt) + up[i] * std::cos(tilt);
    }
    const Vec3 axis_z = cross(axis_x, axis_y);
    const Vec3 mount{0.5, form.wall_mount_height, 0.5};
    Vec3 centre{};
    for (int i = 0; i < 3; ++i) {
        // The point on the wall face: with normal (1, 0, 0) and cell x 5, x is 5 + 0.5 - 0.5 = 5,
        // the face between the two cells.
        const double support = cell[i] + mount[i] - normal[i] * 0.5;
        const double base = support + normal[i] * (half[2] * std::cos(tilt));
        // Moving the centre half the height along the tilted axis puts the item's lower end at the
        // mount point.
        centre[i] = base + axis_y[i] * half[1];
    }
    return {centre, axis_x, axis_y, axis_z};
}

}  // namespace

OrientedBox build_placed_item_render_box(const PlacedItem& item) {
    const ItemDefinition& definition = get_item_definition(item.item_id);
    // Only items with a placed render definition can be built.
    if (!definition.placed_render_definition) {
        throw ArgumentError(fmt::format("item '{}' cannot be placed", definition.name));
    }
    const PlacedItemRenderDefinition& form = *definition.placed_render_definition;
    // The half size and the cell are single-precision values; the pose is computed from them.
    const Vec3f half_f = to_float3(form.half_size);
    const Vec3 half{half_f[0], half_f[1], half_f[2]};
    // The cell is rounded to single precision first, so far coordinates round as the float box
    // would.
    const Vec3 cell{static_cast<float>(item.world_cell.x), static_cast<float>(item.world_cell.y),
                    static_cast<float>(item.world_cell.z)};
    const AttachedFace& face = item.attached_face;
    const Vec3 normal{static_cast<double>(face.x), static_cast<double>(face.y), static_cast<double>(face.z)};

    Pose pose;
    if (face == FLOOR_ATTACHED_FACE) {
        pose = {{cell[0] + 0.5, cell[1] + half[1], cell[2] + 0.5}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    } else if (face == CEILING_ATTACHED_FACE) {
        // Flipping both y and z keeps the axes right-handed.
        pose = {{cell[0] + 0.5, cell[1] + 1.0 - half[1], cell[2] + 0.5},
                {1.0, 0.0, 0.0},
                {0.0, -1.0, 0.0},
                {0.0, 0.0, -1.0}};
    } else {
        // Any face other than floor or ceiling is treated as a wall.
        pose = wall_pose(cell, half, normal, form);
    }
    return OrientedBox(to_float3(pose.centre), half_f, to_float3(pose.axis_x), to_float3(pose.axis_y), to_float3(pose.axis_z),
                       to_float3(normal), definition.is_emissive, true, OrientedBoxMaterialKind::PLACED_ITEM,
                       get_item_texture_index(item_id(item.item_id)));
}

}  // namespace voxmire
