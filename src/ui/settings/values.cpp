/*
 * Reduces stored setting values and option values to one comparable text form, so a loaded setting
 * can be matched to its option list. It also clamps numeric settings and folds the theme mode to
 * one of two names.
 */
#include "ui/settings/values.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <nlohmann/json.hpp>

#include "utils/numeric.hpp"
#include "utils/text_format.hpp"

namespace voxmire::ui {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative char values.
std::string lower_trimmed(std::string_view text) {
    std::string result(trim_whitespace(text));
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return result;
}

}  // namespace

std::string normalized_option_value(const nlohmann::ordered_json& value) {
    if (value.is_string()) {
        return lower_trimmed(value.get_ref<const std::string&>());
    }
    if (value.is_number_float()) {
        return lower_trimmed(format_float(value.get<double>()));
    }
    if (value.is_null()) {
        return "none";
    }
    // Booleans, integers, arrays and objects fall back to their JSON text, so true becomes "true"
    // and 42 becomes "42".
    return lower_trimmed(value.dump());
}

std::string normalized_option_value(const SettingOptionValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return lower_trimmed(*text);
    }
    // The integer alternative uses to_string, which matches the dumped text of a JSON integer. A
    // stored 3 therefore finds the option 3.
    return std::to_string(std::get<std::int64_t>(value));
}

std::size_t option_index_for_setting_value(const SettingOptions& options, const nlohmann::ordered_json& setting_value,
                                           std::size_t default_index) {
    // The setting is normalised once, outside the loop. With duplicate option values the lowest
    // index wins.
    const std::string wanted = normalized_option_value(setting_value);
    for (std::size_t index = 0; index < options.size(); ++index) {
        if (normalized_option_value(options[index].value) == wanted) {
            return index;
        }
    }
    return default_index;
}

int clamp_integer(double value, int minimum_value, int maximum_value) {
    // Without this check, NaN would pass through std::clamp unchanged and reach the int
    // conversion.
    if (std::isnan(value)) {
        return minimum_value;
    }
    const double rounded = round_half_even(value);
    // Clamping is done in double before the cast, so a value such as 1e12 is cut to the maximum
    // rather than overflowing int.
    return static_cast<int>(std::clamp(rounded, static_cast<double>(minimum_value), static_cast<double>(maximum_value)));
}

std::string normalize_theme_mode(const nlohmann::ordered_json& theme_mode) {
    // A null gives "none" and so falls to "dark", while " Light " normalises to "light".
    return normalized_option_value(theme_mode) == "light" ? "light" : "dark";
}

}  // namespace voxmire::ui
