// The rules that make a world name safe to use as a save folder name.
#pragma once

#include <string>
#include <string_view>

namespace voxmire {

inline constexpr std::string_view DEFAULT_WORLD_NAME = "default";
inline constexpr std::size_t WORLD_NAME_MAX_LENGTH = 48;
inline constexpr std::string_view WORLD_NAME_ALLOWED_CHARACTERS =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-";
inline constexpr std::string_view INVALID_WORLD_NAME_CHARACTERS = "<>:\"/\\|?*";

class WorldNameValidator {
public:
    WorldNameValidator() = delete;
    // The strict rule: the name trimmed of blanks, or ArgumentError with the first failing
    // rule's message. The save manager calls it last before a name becomes a folder.
    static std::string validate(std::string_view world_name);
};

// The lenient rule for the settings and the start menu: the validated name, or the validated
// default when the name fails (ArgumentError only when the default itself is invalid).
std::string normalize_world_name(std::string_view world_name, std::string_view default_name = DEFAULT_WORLD_NAME);

}  // namespace voxmire
