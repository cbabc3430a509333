// The pose arithmetic of the first-person viewmodel: the anchor in front of the eye and the
// rotated bases of the held block, the held item and the empty-hand forearm. Every basis is a
// (right, up, front) triple with right x up = -front, as the camera's is; inputs and results are
// 32-bit vectors, the arithmetic is done in double.
#pragma once

#include <array>

namespace voxmire {

using ViewModelVec3 = std::array<float, 3>;

struct ViewModelBasis {
    ViewModelVec3 right;
    ViewModelVec3 up;
    ViewModelVec3 front;

    bool operator==(const ViewModelBasis&) const = default;
};

// The pose constants: lengths in blocks, angles in degrees.
struct ViewModelTuning {
    double held_block_down_offset = -0.45;
    double held_block_right_offset = 0.0;
    double held_block_forward_offset = 0.01;
    double held_block_pitch_degrees = -20.0;
    double held_block_yaw_degrees = -30.0;
    double held_block_roll_degrees = 2.5;
    double held_item_half_width = 0.28;
    double held_item_half_height = 0.28;
    double held_item_half_thickness = 0.0078125;
    double held_item_down_offset = -0.34;
    double held_item_right_offset = 0.02;
    double held_item_forward_offset = 0.02;
    double held_item_eat_forward_offset = -0.22;
    double held_item_eat_right_offset = -0.2;
    double held_item_eat_up_offset = 0.22;
    double held_item_eat_bob_offset = 0.035;
    double held_item_pitch_degrees = -12.0;
    double held_item_yaw_degrees = -24.0;
    double held_item_roll_degrees = 18.0;
    double forearm_forward_tilt_degrees = -15.0;

    bool operator==(const ViewModelTuning&) const = default;
};

// A basis turned by pitch (front towards up), yaw (front towards -right) and roll (right
// towards -up), all in radians.
ViewModelBasis compose_viewmodel_basis(const ViewModelBasis& basis, double pitch, double yaw, double roll);

// The point in front of the eye that the shown box hangs from.
ViewModelVec3 calculate_anchor_center(const ViewModelVec3& camera_pos, const ViewModelVec3& front,
                                      const ViewModelVec3& right, const ViewModelVec3& up, double attack, double place);

// The camera basis swung by the animation amounts; at rest, rolled by -10 degrees.
ViewModelBasis build_animated_viewmodel_basis(const ViewModelVec3& right, const ViewModelVec3& up,
                                              const ViewModelVec3& front, double attack, double place, double snap,
                                              double eat, double eat_bob);
// The forearm from the animated basis (built without the eat amounts), tilted forward.
ViewModelBasis build_forearm_basis(const ViewModelVec3& local_right, const ViewModelVec3& local_up,
                                   const ViewModelVec3& local_front, const ViewModelTuning& tuning);
// The held block from the camera basis itself, so it never turns with the animation.
ViewModelBasis build_held_block_basis(const ViewModelVec3& right, const ViewModelVec3& up, const ViewModelVec3& front,
                                      const ViewModelTuning& tuning);
// The held item from the animated basis.
ViewModelBasis build_held_item_basis(const ViewModelVec3& local_right, const ViewModelVec3& local_up,
                                     const ViewModelVec3& local_front, const ViewModelTuning& tuning);

}  // namespace voxmire
