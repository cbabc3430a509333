// JSON text from files read with a bound on how deeply its arrays and objects nest. The parser
// itself does not recurse, but copying, comparing, destroying in part, dumping or walking a
// parsed value recurses once per level: a small file nested a few ten thousand levels deep
// overflows the stack there, long after the reader could have refused it. Every reader of the
// settings and of a world's files parses through here.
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

// A text whose arrays and objects nest deeper than its reader allows. An ArgumentError by kind.
class JsonNestingError : public ArgumentError {
public:
    using ArgumentError::ArgumentError;
    const char* kind() const noexcept override { return "ArgumentError"; }
};

// JsonNestingError "arrays and objects nest deeper than {max_depth} levels (at byte {offset})",
// the offset (from 0) of the first bracket beyond the limit, when the text's arrays and objects
// nest deeper than `max_depth` (>= 0): `[]` and `{}` are one level, a scalar none. Brackets
// inside strings do not count; in a string a backslash escapes the byte after it, so `"\"["`
// holds no bracket. Exact for a valid text; an invalid one is counted the same way (a closing
// bracket without its opening one counts nothing) and left to the parser to refuse. Reads no
// further than the first bracket beyond the limit.
void check_json_nesting_depth(std::string_view text, int max_depth = JSON_MAX_NESTING_DEPTH);

// The text parsed once check_json_nesting_depth has passed it: JsonNestingError for a deeper
// text (the parser never sees it), nlohmann's own exceptions for an invalid one.
nlohmann::ordered_json parse_json_within_depth(std::string_view text, int max_depth = JSON_MAX_NESTING_DEPTH);

}  // namespace voxmire
