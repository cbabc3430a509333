// JSON text from files read with a bound on how deeply its arrays and objects nest and on how
// many members one object holds, both judged in one scan before the parser sees the text.
// The parser itself does not recurse, but copying, comparing, destroying in part, dumping or
// walking a parsed value recurses once per level: a small file nested a few ten thousand levels
// deep overflows the stack there, long after the reader could have refused it. And an ordered
// object finds a key by a linear search of the keys before it, so parsing an object of n distinct
// keys costs about n^2 compares: a megabyte of keys in one object freezes the reader for seconds.
// Every reader of the settings and of a world's files parses through here.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "utils/errors.hpp"

namespace voxmire {

// The game writes at most five levels (world.json's root, "player", "inventory", "hotbar" and a
// slot row; a mob page four, the commit list three, the settings two). Sixteen leaves room for
// members to come and for hand-edited settings, and keeps every recursion over a parsed value a
// few kilobytes of stack deep.
inline constexpr int JSON_MAX_NESTING_DEPTH = 16;

// The widest object the game writes is the settings' "graphics" section in its custom form (the
// quality and 14 keys); world.json's root holds 9 members, the player row 9, a mob record 5, a
// mob page 3, a placed-item row 3, a commit row 2, an inventory and a stack row 2 each. 256
// leaves room for members to come and for hand-edited settings, while a parse costs about 128
// key compares per member at most: a file filled to its size cap with objects at the bound
// parses in a small multiple of the time a linear parse takes.
inline constexpr std::size_t JSON_MAX_OBJECT_MEMBERS = 256;

// A text whose arrays and objects nest deeper, or whose object holds more members, than its
// reader allows. An ArgumentError by kind.
class JsonNestingError : public ArgumentError {
public:
    using ArgumentError::ArgumentError;
    const char* kind() const noexcept override { return "ArgumentError"; }
};

// JsonNestingError when the text's arrays and objects nest deeper than `max_depth` (>= 0) or one
// of its objects holds more than `max_object_members` members, whichever the text reaches first:
// - "arrays and objects nest deeper than {max_depth} levels (at byte {offset})", the offset (from
//   0) of the first bracket beyond the limit: `[]` and `{}` are one level, a scalar none;
// - "an object holds more than {max_object_members} members (at byte {offset})", the offset of
//   the opening quote of the key of the first member beyond the bound: a member is counted at its
//   key, the first string after the object's `{` or after one of its own commas, so `{}` holds
//   none and a nested object's members count for that object only. Arrays are not bounded:
//   parsing them costs no more than their length.
// Brackets, commas and quotes inside strings do not count; in a string a backslash escapes the
// byte after it, so `"\"["` holds no bracket. Exact for a valid text; an invalid one is counted
// the same way (a closing bracket without its opening one counts nothing) and left to the parser
// to refuse. Reads no further than the first place beyond a limit.
void check_json_nesting_depth(std::string_view text, int max_depth = JSON_MAX_NESTING_DEPTH,
                              std::size_t max_object_members = JSON_MAX_OBJECT_MEMBERS);

// The text parsed once check_json_nesting_depth has passed it: JsonNestingError for a deeper or
// wider text (the parser never sees it), nlohmann's own exceptions for an invalid one.
nlohmann::ordered_json parse_json_within_depth(std::string_view text, int max_depth = JSON_MAX_NESTING_DEPTH,
                                               std::size_t max_object_members = JSON_MAX_OBJECT_MEMBERS);

}  // namespace voxmire
