// Small value rules of the settings screens: how a stored value finds its option, whole-number
// clamping of loaded values and the theme mode's normal form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ui/settings/definitions.hpp"

namespace voxmire::ui {

// The value's text form, without surrounding white space, in lower case. A whole number is its
// decimal text and a fraction keeps its decimal point ("2.0"), so the two never meet.
std::string normalized_option_value(const nlohmann::ordered_json& value);
std::string normalized_option_value(const SettingOptionValue& value);

// The index of the first option whose value's normalised text equals the setting's; the
// default index when none does.
std::size_t option_index_for_setting_value(const SettingOptions& options, const nlohmann::ordered_json& setting_value,
                                           std::size_t default_index = 0);

// The value rounded to a whole number (halves to even), then clamped to the range. A NaN gives
// the minimum.
int clamp_integer(double value, int minimum_value, int maximum_value);

// "light" when the normalised text is "light", otherwise "dark".
std::string normalize_theme_mode(const nlohmann::ordered_json& theme_mode);

}  // namespace voxmire::ui
