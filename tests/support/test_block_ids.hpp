// Block ids of the game's table, written out for tests so that fixtures read as the blocks
// they hold.
#pragma once

#include <cstdint>

namespace voxmire::testing {

inline constexpr std::uint8_t AIR = 0;
inline constexpr std::uint8_t STONE = 3;
inline constexpr std::uint8_t LAVA = 4;
inline constexpr std::uint8_t WATER = 5;
inline constexpr std::uint8_t ICE = 9;
inline constexpr std::uint8_t LEAVES = 11;
inline constexpr std::uint8_t LAMP = 21;
inline constexpr std::uint8_t TALL_GRASS = 22;

}  // namespace voxmire::testing
