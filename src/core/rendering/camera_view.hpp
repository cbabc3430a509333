// The camera as the renderer reads it each frame: the eye position and its unit basis.
#pragma once

#include "utils/math_utils.hpp"

namespace voxmire {

struct CameraView {
    Vec3 position{0.0, 0.0, 0.0};
    Vec3 front{0.0, 0.0, -1.0};  // unit vector the camera looks along
    Vec3 right{1.0, 0.0, 0.0};   // unit vector to the right of the screen
    Vec3 up{0.0, 1.0, 0.0};      // unit vector to the top of the screen

    bool operator==(const CameraView&) const = default;
};

}  // namespace voxmire
