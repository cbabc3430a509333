// The player's survival rules: health with delayed regeneration, hunger and saturation with timed
// drain and starvation, endurance spent by sprinting and fast swimming, fall damage measured at
// the feet, drowning measured at the eye, and death with a timed full respawn. The player facade
// calls the timers once per fixed step in a fixed order; damage and death are published on the
// event bus ("PLAYER_TOOK_DAMAGE", "PLAYER_DIED"), whose subscribers run inside the call. Death
// and respawn reset the movement, physics, visuals and placement cooldown together.
// Main thread only.
#pragma once

namespace voxmire {

class EventManager;
class Player;
class PlayerWorld;

inline constexpr double DEATH_RESPAWN_SECONDS = 5.0;
inline constexpr double DROWNING_SECONDS = 10.0;
inline constexpr int DROWNING_DAMAGE_PER_SECOND = 10;
inline constexpr double DROWNING_DAMAGE_INTERVAL_SECONDS = 1.0;
inline constexpr double HUNGER_DRAIN_INTERVAL_SECONDS = 100.0;
inline constexpr int HUNGER_DRAIN_AMOUNT = 10;
inline constexpr double SATURATION_DRAIN_INTERVAL_SECONDS = 30.0;
inline constexpr int SATURATION_DRAIN_AMOUNT = 20;
inline constexpr double SPRINT_HUNGER_DRAIN_MULTIPLIER = 2.0;
inline constexpr int SAFE_FALL_DISTANCE = 6;
inline constexpr int FALL_DAMAGE_PER_BLOCK = 5;
inline constexpr int PLAYER_MAX_HEALTH = 100;
inline constexpr int PLAYER_MAX_HUNGER = 100;
inline constexpr int PLAYER_MAX_SATURATION = 100;
inline constexpr double PLAYER_MAX_ENDURANCE = 100.0;
inline constexpr double PLAYER_MIN_ENDURANCE_CAPACITY = 40.0;
inline constexpr int ENDURANCE_FULL_CAPACITY_HUNGER_THRESHOLD = 25;
inline constexpr double SPRINT_ENDURANCE_COST_PER_SECOND = 20.0;
inline constexpr double FAST_SWIMMING_ENDURANCE_COST_PER_SECOND = 12.5;
inline constexpr double ENDURANCE_REGENERATION_DELAY_SECONDS = 1.0;
inline constexpr double ENDURANCE_REGENERATION_AT_EMPTY_HUNGER_PER_SECOND = 5.0;
inline constexpr double ENDURANCE_REGENERATION_AT_FULL_HUNGER_PER_SECOND = 20.0;
inline constexpr int HEALTH_REGENERATION_HUNGER_THRESHOLD = 75;
inline constexpr double HEALTH_REGENERATION_INTERVAL_AT_THRESHOLD_SECONDS = 10.0;
inline constexpr double HEALTH_REGENERATION_INTERVAL_AT_FULL_HUNGER_SECONDS = 5.0;
inline constexpr double HEALTH_REGENERATION_DAMAGE_DELAY_SECONDS = 8.0;
inline constexpr int HEALTH_REGENERATION_AMOUNT = 1;
inline constexpr double STARVATION_DAMAGE_INTERVAL_SECONDS = 10.0;
inline constexpr int STARVATION_DAMAGE_AMOUNT = 5;

class PlayerLifecycle {
public:
    // `player` owns the lifecycle and must have built its controller, visuals, interactions and
    // movement first; `events` outlives it.
    PlayerLifecycle(Player& player, EventManager& events, double standing_height);

    // The per-step timers, in the facade's order for a living player.
    void update_health_regeneration(double dt);
    void update_fall_damage(bool was_grounded, double previous_feet_y);
    void update_starvation_timer(double dt);
    void update_hunger_timer(double dt);
    void update_endurance(double dt, bool fast_movement_requested);
    void update_drowning_timer(double dt, PlayerWorld& world);
    // The first step with health at 0 or less, or damage that reaches 0.
    void begin_death();
    // Each step while dead; respawns when the timer runs out.
    void update_death_timer(double dt);

    // Amounts of 0 or less, and any call while dead, change nothing.
    void take_damage(int amount);
    void heal(int amount);
    void feed(int hunger_amount, int saturation_amount);
    // Comes off saturation while there is any (the uncovered part is dropped), else off hunger.
    void drain_hunger(int amount);
    // Full statistics at the spawn origin; the inventory and the view stay.
    void respawn();

    // 100 from hunger 25 on, 40 + 60 x hunger / 25 below.
    double maximum_endurance() const;
    bool can_use_endurance() const { return !is_dead && endurance > 0.0 && !is_endurance_exhausted_; }
    bool can_eat() const { return !is_dead && (hunger < PLAYER_MAX_HUNGER || saturation < PLAYER_MAX_SATURATION); }
    double get_feet_y() const;
    double standing_height() const { return standing_height_; }

    int health = PLAYER_MAX_HEALTH;
    double health_regeneration_delay_seconds = 0.0;
    double health_regeneration_seconds = 0.0;
    int hunger = PLAYER_MAX_HUNGER;
    int saturation = PLAYER_MAX_SATURATION;
    double endurance = PLAYER_MAX_ENDURANCE;
    double endurance_regeneration_delay_seconds = 0.0;
    double hunger_drain_seconds = 0.0;
    double starvation_damage_seconds = 0.0;
    bool is_dead = false;
    double death_timer_remaining = 0.0;
    double underwater_seconds = 0.0;
    double drowning_damage_seconds = 0.0;
    double highest_airborne_feet_y;
    bool is_tracking_fall = false;
    bool ignore_fall_damage_until_grounded = true;

private:
    void reset_fall_tracking();

    Player& player_;
    EventManager& events_;
    double standing_height_;
    bool is_endurance_exhausted_ = false;
};

}  // namespace voxmire
