// The live mob actor: health with a red hit flash, random wandering with idle pauses and jumps,
// stuck detection, the interpolated broad body box, the nameplate anchor and the loot; and the
// three kinds Blob, Pig and Chicken. A Mob exists only while the mob manager keeps the mob
// active; it is made through the factory of the mob definitions and shared, because the scene's
// published lists and a death animation may outlive the manager's hold on it.
//
// Main thread only: the manager steps mobs once per fixed step and syncs them once per frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/dynamic_collision.hpp"
#include "entities/character_controller.hpp"
#include "entities/geometry.hpp"
#include "entities/mobs/mob_part_models.hpp"
#include "world/item_registry.hpp"
#include "world/mobs/mob_kind.hpp"

namespace voxmire {

struct MobMovementConfig {
    double speed = 1.15;
    double min_decision_time = 0.8;
    double max_decision_time = 2.2;
    double min_idle_time = 3.0;
    double max_idle_time = 5.0;
    double idle_chance = 0.25;
    int stuck_repick_frames = 8;
    double min_jump_interval = 1.5;
    double max_jump_interval = 4.0;
    double jump_probability = 0.35;

    bool operator==(const MobMovementConfig&) const = default;
};

using MobNameColor = std::array<int, 3>;

inline constexpr Vec3 BLOB_HITBOX_SIZE{1.0, 1.0, 1.0};
inline constexpr Vec3 PIG_HITBOX_SIZE{0.8, 1.1, 1.65};
inline constexpr Vec3 CHICKEN_HITBOX_SIZE{0.5, 1.1, 0.65};
inline constexpr Vec3f PIG_RENDER_BOUND_SIZE{2.0f, 1.5f, 2.0f};
inline constexpr Vec3f CHICKEN_RENDER_BOUND_SIZE{1.3f, 1.3f, 1.3f};
inline constexpr MobNameColor BLOB_NAME_COLOR{255, 110, 110};
inline constexpr MobNameColor PIG_NAME_COLOR{255, 160, 170};
inline constexpr MobNameColor CHICKEN_NAME_COLOR{255, 225, 120};
inline constexpr double BLOB_DEFAULT_BODY_SIZE = 0.9;
inline constexpr Vec3f BLOB_DEFAULT_COLOR{0.8f, 0.25f, 0.25f};

// Where a new mob's generator comes from: a fresh nondeterministic seed in the game. Tests set a
// first seed; each later mob then takes the next number.
void seed_mob_generators_for_testing(std::optional<std::uint64_t> first_seed);

class Mob : public DynamicActor {
public:
    using Float3 = CharacterController::Float3;

    static constexpr int MOB_MAX_HEALTH = 100;
    static constexpr double MOB_HIT_FLASH_ANIMATION_SECONDS = 0.2;
    static constexpr Vec3f MOB_HIT_FLASH_ANIMATION_COLOR{1.0f, 0.0f, 0.0f};

    struct Options {
        std::string name;
        Vec3 size;
        double body_size = 1.0;
        Vec3f color;
        MobNameColor name_color;
        MobKind mob_kind = MobKind::BLOB;
        ItemType loot_item = ItemType::STICK;
        double gravity = -15.0;
        double jump_strength = 6.0;
        MobMovementConfig mob_movement_config = {};
    };

    ~Mob() override = default;
    Mob(const Mob&) = delete;
    Mob& operator=(const Mob&) = delete;

    // The part boxes drawn for the mob; empty when the body cube itself is the visible mob.
    virtual const std::vector<std::shared_ptr<OrientedBox>>& oriented_boxes() const;
    bool is_alive() const { return health > 0; }
    MobKind mob_kind() const { return mob_kind_; }
    const Float3& origin() const override { return character_controller.origin; }
    const Float3& previous_origin() const { return character_controller.previous_origin; }
    bool is_grounded() const { return character_controller.is_grounded; }
    const Float3& size() const override { return character_controller.size; }
    bool is_pushable() const override { return true; }
    CharacterController& movement_controller() override { return character_controller; }
    ItemType drop_loot() const { return loot_item_; }

    // Whether this hit killed the mob; an amount <= 0 or a dead mob changes nothing.
    bool take_damage(int amount);
    virtual void _sync_hit_flash_color_animation();
    // Above the interpolated body by half the hitbox height and 0.35.
    Vec3f get_nameplate_anchor() const;
    bool _should_mob_jump(double dt);
    void reset_jump_timer();
    void _update_hit_animation_state(double dt);
    // One fixed step against the world; nothing when dt <= 0 or the mob is dead.
    virtual void update(double dt, CollisionWorld& world);
    void sync_body_visuals(double alpha);
    virtual void sync_detailed_visuals(double alpha);
    void sync_visuals(double alpha);
    void _pick_new_xz_movement_direction();
    void _handle_stuck_detection(const std::array<double, 2>& previous_xz, double requested_move_x,
                                 double requested_move_z);

    std::string name;
    MobNameColor name_color;
    MobMovementConfig mob_movement_config;
    std::mt19937_64 rng;
    double jump_timer = 0.0;
    int health = MOB_MAX_HEALTH;
    Vec3f base_color;
    double hit_flash_animation_remaining_seconds = 0.0;
    CharacterController character_controller;
    double body_size;
    Cube body;

    std::array<float, 2> movement_direction() const { return movement_direction_; }
    double decision_timer() const { return decision_timer_; }
    int stuck_frames() const { return stuck_frames_; }

protected:
    Mob(const Vec3& origin, Options options);

    double draw_unit();
    double draw_uniform(double low, double high);

private:
    MobKind mob_kind_;
    ItemType loot_item_;
    Float3 interpolation_scratch_{};
    std::array<float, 2> movement_direction_{0.0f, 0.0f};
    double decision_timer_ = 0.0;
    int stuck_frames_ = 0;
};

class Blob final : public Mob {
public:
    explicit Blob(const Vec3& origin, double body_size = BLOB_DEFAULT_BODY_SIZE,
                  const Vec3f& color = BLOB_DEFAULT_COLOR);
};

// A mob drawn by a part model; the body cube is only its render bound.
template <typename Visuals>
class ModelledMob : public Mob {
public:
    const std::vector<std::shared_ptr<OrientedBox>>& oriented_boxes() const override {
        return visuals.oriented_boxes();
    }
    void update(double dt, CollisionWorld& world) override;
    void sync_detailed_visuals(double alpha) override { visuals.sync_visuals(body.origin, alpha); }
    void _sync_hit_flash_color_animation() override;

    Visuals visuals;

protected:
    ModelledMob(const Vec3f& origin, Options options, const Vec3f& render_bound_size);
};

class Pig final : public ModelledMob<PigVisuals> {
public:
    explicit Pig(const Vec3& origin);
};

class Chicken final : public ModelledMob<ChickenVisuals> {
public:
    explicit Chicken(const Vec3& origin);
};

}  // namespace voxmire
