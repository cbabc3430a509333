// A labelled slider over a whole-number range, with its value shown at the top right.
#pragma once

#include <functional>
#include <string>

#include "ui/drawing/events.hpp"
#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/widgets/interfaces.hpp"
#include "ui/widgets/theme.hpp"

namespace voxmire::ui {

class Slider {
public:
    // ArgumentError "Slider maximum must be greater than its minimum." unless maximum > minimum.
    // The current value is not clamped: owners write values inside the range.
    Slider(Rect rect, std::string label, Font font, int minimum_value, int maximum_value, int current_value,
           std::string value_suffix = {}, std::function<std::string(int)> value_formatter = {},
           const MenuTheme& theme = MENU_THEME_DARK);

    void set_theme(const MenuTheme& new_theme) { theme = new_theme; }
    // Replaces the row, the font, the theme and the enabled flag; a drag goes on.
    void configure_for_settings_row(const Rect& new_rect, const Font& new_font, const MenuTheme& new_theme,
                                    bool enabled);
    // A left press inside starts a drag; motion while dragging follows the pointer wherever it is.
    bool handle_event(const UiEvent& event);
    void draw(Surface& surface) const;

    int value() const { return current_value; }
    // The formatter's text when there is one, else the value in decimal and the suffix.
    std::string formatted_value() const;
    Rect track_rect() const;

    Rect rect;
    std::string label;
    Font font;
    int minimum_value = 0;
    int maximum_value = 0;
    int current_value = 0;
    std::string value_suffix;
    std::function<std::string(int)> value_formatter;
    MenuTheme theme;
    bool is_enabled = true;
    bool is_dragging = false;

private:
    void set_value_from_x(int x);
};

static_assert(SettingWidget<Slider>);

}  // namespace voxmire::ui
