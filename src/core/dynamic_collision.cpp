/*
 * Builds axis-aligned boxes from an actor's centre origin and size, and moves a pushable mob out
 * of the player's box along one horizontal axis.
 */
#include "core/dynamic_collision.hpp"

#include <algorithm>

namespace voxmire {

AABB get_actor_bounds(const DynamicActor& actor) {
    const auto& origin = actor.origin();
    const auto& size = actor.size();
    AABB bounds{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // Origin is the box centre: origin 2 and size 0.6 give 1.7..2.3.
        const double half = static_cast<double>(size[axis]) / 2.0;
        bounds.minimum[axis] = static_cast<double>(origin[axis]) - half;
        bounds.maximum[axis] = static_cast<double>(origin[axis]) + half;
    }
    return bounds;
}

bool has_vertical_overlap(const AABB& a, const AABB& b) {
    return a.maximum[1] > b.minimum[1] && a.minimum[1] < b.maximum[1];
}

void resolve_player_pushes_mob(CollisionWorld& world, DynamicActor& player, DynamicActor& mob) {
    if (!mob.is_pushable()) {
        return;
    }
    const AABB player_box = get_actor_bounds(player);
    const AABB mob_box = get_actor_bounds(mob);
    if (!has_vertical_overlap(player_box, mob_box)) {
        return;
    }
    // The smaller of the two penetrations: player x 0..1 and mob x 0.8..1.8 give min(0.2, 1.8) =
    // 0.2.
    const auto overlap = [&](std::size_t axis) {
        return std::min(player_box.maximum[axis] - mob_box.minimum[axis],
                        mob_box.maximum[axis] - player_box.minimum[axis]);
    };
    const double overlap_x = overlap(0);
    const double overlap_z = overlap(2);
    if (overlap_x <= 0.0 || overlap_z <= 0.0) {
        return;
    }
    // On equal overlaps the push goes along z.
    const std::size_t axis = overlap_x < overlap_z ? 0 : 2;
    // A mob at the same coordinate as the player is pushed toward +.
    const double sign = mob.origin()[axis] >= player.origin()[axis] ? 1.0 : -1.0;
    // The extra 0.001 leaves a small gap, so the boxes end up apart rather than touching.
    const double distance = sign * ((axis == 0 ? overlap_x : overlap_z) + 0.001);
    mob.movement_controller().move_horizontal(world, axis == 0 ? distance : 0.0, axis == 2 ? distance : 0.0);
}

}  // namespace voxmire
