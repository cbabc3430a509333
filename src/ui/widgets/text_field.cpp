/*
 * A one-line input whose focus ties its methods together: handle_event moves focus on left presses
 * and edits the text on key presses, passing typed text through can_accept_character. update
 * blinks the cursor from frame time only while focused. draw lays out a rounded box, the
 * placeholder or the text truncated to fit, and the cursor, all sized from the field's height.
 */
#include "ui/widgets/text_field.hpp"

#include <algorithm>
#include <utility>

#include "ui/drawing/draw_log.hpp"
#include "ui/widgets/text.hpp"
#include "ui/widgets/unicode_digits.hpp"
#include "utils/text_format.hpp"

namespace voxmire::ui {

TextField::TextField(Rect rect_, Font font_, std::string placeholder_, bool accepts_only_numbers_,
                     std::optional<std::size_t> max_length_, std::optional<std::u32string> allowed_characters_,
                     const MenuTheme& theme_)
    : rect(rect_),
      font(std::move(font_)),
      placeholder(std::move(placeholder_)),
      accepts_only_numbers(accepts_only_numbers_),
      max_length(max_length_),
      allowed_characters(std::move(allowed_characters_)),
      theme(theme_) {}

void TextField::configure_for_settings_row(const Rect& new_rect, const Font& new_font, const MenuTheme& new_theme,
                                           bool enabled) {
    rect = new_rect;
    font = new_font;
    set_theme(new_theme);
    is_enabled = enabled;
}

bool TextField::handle_event(const UiEvent& event) {
    // A disabled field loses its focus and consumes nothing.
    if (!is_enabled) {
        is_focused = false;
        return false;
    }
    if (event.is_left_press()) {
        // Every left press sets focus, so a press outside unfocuses, but only a press inside is
        // consumed.
        is_focused = rect.contains(event.position);
        return is_focused;
    }
    if (event.kind != UiEventKind::KEY_DOWN || !is_focused) {
        return false;
    }
    if (event.key == keys::BACKSPACE) {
        text = std::string(utf8_without_last_character(text));
    } else if (event.key == keys::RETURN || event.key == keys::KEYPAD_ENTER) {
        is_focused = false;
    } else if (can_accept_character(event.text)) {
        text += event.text;
    }
    // Any key press while focused is consumed, even when its text is rejected; Backspace on an
    // empty text leaves it empty.
    return true;
}

bool TextField::can_accept_character(std::string_view character) const {
    const std::optional<char32_t> code_point = utf8_single_code_point(character);
    if (!code_point) {
        return false;
    }
    // Length counts characters, and a text an owner wrote at or past max_length blocks further
    // typing.
    if (max_length && utf8_length(text) >= *max_length) {
        return false;
    }
    if (allowed_characters && allowed_characters->find(*code_point) == std::u32string::npos) {
        return false;
    }
    if (accepts_only_numbers) {
        // A minus is taken only as the first character: "-5" can be typed, "5-" cannot.
        return is_unicode_digit(*code_point) || (*code_point == U'-' && text.empty());
    }
    return true;
}

void TextField::update(double delta_seconds) {
    // Unfocused, the cursor is hidden, so once focused it first appears after one blink period:
    // deltas 0.2, 0.2 and 0.1 bring the timer to 0.5 ≥ 0.45 and show it.
    if (!is_focused) {
        cursor_visible = false;
        cursor_timer = 0.0;
        return;
    }
    cursor_timer += delta_seconds;
    if (cursor_timer >= TEXT_CURSOR_BLINK_SECONDS) {
        cursor_visible = !cursor_visible;
        cursor_timer = 0.0;
    }
}

void TextField::draw(Surface& surface) const {
    const int h = rect.height;
    const Color border = color_from_theme(is_focused ? theme.seed_focus_border : theme.dropdown_bg);
    // Sizes follow the height; for h = 48 the focused border is 2, the radius 9, the inset 4, the
    // padding 12 and the cursor's vertical inset 9.
    const int border_width = is_focused ? std::max(2, h / 24) : 1;
    const int radius = std::max(4, h / 5);
    const int inset = std::max(2, h / 12);
    const DrawnGroup group(surface);
    record_drawn(surface, DrawnKind::FACE, rect);
    surface.fill_rounded_rect(rect, border, radius);
    surface.fill_rounded_rect(rect.shrunk(inset),
                              is_enabled ? color_from_theme(theme.seed_bg) : disabled_control_color_for_theme(theme),
                              std::max(1, radius - 2));
    surface.outline_rect(rect, border, border_width, radius);

    const int padding = std::max(10, h / 4);
    const bool shows_placeholder = text.empty();
    Color text_color = disabled_text_color_for_theme(theme);
    if (is_enabled) {
        text_color = color_from_theme(shows_placeholder ? theme.text : theme.input_text);
    }
    // The placeholder is drawn in the theme's text colour and typed text in input_text; eight
    // pixels beyond the two paddings stay free for the cursor.
    const std::string shown = truncate_text_to_width(shows_placeholder ? placeholder : text, font, rect.width - 2 * padding - 8);
    const Rect drawn = draw_text(surface, shown, font, text_color, TextAnchor::at_midleft({rect.left() + padding, rect.center_y()}));
    if (is_focused && cursor_visible) {
        // The cursor sits two pixels after the drawn text but no further right than the right
        // padding edge.
        const int x = std::min(drawn.right() + 2, rect.right() - padding);
        const int c = std::max(8, h / 5);
        surface.draw_line({x, rect.top() + c}, {x, rect.bottom() - c}, color_from_theme(theme.input_text),
                          std::max(2, h / 24));
    }
}

}  // namespace voxmire::ui
