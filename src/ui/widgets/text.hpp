// Drawing and fitting text: placement by an anchor, a translucent variant, truncation to a
// width with "...", and the code-point rules the text widgets share (a character is one
// Unicode code point of the UTF-8 text).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"

namespace voxmire::ui {

// Where a text's bounding rectangle goes; the first anchor given wins, in this order. With none
// the top-left corner goes to (0, 0).
struct TextAnchor {
    std::optional<Point> center;
    std::optional<Point> topleft;
    std::optional<Point> midleft;

    static TextAnchor at_center(Point point) { return {point, std::nullopt, std::nullopt}; }
    static TextAnchor at_topleft(Point point) { return {std::nullopt, point, std::nullopt}; }
    static TextAnchor at_midleft(Point point) { return {std::nullopt, std::nullopt, point}; }
};

// Renders the text antialiased in the colour, places it and returns the rectangle it occupies.
Rect draw_text(Surface& surface, std::string_view text, const Font& font, Color color, const TextAnchor& anchor = {});

// As draw_text with a midleft anchor, the whole text at the opacity alpha (clamped to 0..255).
Rect draw_transparent_text(Surface& surface, std::string_view text, const Font& font, Color color, int alpha,
                           Point midleft);

// The text itself when it fits maximum_width; otherwise the longest fitting prefix of whole
// characters followed by "...", or "..." alone when no non-empty prefix fits.
std::string truncate_text_to_width(std::string_view text, const Font& font, int maximum_width);

// The text without its last character (nothing for an empty text).
std::string_view utf8_without_last_character(std::string_view text);
// The text's first `count` characters.
std::string_view utf8_prefix(std::string_view text, std::size_t count);
// The code point of a text of exactly one well-formed character; absent otherwise.
std::optional<char32_t> utf8_single_code_point(std::string_view text);

}  // namespace voxmire::ui
