/*
 * Draws text placed by an anchor and fits text to a width, treating a character as one UTF-8 code
 * point. placed turns a rendered size and an anchor into the rectangle that both drawing functions
 * blit to and pass to record_drawn. The UTF-8 helpers find character boundaries by skipping
 * continuation bytes, and utf8_single_code_point fully decodes one character.
 */
#include "ui/widgets/text.hpp"

#include <algorithm>

#include "ui/drawing/draw_log.hpp"
#include "utils/numeric.hpp"
#include "utils/text_format.hpp"

namespace voxmire::ui {
namespace {

constexpr std::string_view ELLIPSIS = "...";

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Anchors are checked in the order center, topleft, midleft, so only the first one present counts;
// center and midleft offset the point by half the size through floor_div.
Rect placed(TextSize size, const TextAnchor& anchor) {
    if (anchor.center) {
        return {anchor.center->x - floor_div(size.width, 2), anchor.center->y - floor_div(size.height, 2), size.width,
                size.height};
    }
    if (anchor.topleft) {
        return {anchor.topleft->x, anchor.topleft->y, size.width, size.height};
    }
    if (anchor.midleft) {
        return {anchor.midleft->x, anchor.midleft->y - floor_div(size.height, 2), size.width, size.height};
    }
    return {0, 0, size.width, size.height};
}

}  // namespace

Rect draw_text(Surface& surface, std::string_view text, const Font& font, Color color, const TextAnchor& anchor) {
    const Surface image = font.render(text, color);
    const Rect rect = placed({image.width(), image.height()}, anchor);
    surface.blit(image, {rect.x, rect.y});
    record_drawn(surface, DrawnKind::TEXT, rect, std::string(text));
    return rect;
}

Rect draw_transparent_text(Surface& surface, std::string_view text, const Font& font, Color color, int alpha,
                           Point midleft) {
    const Surface image = font.render(text, color);
    const Rect rect = placed({image.width(), image.height()}, TextAnchor::at_midleft(midleft));
    surface.blit(image, {rect.x, rect.y}, std::clamp(alpha, 0, 255));
    record_drawn(surface, DrawnKind::TEXT, rect, std::string(text));
    return rect;
}

std::string truncate_text_to_width(std::string_view text, const Font& font, int maximum_width) {
    if (font.width(text) <= maximum_width) {
        return std::string(text);
    }
    // The full text is already too wide, so the first candidate already drops a character; for
    // "abcdef" the tries are "abcde...", "abcd..." and so on down to "a...".
    std::string_view rest = utf8_without_last_character(text);
    while (!rest.empty()) {
        std::string candidate = std::string(rest) + std::string(ELLIPSIS);
        if (font.width(candidate) <= maximum_width) {
            return candidate;
        }
        rest = utf8_without_last_character(rest);
    }
    // Reached when not even one character fits with the ellipsis; the bare "..." is returned
    // without being measured, so it may be wider than maximum_width.
    return std::string(ELLIPSIS);
}

std::string_view utf8_without_last_character(std::string_view text) {
    std::size_t end = text.size();
    // Steps back over trailing continuation bytes to the last lead byte, then cuts before it; a
    // text made only of continuation bytes gives an empty view.
    while (end > 0 && is_continuation_byte(text[end - 1])) {
        --end;
    }
    return text.substr(0, end == 0 ? 0 : end - 1);
}

std::string_view utf8_prefix(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    // Counts lead bytes and cuts at the one that would start character count + 1; for "hé!" and
    // count 2 the cut is before '!' at byte 3, and a count at or past the length returns the whole
    // text.
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (!is_continuation_byte(text[index])) {
            if (seen == count) {
                return text.substr(0, index);
            }
            ++seen;
        }
    }
    return text;
}

std::optional<char32_t> utf8_single_code_point(std::string_view text) {
    if (text.empty() || utf8_length(text) != 1 || is_continuation_byte(text[0])) {
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t code_point = 0;
    if (lead < 0x80) {
        length = 1;
        code_point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // The byte count must match the length the lead byte announces, so a truncated or padded
    // sequence gives nothing.
    if (text.size() != length) {
        return std::nullopt;
    }
    // Each following byte adds six payload bits: "é" is C3 A9, giving 0x03, then (0x03 << 6) |
    // 0x29 = 0xE9.
    for (std::size_t index = 1; index < length; ++index) {
        code_point = (code_point << 6) | (static_cast<unsigned char>(text[index]) & 0x3F);
    }
    // Refuses overlong encodings (C0 80 decodes to 0, below the 0x80 a two-byte sequence needs),
    // values past 0x10FFFF and UTF-16 surrogates.
    constexpr char32_t smallest_of_length[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < smallest_of_length[length] || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return std::nullopt;
    }
    return code_point;
}

}  // namespace voxmire::ui
