// The fluid state byte stored beside every block id: bits 0-3 hold the level (0 empty, 8 full),
// bit 7 marks falling flow. A source is exactly 8, so a full falling cell (136) is never a
// source and a waterfall never becomes renewable. The byte is saved unchanged.
#pragma once

#include <algorithm>
#include <cstdint>

namespace voxmire {

inline constexpr std::uint8_t FLUID_EMPTY = 0;
inline constexpr std::uint8_t FLUID_MIN_LEVEL = 1;
inline constexpr std::uint8_t FLUID_MAX_LEVEL = 8;
inline constexpr std::uint8_t FLUID_SOURCE = FLUID_MAX_LEVEL;
inline constexpr std::uint8_t FLUID_FALLING_FLAG = 128;

// FLUID_FALLING_FLAG with the level clamped to 1..8.
constexpr std::uint8_t make_falling_state(std::int64_t level = FLUID_MAX_LEVEL) {
    const auto clamped = std::clamp<std::int64_t>(level, FLUID_MIN_LEVEL, FLUID_MAX_LEVEL);
    return static_cast<std::uint8_t>(FLUID_FALLING_FLAG | clamped);
}

constexpr int fluid_level(std::int64_t state) { return static_cast<int>(state & 15); }

constexpr bool is_falling_state(std::int64_t state) { return (state & FLUID_FALLING_FLAG) != 0; }

constexpr bool is_fluid_source(std::int64_t state) { return state == FLUID_SOURCE; }

}  // namespace voxmire
