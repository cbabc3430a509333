/*
 * Turns animation amounts into viewmodel poses. Each builder picks pitch, yaw and roll in degrees,
 * converts them to radians and hands them to compose_viewmodel_basis, which writes each new axis
 * as a weighted mix of the three old ones. calculate_anchor_center separately pushes the camera
 * position out along the camera's axes.
 */
#include "entities/viewmodel/transforms.hpp"

#include <cmath>
#include <numbers>

namespace voxmire {

namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// a x ka + b x kb + c x kc, in double, stored as floats.
ViewModelVec3 combine(const ViewModelVec3& a, double ka, const ViewModelVec3& b, double kb, const ViewModelVec3& c,
                      double kc) {
    ViewModelVec3 result{};
    for (std::size_t i = 0; i < 3; ++i) {
        result[i] = static_cast<float>(static_cast<double>(a[i]) * ka + static_cast<double>(b[i]) * kb +
                                       static_cast<double>(c[i]) * kc);
    }
    return result;
}

ViewModelBasis compose_degrees(const ViewModelVec3& right, const ViewModelVec3& up, const ViewModelVec3& front,
                               double pitch, double yaw, double roll) {
    return compose_viewmodel_basis({right, up, front}, radians(pitch), radians(yaw), radians(roll));
}

}  // namespace

// The weights are the rows of the rotation Rz(roll) Ry(yaw) Rx(pitch). With all three angles zero,
// the cosines are 1 and the sines are 0, so the basis comes back unchanged.
ViewModelBasis compose_viewmodel_basis(const ViewModelBasis& basis, double pitch, double yaw, double roll) {
    const double sp = std::sin(pitch);
    const double cp = std::cos(pitch);
    const double sy = std::sin(yaw);
    const double cy = std::cos(yaw);
    const double sr = std::sin(roll);
    const double cr = std::cos(roll);
    const auto& [r, u, f] = basis;
    return {
        combine(r, cr * cy, u, cr * sy * sp - sr * cp, f, cr * sy * cp + sr * sp),
        combine(r, sr * cy, u, cr * cp + sr * sy * sp, f, sr * sy * cp - cr * sp),
        combine(r, -sy, u, cy * sp, f, cy * cp),
    };
}

ViewModelVec3 calculate_anchor_center(const ViewModelVec3& camera_pos, const ViewModelVec3& front,
                                      const ViewModelVec3& right, const ViewModelVec3& up, double attack,
                                      double place) {
    // At rest the anchor is 0.78 ahead, 0.38 right and 0.34 down. A full attack moves it to 0.82
    // ahead, 0.14 right and 0.54 down, which pulls the swing across and below the view.
    const double forward = 0.78 + 0.14 * place + 0.04 * attack;
    const double sideways = 0.38 - 0.24 * attack - 0.05 * place;
    const double upward = -0.34 - 0.2 * attack + 0.04 * place;
    ViewModelVec3 result{};
    for (std::size_t i = 0; i < 3; ++i) {
        result[i] = static_cast<float>(static_cast<double>(camera_pos[i]) + static_cast<double>(front[i]) * forward +
                                       static_cast<double>(right[i]) * sideways + static_cast<double>(up[i]) * upward);
    }
    return result;
}

ViewModelBasis build_animated_viewmodel_basis(const ViewModelVec3& right, const ViewModelVec3& up,
                                              const ViewModelVec3& front, double attack, double place, double snap,
                                              double eat, double eat_bob) {
    // At rest only the -10 degree roll remains. At the attack's peak (attack 1, snap 0) the angles
    // are pitch -42, yaw -18 and roll -30.
    const double pitch = -42.0 * attack + 10.0 * place - 28.0 * eat + 8.0 * eat_bob;
    const double yaw = -18.0 * attack + 16.0 * eat;
    const double roll = -10.0 - 20.0 * attack + 8.0 * snap + 22.0 * eat + 8.0 * eat_bob;
    return compose_degrees(right, up, front, pitch, yaw, roll);
}

ViewModelBasis build_forearm_basis(const ViewModelVec3& local_right, const ViewModelVec3& local_up,
                                   const ViewModelVec3& local_front, const ViewModelTuning& tuning) {
    // Only pitch is applied, so the forearm keeps the yaw and roll already in the animated basis
    // it is given.
    return compose_degrees(local_right, local_up, local_front, tuning.forearm_forward_tilt_degrees, 0.0, 0.0);
}

ViewModelBasis build_held_block_basis(const ViewModelVec3& right, const ViewModelVec3& up, const ViewModelVec3& front,
                                      const ViewModelTuning& tuning) {
    // With the default tuning this is pitch -20, yaw -30 and roll 2.5, a fixed tilt against the
    // camera axes.
    return compose_degrees(right, up, front, tuning.held_block_pitch_degrees, tuning.held_block_yaw_degrees,
                           tuning.held_block_roll_degrees);
}

ViewModelBasis build_held_item_basis(const ViewModelVec3& local_right, const ViewModelVec3& local_up,
                                     const ViewModelVec3& local_front, const ViewModelTuning& tuning) {
    // The item's fixed tilt (by default pitch -12, yaw -24, roll 18) is applied on top of whatever
    // swing the local axes already carry.
    return compose_degrees(local_right, local_up, local_front, tuning.held_item_pitch_degrees,
                           tuning.held_item_yaw_degrees, tuning.held_item_roll_degrees);
}

}  // namespace voxmire
