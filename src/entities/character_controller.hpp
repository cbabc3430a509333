// The physics of one walking actor (the player and every mob): an axis-aligned hitbox moved
// through the block grid with per-axis swept collision, gravity and jumping on land, buoyancy,
// drag, swimming and current in liquid, a crouch edge guard, a ledge assist for swimmers and
// height changes that keep the feet in place. It knows nothing of input, health or events.
//
// Positions and sizes are kept as 32-bit floats and rounded after every change; every expression
// is evaluated in double from the stored floats, so actors land on the same values everywhere.
// Main thread only; the owner advances it once per fixed step.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "utils/math_utils.hpp"

namespace voxmire {

// The voxel queries the controller reads; the scene implements it. Neither call may change the
// world: the controller caches answers for the length of one operation.
class CollisionWorld {
public:
    virtual ~CollisionWorld() = default;

    // Bit flags of one cell: COLLISION_FLAG_COLLIDABLE and COLLISION_FLAG_LIQUID; other bits are
    // ignored. Cells the world cannot answer for must report collidable.
    virtual int get_collision_flags_at(std::int64_t grid_x, std::int64_t grid_y, std::int64_t grid_z) = 0;

    // The local current (a unit vector, or zero for still water); absent outside water.
    virtual std::optional<Vec3> get_water_flow_vector_at_grid(std::int64_t grid_x, std::int64_t grid_y,
                                                              std::int64_t grid_z) = 0;
};

// Collision flags memoised for one controller operation, so each cell reaches the world once.
class CollisionCellCache {
public:
    explicit CollisionCellCache(CollisionWorld& world) : world_(world) {}

    int flags_at(std::int64_t x, std::int64_t y, std::int64_t z);
    CollisionWorld& world() { return world_; }

private:
    struct Slot {
        std::int64_t x = 0;
        std::int64_t y = 0;
        std::int64_t z = 0;
        int flags = -1;  // -1 marks an empty slot; the world's flags are never negative
    };

    void grow();

    CollisionWorld& world_;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

class CharacterController {
public:
    using Float3 = std::array<float, 3>;

    static constexpr double WATER_CONTACT_THRESHOLD = 0.02;
    static constexpr double WATER_HORIZONTAL_SPEED_SCALE = 0.45;
    static constexpr double WATER_GRAVITY = -3.0;
    static constexpr double WATER_VERTICAL_DRAG = 2.0;
    static constexpr double WATER_MAX_SINK_SPEED = 2.0;
    static constexpr double WATER_MAX_SWIM_UP_SPEED = 3.0;
    static constexpr double WATER_SWIM_UP_ACCELERATION = 10.0;
    static constexpr double WATER_MIN_EFFECTIVE_SUBMERGED_FRACTION = 0.2;
    static constexpr double WATER_EXIT_LEDGE_STEP_HEIGHT = 0.45;
    static constexpr double WATER_CURRENT_SPEED = 0.8;
    static constexpr double EDGE_GUARD_SKIN = 0.00001;
    static constexpr double EDGE_GUARD_PROBE_DEPTH = 0.05;
    static constexpr double EDGE_GUARD_ALLOWED_OVERHANG = 0.4;
    static constexpr int EDGE_GUARD_SEARCH_STEPS = 10;
    // Terminal falling speed on land; fixed, whatever the gravity.
    static constexpr double TERMINAL_FALL_SPEED = -15.0;

    // `origin` is the centre of the hitbox, `size` its full extents (X, Y, Z).
    CharacterController(const Vec3& origin, const Vec3& size, double gravity = -15.0, double jump_strength = 6.0);

    // One fixed step: `move_x` / `move_z` are the displacement asked for in this step (blocks),
    // `wants_jump` holds jump or swim-up, `prevent_edge_fall` asks for the crouch edge guard.
    void step(double dt, CollisionWorld& world, double move_x, double move_z, bool wants_jump,
              bool prevent_edge_fall = false);

    // An outside horizontal displacement (push, knockback) under the collision rules of a step;
    // returns the distances actually moved. Leaves the velocity, water state and grounded flag
    // alone except through the ledge assist.
    std::pair<double, double> move_horizontal(CollisionWorld& world, double dx, double dz,
                                              bool prevent_edge_fall = false, bool wants_jump = false);

    // Starts a jump when grounded; otherwise does nothing.
    void jump();

    // Remembers the origin for interpolation and runs down the current-refresh timer; `step`
    // calls it first.
    void begin_step(double dt);

    // Changes the hitbox height with the feet fixed; false (nothing changed) when the taller box
    // would overlap a collidable cell.
    bool try_set_height(CollisionWorld& world, double height);
    bool can_resize_height(CollisionWorld& world, double height) const;

    double feet_y() const { return static_cast<double>(origin[1]) - static_cast<double>(size[1]) / 2.0; }

    // Read by owners; the player's lifecycle writes origin, previous_origin, velocity_y,
    // is_grounded and the height directly on death and respawn.
    Float3 origin;
    Float3 previous_origin;
    Float3 size;
    double velocity_y = 0.0;
    double gravity;
    double jump_strength;
    bool is_grounded = false;
    bool is_in_water = false;
    double submerged_fraction = 0.0;

private:
    struct Bounds {
        Vec3 min;
        Vec3 max;
    };

    Bounds bounds_at(const Vec3& centre) const;
    Vec3 origin_d() const;

    double allowed_axis_distance(CollisionCellCache& cache, int axis, double delta, const Vec3& centre) const;
    bool overlaps_collidable(CollisionCellCache& cache, const Vec3& centre, const Vec3& extents) const;
    double calculate_submerged_fraction(CollisionCellCache& cache);
    void update_water_state(CollisionCellCache& cache);

    std::pair<double, double> move_horizontal_cached(CollisionCellCache& cache, double dx, double dz,
                                                     bool prevent_edge_fall, bool wants_jump);
    double resolve_horizontal_axis(CollisionCellCache& cache, int axis, double delta, bool edge_guard,
                                   bool wants_jump);
    void move_vertical(CollisionCellCache& cache, double dt);
    void move_vertical_in_water(CollisionCellCache& cache, double dt, bool wants_jump);

    bool edge_has_support(CollisionCellCache& cache, int axis, double direction, const Vec3& centre) const;
    double edge_safe_distance(CollisionCellCache& cache, int axis, double delta) const;
    bool try_step_out_of_water(CollisionCellCache& cache, int axis, double delta);

    std::optional<Vec3> water_flow_cache_value_;
    double water_flow_refresh_seconds_ = 0.0;
};

}  // namespace voxmire
