// What the start menu hands to the start-up sequence: the launch selection's keys in their
// order, and the rules for the seed text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ui/drawing/fonts.hpp"

namespace voxmire::ui {

inline constexpr int SEED_MAX_DIGITS = 18;
inline constexpr std::string_view GRAPHICS_QUALITY_SELECTION_KEY = "graphics_quality";
inline constexpr std::string_view DISPLAY_FULLSCREEN_SELECTION_KEY = "display_fullscreen";
inline constexpr std::string_view DISPLAY_SIZE_SELECTION_KEY = "display_size";
inline constexpr std::string_view DISPLAY_WINDOWED_SIZE_SELECTION_KEY = "display_windowed_size";

// The seed text without surrounding white space read as a decimal whole number; 1337 for an
// empty text, a lone "-" and any text that does not read as a 64-bit whole number.
std::int64_t parse_world_seed(std::string_view text);

// The selection in the order "graphics_quality", "name", "seed", "display_fullscreen",
// "display_size", "display_windowed_size"; each display key only when given. Sizes are
// [width, height].
nlohmann::ordered_json build_start_menu_payload(std::string_view graphics_quality, std::string_view world_name,
                                                std::int64_t world_seed,
                                                std::optional<bool> display_fullscreen = std::nullopt,
                                                std::optional<TextSize> display_size = std::nullopt,
                                                std::optional<TextSize> display_windowed_size = std::nullopt);

}  // namespace voxmire::ui
