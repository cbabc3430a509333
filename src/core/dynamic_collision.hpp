// Player-mob pushing: the player is immovable and pushes each overlapping mob out along the
// axis of least overlap (ties along z), through the mob's own controller so voxel collision
// still holds. Main thread only, after the mob steps of the fixed step.
#pragma once

#include <array>

#include "entities/character_controller.hpp"

namespace voxmire {

// A body that takes part in pushing; the player is never asked whether it is pushable.
class DynamicActor {
public:
    virtual ~DynamicActor() = default;
    virtual const std::array<float, 3>& origin() const = 0;
    virtual const std::array<float, 3>& size() const = 0;
    virtual bool is_pushable() const = 0;
    // The controller that carries out voxel-safe moves of the body.
    virtual CharacterController& movement_controller() = 0;
};

struct AABB {
    Vec3 minimum;
    Vec3 maximum;

    bool operator==(const AABB&) const = default;
};

AABB get_actor_bounds(const DynamicActor& actor);
// Strict on both sides: boxes that only touch do not overlap.
bool has_vertical_overlap(const AABB& a, const AABB& b);

void resolve_player_pushes_mob(CollisionWorld& world, DynamicActor& player, DynamicActor& mob);

// Pushes each mob of the range in order; nothing without a player.
template <typename MobRange>
void resolve_player_mob_collisions(CollisionWorld& world, DynamicActor* player, const MobRange& mobs) {
    if (player == nullptr) {
        return;
    }
    for (const auto& mob : mobs) {
        resolve_player_pushes_mob(world, *player, *mob);
    }
}

}  // namespace voxmire
