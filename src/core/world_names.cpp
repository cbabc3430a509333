/*
 * Checks a proposed world name against the rules that make it usable as a save folder, throwing
 * ArgumentError with the message of the first rule it breaks; normalize_world_name falls back to
 * the validated default instead of throwing. The checks run in a fixed order so each name gets the
 * most specific message: emptiness after trimming, the dot names, length, characters that file
 * systems forbid, characters outside the allowed set, then reserved device names.
 */
#include "core/world_names.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "utils/errors.hpp"
#include "utils/text_format.hpp"

namespace voxmire {
namespace {

// Windows refuses these as file or folder names whatever their case; a world folder must be
// portable, so they are refused everywhere.
bool is_reserved_device_name(std::string_view name) {
    // The name is compared after upper-casing, so "con" and "Con" are caught as well.
    static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (std::find(plain.begin(), plain.end(), upper) != plain.end()) {
        return true;
    }
    // This catches COM or LPT followed by one digit: "lpt1" becomes "LPT1", which has four
    // characters, the LPT prefix and '1' in range, so it is refused.
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
           upper[3] <= '9';
}

// The name between single quotes with each backslash written twice, whatever else it holds.
std::string quoted_name(std::string_view name) {
    std::string quoted = "'";
    for (const char c : name) {
        quoted += c;
        if (c == '\\') {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace

std::string WorldNameValidator::validate(std::string_view world_name) {
    // Every later check, and the returned value, use this trimmed view.
    const std::string_view name = trim_whitespace(world_name);
    if (name.empty()) {
        throw ArgumentError("world_name must not be empty.");
    }
    if (name == "." || name == "..") {
        throw ArgumentError("world_name must be a folder name, not a relative path.");
    }
    if (utf8_length(name) > WORLD_NAME_MAX_LENGTH) {
        throw ArgumentError("world_name must be at most 48 characters.");
    }
    if (name.find_first_of(INVALID_WORLD_NAME_CHARACTERS) != std::string_view::npos) {
        throw ArgumentError("world_name contains a character that is not valid for save folders: " +
                            quoted_name(world_name));
    }
    if (name.find_first_not_of(WORLD_NAME_ALLOWED_CHARACTERS) != std::string_view::npos) {
        throw ArgumentError("world_name may only contain letters, numbers, spaces, underscores, and hyphens.");
    }
    if (is_reserved_device_name(name)) {
        throw ArgumentError("world_name must not be a device name reserved by Windows: " + quoted_name(name));
    }
    return std::string(name);
}

std::string normalize_world_name(std::string_view world_name, std::string_view default_name) {
    try {
        return WorldNameValidator::validate(world_name);
    } catch (const ArgumentError&) {
        // An invalid default is not caught here; its ArgumentError reaches the caller.
        return WorldNameValidator::validate(default_name);
    }
}

}  // namespace voxmire
