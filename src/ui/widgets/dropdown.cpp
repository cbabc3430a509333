/*
 * Implements the dropdown. handle_event toggles the list on a header press, picks an option on a
 * press inside an open list and closes the list otherwise. The geometry helpers compute the option
 * rectangles from the current header each time they are asked. option_rects lays the options below
 * the header and mirrors them above it when their padded background would pass list_bottom_limit.
 * The same rectangles serve hit testing, the background and drawing, so what is clicked matches
 * what is drawn; draw_header and draw_options are separate so owners can paint every header before
 * any open list.
 */
#include "ui/widgets/dropdown.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "ui/drawing/draw_log.hpp"
#include "ui/widgets/text.hpp"
#include "utils/errors.hpp"

namespace voxmire::ui {
namespace {

// Both scale with the header's height: a 40-pixel header gets radius 8 and padding 13, a 20-pixel
// one radius 4 and padding 10.
int corner_radius(const Rect& rect) { return std::max(4, rect.height / 5); }
int text_padding(const Rect& rect) { return std::max(10, rect.height / 3); }

}  // namespace

Dropdown::Dropdown(Rect rect_, SettingOptions options, Font font_, std::size_t selected_index_, const MenuTheme& theme_)
    : rect(rect_),
      font(std::move(font_)),
      selected_index(selected_index_),
      theme(theme_),
      option_height(rect_.height),
      options_(std::move(options)) {
    // background_of starts from the first option rectangle and the header shows the selected
    // label, so both need at least one option.
    if (options_.empty()) {
        throw ArgumentError("Dropdown requires at least one option.");
    }
}

void Dropdown::configure_for_settings_row(const Rect& new_rect, const Font& new_font, const MenuTheme& new_theme,
                                          bool enabled) {
    rect = new_rect;
    font = new_font;
    set_theme(new_theme);
    is_enabled = enabled;
}

bool Dropdown::handle_event(const UiEvent& event) {
    // A disabled dropdown also drops an open list, so re-enabling it does not show a list left
    // open from before.
    if (!is_enabled) {
        is_open = false;
        return false;
    }
    if (!event.is_left_press()) {
        return false;
    }
    // The header is tested first, so a press on it toggles the list before any option is
    // considered.
    if (rect.contains(event.position)) {
        is_open = !is_open;
        return true;
    }
    if (!is_open) {
        return false;
    }
    const std::vector<Rect> rects = option_rects();
    for (std::size_t index = 0; index < rects.size(); ++index) {
        if (rects[index].contains(event.position)) {
            selected_index = index;
            is_open = false;
            return true;
        }
    }
    // A press between options or outside the list closes it but returns false, so the owner may
    // pass the press on to the control underneath.
    is_open = false;
    return false;
}

const SettingOption& Dropdown::selected_option() const {
    // selected_index is a public field an owner can set freely, so the range is checked on every
    // lookup.
    if (selected_index >= options_.size()) {
        throw LookupError(fmt::format("Dropdown selection {} is outside its {} options.", selected_index,
                                      options_.size()));
    }
    return options_[selected_index];
}

const SettingOptionValue& Dropdown::value() const { return selected_option().value; }
const std::string& Dropdown::selected_label() const { return selected_option().label; }

// The gap between the header and the first option and between options is the theme's gap or a
// sixth of the header's height, whichever is larger.
int Dropdown::option_gap() const { return std::max(theme.dropdown_option_gap, rect.height / 6); }

std::vector<Rect> Dropdown::option_rects_below() const {
    const int gap = option_gap();
    std::vector<Rect> rects;
    rects.reserve(options_.size());
    for (std::size_t index = 0; index < options_.size(); ++index) {
        // Option i starts at header bottom + gap + i*(option_height + gap): with bottom 100, gap 6
        // and height 36 the options start at 106, 148 and 190.
        rects.push_back({rect.left(), rect.bottom() + gap + static_cast<int>(index) * (option_height + gap), rect.width,
                         option_height});
    }
    return rects;
}

Rect Dropdown::background_of(const std::vector<Rect>& rects) const {
    Rect area = rects.front();
    for (const Rect& option : rects) {
        area = area.united(option);
    }
    const int pad = std::max(4, rect.height / 8);
    // Keeps the options' vertical extent, padded by `pad` above and below, but takes its x and
    // width from the header.
    return {rect.left(), area.top() - pad, rect.width, area.height + 2 * pad};
}

std::vector<Rect> Dropdown::option_rects() const {
    std::vector<Rect> rects = option_rects_below();
    // The padded background is tested rather than the last option alone, so the list flips when
    // only its padding would cross the limit.
    if (!list_bottom_limit || background_of(rects).bottom() <= *list_bottom_limit) {
        return rects;
    }
    // Mirrored above the header: the last option keeps the gap to the header's top.
    const int gap = option_gap();
    const int count = static_cast<int>(rects.size());
    for (int index = 0; index < count; ++index) {
        // Option i moves to header top - (count - i)*(option_height + gap): with top 300, three
        // options, height 36 and gap 6 they start at 174, 216 and 258, and the last ends at 294,
        // one gap above the header.
        rects[index].y = rect.top() - (count - index) * (option_height + gap);
    }
    return rects;
}

Rect Dropdown::options_background_rect() const { return background_of(option_rects()); }

void Dropdown::draw_header(Surface& surface) const {
    const std::optional<Point> pointer = surface.pointer_position();
    const bool hovered = pointer && rect.contains(*pointer);
    Color face = disabled_control_color_for_theme(theme);
    Color text_color = disabled_text_color_for_theme(theme);
    if (is_enabled) {
        // A hovered header and an open one share the active face.
        face = color_from_theme(hovered || is_open ? theme.dropdown_active : theme.dropdown_bg);
        // The typed-text colour reads on the light theme's pale faces, where white does not.
        text_color = color_from_theme(theme.input_text);
    }
    const int padding = text_padding(rect);
    const DrawnGroup group(surface);
    record_drawn(surface, DrawnKind::FACE, rect);
    surface.fill_rounded_rect(rect, face, corner_radius(rect));
    // Three paddings are held back, one on the left and two on the right, which leaves room for
    // the chevron.
    draw_text(surface, truncate_text_to_width(selected_label(), font, rect.width - 3 * padding), font, text_color,
              TextAnchor::at_midleft({rect.left() + padding, rect.center_y()}));
    // The chevron points up while the list is open and is right-aligned one padding in from the
    // header's edge.
    const std::string_view chevron = is_open ? "^" : "v";
    const int chevron_width = font.width(chevron);
    draw_text(surface, chevron, font, text_color,
              TextAnchor::at_midleft({rect.right() - padding - chevron_width, rect.center_y()}));
}

void Dropdown::draw_options(Surface& surface) const {
    if (!is_open) {
        return;
    }
    const std::optional<Point> pointer = surface.pointer_position();
    const int radius = corner_radius(rect);
    const int padding = text_padding(rect);
    const Rect background = options_background_rect();
    const DrawnGroup group(surface, true);
    record_drawn(surface, DrawnKind::FACE, background);
    surface.fill_rounded_rect(background, color_from_theme(theme.dropdown_option), radius);
    const std::vector<Rect> rects = option_rects();
    for (std::size_t index = 0; index < rects.size(); ++index) {
        const bool hovered = pointer && rects[index].contains(*pointer);
        // Each option is painted over the background, the hovered one in the active colour.
        surface.fill_rounded_rect(rects[index],
                                  color_from_theme(hovered ? theme.dropdown_active : theme.dropdown_option), radius);
        draw_text(surface, options_[index].label, font, color_from_theme(theme.input_text),
                  TextAnchor::at_midleft({rects[index].left() + padding, rects[index].center_y()}));
    }
    // The outline is drawn after the options so their faces cannot cover it; its width scales with
    // the header's height, at least 2.
    surface.outline_rect(background, color_from_theme(theme.dropdown_bg), std::max(2, rect.height / 18), radius);
}

void Dropdown::draw(Surface& surface) const {
    draw_header(surface);
    draw_options(surface);
}

}  // namespace voxmire::ui
