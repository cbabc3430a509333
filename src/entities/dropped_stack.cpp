/*
 * Runs the physics, ageing, expiry and pickup of dropped item stacks and keeps the list of live
 * ones. The manager's update moves each stack through step_physics, which samples the water
 * current, skips stacks at rest, applies drag and gravity, then moves the cube one axis at a time.
 * Each axis move sweeps the cube's leading face across whole cell layers and stops it a skin's
 * width short of the first collidable one. Spawn adds stacks at the end and evicts from the front.
 * Pickup and visibility queries compare squared distances against the manager's radii.
 */
#include "entities/dropped_stack.hpp"

#include <algorithm>
#include <cmath>

#include "utils/array_identity.hpp"
#include "utils/errors.hpp"
#include "utils/math_utils.hpp"
#include "world/fluids/fluid_simulator.hpp"

namespace voxmire {

namespace {

constexpr double HALF = DROPPED_STACK_HALF_SIZE;
constexpr double SKIN = DROPPED_STACK_COLLISION_SKIN;
// How far the allowed move may differ from the requested one before move_axis treats the axis as
// blocked.
constexpr double BLOCKED_TOLERANCE = 0.000001;

// Callers compare the result with a squared radius, so no square root is taken.
double squared_distance(const Float3& point, const Vec3& other) {
    double sum = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double delta = static_cast<double>(point[axis]) - other[axis];
        sum += delta * delta;
    }
    return sum;
}

std::int64_t dropped_stack_cell_of(double coordinate) {
    // Floor rather than truncation, so a negative coordinate such as -0.2 falls in cell -1, not 0.
    return static_cast<std::int64_t>(std::floor(coordinate));
}

struct CellRange {
    std::int64_t low;
    std::int64_t high;
};

// The cells the cube covers on one axis, pulled in by the skin so that a face lying on a cell
// boundary does not reach into the next cell.
CellRange footprint(float origin) {
    // For example, with origin 5.0 and HALF 0.16 the faces are about 4.84 and 5.16, so the range
    // is cells 4 to 5; with origin 5.16 the low face is 5.0, and the skin keeps cell 4 out of the
    // range.
    return {dropped_stack_cell_of(origin - HALF + SKIN), dropped_stack_cell_of(origin + HALF - SKIN)};
}

// Whether any footprint cell of the layer `layer` along `axis` is collidable.
bool layer_blocked(const DroppedStack& stack, int axis, std::int64_t layer, const DroppedStackCollisionWorld& world) {
    // The two axes other than `axis`: 1 and 2 for X, 0 and 2 for Y, 0 and 1 for Z.
    const int first = axis == 0 ? 1 : 0;
    const int second = axis == 2 ? 1 : 2;
    const CellRange a = footprint(stack.origin[first]);
    const CellRange b = footprint(stack.origin[second]);
    std::array<std::int64_t, 3> cell{};
    cell[axis] = layer;
    for (std::int64_t i = a.low; i <= a.high; ++i) {
        for (std::int64_t j = b.low; j <= b.high; ++j) {
            cell[first] = i;
            cell[second] = j;
            if (world.is_collidable_at(cell[0], cell[1], cell[2])) {
                return true;
            }
        }
    }
    return false;
}

// How far the cube may move along one axis; the layer holding the leading face is tested first,
// so a cube overlapping a block on its leading side cannot advance into it.
double sweep(const DroppedStack& stack, int axis, double displacement, const DroppedStackCollisionWorld& world) {
    const double origin = stack.origin[axis];
    // A positive move stops the leading face at layer - SKIN, clamped to 0..displacement. With the
    // face at 4.66, a move of 0.5 and layer 5 blocked, the result is 5 - 4.66 - 0.0001 = 0.3399;
    // if layer 4 is blocked, the result is negative and is clamped to 0.
    if (displacement > 0.0) {
        const double face = origin + HALF;
        for (std::int64_t layer = dropped_stack_cell_of(face); layer <= dropped_stack_cell_of(face + displacement); ++layer) {
            if (layer_blocked(stack, axis, layer, world)) {
                return std::max(0.0, std::min(displacement, static_cast<double>(layer) - face - SKIN));
            }
        }
        return displacement;
    }
    const double face = origin - HALF;
    // A negative move mirrors this against the top of the layer, (layer + 1) + SKIN. With the
    // bottom face at 10.04, a move of -0.3 and layer 9 blocked, the result is -0.0399, which
    // leaves the face at 10.0001.
    for (std::int64_t layer = dropped_stack_cell_of(face); layer >= dropped_stack_cell_of(face + displacement); --layer) {
        if (layer_blocked(stack, axis, layer, world)) {
            return std::min(0.0, std::max(displacement, static_cast<double>(layer + 1) - face + SKIN));
        }
    }
    return displacement;
}

void move_axis(DroppedStack& stack, int axis, double displacement, const DroppedStackCollisionWorld& world) {
    // A zero move would otherwise go through the negative branch of sweep for nothing.
    if (displacement == 0.0) {
        return;
    }
    const double allowed = sweep(stack, axis, displacement, world);
    stack.origin[axis] = static_cast<float>(static_cast<double>(stack.origin[axis]) + allowed);
    // A shortened move zeroes the velocity on that axis. Only a shortened downward Y move marks
    // the stack grounded.
    if (std::abs(allowed - displacement) > BLOCKED_TOLERANCE) {
        stack.velocity[axis] = 0.0F;
        if (axis == 1 && displacement < 0.0) {
            stack.is_grounded = true;
        }
    }
}

bool has_ground_support(const DroppedStack& stack, const DroppedStackCollisionWorld& world) {
    // Two skins below the bottom face reaches the cell under a stack resting at boundary + SKIN. A
    // face at 10.0001 tests 9.9999, which is row 9.
    const std::int64_t row = dropped_stack_cell_of(static_cast<double>(stack.origin[1]) - HALF - 2.0 * SKIN);
    return layer_blocked(stack, 1, row, world);
}

// Reads the current of the cell holding the centre at most once per water tick; still water
// counts as no current so that a stack can rest in it.
void sample_current(DroppedStack& stack, double dt, const DroppedStackCollisionWorld& world) {
    // The countdown starts at 0, so the first step always samples. Afterwards the world is read
    // again only once the countdown has run out.
    if (stack.water_flow_refresh_seconds > 0.0) {
        stack.water_flow_refresh_seconds -= dt;
    }
    if (stack.water_flow_refresh_seconds > 0.0) {
        return;
    }
    std::optional<Vec3> current = world.get_water_flow_vector_at_grid(dropped_stack_cell_of(stack.origin[0]), dropped_stack_cell_of(stack.origin[1]),
                                                                      dropped_stack_cell_of(stack.origin[2]));
    // Turning still water into an absent current is what lets is_at_rest hold for a stack lying in
    // still water.
    if (current && *current == Vec3{0.0, 0.0, 0.0}) {
        current.reset();
    }
    stack.water_flow_vector = current;
    stack.water_flow_refresh_seconds = WATER_TICK_SECONDS;
}

bool is_at_rest(const DroppedStack& stack, const DroppedStackCollisionWorld& world) {
    // The ground-support check lets a resting stack start falling again once the block under it is
    // gone.
    return stack.is_grounded && stack.velocity == Float3{0.0F, 0.0F, 0.0F} && !stack.water_flow_vector &&
           has_ground_support(stack, world);
}

void step_physics(DroppedStack& stack, double dt, const DroppedStackCollisionWorld& world) {
    sample_current(stack, dt, world);
    if (is_at_rest(stack, world)) {
        stack.velocity[1] = 0.0F;
        return;
    }
    // The factor 1 - k·dt is clamped at 0. With dt = 1/60 it is about 0.867 on the ground and
    // 0.996 in the air; a ground step of 0.125 s or more stops horizontal motion. Gravity is added
    // to Y undamped.
    const double damping = std::max(
        0.0, 1.0 - (stack.is_grounded ? DROPPED_STACK_GROUND_FRICTION : DROPPED_STACK_AIR_DRAG) * dt);
    const Vec3 velocity{static_cast<double>(stack.velocity[0]) * damping,
                        static_cast<double>(stack.velocity[1]) + DROPPED_STACK_GRAVITY * dt,
                        static_cast<double>(stack.velocity[2]) * damping};
    // The updated velocity is stored and is also the one used for this step's displacement.
    stack.velocity = to_float3(velocity);
    // The current adds displacement without touching the stored velocity, so drift ends as soon as
    // the current is absent.
    Vec3 drift{0.0, 0.0, 0.0};
    if (stack.water_flow_vector) {
        for (int axis = 0; axis < 3; ++axis) {
            drift[axis] = (*stack.water_flow_vector)[axis] * DROPPED_STACK_WATER_CURRENT_SPEED * dt;
        }
    }
    // Cleared here so that only this step's Y sweep can set it again.
    stack.is_grounded = false;
    // The horizontal axes move first and the vertical axis last.
    for (int axis : {0, 2, 1}) {
        move_axis(stack, axis, velocity[axis] * dt + drift[axis], world);
    }
    // Snapping small components to exactly zero is what allows is_at_rest's exact velocity
    // comparison to pass.
    for (float& component : stack.velocity) {
        if (std::abs(component) < DROPPED_STACK_STOP_SPEED) {
            component = 0.0F;
        }
    }
}

}  // namespace

DroppedStack::DroppedStack(Key) : identity(next_array_identity()) {}

std::shared_ptr<DroppedStack> DroppedStack::create(const DroppedStackSpawn& spawn) {
    if (spawn.count <= 0) {
        throw ArgumentError("dropped stack count must be greater than zero.");
    }
    auto stack = std::make_shared<DroppedStack>(DroppedStack::Key{});
    stack->content_id = spawn.content_id;
    stack->count = spawn.count;
    stack->origin = to_float3(spawn.origin);
    // Starting with previous_origin equal to origin means the first step begins from the spawn
    // point.
    stack->previous_origin = stack->origin;
    stack->velocity = to_float3(spawn.velocity);
    stack->pickup_delay_seconds = std::max(0.0, spawn.pickup_delay_seconds);
    stack->rotation_phase = spawn.rotation_phase;
    return stack;
}

DroppedStackManager::DroppedStackManager(std::int64_t max_active, double pickup_radius, double render_radius,
                                         double lifetime_seconds)
    : max_active_(max_active),
      pickup_radius_(std::max(0.0, pickup_radius)),
      render_radius_(std::max(0.0, render_radius)),
      lifetime_seconds_(std::max(0.0, lifetime_seconds)) {
    // The check runs after the members are set, so an invalid max_active still throws.
    if (max_active <= 0) {
        throw ArgumentError("max_active must be greater than zero.");
    }
}

DroppedStackPtr DroppedStackManager::spawn(const DroppedStackSpawn& spawn) {
    // Invalid spawns are refused here before create, which would throw for a count of 0 or less.
    if (spawn.content_id <= 0 || spawn.count <= 0) {
        return nullptr;
    }
    DroppedStackPtr stack = DroppedStack::create(spawn);
    dropped_stacks_.push_back(stack);
    // Only one stack is added per call, so the excess is normally at most 1; the oldest entries at
    // the front are erased. Other holders of those pointers keep their records alive.
    const auto excess = static_cast<std::int64_t>(dropped_stacks_.size()) - max_active_;
    if (excess > 0) {
        dropped_stacks_.erase(dropped_stacks_.begin(), dropped_stacks_.begin() + excess);
    }
    return stack;
}

void DroppedStackManager::update(double dt, const DroppedStackCollisionWorld* collision_world) {
    // std::max(0.0, NaN) yields 0.0, so a NaN step also returns early.
    const double elapsed = std::max(0.0, dt);
    if (elapsed == 0.0) {
        return;
    }
    std::erase_if(dropped_stacks_, [&](const DroppedStackPtr& stack) {
        // The position before this step is kept, then the stack is moved.
        stack->previous_origin = stack->origin;
        stack->age_seconds += elapsed;
        stack->rotation_phase += elapsed;
        if (collision_world != nullptr) {
            step_physics(*stack, elapsed, *collision_world);
        } else {
            // Without a world there is no gravity, drag, collision or current: the stack moves
            // along its stored velocity.
            for (int axis = 0; axis < 3; ++axis) {
                stack->origin[axis] = static_cast<float>(static_cast<double>(stack->origin[axis]) +
                                                         static_cast<double>(stack->velocity[axis]) * elapsed);
            }
        }
        // Expiry is strict: a stack whose age equals the lifetime survives this step.
        return stack->age_seconds > lifetime_seconds_;
    });
}

std::vector<DroppedStackPtr> DroppedStackManager::collect_near_player(const std::optional<Vec3>& player_origin,
                                                                      const DroppedStackAcceptance& can_collect) {
    std::vector<DroppedStackPtr> collected;
    if (!player_origin || dropped_stacks_.empty()) {
        return collected;
    }
    const double reach_squared = pickup_radius_ * pickup_radius_;
    std::erase_if(dropped_stacks_, [&](const DroppedStackPtr& stack) {
        if (stack->age_seconds < stack->pickup_delay_seconds ||
            squared_distance(stack->origin, *player_origin) > reach_squared) {
            return false;
        }
        // Without an acceptance callback the whole count is taken. For example, a stack of 10 with
        // 4 accepted yields a new record of 4 and keeps 6 in the list.
        const std::int64_t accepted =
            can_collect ? std::clamp<std::int64_t>(can_collect(*stack), 0, stack->count) : stack->count;
        if (accepted == stack->count) {
            collected.push_back(stack);
            return true;
        }
        if (accepted > 0) {
            // The taken part gets a fresh identity; its water fields start over rather than being
            // copied.
            auto part = std::make_shared<DroppedStack>(DroppedStack::Key{});
            part->content_id = stack->content_id;
            part->count = accepted;
            part->origin = stack->origin;
            part->previous_origin = stack->previous_origin;
            part->velocity = stack->velocity;
            part->age_seconds = stack->age_seconds;
            part->pickup_delay_seconds = stack->pickup_delay_seconds;
            part->is_grounded = stack->is_grounded;
            part->rotation_phase = stack->rotation_phase;
            stack->count -= accepted;
            collected.push_back(std::move(part));
        }
        return false;
    });
    return collected;
}

std::vector<DroppedStackPtr> DroppedStackManager::visible_stacks_near(const std::optional<Vec3>& origin) const {
    if (!origin) {
        // Without an origin the result is a copy of the whole list.
        return dropped_stacks_;
    }
    const double radius_squared = render_radius_ * render_radius_;
    std::vector<DroppedStackPtr> visible;
    for (const DroppedStackPtr& stack : dropped_stacks_) {
        // The bound is inclusive: a stack exactly at render_radius is visible.
        if (squared_distance(stack->origin, *origin) <= radius_squared) {
            visible.push_back(stack);
        }
    }
    return visible;
}

}  // namespace voxmire
