/*
 * Builds and animates the part models of chickens and pigs from constant layout tables. Each
 * layout's parts are packed once into a shared template of float records in body-local
 * coordinates. Every MobPartModel copies that template, offsets it to its body, and wraps each
 * record in an OrientedBox. Per fixed step, _advance_fixed_step turns the body's horizontal
 * movement into gait phase, facing, head-bob weight and blink time. Per frame, sync_visuals blends
 * those values, places every part by yaw, head bob and leg swing, and scales eye height for
 * blinking, writing only what changed. sync_damage_flash recolours the boxes for the hit flash and
 * restores them afterwards.
 */
#include "entities/mobs/mob_part_models.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace voxmire {
namespace {

// Each entry holds a name, a body-local centre, a half size, a colour and whether that colour is
// kept after a hit flash. The order must match the CHICKEN_* index constants that the layout uses
// as positions in this table.
constexpr std::array<MobPartLayout, CHICKEN_PART_COUNT> CHICKEN_PARTS{{
    {"body", {0.0f, -0.02f, -0.07f}, {0.23f, 0.21f, 0.29f}, CHICKEN_BODY_COLOR, false},
    {"head", {0.0f, 0.27f, 0.22f}, {0.17f, 0.17f, 0.17f}, CHICKEN_BODY_COLOR, false},
    {"beak", {0.0f, 0.25f, 0.435f}, {0.1f, 0.055f, 0.105f}, CHICKEN_BEAK_COLOR, true},
    {"left_eye", {0.105f, 0.315f, 0.38f}, {0.035f, 0.035f, 0.035f}, CHICKEN_EYE_COLOR, true},
    {"right_eye", {-0.105f, 0.315f, 0.38f}, {0.035f, 0.035f, 0.035f}, CHICKEN_EYE_COLOR, true},
    {"left_iris", {0.105f, 0.315f, 0.42f}, {0.019f, 0.019f, 0.019f}, CHICKEN_IRIS_COLOR, true},
    {"right_iris", {-0.105f, 0.315f, 0.42f}, {0.019f, 0.019f, 0.019f}, CHICKEN_IRIS_COLOR, true},
    {"head_comb", {0.0f, 0.49f, 0.2f}, {0.055f, 0.07f, 0.09f}, CHICKEN_COMB_COLOR, true},
    {"wattle", {0.0f, 0.15f, 0.37f}, {0.05f, 0.07f, 0.04f}, CHICKEN_COMB_COLOR, true},
    {"left_leg", {0.115f, -0.37f, -0.05f}, {0.035f, 0.17f, 0.035f}, CHICKEN_BEAK_COLOR, true},
    {"right_leg", {-0.115f, -0.37f, -0.05f}, {0.035f, 0.17f, 0.035f}, CHICKEN_BEAK_COLOR, true},
    {"left_foot", {0.115f, -0.565f, 0.02f}, {0.085f, 0.025f, 0.13f}, CHICKEN_BEAK_COLOR, true},
    {"right_foot", {-0.115f, -0.565f, 0.02f}, {0.085f, 0.025f, 0.13f}, CHICKEN_BEAK_COLOR, true},
    {"tail", {0.0f, 0.08f, -0.4f}, {0.12f, 0.1f, 0.1f}, CHICKEN_BODY_COLOR, false},
    {"tail_feather", {0.0f, 0.21f, -0.5f}, {0.055f, 0.15f, 0.13f}, CHICKEN_BODY_COLOR, false},
}};

// The two legs swing with opposite signs, and each leg carries its foot with it.
constexpr std::array<MobLegLayout, 2> CHICKEN_LEGS{{
    {CHICKEN_LEFT_LEG, 1.0, CHICKEN_LEFT_FOOT},
    {CHICKEN_RIGHT_LEG, -1.0, CHICKEN_RIGHT_FOOT},
}};

constexpr std::array<MobPartLayout, PIG_PART_COUNT> PIG_PARTS{{
    {"torso", {0.0f, 0.1f, -0.265f}, {0.38f, 0.29f, 0.55f}, PIG_BODY_COLOR, false},
    {"head", {0.0f, 0.18f, 0.3f}, {0.31f, 0.31f, 0.25f}, PIG_BODY_COLOR, false},
    {"head_front", {0.0f, 0.17f, 0.52f}, {0.23f, 0.23f, 0.25f}, PIG_BODY_COLOR, false},
    {"left_ear", {0.34f, 0.49f, 0.3f}, {0.115f, 0.14f, 0.075f}, PIG_BODY_COLOR, false},
    {"left_ear_tip", {0.47f, 0.455f, 0.32f}, {0.075f, 0.1f, 0.065f}, PIG_BODY_COLOR, false},
    {"left_ear_point", {0.56f, 0.42f, 0.34f}, {0.035f, 0.055f, 0.05f}, PIG_BODY_COLOR, false},
    {"right_ear", {-0.34f, 0.49f, 0.3f}, {0.115f, 0.14f, 0.075f}, PIG_BODY_COLOR, false},
    {"right_ear_tip", {-0.47f, 0.455f, 0.32f}, {0.075f, 0.1f, 0.065f}, PIG_BODY_COLOR, false},
    {"right_ear_point", {-0.56f, 0.42f, 0.34f}, {0.035f, 0.055f, 0.05f}, PIG_BODY_COLOR, false},
    {"snout", {0.0f, 0.1f, 0.79f}, {0.18f, 0.105f, 0.14f}, PIG_SNOUT_COLOR, true},
    {"nose", {0.0f, 0.1f, 0.91f}, {0.22f, 0.13f, 0.05f}, PIG_NOSE_COLOR, true},
    {"left_nostril", {0.1f, 0.1f, 0.967f}, {0.04f, 0.035f, 0.012f}, PIG_NOSTRIL_COLOR, true},
    {"right_nostril", {-0.1f, 0.1f, 0.967f}, {0.04f, 0.035f, 0.012f}, PIG_NOSTRIL_COLOR, true},
    {"left_eye", {0.15f, 0.34f, 0.76f}, {0.045f, 0.045f, 0.045f}, PIG_EYE_COLOR, true},
    {"right_eye", {-0.15f, 0.34f, 0.76f}, {0.045f, 0.045f, 0.045f}, PIG_EYE_COLOR, true},
    {"left_iris", {0.15f, 0.34f, 0.81f}, {0.025f, 0.025f, 0.025f}, PIG_IRIS_COLOR, true},
    {"right_iris", {-0.15f, 0.34f, 0.81f}, {0.025f, 0.025f, 0.025f}, PIG_IRIS_COLOR, true},
    {"front_left_leg", {0.25f, -0.3f, 0.125f}, {0.11f, 0.25f, 0.11f}, PIG_BODY_COLOR, false},
    {"front_right_leg", {-0.25f, -0.3f, 0.125f}, {0.11f, 0.25f, 0.11f}, PIG_BODY_COLOR, false},
    {"rear_left_leg", {0.25f, -0.3f, -0.595f}, {0.11f, 0.25f, 0.11f}, PIG_BODY_COLOR, false},
    {"rear_right_leg", {-0.25f, -0.3f, -0.595f}, {0.11f, 0.25f, 0.11f}, PIG_BODY_COLOR, false},
    {"tail", {0.0f, 0.13f, -0.86f}, {0.05f, 0.05f, 0.1f}, PIG_BODY_COLOR, false},
    {"tail_outer", {0.0f, 0.25f, -0.94f}, {0.05f, 0.11f, 0.05f}, PIG_BODY_COLOR, false},
    {"tail_upper", {0.0f, 0.36f, -0.895f}, {0.05f, 0.05f, 0.045f}, PIG_BODY_COLOR, false},
    {"tail_tip", {0.0f, 0.315f, -0.85f}, {0.05f, 0.055f, 0.045f}, PIG_BODY_COLOR, false},
}};

// Front left and rear right swing forward together, then the other diagonal.
constexpr std::array<MobLegLayout, 4> PIG_LEGS{{
    {PIG_FRONT_LEFT_LEG, 1.0},
    {PIG_FRONT_RIGHT_LEG, -1.0},
    {PIG_REAR_LEFT_LEG, -1.0},
    {PIG_REAR_RIGHT_LEG, 1.0},
}};

// The head group runs from CHICKEN_HEAD up to the wattle, so it covers head, beak, eyes, irises,
// comb and wattle in table order. The eye and iris sizes equal their half heights in the table, so
// blinking scales from fully open.
const MobPartModelLayout CHICKEN_LAYOUT{
    CHICKEN_PARTS,
    CHICKEN_BODY_COLOR,
    CHICKEN_GAIT_CYCLE_DISTANCE,
    CHICKEN_MAX_LEG_SWING_RADIANS,
    MobHeadBobStyle::ALONG_FRONT,
    CHICKEN_HEAD_BOB_DISTANCE,
    CHICKEN_HEAD,
    CHICKEN_WATTLE + 1,
    CHICKEN_BODY,
    CHICKEN_LEGS,
    {CHICKEN_LEFT_EYE, CHICKEN_RIGHT_EYE},
    {CHICKEN_LEFT_IRIS, CHICKEN_RIGHT_IRIS},
    0.035,
    0.019,
    CHICKEN_BLINK_PERIOD_SECONDS,
    CHICKEN_BLINK_DURATION_SECONDS,
};

// The pig's head group runs from the head through the right iris, so it covers head front, ears,
// snout, nose, nostrils, eyes and irises in table order.
const MobPartModelLayout PIG_LAYOUT{
    PIG_PARTS,
    PIG_BODY_COLOR,
    PIG_GAIT_CYCLE_DISTANCE,
    PIG_MAX_LEG_SWING_RADIANS,
    MobHeadBobStyle::VERTICAL_TWICE,
    PIG_HEAD_BOB_DISTANCE,
    PIG_HEAD,
    PIG_RIGHT_IRIS + 1,
    PIG_TORSO,
    PIG_LEGS,
    {PIG_LEFT_EYE, PIG_RIGHT_EYE},
    {PIG_LEFT_IRIS, PIG_RIGHT_IRIS},
    0.045,
    0.025,
    PIG_BLINK_PERIOD_SECONDS,
    PIG_BLINK_DURATION_SECONDS,
};

float to_f(double value) { return static_cast<float>(value); }

// The leg's top centre stays put; its y and z axes turn about the right axis.
void swing_leg(OrientedBox& leg, OrientedBox* foot, double angle, double front_x, double front_z) {
    // The leg's current origin is read as its upright rest pose, with the hip at its centre raised
    // by half its height, so this call must follow a reset to rest. A positive angle leans axis y
    // toward the front, which moves the leg's centre backward; angle 0 leaves the leg upright.
    const double h = leg.half_size()[1];
    const double hip_x = leg.origin()[0];
    const double hip_y = static_cast<double>(leg.origin()[1]) + h;
    const double hip_z = leg.origin()[2];
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    const Vec3f axis_y{to_f(front_x * s), to_f(c), to_f(front_z * s)};
    const Vec3f axis_z{to_f(front_x * c), to_f(-s), to_f(front_z * c)};
    double foot_vertical = 0.0;
    double foot_forward = 0.0;
    if (foot != nullptr) {
        // The foot's offset from the hip, downward and along the front, is measured in the rest
        // pose and rebuilt on the turned axes, so the foot stays fixed to the leg's lower end.
        foot_vertical = static_cast<double>(foot->origin()[1]) - hip_y;
        foot_forward = (static_cast<double>(foot->origin()[0]) - hip_x) * front_x +
                       (static_cast<double>(foot->origin()[2]) - hip_z) * front_z;
    }
    leg.set_axis_y(axis_y);
    leg.set_axis_z(axis_z);
    leg.set_origin({to_f(hip_x - axis_y[0] * h), to_f(hip_y - axis_y[1] * h), to_f(hip_z - axis_y[2] * h)});
    if (foot != nullptr) {
        foot->set_axis_y(axis_y);
        foot->set_axis_z(axis_z);
        foot->set_origin({to_f(hip_x + axis_y[0] * foot_vertical + axis_z[0] * foot_forward),
                          to_f(hip_y + axis_y[1] * foot_vertical + axis_z[1] * foot_forward),
                          to_f(hip_z + axis_y[2] * foot_vertical + axis_z[2] * foot_forward)});
    }
}

std::vector<float> build_template(const MobPartModelLayout& layout) {
    // The table holds one packed record of OrientedBox::FLOAT_COUNT floats per part, in body-local
    // coordinates facing +z.
    std::vector<float> table(layout.parts.size() * OrientedBox::FLOAT_COUNT);
    std::vector<OrientedBox> rows;
    rows.reserve(layout.parts.size());
    for (std::size_t index = 0; index < layout.parts.size(); ++index) {
        const MobPartLayout& part = layout.parts[index];
        const OrientedBox box(part.local_origin, part.half_size, {1.0f, 0.0f, -0.0f}, {0.0f, 1.0f, 0.0f},
                              {0.0f, 0.0f, 1.0f}, part.color, false, true);
        const std::span<float> row(table.data() + index * OrientedBox::FLOAT_COUNT, OrientedBox::FLOAT_COUNT);
        std::copy(box.get_data().begin(), box.get_data().end(), row.begin());
        // The rebuilt boxes read the table rows, so the zero-angle swing facing +z below writes
        // the legs and feet into the table in their rest pose.
        rows.push_back(OrientedBox::from_packed_record(row));
    }
    for (const MobLegLayout& leg : layout.legs) {
        swing_leg(rows[leg.leg], leg.foot >= 0 ? &rows[static_cast<std::size_t>(leg.foot)] : nullptr, 0.0, 0.0, 1.0);
    }
    return table;
}

}  // namespace

const MobPartModelLayout& chicken_part_model_layout() { return CHICKEN_LAYOUT; }
const MobPartModelLayout& pig_part_model_layout() { return PIG_LAYOUT; }

std::shared_ptr<const std::vector<float>> mob_part_template(const MobPartModelLayout& layout) {
    // Both tables are built on the first call and then shared. Any layout other than the pig's,
    // compared by address, gets the chicken table.
    static const auto chicken = std::make_shared<const std::vector<float>>(build_template(CHICKEN_LAYOUT));
    static const auto pig = std::make_shared<const std::vector<float>>(build_template(PIG_LAYOUT));
    return &layout == &PIG_LAYOUT ? pig : chicken;
}

MobPartModel::MobPartModel(const MobPartModelLayout& layout, const Vec3f& body_origin)
    : layout_(layout),
      records_(std::make_shared<std::vector<float>>(*mob_part_template(layout))),
      placed_{body_origin[0], body_origin[1], body_origin[2], 0.0, 1.0, 0.0, 0.0},
      placed_eye_heights_{layout.eye_half_size, layout.iris_half_size} {
    boxes_.reserve(layout.parts.size());
    for (std::size_t index = 0; index < layout.parts.size(); ++index) {
        const std::span<float> row(records_->data() + index * OrientedBox::FLOAT_COUNT, OrientedBox::FLOAT_COUNT);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // Shifts the first three floats of each record, the centre, from body-local to world
            // coordinates.
            row[axis] = to_f(static_cast<double>(row[axis]) + static_cast<double>(body_origin[axis]));
        }
        // The boxes share ownership of the buffer they read and write.
        boxes_.push_back(std::make_shared<OrientedBox>(OrientedBox::from_packed_record(row, records_)));
    }
}

void MobPartModel::_advance_fixed_step(double dt, const Vec3f& previous_body_origin, const Vec3f& body_origin) {
    if (dt <= 0.0) {
        return;
    }
    previous_gait_phase_ = gait_phase_;
    previous_head_weight_ = head_weight_;
    previous_blink_time_ = blink_time_;
    blink_time_ = std::fmod(blink_time_ + dt, layout_.blink_period_seconds);
    const double move_x = static_cast<double>(body_origin[0]) - static_cast<double>(previous_body_origin[0]);
    const double move_z = static_cast<double>(body_origin[2]) - static_cast<double>(previous_body_origin[2]);
    const double distance = std::hypot(move_x, move_z);
    // Head bob is on only in steps where the body moved horizontally; blending the weight across a
    // step eases it in and out.
    head_weight_ = distance > 0.0 ? 1.0 : 0.0;
    if (distance == 0.0) {
        return;
    }
    // The gait follows distance, not time: with cycle distance d, moving d/4 in one step adds
    // pi/2. A mob that does not move keeps its phase and its last facing.
    gait_phase_ += 2.0 * std::numbers::pi * distance / layout_.gait_cycle_distance;
    facing_ = {to_f(move_x / distance), to_f(move_z / distance)};
}

double MobPartModel::interpolated_blink_time(double alpha) const {
    const double a = std::clamp(alpha, 0.0, 1.0);
    double current = blink_time_;
    // A wrap between the two samples is undone before blending, so time keeps running forward.
    // With period 4, previous 3.9 and current 0.1, current becomes 4.1, and alpha 0.5 gives 4.0,
    // which wraps to 0.
    if (current < previous_blink_time_) {
        current += layout_.blink_period_seconds;
    }
    return std::fmod(previous_blink_time_ + (current - previous_blink_time_) * a, layout_.blink_period_seconds);
}

double MobPartModel::_blink_openness(double blink_time) const {
    // Eyes close only in the last blink_duration_seconds of each period: the first half eases shut
    // and the second half eases open, both by smoothstep. So p = 0.25 gives openness 0.5, and p =
    // 0.5 is fully shut.
    const double start = layout_.blink_period_seconds - layout_.blink_duration_seconds;
    if (blink_time < start) {
        return 1.0;
    }
    const double p = (blink_time - start) / layout_.blink_duration_seconds;
    if (p <= 0.5) {
        const double c = 2.0 * p;
        return 1.0 - c * c * (3.0 - 2.0 * c);
    }
    const double o = 2.0 * (p - 0.5);
    return o * o * (3.0 - 2.0 * o);
}

void MobPartModel::_apply_leg_swing(OrientedBox& leg, OrientedBox* foot, double angle, double front_x,
                                    double front_z) const {
    swing_leg(leg, foot, angle, front_x, front_z);
}

void MobPartModel::sync_visuals(const Vec3f& body_origin, double alpha) {
    const double a = std::clamp(alpha, 0.0, 1.0);
    const double gait = previous_gait_phase_ + (gait_phase_ - previous_gait_phase_) * a;
    const double head_weight = previous_head_weight_ + (head_weight_ - previous_head_weight_) * a;
    bool basis_changed = false;
    // The basis is rebuilt only when the facing changes; right is the front turned a quarter turn,
    // so facing +z gives right along +x.
    if (facing_ != placed_facing_) {
        const double fx = facing_[0];
        const double fz = facing_[1];
        const double length = std::hypot(fx, fz);
        front_x_ = fx / length;
        front_z_ = fz / length;
        right_x_ = front_z_;
        right_z_ = -front_x_;
        placed_facing_ = facing_;
        basis_changed = true;
    }
    double head_bob = 0.0;
    if (head_weight > 0.0) {
        // ALONG_FRONT nods forward and back once per gait cycle. The other style bobs up and down
        // twice per cycle, lowest whenever the legs pass upright.
        head_bob = layout_.head_bob_style == MobHeadBobStyle::ALONG_FRONT
                       ? std::sin(gait) * layout_.head_bob_distance * head_weight
                       : -std::cos(2.0 * gait) * layout_.head_bob_distance * head_weight;
    }
    const Geometry geometry{body_origin[0], body_origin[1], body_origin[2], front_x_, front_z_, head_bob,
                            std::sin(gait) * layout_.max_leg_swing_radians};
    // Parts are rewritten only when the pose changes, so a mob standing still costs no writes.
    if (geometry != placed_) {
        place_parts(geometry, basis_changed);
        placed_ = geometry;
    }
    // Blinking scales only the y half size of the eyes and irises, and never below
    // MOB_EYE_MIN_OPENNESS of full height.
    const double scale = std::clamp(_blink_openness(interpolated_blink_time(alpha)), MOB_EYE_MIN_OPENNESS, 1.0);
    const std::array<double, 2> eye_heights{layout_.eye_half_size * scale, layout_.iris_half_size * scale};
    if (eye_heights != placed_eye_heights_) {
        for (std::size_t side = 0; side < 2; ++side) {
            part(layout_.eyes[side]).half_size()[1] = to_f(eye_heights[0]);
            part(layout_.irises[side]).half_size()[1] = to_f(eye_heights[1]);
        }
        placed_eye_heights_ = eye_heights;
    }
}

void MobPartModel::place_parts(const Geometry& g, bool basis_changed) {
    for (std::size_t index = 0; index < boxes_.size(); ++index) {
        const Vec3f& local = layout_.parts[index].local_origin;
        // Only yaw is applied: local x runs along the right axis and local z along the front,
        // while local y stays vertical.
        double x = g.body_x + right_x_ * local[0] + g.front_x * local[2];
        double y = g.body_y + local[1];
        double z = g.body_z + right_z_ * local[0] + g.front_z * local[2];
        if (g.head_bob != 0.0 && index >= layout_.first_head_part && index < layout_.head_part_end) {
            if (layout_.head_bob_style == MobHeadBobStyle::ALONG_FRONT) {
                x += g.front_x * g.head_bob;
                z += g.front_z * g.head_bob;
            } else {
                y += g.head_bob;
            }
        }
        OrientedBox& box = *boxes_[index];
        box.set_origin({to_f(x), to_f(y), to_f(z)});
        // Axes x and z are rewritten only after a turn; the legs' y and z axes are set again by
        // the swing anyway.
        if (basis_changed) {
            box.set_axis_x({to_f(right_x_), 0.0f, to_f(right_z_)});
            box.set_axis_z({to_f(g.front_x), 0.0f, to_f(g.front_z)});
        }
    }
    // The legs swing in the plane of the front part's z axis, read after this pass has set it. The
    // swing also relies on every leg origin having just been reset to rest.
    const OrientedBox& front_part = part(layout_.leg_front_part);
    const double leg_front_x = front_part.axis_z()[0];
    const double leg_front_z = front_part.axis_z()[2];
    for (const MobLegLayout& leg : layout_.legs) {
        OrientedBox* foot = leg.foot >= 0 ? &part(static_cast<std::size_t>(leg.foot)) : nullptr;
        _apply_leg_swing(part(leg.leg), foot, leg.swing_sign * g.leg_swing, leg_front_x, leg_front_z);
    }
}

void MobPartModel::sync_damage_flash(const Vec3f& color, bool is_active) {
    // While the flash is active, every part takes the flash colour. Afterwards, parts that keep
    // their own colour return to it, and the rest take the layout's body colour.
    if (is_active) {
        for (const auto& box : boxes_) {
            box->set_color(color);
        }
        return;
    }
    for (std::size_t index = 0; index < boxes_.size(); ++index) {
        const MobPartLayout& part_layout = layout_.parts[index];
        boxes_[index]->set_color(part_layout.keeps_own_color ? part_layout.color : layout_.body_color);
    }
}

}  // namespace voxmire
