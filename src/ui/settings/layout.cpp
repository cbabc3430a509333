/*
 * Computes the settings panel's pixel geometry from the menu rectangle and the UI scale. Every
 * measure is a design-pixel constant passed through scale_value. The methods build on one another:
 * the sidebar gives the panel's left edge, that gives the content edges, and those give the two
 * columns. settings_control_rect then places one control in a chosen column, measured from the
 * menu's top.
 */
#include "ui/settings/layout.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "utils/errors.hpp"
#include "utils/numeric.hpp"

namespace voxmire::ui {

int scale_value(double value, double ui_scale) { return static_cast<int>(round_half_even(value * ui_scale)); }

// The floor of one pixel keeps thin strokes visible. A design width of 0.5 at scale 1.0 rounds to
// 0 (half to even), and max lifts it to 1.
int SettingsLayout::scale_line_width(double value) const { return std::max(1, scale_pixels(value)); }
int SettingsLayout::scale_corner_radius(double value) const { return std::max(1, scale_pixels(value)); }

// The sidebar is a fifth of the menu width, rounded down; a menu 860 wide gives 172.
int SettingsLayout::settings_sidebar_width() const { return floor_div(menu_rect.width, 5); }
int SettingsLayout::settings_panel_left() const { return menu_rect.left() + settings_sidebar_width(); }
// Each column holds a 25-character label ("Maximum Render Resolution") or a 24-character slider
// label with its value on one line, so the margins and the gap are narrow.
int SettingsLayout::settings_content_left() const { return settings_panel_left() + scale_pixels(24); }
int SettingsLayout::settings_content_right() const { return menu_rect.right() - scale_pixels(24); }
int SettingsLayout::settings_content_width() const { return settings_content_right() - settings_content_left(); }
int SettingsLayout::settings_column_gap() const { return scale_pixels(28); }
// Halving rounds down, so an odd remainder pixel is dropped. With a content width of 640 and a gap
// of 28, each column is 306.
int SettingsLayout::settings_column_width() const {
    return floor_div(settings_content_width() - settings_column_gap(), 2);
}
int SettingsLayout::settings_left_column_left() const { return settings_content_left(); }
int SettingsLayout::settings_right_column_left() const {
    return settings_left_column_left() + settings_column_width() + settings_column_gap();
}
// The footer starts 72 design pixels above the menu's bottom edge.
int SettingsLayout::settings_footer_top() const { return menu_rect.bottom() - scale_pixels(72); }

Rect SettingsLayout::settings_control_rect(std::string_view column, double top, double height,
                                           std::optional<double> width) const {
    int left = 0;
    int column_width = 0;
    // Only these three names are accepted. A column string in another case or with spaces falls
    // through to the error.
    if (column == "left") {
        left = settings_left_column_left();
        column_width = settings_column_width();
    } else if (column == "right") {
        left = settings_right_column_left();
        column_width = settings_column_width();
    } else if (column == "full") {
        left = settings_content_left();
        column_width = settings_content_width();
    } else {
        throw ArgumentError(fmt::format("Unknown settings column '{}'.", column));
    }
    // The requested width can only narrow the column, never widen it past the column's own width.
    if (width) {
        column_width = std::min(column_width, scale_pixels(*width));
    }
    // The top is measured from the menu's top, not from any column. Top and height are rounded
    // separately, so adjacent controls may differ by a pixel.
    return {left, menu_rect.top() + scale_pixels(top), column_width, scale_pixels(height)};
}

}  // namespace voxmire::ui
