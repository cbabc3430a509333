// The length of a game day, shared by the day/night cycle and the weather.
#pragma once

namespace voxmire {

inline constexpr double DEFAULT_DAY_LENGTH_SECONDS = 360.0;

}  // namespace voxmire
