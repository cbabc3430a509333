/*
 * Refuses JSON text that nests too deeply or packs too many members into one object, using one
 * byte scan before nlohmann parses anything. first_place_beyond keeps a stack of open levels and a
 * flag for being inside a string, and it counts an object's members at the opening quote of each
 * key. It stops at the first place beyond either limit. check_json_nesting_depth turns that place
 * into a JsonNestingError, and parse_json_within_depth runs the check before it hands the same
 * text to the parser.
 */
#include "utils/json_nesting.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace voxmire {
namespace {

// One open array or object of the scan.
struct OpenLevel {
    // Only an object's commas set awaits_key again; commas in arrays leave their level untouched.
    bool object = false;
    // After `{` or a `,` of an object: the next string opens a member's key.
    bool awaits_key = false;
    std::size_t members = 0;
};

struct Beyond {
    enum class Limit { None, Depth, Members } limit = Limit::None;
    std::size_t offset = 0;
};

// The first place the text goes beyond either limit: the bracket that opens a level beyond
// `max_depth`, or the opening quote of the key of an object's member beyond `max_members`.
Beyond first_place_beyond(std::string_view text, std::size_t max_depth, std::size_t max_members) {
    std::vector<OpenLevel> open;
    bool in_string = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char byte = text[at];
        if (in_string) {
            if (byte == '\\') {
                // Skips the escaped byte, so an escaped quote cannot close the string; a backslash
                // as the last byte just ends the loop.
                ++at;
            } else if (byte == '"') {
                in_string = false;
            }
            continue;
        }
        switch (byte) {
            case '"':
                in_string = true;
                if (!open.empty() && open.back().awaits_key) {
                    open.back().awaits_key = false;
                    // For `{"a":1,"b":2}` with max_members 1, the quote at byte 1 makes one member
                    // and the quote at byte 7 makes two, so the result is Members at 7.
                    if (++open.back().members > max_members) {
                        return {Beyond::Limit::Members, at};
                    }
                }
                break;
            case '[':
            case '{':
                // For `{"a":{}}` with max_depth 1, the outer brace fits and the inner one at byte
                // 5 is reported.
                if (open.size() + 1 > max_depth) {
                    return {Beyond::Limit::Depth, at};
                }
                open.push_back({byte == '{', byte == '{', 0});
                break;
            case ']':
            case '}':
                if (!open.empty()) {
                    open.pop_back();
                }
                break;
            case ',':
                if (!open.empty() && open.back().object) {
                    open.back().awaits_key = true;
                }
                break;
            default:
                break;
        }
    }
    return {};
}

}  // namespace

void check_json_nesting_depth(std::string_view text, int max_depth, std::size_t max_object_members) {
    // A negative depth becomes 0, so any bracket at all is refused; the message still shows the
    // value the caller passed.
    const std::size_t depth_limit = max_depth < 0 ? 0 : static_cast<std::size_t>(max_depth);
    const Beyond beyond = first_place_beyond(text, depth_limit, max_object_members);
    switch (beyond.limit) {
        case Beyond::Limit::Depth:
            throw JsonNestingError(
                fmt::format("arrays and objects nest deeper than {} levels (at byte {})", max_depth, beyond.offset));
        case Beyond::Limit::Members:
            throw JsonNestingError(fmt::format("an object holds more than {} members (at byte {})", max_object_members,
                                               beyond.offset));
        case Beyond::Limit::None:
            break;
    }
}

nlohmann::ordered_json parse_json_within_depth(std::string_view text, int max_depth, std::size_t max_object_members) {
    check_json_nesting_depth(text, max_depth, max_object_members);
    return nlohmann::ordered_json::parse(text);
}

}  // namespace voxmire
