/*
 * Moves an axis-aligned hitbox through the block grid one axis at a time: each move asks
 * allowed_axis_distance how far the box may sweep before a collidable cell, then writes the result
 * back to the float origin. step decides, per fixed step, between the land path (jump, gravity,
 * terminal speed) and the water path (slowed horizontal motion, current push, buoyancy and drag),
 * and recomputes the submerged fraction whenever the position may have changed. Each operation
 * builds one CollisionCellCache so repeated probes of a cell reach the world once, and a sampled
 * current vector is kept between steps on a timer that begin_step runs down.
 */
#include "entities/character_controller.hpp"

#include <algorithm>
#include <cmath>

#include "world/block_registry.hpp"
#include "world/fluids/fluid_simulator.hpp"

namespace voxmire {

namespace {

// The swept cross-section is shrunk by this much so a box exactly flush with a cell boundary does
// not count the neighbouring column or row.
constexpr double SWEEP_SKIN = 0.0001;
constexpr double OVERLAP_SKIN = 0.00001;
constexpr double CLIP_TOLERANCE = 0.000001;
constexpr double MIN_HEIGHT = 0.001;
constexpr double HEIGHT_TOLERANCE = 0.000001;
constexpr std::size_t INITIAL_CACHE_SLOTS = 64;

// Differences below a millionth are treated as float noise, so only a real shortening of a move
// counts as hitting something.
bool clipped(double allowed, double requested) {
    return std::abs(allowed - requested) > CLIP_TOLERANCE;
}

bool is_collidable(int flags) {
    return (flags & COLLISION_FLAG_COLLIDABLE) != 0;
}

// The two horizontal axes are X (0) and Z (2); the cross axis of one is the other.
int other_horizontal_axis(int axis) {
    return axis == 0 ? 2 : 0;
}

Vec3 to_double(const CharacterController::Float3& value) {
    return {static_cast<double>(value[0]), static_cast<double>(value[1]), static_cast<double>(value[2])};
}

std::size_t slot_hash(std::int64_t x, std::int64_t y, std::int64_t z) {
    std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ULL;
    h ^= static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4FULL;
    h ^= static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ULL;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

}  // namespace

int CollisionCellCache::flags_at(std::int64_t x, std::int64_t y, std::int64_t z) {
    // The table is kept at most half full, so the probe loop below always reaches an empty slot;
    // the empty initial table grows to 64 slots, a power of two that the mask relies on, on the
    // first lookup.
    if ((used_ + 1) * 2 > slots_.size()) {
        grow();
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slot_hash(x, y, z) & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.flags < 0) {
            // Only the two known bits are stored, which also keeps every cached value
            // non-negative, so it is never mistaken for the empty marker.
            slot = {x, y, z, world_.get_collision_flags_at(x, y, z) & (COLLISION_FLAG_COLLIDABLE | COLLISION_FLAG_LIQUID)};
            ++used_;
            return slot.flags;
        }
        if (slot.x == x && slot.y == y && slot.z == z) {
            return slot.flags;
        }
    }
}

void CollisionCellCache::grow() {
    std::vector<Slot> old = std::move(slots_);
    // Entries are reinserted without comparing keys because the old table held each cell only
    // once.
    slots_.assign(std::max(INITIAL_CACHE_SLOTS, old.size() * 2), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.flags < 0) {
            continue;
        }
        std::size_t i = slot_hash(slot.x, slot.y, slot.z) & mask;
        while (slots_[i].flags >= 0) {
            i = (i + 1) & mask;
        }
        slots_[i] = slot;
    }
}

CharacterController::CharacterController(const Vec3& origin_in, const Vec3& size_in, double gravity_in,
                                         double jump_strength_in)
    : origin{static_cast<float>(origin_in[0]), static_cast<float>(origin_in[1]), static_cast<float>(origin_in[2])},
      previous_origin(origin),
      size{static_cast<float>(size_in[0]), static_cast<float>(size_in[1]), static_cast<float>(size_in[2])},
      gravity(gravity_in),
      jump_strength(jump_strength_in) {}

Vec3 CharacterController::origin_d() const {
    return to_double(origin);
}

CharacterController::Bounds CharacterController::bounds_at(const Vec3& centre) const {
    Bounds bounds;
    for (int axis = 0; axis < 3; ++axis) {
        const double half = static_cast<double>(size[axis]) / 2.0;
        bounds.min[axis] = centre[axis] - half;
        bounds.max[axis] = centre[axis] + half;
    }
    return bounds;
}

double CharacterController::allowed_axis_distance(CollisionCellCache& cache, int axis, double delta,
                                                  const Vec3& centre) const {
    if (delta == 0.0) {
        return 0.0;
    }
    const Bounds box = bounds_at(centre);
    const int a1 = (axis + 1) % 3;
    const int a2 = (axis + 2) % 3;
    const std::int64_t lo1 = cell_of(box.min[a1] + SWEEP_SKIN);
    const std::int64_t hi1 = cell_of(box.max[a1] - SWEEP_SKIN);
    const std::int64_t lo2 = cell_of(box.min[a2] + SWEEP_SKIN);
    const std::int64_t hi2 = cell_of(box.max[a2] - SWEEP_SKIN);
    const auto layer_blocked = [&](std::int64_t layer) {
        std::array<std::int64_t, 3> cell{};
        cell[axis] = layer;
        for (std::int64_t c1 = lo1; c1 <= hi1; ++c1) {
            cell[a1] = c1;
            for (std::int64_t c2 = lo2; c2 <= hi2; ++c2) {
                cell[a2] = c2;
                if (is_collidable(cache.flags_at(cell[0], cell[1], cell[2]))) {
                    return true;
                }
            }
        }
        return false;
    };
    // Layers are scanned from the one holding the leading face to the one holding the face after
    // the move, and the first blocked layer stops the box just short of it. With the face at 2.3
    // and layer 3 blocked, a request of 1.0 yields 3 - 2.3 - 0.0001 = 0.6999; a blocked layer that
    // the face already sits in gives a negative value, which is clamped to 0.
    if (delta > 0.0) {
        const double face = box.max[axis];
        for (std::int64_t layer = cell_of(face); layer <= cell_of(face + delta); ++layer) {
            if (layer_blocked(layer)) {
                return std::max(0.0, std::min(delta, static_cast<double>(layer) - face - SWEEP_SKIN));
            }
        }
        return delta;
    }
    // Negative moves are the mirror image: the box stops just above the top (layer + 1) of the
    // first blocked layer, with the result kept between delta and 0.
    const double face = box.min[axis];
    for (std::int64_t layer = cell_of(face); layer >= cell_of(face + delta); --layer) {
        if (layer_blocked(layer)) {
            return std::min(0.0, std::max(delta, static_cast<double>(layer) + 1.0 - face + SWEEP_SKIN));
        }
    }
    return delta;
}

bool CharacterController::overlaps_collidable(CollisionCellCache& cache, const Vec3& centre,
                                              const Vec3& extents) const {
    std::array<std::int64_t, 3> lo{};
    std::array<std::int64_t, 3> hi{};
    for (int axis = 0; axis < 3; ++axis) {
        // The box is inset by OVERLAP_SKIN so boxes that only touch a collidable face are not
        // reported as overlapping.
        lo[axis] = cell_of(centre[axis] - extents[axis] / 2.0 + OVERLAP_SKIN);
        hi[axis] = cell_of(centre[axis] + extents[axis] / 2.0 - OVERLAP_SKIN);
    }
    for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
        for (std::int64_t y = lo[1]; y <= hi[1]; ++y) {
            for (std::int64_t z = lo[2]; z <= hi[2]; ++z) {
                if (is_collidable(cache.flags_at(x, y, z))) {
                    return true;
                }
            }
        }
    }
    return false;
}

double CharacterController::calculate_submerged_fraction(CollisionCellCache& cache) {
    const Vec3 extents = to_double(size);
    const double total_volume = extents[0] * extents[1] * extents[2];
    if (total_volume <= 0.0) {
        return 0.0;
    }
    const Bounds box = bounds_at(origin_d());
    std::array<std::int64_t, 3> lo{};
    std::array<std::int64_t, 3> hi{};
    for (int axis = 0; axis < 3; ++axis) {
        lo[axis] = cell_of(box.min[axis] + OVERLAP_SKIN);
        hi[axis] = cell_of(box.max[axis] - OVERLAP_SKIN);
    }
    const auto overlap = [&](int axis, std::int64_t cell) {
        const double c = static_cast<double>(cell);
        return std::min(box.max[axis], c + 1.0) - std::max(box.min[axis], c);
    };
    // The current is sampled only when the refresh timer has run out, at the liquid cell the box
    // overlaps most.
    const bool sample_due = water_flow_refresh_seconds_ <= 0.0;
    double liquid_volume = 0.0;
    double largest_volume = 0.0;
    std::array<std::int64_t, 3> largest_cell{};
    for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
        const double ox = overlap(0, x);
        for (std::int64_t y = lo[1]; y <= hi[1]; ++y) {
            const double oy = overlap(1, y);
            for (std::int64_t z = lo[2]; z <= hi[2]; ++z) {
                const double oz = overlap(2, z);
                if (ox <= 0.0 || oy <= 0.0 || oz <= 0.0 || (cache.flags_at(x, y, z) & COLLISION_FLAG_LIQUID) == 0) {
                    continue;
                }
                // Example: a 0.6 × 1.8 × 0.6 box (volume 0.648) whose lower 0.9 lies in liquid
                // across its whole footprint collects 0.324, a fraction of 0.5.
                const double volume = ox * oy * oz;
                liquid_volume += volume;
                if (sample_due && volume > largest_volume) {
                    largest_volume = volume;
                    largest_cell = {x, y, z};
                }
            }
        }
    }
    if (liquid_volume <= 0.0) {
        // Leaving liquid clears the current and zeroes the timer, so the next entry into liquid
        // samples at once.
        water_flow_cache_value_.reset();
        water_flow_refresh_seconds_ = 0.0;
    } else if (sample_due) {
        water_flow_cache_value_ =
            cache.world().get_water_flow_vector_at_grid(largest_cell[0], largest_cell[1], largest_cell[2]);
        // Still water is stored as no current, so the step code skips the push entirely.
        if (water_flow_cache_value_ == Vec3{0.0, 0.0, 0.0}) {
            water_flow_cache_value_.reset();
        }
        water_flow_refresh_seconds_ = WATER_TICK_SECONDS;
    }
    return std::clamp(liquid_volume / total_volume, 0.0, 1.0);
}

void CharacterController::update_water_state(CollisionCellCache& cache) {
    submerged_fraction = calculate_submerged_fraction(cache);
    // Contact needs more than 2% of the box in liquid, so a box that barely dips into liquid stays
    // on the land path.
    is_in_water = submerged_fraction > WATER_CONTACT_THRESHOLD;
}

void CharacterController::begin_step(double dt) {
    previous_origin = origin;
    if (water_flow_refresh_seconds_ > 0.0) {
        water_flow_refresh_seconds_ -= dt;
    }
}

void CharacterController::jump() {
    if (is_grounded) {
        velocity_y = jump_strength;
        is_grounded = false;
    }
}

void CharacterController::step(double dt, CollisionWorld& world, double move_x, double move_z, bool wants_jump,
                               bool prevent_edge_fall) {
    // begin_step runs before anything moves, so previous_origin holds the start of this step for
    // interpolation.
    begin_step(dt);
    CollisionCellCache cache(world);
    update_water_state(cache);
    if (is_in_water) {
        // Horizontal speed falls linearly with immersion: full immersion gives 1 - 0.55 = 0.45,
        // and half immersion gives 0.725.
        const double scale = 1.0 - (1.0 - WATER_HORIZONTAL_SPEED_SCALE) * submerged_fraction;
        move_x *= scale;
        move_z *= scale;
        if (water_flow_cache_value_) {
            // The push is a distance for this step: at full immersion and dt 0.05, a unit current
            // adds 0.04 blocks.
            const double push = WATER_CURRENT_SPEED * submerged_fraction * dt;
            move_x += (*water_flow_cache_value_)[0] * push;
            move_z += (*water_flow_cache_value_)[2] * push;
        }
        move_horizontal_cached(cache, move_x, move_z, prevent_edge_fall, wants_jump);
        // Water state is refreshed after the horizontal move so the vertical rule matches where
        // the box now is; a move onto land switches to gravity.
        update_water_state(cache);
        if (is_in_water) {
            move_vertical_in_water(cache, dt, wants_jump);
        } else {
            move_vertical(cache, dt);
        }
        update_water_state(cache);
        return;
    }
    if (wants_jump) {
        jump();
    }
    const Float3 before = origin;
    move_horizontal_cached(cache, move_x, move_z, prevent_edge_fall, wants_jump);
    // The liquid scan is repeated only when the box actually moved, which saves a pass per step
    // for actors standing still.
    if (origin != before) {
        update_water_state(cache);
    }
    if (is_in_water) {
        move_vertical_in_water(cache, dt, wants_jump);
        update_water_state(cache);
        return;
    }
    const float before_y = origin[1];
    move_vertical(cache, dt);
    if (origin[1] != before_y) {
        update_water_state(cache);
    }
}

std::pair<double, double> CharacterController::move_horizontal(CollisionWorld& world, double dx, double dz,
                                                               bool prevent_edge_fall, bool wants_jump) {
    CollisionCellCache cache(world);
    return move_horizontal_cached(cache, dx, dz, prevent_edge_fall, wants_jump);
}

std::pair<double, double> CharacterController::move_horizontal_cached(CollisionCellCache& cache, double dx,
                                                                      double dz, bool prevent_edge_fall,
                                                                      bool wants_jump) {
    if (dx == 0.0 && dz == 0.0) {
        return {0.0, 0.0};
    }
    const bool edge_guard = prevent_edge_fall && is_grounded && !is_in_water;
    // X is resolved and applied before Z, so the Z sweep starts from the already moved position
    // and diagonal moves slide along walls.
    const double allowed_x = resolve_horizontal_axis(cache, 0, dx, edge_guard, wants_jump);
    const double allowed_z = resolve_horizontal_axis(cache, 2, dz, edge_guard, wants_jump);
    return {allowed_x, allowed_z};
}

double CharacterController::resolve_horizontal_axis(CollisionCellCache& cache, int axis, double delta,
                                                    bool edge_guard, bool wants_jump) {
    double allowed = allowed_axis_distance(cache, axis, delta, origin_d());
    // The ledge assist runs only for a swimmer holding jump whose move was cut short; after a
    // lift, the sweep is redone from the raised position.
    if (wants_jump && is_in_water && clipped(allowed, delta) && try_step_out_of_water(cache, axis, delta)) {
        allowed = allowed_axis_distance(cache, axis, delta, origin_d());
    }
    if (edge_guard) {
        allowed = edge_safe_distance(cache, axis, allowed);
    }
    origin[axis] = static_cast<float>(static_cast<double>(origin[axis]) + allowed);
    return allowed;
}

void CharacterController::move_vertical(CollisionCellCache& cache, double dt) {
    velocity_y += gravity * dt;
    // Gravity is negative here, so each step adds downward speed; with gravity -15 and dt 0.05 the
    // velocity gains -0.75 per step and reaches the -15 cap after 20 steps of free fall.
    if (velocity_y < TERMINAL_FALL_SPEED) {
        velocity_y = TERMINAL_FALL_SPEED;
    }
    const double dy = velocity_y * dt;
    const double allowed = allowed_axis_distance(cache, 1, dy, origin_d());
    origin[1] = static_cast<float>(static_cast<double>(origin[1]) + allowed);
    if (clipped(allowed, dy)) {
        // A clipped downward move lands the actor; a clipped upward move (a ceiling) leaves it
        // airborne but still stops the rise.
        is_grounded = dy < 0.0;
        velocity_y = 0.0;
    } else {
        is_grounded = false;
    }
}

void CharacterController::move_vertical_in_water(CollisionCellCache& cache, double dt, bool wants_jump) {
    // The floor of 0.2 makes a barely wet actor still feel buoyancy, swimming and drag.
    const double f = std::max(WATER_MIN_EFFECTIVE_SUBMERGED_FRACTION, std::clamp(submerged_fraction, 0.0, 1.0));
    velocity_y += WATER_GRAVITY * f * dt;
    if (wants_jump) {
        velocity_y += WATER_SWIM_UP_ACCELERATION * f * dt;
    }
    // Drag decays the velocity exponentially: at full immersion and dt 0.05, each step keeps
    // exp(-0.1) ≈ 0.905 of the speed.
    velocity_y *= std::exp(-WATER_VERTICAL_DRAG * f * dt);
    velocity_y = std::clamp(velocity_y, -WATER_MAX_SINK_SPEED, WATER_MAX_SWIM_UP_SPEED);
    const double own = velocity_y * dt;
    double dy = own;
    if (water_flow_cache_value_) {
        dy += (*water_flow_cache_value_)[1] * WATER_CURRENT_SPEED * f * dt;
    }
    const double allowed = allowed_axis_distance(cache, 1, dy, origin_d());
    origin[1] = static_cast<float>(static_cast<double>(origin[1]) + allowed);
    if (clipped(allowed, dy)) {
        is_grounded = dy < 0.0;
        // A clip that only the current caused keeps the swimmer's own speed.
        if (own * dy > 0.0) {
            velocity_y = 0.0;
        }
    } else {
        is_grounded = false;
    }
}

bool CharacterController::edge_has_support(CollisionCellCache& cache, int axis, double direction,
                                           const Vec3& centre) const {
    const Bounds box = bounds_at(centre);
    // The probe line sits 0.4 blocks back from the leading face, so an actor may overhang an edge
    // by up to that much before the guard holds it.
    const std::int64_t line =
        direction > 0.0 ? cell_of(box.max[axis] - EDGE_GUARD_ALLOWED_OVERHANG - EDGE_GUARD_SKIN)
                        : cell_of(box.min[axis] + EDGE_GUARD_ALLOWED_OVERHANG + EDGE_GUARD_SKIN);
    const int cross = other_horizontal_axis(axis);
    // Support is looked for 0.05 below the feet, in the row of cells just under a standing actor.
    const std::int64_t row = cell_of(box.min[1] - EDGE_GUARD_PROBE_DEPTH);
    std::array<std::int64_t, 3> cell{};
    cell[axis] = line;
    cell[1] = row;
    for (std::int64_t c = cell_of(box.min[cross] + EDGE_GUARD_SKIN); c <= cell_of(box.max[cross] - EDGE_GUARD_SKIN);
         ++c) {
        cell[cross] = c;
        // Every cell across the actor's width must be collidable; a single gap along the edge
        // counts as no support.
        if (!is_collidable(cache.flags_at(cell[0], cell[1], cell[2]))) {
            return false;
        }
    }
    return true;
}

double CharacterController::edge_safe_distance(CollisionCellCache& cache, int axis, double delta) const {
    if (delta == 0.0) {
        return 0.0;
    }
    const Vec3 centre = origin_d();
    const auto moved = [&](double distance) {
        Vec3 result = centre;
        result[axis] += distance;
        return result;
    };
    if (edge_has_support(cache, axis, delta, moved(delta))) {
        return delta;
    }
    // An actor that already overhangs further than the guard allows is let go.
    if (!edge_has_support(cache, axis, delta, centre) && edge_has_support(cache, axis, -delta, centre)) {
        return delta;
    }
    const double sign = delta > 0.0 ? 1.0 : -1.0;
    double low = 0.0;
    double high = std::abs(delta);
    // Ten halvings narrow the safe distance to |delta| / 1024; for a 0.2 block move, that is about
    // 0.0002.
    for (int i = 0; i < EDGE_GUARD_SEARCH_STEPS; ++i) {
        const double middle = (low + high) / 2.0;
        if (edge_has_support(cache, axis, delta, moved(sign * middle))) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return low < 0.000001 ? 0.0 : sign * low;
}

bool CharacterController::try_step_out_of_water(CollisionCellCache& cache, int axis, double delta) {
    if (delta == 0.0 || !is_in_water) {
        return false;
    }
    const Bounds box = bounds_at(origin_d());
    // A ledge is looked for in the column that the leading face would enter after the move.
    const std::int64_t target = cell_of((delta > 0.0 ? box.max[axis] : box.min[axis]) + delta);
    const int cross = other_horizontal_axis(axis);
    const std::int64_t cross_lo = cell_of(box.min[cross] + EDGE_GUARD_SKIN);
    const std::int64_t cross_hi = cell_of(box.max[cross] - EDGE_GUARD_SKIN);
    const double feet = box.min[1];
    const Vec3 extents = to_double(size);
    // Candidate rows run from just below the feet to the step height above them, and each one
    // offers a lift to its top face.
    for (std::int64_t row = cell_of(feet - EDGE_GUARD_SKIN); row <= cell_of(feet + WATER_EXIT_LEDGE_STEP_HEIGHT);
         ++row) {
        // With the feet at 63.7, row 63 gives a rise of 64 - 63.7 = 0.3, within 0.45, so the lift
        // is 0.30001.
        const double rise = static_cast<double>(row) + 1.0 - feet;
        if (rise <= 0.0 || rise > WATER_EXIT_LEDGE_STEP_HEIGHT) {
            continue;
        }
        std::array<std::int64_t, 3> cell{};
        cell[axis] = target;
        cell[1] = row;
        for (std::int64_t c = cross_lo; c <= cross_hi; ++c) {
            cell[cross] = c;
            if (!is_collidable(cache.flags_at(cell[0], cell[1], cell[2]))) {
                continue;
            }
            // The candidate is rounded as it would be stored, so what is tested is what is kept.
            Float3 lifted = origin;
            lifted[1] = static_cast<float>(static_cast<double>(origin[1]) + rise + EDGE_GUARD_SKIN);
            const Vec3 candidate = to_double(lifted);
            // The lift is taken only if the raised box is clear and can then make the whole
            // requested move.
            if (overlaps_collidable(cache, candidate, extents) ||
                clipped(allowed_axis_distance(cache, axis, delta, candidate), delta)) {
                continue;
            }
            origin = lifted;
            velocity_y = std::max(0.0, velocity_y);
            is_grounded = false;
            return true;
        }
    }
    return false;
}

bool CharacterController::try_set_height(CollisionWorld& world, double height) {
    // Heights are floored at 0.001, and a change within the tolerance is accepted without any
    // test.
    const double new_height = std::max(height, MIN_HEIGHT);
    if (std::abs(new_height - static_cast<double>(size[1])) <= HEIGHT_TOLERANCE) {
        return true;
    }
    // The float that will be stored is the one tested, so the kept box is exactly the checked one.
    const float stored_height = static_cast<float>(new_height);
    Float3 candidate = origin;
    // Example: from height 1.8 with the feet at 64, a request of 1.5 moves the centre from 64.9 to
    // 64.75, a shift of -0.15.
    candidate[1] = static_cast<float>(feet_y() + static_cast<double>(stored_height) / 2.0);
    CollisionCellCache cache(world);
    if (overlaps_collidable(cache, to_double(candidate), {size[0], stored_height, size[2]})) {
        return false;
    }
    const double shift = static_cast<double>(candidate[1]) - static_cast<double>(origin[1]);
    size[1] = stored_height;
    origin = candidate;
    // previous_origin moves by the same shift, so interpolation between the two positions shows no
    // jump from the resize.
    previous_origin[1] = static_cast<float>(static_cast<double>(previous_origin[1]) + shift);
    return true;
}

bool CharacterController::can_resize_height(CollisionWorld& world, double height) const {
    const float stored_height = static_cast<float>(std::max(height, MIN_HEIGHT));
    const float centre_y = static_cast<float>(feet_y() + static_cast<double>(stored_height) / 2.0);
    CollisionCellCache cache(world);
    // This runs the same test as try_set_height but changes nothing; the tolerance shortcut is not
    // applied, so even an equal height is checked against the world.
    return !overlaps_collidable(cache, to_double({origin[0], centre_y, origin[2]}), {size[0], stored_height, size[2]});
}

}  // namespace voxmire
