/*
 * Turns the start menu's inputs into the launch selection. parse_world_seed reads the seed field's
 * text, mapping decimal digits from other scripts to ASCII and falling back to the default seed on
 * any failure. build_start_menu_payload then writes the keys in a fixed order.
 */
#include "ui/start_menu/payload.hpp"

#include <nlohmann/json.hpp>

#include "core/settings_values.hpp"
#include "ui/widgets/text.hpp"
#include "ui/widgets/unicode_digits.hpp"
#include "utils/constants.hpp"
#include "utils/text_format.hpp"
#include "utils/value_conversion.hpp"

namespace voxmire::ui {

namespace {

// The text with decimal digits of every script written as ASCII digits (the seed field accepts
// them); absent when a character is malformed.
std::optional<std::string> with_ascii_digits(std::string_view text) {
    std::string result;
    while (!text.empty()) {
        // Each pass takes one UTF-8 character.
        const std::string_view character = utf8_prefix(text, 1);
        const std::optional<char32_t> code_point = utf8_single_code_point(character);
        if (!code_point) {
            return std::nullopt;
        }
        // ASCII is copied as it is; only non-ASCII characters with a decimal value are mapped, so
        // a non-ASCII digit of value 7 becomes '7'.
        const std::optional<int> digit = *code_point < 0x80 ? std::nullopt : unicode_decimal_value(*code_point);
        // Characters that are not digits are kept, which leaves whole_number_from_text to reject
        // them.
        result += digit ? std::string(1, static_cast<char>('0' + *digit)) : std::string(character);
        text.remove_prefix(character.size());
    }
    return result;
}

}  // namespace

std::int64_t parse_world_seed(std::string_view text) {
    const std::string_view trimmed = trim_whitespace(text);
    // An empty field and a lone minus sign both give the default seed, before any digit mapping is
    // tried.
    if (trimmed.empty() || trimmed == "-") {
        return DEFAULT_WORLD_SEED;
    }
    const std::optional<std::string> ascii = with_ascii_digits(trimmed);
    if (!ascii) {
        return DEFAULT_WORLD_SEED;
    }
    // Any text that whole_number_from_text cannot read also falls back to the default seed.
    return whole_number_from_text(*ascii).value_or(DEFAULT_WORLD_SEED);
}

nlohmann::ordered_json build_start_menu_payload(std::string_view graphics_quality, std::string_view world_name,
                                                std::int64_t world_seed, std::optional<bool> display_fullscreen,
                                                std::optional<TextSize> display_size,
                                                std::optional<TextSize> display_windowed_size) {
    // ordered_json keeps insertion order, so the order of the assignments below is the key order.
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload[std::string(GRAPHICS_QUALITY_SELECTION_KEY)] = graphics_quality;
    payload[std::string(to_text(SettingsKey::WORLD_NAME))] = world_name;
    payload[std::string(to_text(SettingsKey::WORLD_SEED))] = world_seed;
    // An absent option leaves its key out entirely rather than writing null.
    if (display_fullscreen) {
        payload[std::string(DISPLAY_FULLSCREEN_SELECTION_KEY)] = *display_fullscreen;
    }
    if (display_size) {
        // The braced pair becomes a two-element JSON array.
        payload[std::string(DISPLAY_SIZE_SELECTION_KEY)] = {display_size->width, display_size->height};
    }
    if (display_windowed_size) {
        payload[std::string(DISPLAY_WINDOWED_SIZE_SELECTION_KEY)] = {display_windowed_size->width,
                                                                     display_windowed_size->height};
    }
    return payload;
}

}  // namespace voxmire::ui
