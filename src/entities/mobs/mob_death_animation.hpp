// The 2 s after a mob's death: its visible pieces (a pig's or chicken's part boxes, or eight
// octant fragments of a blob's cube) drift apart and fall until they land on collidable blocks,
// still flashing from the killing hit, while the body box is refitted every frame to enclose
// them, since the ray tracer tests child boxes only along rays that enter the body box.
// The animation keeps the dead mob alive. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "entities/mobs/mob.hpp"

namespace voxmire {

inline constexpr double MOB_DEATH_ANIMATION_SECONDS = 2.0;
inline constexpr double MOB_DEATH_COLLISION_SKIN = 0.0001;
inline constexpr double MOB_DEATH_PART_SPREAD_RATE = 0.25;

class MobDeathAnimation {
public:
    // Starts from the killed mob's pose; the manager calls it after the knockback and the damage.
    explicit MobDeathAnimation(std::shared_ptr<Mob> mob);

    bool is_finished() const { return age_seconds >= MOB_DEATH_ANIMATION_SECONDS; }
    // One fixed step; reads only collision flags of the world.
    void update(double dt, CollisionWorld& world);
    // Places the pieces for a frame and refits the body around them.
    void sync_visuals(double alpha);

    const std::shared_ptr<Mob>& mob() const { return mob_; }
    // The dead mob's own body cube, moved and resized here.
    Cube& body() { return mob_->body; }
    const Cube& body() const { return mob_->body; }
    const std::vector<std::shared_ptr<OrientedBox>>& oriented_boxes() const { return oriented_boxes_; }

    double age_seconds = 0.0;

    struct FallingPart {
        OrientedBox* oriented_box = nullptr;  // null: the part is the body cube
        Vec3 origin;
        Vec3 previous_origin;
        Vec3 world_half_extent;
        double spread_velocity_x = 0.0;
        double spread_velocity_z = 0.0;
        double vertical_velocity = 0.0;
        bool is_grounded = false;
    };
    const std::vector<FallingPart>& falling_parts() const { return parts_; }

private:
    double allowed_downward_distance(const FallingPart& part, double requested, CollisionWorld& world) const;
    void place(FallingPart& part, const Vec3& origin);

    std::shared_ptr<Mob> mob_;
    std::vector<std::shared_ptr<OrientedBox>> fragments_;
    std::vector<std::shared_ptr<OrientedBox>> oriented_boxes_;
    std::vector<FallingPart> parts_;
    double gravity_;
};

}  // namespace voxmire
