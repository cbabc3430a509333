// Program-wide constants shared by the window, the menus and the settings.
#pragma once

#include <cstdint>
#include <string_view>

namespace voxmire {

inline constexpr std::string_view TITLE = "Voxmire";
inline constexpr int INITIAL_WIDTH = 1024;
inline constexpr int INITIAL_HEIGHT = 768;
inline constexpr std::int64_t DEFAULT_WORLD_SEED = 1337;

}  // namespace voxmire
