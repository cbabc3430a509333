/*
 * Gives each mob a random wander: it walks a randomly drawn direction or idles for a drawn time,
 * jumps now and then while grounded, and picks a new direction early when it keeps moving far less
 * than it asked. Each mob has its own generator, seeded from std::random_device unless a test seed
 * is set. update runs the hit flash, the decision timer, the jump roll, the controller step and
 * stuck detection in that order. sync_visuals then places the drawn body between the previous and
 * current physics origins. ModelledMob advances a visuals model after each step, and Blob, Pig and
 * Chicken only fix their options.
 */
#include "entities/mobs/mob.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace voxmire {
namespace {

// While set, each new mob takes this value and increments it, so mobs get consecutive,
// reproducible seeds.
std::optional<std::uint64_t> next_test_seed;

std::uint64_t new_mob_seed() {
    if (next_test_seed) {
        return (*next_test_seed)++;
    }
    std::random_device device;
    // The first device draw is shifted 32 bits up and combined with a second to fill the 64-bit
    // seed.
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

Vec3 scaled(const Vec3& size, double factor) { return {size[0] * factor, size[1] * factor, size[2] * factor}; }

Vec3f float_origin(const Vec3& origin) {
    return {static_cast<float>(origin[0]), static_cast<float>(origin[1]), static_cast<float>(origin[2])};
}

Vec3 double_origin(const Vec3f& origin) { return {origin[0], origin[1], origin[2]}; }

}  // namespace

void seed_mob_generators_for_testing(std::optional<std::uint64_t> first_seed) { next_test_seed = first_seed; }

Mob::Mob(const Vec3& origin, Options options)
    : name(std::move(options.name)),
      name_color(options.name_color),
      mob_movement_config(options.mob_movement_config),
      rng(new_mob_seed()),
      base_color(options.color),
      character_controller(origin, scaled(options.size, options.body_size), options.gravity, options.jump_strength),
      body_size(options.body_size),
      body(character_controller.origin, static_cast<float>(options.body_size), base_color, false, false, true, true),
      mob_kind_(options.mob_kind),
      loot_item_(options.loot_item) {
    // The constructor body runs after all members exist, so the generator is seeded before the
    // first direction is drawn; alpha 1 puts the body at the current origin.
    _pick_new_xz_movement_direction();
    sync_visuals(1.0);
}

const std::vector<std::shared_ptr<OrientedBox>>& Mob::oriented_boxes() const {
    // A function-local static gives one empty list that outlives every call, so the returned
    // reference stays valid.
    static const std::vector<std::shared_ptr<OrientedBox>> none;
    return none;
}

// Every random draw of a mob goes through this uniform value in [0, 1).
double Mob::draw_unit() { return std::generate_canonical<double, 53>(rng); }

double Mob::draw_uniform(double low, double high) { return low + (high - low) * draw_unit(); }

bool Mob::take_damage(int amount) {
    // Non-positive damage and hits on a dead mob change nothing, so the flash is not restarted
    // either.
    if (amount <= 0 || health <= 0) {
        return false;
    }
    health = std::max(0, health - amount);
    hit_flash_animation_remaining_seconds = MOB_HIT_FLASH_ANIMATION_SECONDS;
    _sync_hit_flash_color_animation();
    // True only on the hit that brings health to 0: health 3 hit for 5 clamps to 0 and returns
    // true.
    return health == 0;
}

void Mob::_sync_hit_flash_color_animation() {
    if (hit_flash_animation_remaining_seconds <= 0.0) {
        body.color = base_color;
        return;
    }
    // t falls from 1 to 0 over the flash, and sin(5πt) gives two and a half pulses. The 0.25 floor
    // keeps some flash colour until the timer ends. At t = 0.5 the weight is 1, full flash colour;
    // at t = 1 it is 0.5.
    const double t = hit_flash_animation_remaining_seconds / MOB_HIT_FLASH_ANIMATION_SECONDS;
    const double pulse = 0.5 + 0.5 * std::sin(5.0 * std::numbers::pi * t);
    const double weight = std::max(0.25, pulse);
    for (std::size_t channel = 0; channel < 3; ++channel) {
        body.color[channel] = static_cast<float>(static_cast<double>(base_color[channel]) * (1.0 - weight) +
                                                 static_cast<double>(MOB_HIT_FLASH_ANIMATION_COLOR[channel]) * weight);
    }
}

Vec3f Mob::get_nameplate_anchor() const {
    // Half the body height plus 0.35 above the drawn origin, so the plate follows the interpolated
    // body.
    return {body.origin[0],
            static_cast<float>(static_cast<double>(body.origin[1]) + static_cast<double>(size()[1]) * 0.5 + 0.35),
            body.origin[2]};
}

bool Mob::_should_mob_jump(double dt) {
    jump_timer -= dt;
    // The timer resets whenever it runs out, even in the air, so an airborne mob waits a whole new
    // interval; the roll happens only when grounded.
    if (jump_timer > 0.0) {
        return false;
    }
    reset_jump_timer();
    if (!is_grounded()) {
        return false;
    }
    return draw_unit() < mob_movement_config.jump_probability;
}

void Mob::reset_jump_timer() {
    jump_timer = draw_uniform(mob_movement_config.min_jump_interval, mob_movement_config.max_jump_interval);
}

void Mob::_update_hit_animation_state(double dt) {
    if (hit_flash_animation_remaining_seconds <= 0.0) {
        body.color = base_color;
        return;
    }
    hit_flash_animation_remaining_seconds = std::max(0.0, hit_flash_animation_remaining_seconds - dt);
    _sync_hit_flash_color_animation();
}

void Mob::update(double dt, CollisionWorld& world) {
    if (dt <= 0.0 || !is_alive()) {
        return;
    }
    _update_hit_animation_state(dt);
    // The flash uses the full dt, but movement, timers and the controller are capped: a 0.2 s
    // frame moves as if 0.05 s passed.
    const double safe_dt = std::min(dt, 0.05);
    decision_timer_ -= safe_dt;
    if (decision_timer_ <= 0.0) {
        _pick_new_xz_movement_direction();
    }
    const std::array<double, 2> previous_xz{origin()[0], origin()[2]};
    const double move_x = static_cast<double>(movement_direction_[0]) * mob_movement_config.speed * safe_dt;
    const double move_z = static_cast<double>(movement_direction_[1]) * mob_movement_config.speed * safe_dt;
    const bool wants_jump = _should_mob_jump(safe_dt);
    character_controller.step(safe_dt, world, move_x, move_z, wants_jump);
    _handle_stuck_detection(previous_xz, move_x, move_z);
}

void Mob::sync_body_visuals(double alpha) {
    // Alpha 0 gives the previous origin and 1 the current one; 0.25 gives three quarters previous
    // plus one quarter current.
    const float a = static_cast<float>(std::clamp(alpha, 0.0, 1.0));
    const Float3& previous = previous_origin();
    const Float3& current = origin();
    for (std::size_t axis = 0; axis < 3; ++axis) {
        interpolation_scratch_[axis] = previous[axis] * (1.0f - a) + current[axis] * a;
    }
    body.origin = interpolation_scratch_;
}

void Mob::sync_detailed_visuals(double) {}

void Mob::sync_visuals(double alpha) {
    sync_body_visuals(alpha);
    sync_detailed_visuals(alpha);
}

void Mob::_pick_new_xz_movement_direction() {
    // Every repick clears the stuck count, whether the timer or stuck detection asked for it.
    stuck_frames_ = 0;
    const double r = draw_unit();
    if (r < mob_movement_config.idle_chance) {
        decision_timer_ = draw_uniform(mob_movement_config.min_idle_time, mob_movement_config.max_idle_time);
        movement_direction_ = {0.0f, 0.0f};
        return;
    }
    decision_timer_ = draw_uniform(mob_movement_config.min_decision_time, mob_movement_config.max_decision_time);
    const double angle = draw_uniform(0.0, 2.0 * std::numbers::pi);
    // A unit vector from a uniform angle, so the speed is the same in every direction.
    movement_direction_ = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

void Mob::_handle_stuck_detection(const std::array<double, 2>& previous_xz, double requested_move_x,
                                  double requested_move_z) {
    const double requested = std::hypot(requested_move_x, requested_move_z);
    if (requested <= 0.0) {
        // An idle mob asks for no movement and is never counted as stuck.
        stuck_frames_ = 0;
        return;
    }
    const double actual = std::hypot(static_cast<double>(origin()[0]) - previous_xz[0],
                                     static_cast<double>(origin()[2]) - previous_xz[1]);
    // Counts consecutive steps covering under a fifth of the requested distance: asking 0.1 and
    // moving 0.015 counts as stuck, and any better step resets the count to 0.
    stuck_frames_ = actual < 0.2 * requested ? stuck_frames_ + 1 : 0;
    if (stuck_frames_ >= mob_movement_config.stuck_repick_frames) {
        _pick_new_xz_movement_direction();
    }
}

Blob::Blob(const Vec3& origin, double body_size, const Vec3f& color)
    : Mob(origin, Options{"Blob", BLOB_HITBOX_SIZE, body_size, color, BLOB_NAME_COLOR, MobKind::BLOB,
                          ItemType::STICK}) {}

template <typename Visuals>
ModelledMob<Visuals>::ModelledMob(const Vec3f& origin, Options options, const Vec3f& render_bound_size)
    : Mob(double_origin(origin), std::move(options)), visuals(origin) {
    // The base constructor's sync ran before visuals existed, so the rendered bounds are set here
    // and the sync repeated.
    body.size = render_bound_size;
    sync_visuals(1.0);
}

template <typename Visuals>
void ModelledMob<Visuals>::update(double dt, CollisionWorld& world) {
    // The guard is repeated so visuals do not advance for a dead mob or an empty step; they
    // receive the uncapped dt.
    if (dt <= 0.0 || !is_alive()) {
        return;
    }
    Mob::update(dt, world);
    visuals._advance_fixed_step(dt, previous_origin(), origin());
}

template <typename Visuals>
void ModelledMob<Visuals>::_sync_hit_flash_color_animation() {
    Mob::_sync_hit_flash_color_animation();
    // Passes the colour the base computed, and whether the flash is still running, on to the
    // visuals.
    visuals.sync_damage_flash(body.color, hit_flash_animation_remaining_seconds > 0.0);
}

// The template's members are defined in this file, so each visuals type in use is instantiated
// here.
template class ModelledMob<PigVisuals>;
template class ModelledMob<ChickenVisuals>;

Pig::Pig(const Vec3& origin)
    : ModelledMob(float_origin(origin),
                  Options{"Pig", PIG_HITBOX_SIZE, 1.0, PIG_BODY_COLOR, PIG_NAME_COLOR, MobKind::PIG, ItemType::BACON},
                  PIG_RENDER_BOUND_SIZE) {}

Chicken::Chicken(const Vec3& origin)
    : ModelledMob(float_origin(origin),
                  Options{"Chicken", CHICKEN_HITBOX_SIZE, 1.0, CHICKEN_BODY_COLOR, CHICKEN_NAME_COLOR,
                          MobKind::CHICKEN, ItemType::POULTRY},
                  CHICKEN_RENDER_BOUND_SIZE) {}

}  // namespace voxmire
