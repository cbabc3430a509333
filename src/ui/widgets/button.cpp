/*
 * Implements the menu push button. The constructor stores its fields and derives the five colours
 * through set_theme. handle_event turns a left press inside the rectangle into an on_click call.
 * draw picks one of four face colours from the active flag and the pointer's hover, then paints
 * the label centred or left-aligned. The face colours follow a changed `style` only after the next
 * set_theme, while draw's label-colour check reads `style` at once.
 */
#include "ui/widgets/button.hpp"

#include <algorithm>
#include <utility>

#include "ui/drawing/draw_log.hpp"
#include "ui/widgets/text.hpp"

namespace voxmire::ui {

Button::Button(Rect rect_, std::string text_, Font font_, std::function<void()> on_click_, const MenuTheme& theme_,
               std::string style_)
    : rect(rect_),
      text(std::move(text_)),
      font(std::move(font_)),
      on_click(std::move(on_click_)),
      theme(theme_),
      style(std::move(style_)) {
    // Fills the five colour fields from the theme and style, since the initialiser list leaves
    // them unset.
    set_theme(theme_);
}

void Button::set_theme(const MenuTheme& new_theme) {
    theme = new_theme;
    // text_color starts as button_text; only the secondary and tab branches override it, so
    // changed and primary buttons share it.
    text_color = color_from_theme(theme.button_text);
    if (style == "secondary") {
        background_color = color_from_theme(theme.dropdown_bg);
        hover_color = active_color = active_hover_color = color_from_theme(theme.dropdown_active);
        text_color = color_from_theme(theme.text);
    } else if (style == "tab") {
        background_color = color_from_theme(theme.seed_bg);
        hover_color = color_from_theme(theme.dropdown_active);
        active_color = active_hover_color = color_from_theme(theme.button);
        text_color = color_from_theme(theme.text);
    } else if (style == "changed") {
        background_color = color_from_theme(theme.button);
        hover_color = color_from_theme(theme.button_hover);
        active_color = color_from_theme(theme.button_changed);
        active_hover_color = color_from_theme(theme.button_changed_hover);
    } else {
        background_color = color_from_theme(theme.button);
        hover_color = active_color = active_hover_color = color_from_theme(theme.button_hover);
    }
}

bool Button::handle_event(const UiEvent& event) {
    // Motion, releases and presses outside the rectangle are not consumed, so the owner can offer
    // them to other widgets.
    if (!event.is_left_press() || !rect.contains(event.position)) {
        return false;
    }
    // A button without a callback still consumes the press.
    if (on_click) {
        on_click();
    }
    return true;
}

void Button::draw(Surface& surface) const {
    const std::optional<Point> pointer = surface.pointer_position();
    const bool hovered = pointer && rect.contains(*pointer);
    // An active button shows active or active-hover, an inactive one background or hover; a
    // primary button maps three of the four to button_hover.
    const Color face = is_active ? (hovered ? active_hover_color : active_color) : (hovered ? hover_color : background_color);
    // Radius and padding scale with height but have floors: a 48-pixel button gets radius 8 and
    // padding 16, a 24-pixel one radius 4 and padding 12.
    const int radius = std::max(4, rect.height / 6);
    const int padding = std::max(12, rect.height / 3);
    const DrawnGroup group(surface);
    record_drawn(surface, DrawnKind::BUTTON, rect);
    surface.fill_rounded_rect(rect, face, radius);
    // A secondary button stays on a pale face when active, where white text would not read.
    const Color label_color = is_active && style != "secondary" ? color_from_theme(theme.button_text) : text_color;
    if (align_text_left) {
        draw_text(surface, text, font, label_color, TextAnchor::at_midleft({rect.x + padding, rect.center_y()}));
    } else {
        draw_text(surface, text, font, label_color, TextAnchor::at_center({rect.center_x(), rect.center_y()}));
    }
}

}  // namespace voxmire::ui
