/*
 * Animates a dead mob's pieces as simple falling boxes. The constructor turns either the mob's own
 * part boxes or eight fragments cut from a blob's cube into FallingPart records, each with an
 * outward horizontal drift. update integrates drift and gravity once per fixed step and stops each
 * part on the first collidable block top below it. sync_visuals blends the last two steps, writes
 * the positions into the boxes (or into the body cube) and refits the body around them.
 */
#include "entities/mobs/mob_death_animation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "utils/math_utils.hpp"
#include "world/block_registry.hpp"

namespace voxmire {
namespace {

Vec3 death_animation_widen(const Vec3f& value) { return {value[0], value[1], value[2]}; }

// |axis x| hx + |axis y| hy + |axis z| hz per world axis, in 32-bit floats.
Vec3 oriented_half_extent(const OrientedBox& box) {
    // The result is the half size of the world-axis box around the rotated box. An unrotated box
    // keeps its own half size, and a box turned a quarter turn about y swaps its x and z halves.
    const Vec3f ax = box.axis_x().values();
    const Vec3f ay = box.axis_y().values();
    const Vec3f az = box.axis_z().values();
    const Vec3f half = box.half_size().values();
    Vec3 extent{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const float value =
            std::abs(ax[axis]) * half[0] + std::abs(ay[axis]) * half[1] + std::abs(az[axis]) * half[2];
        extent[axis] = value;
    }
    return extent;
}

// Floors before the cast so negative coordinates land in the right cell: -0.5 gives -1, where a
// plain cast would give 0.
std::int64_t floor_cell(double value) { return static_cast<std::int64_t>(std::floor(value)); }

}  // namespace

MobDeathAnimation::MobDeathAnimation(std::shared_ptr<Mob> mob)
    : mob_(std::move(mob)), gravity_(mob_->character_controller.gravity) {
    Cube& cube = mob_->body;
    // A blob with no part boxes is cut into eight cubes, each with a half extent of a quarter of
    // the cube's x size and each centred in one octant. A 0.9 cube gives half 0.225 and centres
    // 0.225 from the middle on each axis, so the eight cubes fill it.
    if (mob_->oriented_boxes().empty() && mob_->mob_kind() == MobKind::BLOB) {
        const float half = static_cast<float>(static_cast<double>(cube.size[0]) * 0.25);
        for (const float sx : {-1.0f, 1.0f}) {
            for (const float sy : {-1.0f, 1.0f}) {
                for (const float sz : {-1.0f, 1.0f}) {
                    const Vec3f centre{cube.origin[0] + sx * half, cube.origin[1] + sy * half,
                                       cube.origin[2] + sz * half};
                    fragments_.push_back(std::make_shared<OrientedBox>(
                        centre, Vec3f{half, half, half}, Vec3f{1.0f, 0.0f, 0.0f}, Vec3f{0.0f, 1.0f, 0.0f},
                        Vec3f{0.0f, 0.0f, 1.0f}, cube.color, cube.is_emissive, cube.single_bounce_only));
                }
            }
        }
        oriented_boxes_ = fragments_;
    } else {
        // These are the mob's own boxes, shared, so moving them here moves what the mob draws.
        oriented_boxes_ = mob_->oriented_boxes();
    }
    const Vec3 spread_origin = death_animation_widen(cube.origin);
    const auto add_part = [&](OrientedBox* box, const Vec3& origin, const Vec3& half_extent) {
        FallingPart part;
        part.oriented_box = box;
        part.origin = origin;
        part.previous_origin = origin;
        part.world_half_extent = half_extent;
        // Drift grows with distance from the body centre: a part 0.4 out along x moves outward at
        // 0.1 per second.
        part.spread_velocity_x = (origin[0] - spread_origin[0]) * MOB_DEATH_PART_SPREAD_RATE;
        part.spread_velocity_z = (origin[2] - spread_origin[2]) * MOB_DEATH_PART_SPREAD_RATE;
        parts_.push_back(part);
    };
    for (const auto& box : oriented_boxes_) {
        add_part(box.get(), death_animation_widen(box->origin().values()), oriented_half_extent(*box));
    }
    // A mob with no boxes falls as its single body cube, which a null box pointer marks.
    if (parts_.empty()) {
        add_part(nullptr, spread_origin,
                 {cube.size[0] / 2.0f, cube.size[1] / 2.0f, cube.size[2] / 2.0f});
    }
}

void MobDeathAnimation::update(double dt, CollisionWorld& world) {
    // The step is clipped to the time left, so age stops exactly at the animation length, and a
    // negative dt counts as zero.
    const double elapsed = std::min(std::max(0.0, dt), MOB_DEATH_ANIMATION_SECONDS - age_seconds);
    if (elapsed <= 0.0 || is_finished()) {
        return;
    }
    age_seconds += elapsed;
    // The hit animation still advances on the dead mob, and the fragments copy the body colour
    // after it, so they follow the flash.
    mob_->_update_hit_animation_state(elapsed);
    for (const auto& fragment : fragments_) {
        fragment->set_color(mob_->body.color);
    }
    for (FallingPart& part : parts_) {
        // The origin is saved even for grounded parts, so once a part has landed both
        // interpolation ends match and it stays still.
        part.previous_origin = part.origin;
        if (part.is_grounded) {
            continue;
        }
        part.origin[0] += part.spread_velocity_x * elapsed;
        part.origin[2] += part.spread_velocity_z * elapsed;
        part.vertical_velocity += gravity_ * elapsed;
        const double requested = part.vertical_velocity * elapsed;
        const double allowed = allowed_downward_distance(part, requested, world);
        part.origin[1] += allowed;
        // Any shortening of the requested fall means a block top was reached, so the part stops
        // for good and drifts no more.
        if (std::abs(allowed - requested) > 0.000001) {
            part.vertical_velocity = 0.0;
            part.is_grounded = true;
        }
    }
    if (is_finished()) {
        // Once the animation has finished, the body points at no child boxes.
        mob_->body.child_oriented_box_start = 0;
        mob_->body.child_oriented_box_count = 0;
    }
}

double MobDeathAnimation::allowed_downward_distance(const FallingPart& part, double requested,
                                                    CollisionWorld& world) const {
    if (requested >= 0.0) {
        return requested;
    }
    const auto& [hx, hy, hz] = part.world_half_extent;
    const double bottom = part.origin[1] - hy;
    const double target = bottom + requested;
    // These are the columns the part covers, shrunk by the skin so that a side lying exactly on a
    // cell boundary does not test the neighbouring column.
    const std::int64_t low_x = floor_cell(part.origin[0] - hx + MOB_DEATH_COLLISION_SKIN);
    const std::int64_t high_x = floor_cell(part.origin[0] + hx - MOB_DEATH_COLLISION_SKIN);
    const std::int64_t low_z = floor_cell(part.origin[2] - hz + MOB_DEATH_COLLISION_SKIN);
    const std::int64_t high_z = floor_cell(part.origin[2] + hz - MOB_DEATH_COLLISION_SKIN);
    // Rows run downward from the row holding the bottom, and only tops between the target and the
    // bottom (widened by the skin) count, so the first hit is the highest reachable top. Example:
    // with bottom 5.3 and requested -0.5, row 5 (top 6) is skipped, and row 4 (top 5), if
    // collidable, cuts the move to -0.3.
    for (std::int64_t row = floor_cell(bottom); row >= floor_cell(target); --row) {
        const double top = static_cast<double>(row) + 1.0;
        if (top > bottom + MOB_DEATH_COLLISION_SKIN || top < target - MOB_DEATH_COLLISION_SKIN) {
            continue;
        }
        for (std::int64_t x = low_x; x <= high_x; ++x) {
            for (std::int64_t z = low_z; z <= high_z; ++z) {
                if ((world.get_collision_flags_at(x, row, z) & COLLISION_FLAG_COLLIDABLE) != 0) {
                    // The result never moves upward and never falls further than asked; a part
                    // resting exactly on a top gets 0.
                    return std::max(requested, std::min(0.0, top - bottom));
                }
            }
        }
    }
    return requested;
}

void MobDeathAnimation::place(FallingPart& part, const Vec3& origin) {
    if (part.oriented_box != nullptr) {
        part.oriented_box->set_origin(to_float3(origin));
    } else {
        mob_->body.origin = to_float3(origin);
    }
}

void MobDeathAnimation::sync_visuals(double alpha) {
    const double a = std::clamp(alpha, 0.0, 1.0);
    for (FallingPart& part : parts_) {
        Vec3 origin{};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            origin[axis] = part.previous_origin[axis] * (1.0 - a) + part.origin[axis] * a;
        }
        place(part, origin);
    }
    // With no boxes, the only part is the body cube, which is already placed.
    if (oriented_boxes_.empty()) {
        return;
    }
    constexpr double infinity = std::numeric_limits<double>::infinity();
    Vec3 minimum{infinity, infinity, infinity};
    Vec3 maximum{-infinity, -infinity, -infinity};
    for (const FallingPart& part : parts_) {
        // Uses the float positions just written together with the half extents fixed at
        // construction; those stay valid because the boxes only move and never turn.
        const Vec3f drawn = part.oriented_box->origin().values();
        for (std::size_t axis = 0; axis < 3; ++axis) {
            minimum[axis] = std::min(minimum[axis], static_cast<double>(drawn[axis]) - part.world_half_extent[axis]);
            maximum[axis] = std::max(maximum[axis], static_cast<double>(drawn[axis]) + part.world_half_extent[axis]);
        }
    }
    Cube& cube = mob_->body;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        cube.origin[axis] = static_cast<float>((minimum[axis] + maximum[axis]) / 2.0);
        cube.size[axis] = static_cast<float>(maximum[axis] - minimum[axis]);
    }
}

}  // namespace voxmire
