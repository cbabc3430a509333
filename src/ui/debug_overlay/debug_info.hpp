// The game's source of the debug panel's pairs: the player's position, vertical speed, movement
// flags, saturation and endurance, the scene's targeted cell, mob counts, weather and world
// time, read fresh at every call. The game loop builds one after the first chunk window is
// loaded and hands it to the panel. Main thread only.
#pragma once

#include "ui/debug_overlay/debug_overlay.hpp"

namespace voxmire {
class Player;
class Scene;
}  // namespace voxmire

namespace voxmire::ui {

class DebugInfo final : public DebugInfoSource {
public:
    // The player and the scene must outlive the source.
    DebugInfo(const Player& player, const Scene& scene) : player_(player), scene_(scene) {}

    // "Pos", "Vel Y", "Grounded", "In Water", "Is Running", "Is Crouching", "Saturation",
    // "Endurance", "Look Target", "Active Mobs", "Visible Mobs", "Weather", "Time", in this order.
    DebugPairs info() override;

private:
    const Player& player_;
    const Scene& scene_;
};

}  // namespace voxmire::ui
