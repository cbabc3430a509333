/*
 * Derives the start menu's scale and centred panel rectangle from a window size, and builds the
 * menu's fonts at that scale. from_size fills the inherited SettingsLayout fields, which the
 * scaled font sizes then read.
 */
#include "ui/start_menu/layout.hpp"

#include <algorithm>

#include "utils/numeric.hpp"

namespace voxmire::ui {

// A 1920 x 1080 window gives min(2.13, 1.8) = 1.8. A 640 x 480 window gives min(0.71, 0.8) = 0.71,
// which the floor raises to 0.75.
double calculate_ui_scale(TextSize screen_size, TextSize baseline_window_size) {
    const double by_width = static_cast<double>(screen_size.width) / baseline_window_size.width;
    const double by_height = static_cast<double>(screen_size.height) / baseline_window_size.height;
    return std::max(0.75, std::min(by_width, by_height));
}

StartMenuLayout StartMenuLayout::from_size(TextSize window_size, TextSize baseline_window_size,
                                           TextSize base_menu_size) {
    StartMenuLayout layout;
    layout.window_rect = {0, 0, window_size.width, window_size.height};
    layout.ui_scale = calculate_ui_scale(window_size, baseline_window_size);
    const int width = scale_value(base_menu_size.width, layout.ui_scale);
    const int height = scale_value(base_menu_size.height, layout.ui_scale);
    const int center_x = floor_div(window_size.width, 2);
    const int center_y = floor_div(window_size.height, 2);
    // At 1920 x 1080 and scale 1.8, the panel is 1548 x 972, with its left edge at 960 - 774 = 186
    // and its top at 540 - 486 = 54.
    layout.menu_rect = {center_x - floor_div(width, 2), center_y - floor_div(height, 2), width, height};
    return layout;
}

Font StartMenuLayout::create_font(FontCache& fonts, std::string_view font_name, int size, bool bold) const {
    // The minimum only applies once the scaled size falls below 8; at scale 0.75, a 16 becomes 12.
    return fonts.font(font_name, std::max(MINIMUM_MENU_FONT_SIZE, scale_pixels(size)), bold);
}

MenuFonts create_menu_fonts(const StartMenuLayout& layout, FontCache& fonts) {
    // These are positional, in MenuFonts' field order from title to version, so reordering either
    // list swaps fonts.
    return {
        layout.create_font(fonts, MENU_FONT_NAME, 42, true), layout.create_font(fonts, MENU_FONT_NAME, 30, true),
        layout.create_font(fonts, MENU_FONT_NAME, 20, false), layout.create_font(fonts, MENU_FONT_NAME, 18, false),
        layout.create_font(fonts, MENU_FONT_NAME, 24, true), layout.create_font(fonts, MENU_FONT_NAME, 18, true),
        layout.create_font(fonts, MENU_FONT_NAME, 16, false),
    };
}

}  // namespace voxmire::ui
