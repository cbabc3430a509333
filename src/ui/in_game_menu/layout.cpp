/*
 * Computes the pause menu's geometry for one window size and page and builds its fonts. `build`
 * fixes the scale and a centred panel. Every other rect is derived from that panel, from the
 * settings content area down to grid cells, then the control inside each cell, then a slider's
 * track. All pixel amounts are written at scale 1.0 and pass through `scale_pixels`.
 */
#include "ui/in_game_menu/layout.hpp"

#include <algorithm>

#include "ui/settings/layout.hpp"
#include "ui/start_menu/layout.hpp"
#include "utils/numeric.hpp"

namespace voxmire::ui {

InGameMenuLayout InGameMenuLayout::build(TextSize screen_size, InGameMenuScreen screen) {
    InGameMenuLayout layout;
    layout.screen_size = screen_size;
    layout.current_screen = screen;
    // The scale is computed once here and reused by every later rect and font, so a layout must be
    // rebuilt when the window size changes.
    layout.scale = calculate_ui_scale(screen_size, IN_GAME_MENU_BASELINE_SIZE);
    const bool settings = screen == InGameMenuScreen::SETTINGS;
    // The settings page is as large as its longest row and a slider's value above its track need.
    const int width = layout.scale_pixels(settings ? 980 : 420);
    const int height = layout.scale_pixels(settings ? 744 : 330);
    // The panel is centred. For example, the main page on a 1024 x 768 window at scale 1.0 is 420
    // x 330 at left 512 - 210 = 302 and top 384 - 165 = 219.
    layout.panel_rect = {floor_div(screen_size.width, 2) - floor_div(width, 2),
                         floor_div(screen_size.height, 2) - floor_div(height, 2), width, height};
    return layout;
}

int InGameMenuLayout::scale_pixels(double value) const { return scale_value(value, scale); }

Rect InGameMenuLayout::settings_content_rect() const {
    // The content area is inset 42 on each side and starts 162 below the panel top. The settings
    // panel at scale 1.0 gives 980 - 84 = 896 wide by 496 tall.
    return {panel_rect.left() + scale_pixels(42), panel_rect.top() + scale_pixels(162),
            panel_rect.width - scale_pixels(84), scale_pixels(496)};
}

// Five or more rows switch to two columns, filled alternately left then right.
int InGameMenuLayout::settings_row_column_count(int row_count) { return row_count > 4 ? 2 : 1; }

std::vector<Rect> InGameMenuLayout::settings_row_cell_rects(int row_count) const {
    if (row_count <= 0) {
        return {};
    }
    const Rect content = settings_content_rect();
    const int columns = settings_row_column_count(row_count);
    const int column_gap = columns == 2 ? scale_pixels(16) : 0;
    const int row_gap = scale_pixels(4);
    const int header_height = scale_pixels(54);
    // The space below the 54-pixel header, less a 14-pixel bottom margin, is 428 at scale 1.0.
    const int available_height = content.height - header_height - scale_pixels(14);
    const int grid_rows = (row_count + columns - 1) / columns;
    // Cells are never taller than 50. With 10 rows at scale 1.0 there are 5 grid rows, and
    // floor((428 - 16) / 5) = 82, so the cells stay at 50.
    const int cell_height =
        std::min(scale_pixels(50), floor_div(available_height - row_gap * std::max(0, grid_rows - 1), grid_rows));
    const int grid_width = content.width - scale_pixels(48) - column_gap * (columns - 1);
    // The left column holds the longest label and the widest list ("Maximum Render Resolution",
    // "1920 x 1200"), so it takes 480 of every 832 pixels.
    const int left_width = columns == 2 ? floor_div(grid_width * 480, 832) : grid_width;
    const int right_width = grid_width - left_width;
    std::vector<Rect> cells;
    cells.reserve(static_cast<std::size_t>(row_count));
    for (int index = 0; index < row_count; ++index) {
        // With one column, `index % 1` is always 0, so every cell lands in the left column.
        const bool right = index % columns == 1;
        cells.push_back({content.left() + scale_pixels(24) + (right ? left_width + column_gap : 0),
                         content.top() + header_height + (index / columns) * (cell_height + row_gap),
                         right ? right_width : left_width, cell_height});
    }
    return cells;
}

Rect InGameMenuLayout::setting_control_widget_rect(const Rect& cell_rect, SettingsControlKind kind) const {
    int width = 0;
    switch (kind) {
        case SettingsControlKind::CHECKBOX: width = scale_pixels(72); break;
        // Slider, dropdown and text field take at most half the cell, so a label always keeps the
        // left half. A fixed 72-wide checkbox has no such cap.
        case SettingsControlKind::SLIDER: width = std::min(scale_pixels(120), floor_div(cell_rect.width, 2)); break;
        // Wide enough for the longest option and a full player name.
        case SettingsControlKind::DROPDOWN: width = std::min(scale_pixels(164), floor_div(cell_rect.width, 2)); break;
        case SettingsControlKind::TEXT_FIELD: width = std::min(scale_pixels(300), floor_div(cell_rect.width, 2)); break;
    }
    // The control is right-aligned 8 pixels inside the cell and inset 5 from its top and bottom. A
    // 50-tall cell gives a 40-tall control.
    return {cell_rect.right() - width - scale_pixels(8), cell_rect.top() + scale_pixels(5), width,
            cell_rect.height - scale_pixels(10)};
}

Rect InGameMenuLayout::slider_track_rect(const Rect& widget_rect) {
    // The track is a strip near the bottom, at least 4 tall and raised at least 10. For a 40-tall
    // control both minimums win: 4 tall, starting 10 above the bottom.
    return {widget_rect.left(), widget_rect.bottom() - std::max(10, floor_div(widget_rect.height, 5)),
            std::max(1, widget_rect.width - 1), std::max(4, floor_div(widget_rect.height, 10))};
}

InGameMenuFonts create_in_game_menu_fonts(const InGameMenuLayout& layout, FontCache& font_cache) {
    const auto font = [&](int base) {
        // Small windows never shrink a font below the minimum size.
        return font_cache.font(MENU_FONT_NAME, std::max(MINIMUM_MENU_FONT_SIZE, layout.scale_pixels(base)), true);
    };
    return {font(34), font(22), font(18)};
}

}  // namespace voxmire::ui
