// Dropped item stacks lying in the world: small axis-aligned cubes that fall, slide, rest on the
// ground, drift with water currents, expire after 300 s and go into the player's inventory when
// the player comes close. The scene owns one manager, runs it once per fixed step, implements
// its collision world and draws the visible stacks. Stacks are never saved and never merge.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "entities/dropped_stack_limits.hpp"
#include "utils/math_utils.hpp"

namespace voxmire {

inline constexpr double DROPPED_STACK_PICKUP_RADIUS = 1.25;
inline constexpr double DROPPED_STACK_PICKUP_DELAY_SECONDS = 0.4;
inline constexpr double DROPPED_STACK_RENDER_RADIUS = 32.0;
inline constexpr double DROPPED_STACK_LIFETIME_SECONDS = 300.0;
inline constexpr double DROPPED_STACK_HALF_SIZE = 0.16;
inline constexpr double DROPPED_STACK_GRAVITY = -12.0;
inline constexpr double DROPPED_STACK_GROUND_FRICTION = 8.0;
inline constexpr double DROPPED_STACK_AIR_DRAG = 0.25;
inline constexpr double DROPPED_STACK_STOP_SPEED = 0.01;
inline constexpr double DROPPED_STACK_COLLISION_SKIN = 0.0001;
inline constexpr double DROPPED_STACK_WATER_CURRENT_SPEED = 0.8;

using Float3 = std::array<float, 3>;

// What the manager needs of the world; the scene implements it.
class DroppedStackCollisionWorld {
public:
    virtual ~DroppedStackCollisionWorld() = default;
    // Whether the cell holds a collidable block; true for uncommitted chunks and below y -128,
    // so stacks rest at the edge of unloaded terrain.
    virtual bool is_collidable_at(std::int64_t x, std::int64_t y, std::int64_t z) const = 0;
    // The water current's direction in a water cell ((0, 0, 0) when still), absent outside water.
    virtual std::optional<Vec3> get_water_flow_vector_at_grid(std::int64_t x, std::int64_t y, std::int64_t z) const = 0;
};

// What a spawner passes. The vectors are fixed three-element arrays, so a vector of another
// length cannot reach the stack.
struct DroppedStackSpawn {
    std::int64_t content_id = 0;
    std::int64_t count = 1;
    Vec3 origin{0.0, 0.0, 0.0};
    Vec3 velocity{0.0, 0.0, 0.0};
    double pickup_delay_seconds = DROPPED_STACK_PICKUP_DELAY_SECONDS;
    double rotation_phase = 0.0;
};

// One stack: a mutable record shared by the manager, the pickup event and the scene's render
// caches, which key it by `identity` (a serial number that no other object ever gets). Vectors
// are stored as 32-bit floats and computed in double.
class DroppedStackManager;

struct DroppedStack {
    // Only the factory and the manager make stacks, so every identity comes from the counter.
    class Key {
        Key() = default;
        friend struct DroppedStack;
        friend class DroppedStackManager;
    };

    // ArgumentError "dropped stack count must be greater than zero." for a count of 0 or less;
    // a negative pickup delay becomes 0.
    static std::shared_ptr<DroppedStack> create(const DroppedStackSpawn& spawn);

    const std::uint64_t identity;
    std::int64_t content_id = 0;
    std::int64_t count = 0;  // not limited to the content's stack limit
    Float3 origin{};
    Float3 previous_origin{};
    Float3 velocity{};
    double age_seconds = 0.0;
    double pickup_delay_seconds = DROPPED_STACK_PICKUP_DELAY_SECONDS;
    bool is_grounded = false;
    double rotation_phase = 0.0;
    std::optional<Vec3> water_flow_vector;
    double water_flow_refresh_seconds = 0.0;

    explicit DroppedStack(Key);
};

using DroppedStackPtr = std::shared_ptr<DroppedStack>;
// How many of the stack the receiver took (clamped to 0..count); it stores them itself.
using DroppedStackAcceptance = std::function<std::int64_t(const DroppedStack&)>;

class DroppedStackManager {
public:
    // ArgumentError "max_active must be greater than zero." for max_active <= 0; the three
    // distances and times are clamped to 0 or more.
    explicit DroppedStackManager(std::int64_t max_active = static_cast<std::int64_t>(DROPPED_STACK_MAX_ACTIVE),
                                 double pickup_radius = DROPPED_STACK_PICKUP_RADIUS,
                                 double render_radius = DROPPED_STACK_RENDER_RADIUS,
                                 double lifetime_seconds = DROPPED_STACK_LIFETIME_SECONDS);

    // Absent for a content id or count of 0 or less. Appends the stack, then evicts the oldest
    // stacks above max_active; the new stack itself is never evicted.
    DroppedStackPtr spawn(const DroppedStackSpawn& spawn);
    // Ages, moves and expires every stack. dt <= 0 changes nothing, not even previous_origin.
    // Without a world stacks only move by their velocity.
    void update(double dt, const DroppedStackCollisionWorld* collision_world = nullptr);
    // Picks up reachable stacks in list order: a wholly taken stack leaves and is returned
    // itself, a partly taken one stays smaller and a new record of the taken part is returned.
    // The acceptance is asked once per reachable stack per call, also after it refused.
    std::vector<DroppedStackPtr> collect_near_player(const std::optional<Vec3>& player_origin,
                                                     const DroppedStackAcceptance& can_collect = {});
    // The stacks within render_radius of origin, in list order; all of them without an origin.
    std::vector<DroppedStackPtr> visible_stacks_near(const std::optional<Vec3>& origin) const;

    const std::vector<DroppedStackPtr>& dropped_stacks() const { return dropped_stacks_; }
    std::int64_t max_active() const { return max_active_; }
    double pickup_radius() const { return pickup_radius_; }
    double render_radius() const { return render_radius_; }
    double lifetime_seconds() const { return lifetime_seconds_; }

private:
    std::int64_t max_active_;
    double pickup_radius_;
    double render_radius_;
    double lifetime_seconds_;
    std::vector<DroppedStackPtr> dropped_stacks_;  // spawn order, oldest first
};

}  // namespace voxmire
