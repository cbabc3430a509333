// What the scene hands the HUD each frame for the mob under the crosshair: its name, the screen
// point on which the plate's bottom centre sits, its name colour and its depth along the camera's
// forward axis. The scene builds at most one per frame; the HUD draws it and ignores the depth.
#pragma once

#include <array>
#include <string>

namespace voxmire {

// Whole pixels, y growing downward.
struct ScreenPoint {
    int x = 0;
    int y = 0;

    bool operator==(const ScreenPoint&) const = default;
};

struct NameplateRecord {
    std::string text;
    ScreenPoint pos;
    // RGB, 0 to 255 each.
    std::array<int, 3> color{};
    double depth = 0.0;

    bool operator==(const NameplateRecord&) const = default;
};

}  // namespace voxmire
