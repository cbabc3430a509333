// The player's hitbox in blocks; the crouching height is half the standing one.
#pragma once

namespace voxmire {

inline constexpr double PLAYER_HITBOX_WIDTH = 0.5;
inline constexpr double PLAYER_STANDING_HEIGHT = 1.8;
inline constexpr double PLAYER_CROUCHING_HEIGHT = PLAYER_STANDING_HEIGHT / 2.0;
inline constexpr double PLAYER_HITBOX_DEPTH = 0.5;

}  // namespace voxmire
