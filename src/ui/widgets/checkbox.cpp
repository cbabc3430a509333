/*
 * Implements the check box. handle_event flips the value on a left press anywhere in the row while
 * enabled. draw resizes the square box from the font, then paints a bordered face, a three-point
 * check mark when checked and enabled, and the label to the box's right. box_rect starts as an
 * 18-pixel square and is recomputed on every draw, so it matches the font only after the first
 * draw.
 */
#include "ui/widgets/checkbox.hpp"

#include <algorithm>
#include <utility>

#include "ui/drawing/draw_log.hpp"
#include "ui/widgets/text.hpp"

namespace voxmire::ui {

Checkbox::Checkbox(Rect rect_, std::string label_, Font font_, bool is_checked_, const MenuTheme& theme_)
    : rect(rect_),
      label(std::move(label_)),
      font(std::move(font_)),
      is_checked(is_checked_),
      theme(theme_),
      box_rect{rect_.left(), rect_.center_y() - 9, 18, 18} {}

void Checkbox::configure_for_settings_row(const Rect& new_rect, const Font& new_font, const MenuTheme& new_theme,
                                          bool enabled) {
    rect = new_rect;
    font = new_font;
    set_theme(new_theme);
    is_enabled = enabled;
}

bool Checkbox::handle_event(const UiEvent& event) {
    // A disabled box ignores presses without consuming them and keeps its stored value.
    if (!is_enabled || !event.is_left_press() || !rect.contains(event.position)) {
        return false;
    }
    is_checked = !is_checked;
    return true;
}

void Checkbox::draw(Surface& surface) {
    // The box is 90% of the line height, never below 18: a 30-pixel line gives 27, a 16-pixel line
    // gives 18.
    const int box = std::max(18, static_cast<int>(font.line_height() * 0.9));
    box_rect = {rect.left(), rect.center_y() - box / 2, box, box};
    const bool shows_check = is_checked && is_enabled;
    const Color border = color_from_theme(shows_check ? theme.seed_focus_border : theme.dropdown_bg);
    const int radius = std::max(3, box / 5);
    // The border colour fills the whole box and the face is drawn over it shrunk by `inset`, so
    // the visible ring is `inset` wide; a 27-pixel box gets radius and inset 5.
    const int inset = std::max(3, box / 5);
    const DrawnGroup group(surface);
    record_drawn(surface, DrawnKind::PART, box_rect);
    surface.fill_rounded_rect(box_rect, border, radius);
    surface.fill_rounded_rect(box_rect.shrunk(inset),
                              is_enabled ? color_from_theme(theme.seed_bg) : disabled_control_color_for_theme(theme),
                              std::max(1, radius - 1));
    if (shows_check) {
        // The mark runs from the left middle down to a point 4/9 across near the bottom, then up
        // to the top right, each point kept `inset` from the edges.
        const Point mark[3] = {{box_rect.left() + inset, box_rect.center_y()},
                               {box_rect.left() + box * 4 / 9, box_rect.bottom() - inset},
                               {box_rect.right() - inset, box_rect.top() + inset}};
        surface.draw_polyline(mark, color_from_theme(theme.button_hover), std::max(3, box / 6));
    }
    const Color label_color = is_enabled ? color_from_theme(theme.text) : disabled_text_color_for_theme(theme);
    // The label starts half a box, at least 10 pixels, to the right of the box.
    draw_text(surface, label, font, label_color, TextAnchor::at_midleft({box_rect.right() + std::max(10, box / 2), rect.center_y()}));
}

}  // namespace voxmire::ui
