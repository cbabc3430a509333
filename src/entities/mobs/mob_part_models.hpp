// The visible bodies of pigs and chickens: fixed sets of oriented boxes placed around the mob's
// interpolated body centre, turned toward the last step's direction and animated by a gait
// cycle (legs, head), blinking eyes and the damage flash.
//
// Each kind has one read-only packed table of its parts, built once; a model owns a copy of it
// and its boxes are bound onto the copy's rows, so one mob's boxes are consecutive rows that the
// renderer packs as they are. A frame in which nothing moved writes no part. Main thread only:
// the owning mob advances the model per fixed step and places it per frame.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "entities/geometry.hpp"

namespace voxmire {

inline constexpr Vec3f CHICKEN_BODY_COLOR{0.88f, 0.88f, 0.88f};
inline constexpr Vec3f CHICKEN_BEAK_COLOR{1.0f, 0.62f, 0.1f};
inline constexpr Vec3f CHICKEN_COMB_COLOR{0.82f, 0.08f, 0.1f};
inline constexpr Vec3f CHICKEN_EYE_COLOR{1.0f, 1.0f, 1.0f};
inline constexpr Vec3f CHICKEN_IRIS_COLOR{0.04f, 0.04f, 0.03f};

inline constexpr Vec3f PIG_BODY_COLOR{0.9f, 0.49f, 0.54f};
inline constexpr Vec3f PIG_SNOUT_COLOR{0.98f, 0.69f, 0.72f};
inline constexpr Vec3f PIG_NOSE_COLOR{1.0f, 0.74f, 0.77f};
inline constexpr Vec3f PIG_NOSTRIL_COLOR{0.18f, 0.04f, 0.06f};
inline constexpr Vec3f PIG_EYE_COLOR{1.0f, 1.0f, 1.0f};
inline constexpr Vec3f PIG_IRIS_COLOR{0.15f, 0.35f, 0.9f};

inline constexpr double CHICKEN_GAIT_CYCLE_DISTANCE = 0.8;
inline constexpr double CHICKEN_BLINK_PERIOD_SECONDS = 5.0;
inline constexpr double CHICKEN_BLINK_DURATION_SECONDS = 0.2;
inline constexpr double CHICKEN_MAX_LEG_SWING_RADIANS = 25.0 * 3.14159265358979323846 / 180.0;
inline constexpr double CHICKEN_HEAD_BOB_DISTANCE = 0.035;

inline constexpr double PIG_GAIT_CYCLE_DISTANCE = 1.2;
inline constexpr double PIG_BLINK_PERIOD_SECONDS = 5.0;
inline constexpr double PIG_BLINK_DURATION_SECONDS = 0.2;
inline constexpr double PIG_MAX_LEG_SWING_RADIANS = 28.0 * 3.14159265358979323846 / 180.0;
inline constexpr double PIG_HEAD_BOB_DISTANCE = 0.012;

inline constexpr double MOB_EYE_MIN_OPENNESS = 0.04;

// Part indices in model order (the order of `oriented_boxes`).
enum ChickenPart : std::size_t {
    CHICKEN_BODY, CHICKEN_HEAD, CHICKEN_BEAK, CHICKEN_LEFT_EYE, CHICKEN_RIGHT_EYE, CHICKEN_LEFT_IRIS,
    CHICKEN_RIGHT_IRIS, CHICKEN_HEAD_COMB, CHICKEN_WATTLE, CHICKEN_LEFT_LEG, CHICKEN_RIGHT_LEG, CHICKEN_LEFT_FOOT,
    CHICKEN_RIGHT_FOOT, CHICKEN_TAIL, CHICKEN_TAIL_FEATHER, CHICKEN_PART_COUNT
};

enum PigPart : std::size_t {
    PIG_TORSO, PIG_HEAD, PIG_HEAD_FRONT, PIG_LEFT_EAR, PIG_LEFT_EAR_TIP, PIG_LEFT_EAR_POINT, PIG_RIGHT_EAR,
    PIG_RIGHT_EAR_TIP, PIG_RIGHT_EAR_POINT, PIG_SNOUT, PIG_NOSE, PIG_LEFT_NOSTRIL, PIG_RIGHT_NOSTRIL, PIG_LEFT_EYE,
    PIG_RIGHT_EYE, PIG_LEFT_IRIS, PIG_RIGHT_IRIS, PIG_FRONT_LEFT_LEG, PIG_FRONT_RIGHT_LEG, PIG_REAR_LEFT_LEG,
    PIG_REAR_RIGHT_LEG, PIG_TAIL, PIG_TAIL_OUTER, PIG_TAIL_UPPER, PIG_TAIL_TIP, PIG_PART_COUNT
};

// One row of a kind's part table.
struct MobPartLayout {
    std::string_view name;
    Vec3f local_origin;
    Vec3f half_size;
    Vec3f color;
    // Whether the part takes back its own colour after a flash (else the body colour).
    bool keeps_own_color;
};

// One swinging leg: +1 or -1 times the swing, and the rigid foot that follows it, if any.
struct MobLegLayout {
    std::size_t leg;
    double swing_sign;
    std::ptrdiff_t foot = -1;
};

enum class MobHeadBobStyle {
    ALONG_FRONT,    // sin(gait) x distance, along the facing, x and z only
    VERTICAL_TWICE  // -cos(2 gait) x distance, added to y
};

// Everything that tells one kind's model from another's.
struct MobPartModelLayout {
    std::span<const MobPartLayout> parts;
    Vec3f body_color;
    double gait_cycle_distance;
    double max_leg_swing_radians;
    MobHeadBobStyle head_bob_style;
    double head_bob_distance;
    std::size_t first_head_part;
    std::size_t head_part_end;
    std::size_t leg_front_part;
    std::span<const MobLegLayout> legs;
    std::array<std::size_t, 2> eyes;
    std::array<std::size_t, 2> irises;
    double eye_half_size;
    double iris_half_size;
    double blink_period_seconds;
    double blink_duration_seconds;
};

const MobPartModelLayout& chicken_part_model_layout();
const MobPartModelLayout& pig_part_model_layout();

// A kind's read-only template table: one 24-float oriented-box record per part, built on the
// first call and shared by every model of the kind.
std::shared_ptr<const std::vector<float>> mob_part_template(const MobPartModelLayout& layout);

class MobPartModel {
public:
    using Boxes = std::vector<std::shared_ptr<OrientedBox>>;

    // The model standing at `body_origin`, facing +z, eyes open.
    MobPartModel(const MobPartModelLayout& layout, const Vec3f& body_origin);
    MobPartModel(const MobPartModel&) = delete;
    MobPartModel& operator=(const MobPartModel&) = delete;

    // One fixed step of the animation from the controller origin before and after the step.
    void _advance_fixed_step(double dt, const Vec3f& previous_body_origin, const Vec3f& body_origin);
    // Places every part for a frame around the interpolated body origin.
    void sync_visuals(const Vec3f& body_origin, double alpha);
    // While active every part shows `color`; otherwise each takes back its table colour.
    void sync_damage_flash(const Vec3f& color, bool is_active);

    // Smoothstep close and open over the last `duration` seconds of each period; 1 before.
    double _blink_openness(double blink_time) const;
    // Swings one leg (and its rigid foot) about its hip by `angle` with front (fx, fz).
    void _apply_leg_swing(OrientedBox& leg, OrientedBox* foot, double angle, double front_x, double front_z) const;

    const Boxes& oriented_boxes() const { return boxes_; }
    OrientedBox& part(std::size_t index) { return *boxes_[index]; }
    const OrientedBox& part(std::size_t index) const { return *boxes_[index]; }
    // The packed table the boxes are bound to.
    std::span<const float> packed_records() const { return *records_; }

    double gait_phase() const { return gait_phase_; }
    double blink_time() const { return blink_time_; }
    std::array<float, 2> facing() const { return facing_; }
    // The interpolated blink time of a frame, honouring a wrap of the period.
    double interpolated_blink_time(double alpha) const;

private:
    struct Geometry {
        double body_x, body_y, body_z, front_x, front_z, head_bob, leg_swing;
        bool operator==(const Geometry&) const = default;
    };

    void place_parts(const Geometry& geometry, bool basis_changed);

    const MobPartModelLayout& layout_;
    std::shared_ptr<std::vector<float>> records_;
    Boxes boxes_;
    std::array<float, 2> facing_{0.0f, 1.0f};
    double gait_phase_ = 0.0;
    double previous_gait_phase_ = 0.0;
    double head_weight_ = 0.0;
    double previous_head_weight_ = 0.0;
    double blink_time_ = 0.0;
    double previous_blink_time_ = 0.0;
    std::array<float, 2> placed_facing_{0.0f, 1.0f};
    double front_x_ = 0.0;
    double front_z_ = 1.0;
    double right_x_ = 1.0;
    double right_z_ = -0.0;
    Geometry placed_;
    std::array<double, 2> placed_eye_heights_;
};

class ChickenVisuals : public MobPartModel {
public:
    explicit ChickenVisuals(const Vec3f& body_origin) : MobPartModel(chicken_part_model_layout(), body_origin) {}
};

class PigVisuals : public MobPartModel {
public:
    explicit PigVisuals(const Vec3f& body_origin) : MobPartModel(pig_part_model_layout(), body_origin) {}
};

}  // namespace voxmire
