#include "utils/json_nesting.hpp"

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace voxmire {
namespace {

// The offset of the first bracket that opens a level beyond `max_depth`, or npos.
std::size_t first_bracket_beyond(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char byte = text[at];
        if (in_string) {
            if (byte == '\\') {
                ++at;
            } else if (byte == '"') {
                in_string = false;
            }
            continue;
        }
        switch (byte) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > max_depth) {
                    return at;
                }
                break;
            case ']':
            case '}':
                if (depth > 0) {
                    --depth;
                }
                break;
            default:
                break;
        }
    }
    return std::string_view::npos;
}

}  // namespace

void check_json_nesting_depth(std::string_view text, int max_depth) {
    const std::size_t limit = max_depth < 0 ? 0 : static_cast<std::size_t>(max_depth);
    if (const std::size_t beyond = first_bracket_beyond(text, limit); beyond != std::string_view::npos) {
        throw JsonNestingError(
            fmt::format("arrays and objects nest deeper than {} levels (at byte {})", max_depth, beyond));
    }
}

nlohmann::ordered_json parse_json_within_depth(std::string_view text, int max_depth) {
    check_json_nesting_depth(text, max_depth);
    return nlohmann::ordered_json::parse(text);
}

}  // namespace voxmire
