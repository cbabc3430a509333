// The geometry of the settings panel shared by the start menu and the pause menu: a sidebar of
// section tabs, two columns of controls and a footer, written in design pixels for a scale of
// 1.0 and scaled with halves to even.
#pragma once

#include <optional>
#include <string_view>

#include "ui/drawing/surface.hpp"

namespace voxmire::ui {

// round(value x scale), halves to even.
int scale_value(double value, double ui_scale);

struct SettingsLayout {
    Rect menu_rect;
    double ui_scale = 1.0;

    int scale_pixels(double value) const { return scale_value(value, ui_scale); }
    // At least one pixel.
    int scale_line_width(double value = 1) const;
    int scale_corner_radius(double value) const;

    int settings_sidebar_width() const;
    int settings_panel_left() const;
    int settings_content_left() const;
    int settings_content_right() const;
    int settings_content_width() const;
    int settings_column_gap() const;
    int settings_column_width() const;
    int settings_left_column_left() const;
    int settings_right_column_left() const;
    int settings_footer_top() const;

    // The place of a control: `column` "left", "right" or "full", `top` and `height` in design
    // pixels from the menu's top, `width` narrowing it. ArgumentError
    // "Unknown settings column '{column}'." for another column.
    Rect settings_control_rect(std::string_view column, double top, double height,
                               std::optional<double> width = std::nullopt) const;
};

}  // namespace voxmire::ui
