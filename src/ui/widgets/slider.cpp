/*
 * Implements the slider. A press inside the row starts a drag and sets the value from the
 * pointer's x, motion during the drag keeps doing so, and a release ends the drag. The track is
 * derived from the row on every call, so set_value_from_x and draw agree on where each value sits
 * even after configure_for_settings_row moves the row. The value text comes from formatted_value
 * and is right-aligned on the row's top edge, opposite the label.
 */
#include "ui/widgets/slider.hpp"

#include <algorithm>
#include <utility>

#include "ui/drawing/draw_log.hpp"
#include "ui/widgets/text.hpp"
#include "utils/errors.hpp"
#include "utils/numeric.hpp"

namespace voxmire::ui {

Slider::Slider(Rect rect_, std::string label_, Font font_, int minimum_value_, int maximum_value_, int current_value_,
               std::string value_suffix_, std::function<std::string(int)> value_formatter_, const MenuTheme& theme_)
    : rect(rect_),
      label(std::move(label_)),
      font(std::move(font_)),
      minimum_value(minimum_value_),
      maximum_value(maximum_value_),
      current_value(current_value_),
      value_suffix(std::move(value_suffix_)),
      value_formatter(std::move(value_formatter_)),
      theme(theme_) {
    // Rejecting equal bounds keeps draw's division by the range from dividing by zero.
    if (maximum_value <= minimum_value) {
        throw ArgumentError("Slider maximum must be greater than its minimum.");
    }
}

void Slider::configure_for_settings_row(const Rect& new_rect, const Font& new_font, const MenuTheme& new_theme,
                                        bool enabled) {
    rect = new_rect;
    font = new_font;
    set_theme(new_theme);
    is_enabled = enabled;
}

std::string Slider::formatted_value() const {
    // A formatter replaces the suffix entirely; the suffix is used only when there is no
    // formatter.
    if (value_formatter) {
        return value_formatter(current_value);
    }
    return std::to_string(current_value) + value_suffix;
}

Rect Slider::track_rect() const {
    // The track is a thin band near the row's bottom: a 60-pixel row with bottom 200 gets a track
    // 6 high starting at y 188.
    return {rect.left(), rect.bottom() - std::max(10, rect.height / 5), rect.width, std::max(4, rect.height / 10)};
}

void Slider::set_value_from_x(int x) {
    const Rect track = track_rect();
    // Clamping to the track pins a drag beyond either end at the minimum or maximum; the inner max
    // keeps the clamp's bounds ordered even for a zero or negative width.
    const int clamped_x = std::clamp(x, track.left(), std::max(track.left(), track.right()));
    const double position = track.width > 0 ? static_cast<double>(clamped_x - track.left()) / track.width : 0.0;
    // Track left 100, width 200 and range 0..10: x 160 gives position 0.3 and value 3, and any x
    // past 300 is clamped to 300 and gives 10.
    current_value = static_cast<int>(round_half_even(minimum_value + position * (maximum_value - minimum_value)));
}

bool Slider::handle_event(const UiEvent& event) {
    // Disabling the slider mid-drag cancels the drag, so later motion does not move the value.
    if (!is_enabled) {
        is_dragging = false;
        return false;
    }
    if (event.is_left_press() && rect.contains(event.position)) {
        is_dragging = true;
        set_value_from_x(event.position.x);
        return true;
    }
    // Motion is consumed only while dragging, whether or not the pointer is still inside the row.
    if (event.kind == UiEventKind::MOUSE_MOTION && is_dragging) {
        set_value_from_x(event.position.x);
        return true;
    }
    // Only a release that ends this slider's own drag is consumed; other releases pass through.
    if (event.is_left_release() && is_dragging) {
        is_dragging = false;
        return true;
    }
    return false;
}

void Slider::draw(Surface& surface) const {
    const Color text_color = is_enabled ? color_from_theme(theme.text) : disabled_text_color_for_theme(theme);
    const Color track_color = is_enabled ? color_from_theme(theme.dropdown_bg) : disabled_control_color_for_theme(theme);
    const Color fill_color = is_enabled ? color_from_theme(theme.button_hover) : disabled_text_color_for_theme(theme);
    const Color knob_color = is_enabled ? color_from_theme(theme.input_text) : disabled_text_color_for_theme(theme);

    const DrawnGroup group(surface);
    if (!label.empty()) {
        draw_text(surface, label, font, text_color, TextAnchor::at_topleft({rect.left(), rect.top()}));
    }
    const std::string shown_value = formatted_value();
    // The value is right-aligned by measuring its text width against the row's right edge.
    draw_text(surface, shown_value, font, text_color, TextAnchor::at_topleft({rect.right() - font.width(shown_value), rect.top()}));

    const Rect track = track_rect();
    const int radius = std::max(2, track.height / 2);
    surface.fill_rounded_rect(track, track_color, radius);
    record_drawn(surface, DrawnKind::PART, track);
    // Exact in whole numbers: the knob sits where (current - minimum) / range of the track ends.
    const long long offset = static_cast<long long>(current_value - minimum_value) * track.width /
                             (maximum_value - minimum_value);
    const int knob_x = track.left() + static_cast<int>(offset);
    // The filled part runs from the track's left to the knob, so at the minimum its width is zero.
    surface.fill_rounded_rect({track.left(), track.top(), knob_x - track.left(), track.height}, fill_color, radius);
    const int knob_radius = std::max(5, rect.height / 8);
    surface.fill_circle({knob_x, track.center_y()}, knob_radius, knob_color);
    // The recorded knob area is the circle's bounding square, 2r+1 wide so it includes the centre
    // pixel.
    record_drawn(surface, DrawnKind::PART,
                 {knob_x - knob_radius, track.center_y() - knob_radius, 2 * knob_radius + 1, 2 * knob_radius + 1});
}

}  // namespace voxmire::ui
