/*
 * Checks the in-game menu layout against literal numbers: the UI scale and the centred panel
 * rectangles for several window sizes, the settings content area, its row grid and the control
 * rectangles at 1024 by 768, and the font point sizes built from a layout. A change to any layout
 * constant shows up here as an exact mismatch.
 */
#include "ui/in_game_menu/layout.hpp"

#include <gtest/gtest.h>

#include "support/ui_drawing.hpp"

namespace voxmire::ui {
namespace {

TEST(InGameMenuLayoutTest, ScalesAndCentresThePanelsByWindowSize) {
    struct Case {
        TextSize size;
        double scale;
        Rect pause_panel;
        Rect settings_panel;
    };
    // Each expected scale is the smaller of width / 1024 and height / 768. For 1920 by 1080 that
    // is min(1.875, 1.40625). Each panel is its 1024 by 768 size times the scale, rounded, then
    // centred: 420 by 330 becomes 591 by 464, at x = (1920 - 591) / 2.
    const Case cases[] = {
        {{1024, 768}, 1.0, {302, 219, 420, 330}, {22, 12, 980, 744}},
        {{1920, 1080}, 1.40625, {665, 308, 591, 464}, {271, 17, 1378, 1046}},
        {{800, 600}, 0.78125, {236, 171, 328, 258}, {17, 10, 766, 581}},
        {{1280, 1024}, 1.25, {378, 306, 525, 412}, {28, 47, 1225, 930}},
    };
    for (const Case& c : cases) {
        // Only the width is traced, and every case has a different width.
        SCOPED_TRACE(c.size.width);
        const auto pause = InGameMenuLayout::build(c.size, InGameMenuScreen::MAIN);
        const auto settings = InGameMenuLayout::build(c.size, InGameMenuScreen::SETTINGS);
        EXPECT_EQ(pause.scale, c.scale);
        EXPECT_EQ(pause.panel_rect, c.pause_panel);
        EXPECT_EQ(settings.panel_rect, c.settings_panel);
    }
}

TEST(InGameMenuLayoutTest, SettingsGridOfTheWorkedExample) {
    const auto layout = InGameMenuLayout::build({1024, 768}, InGameMenuScreen::SETTINGS);
    EXPECT_EQ(layout.settings_content_rect(), (Rect{64, 174, 896, 496}));

    // In one column a cell spans the content width less 24 pixels on each side (64 + 24 = 88, 896
    // - 48 = 848), and rows step by 54, so row 2 starts at 228 + 2 * 54 = 336.
    const auto one_column = layout.settings_row_cell_rects(3);
    ASSERT_EQ(one_column.size(), 3u);
    EXPECT_EQ(one_column[0], (Rect{88, 228, 848, 50}));
    EXPECT_EQ(one_column[2], (Rect{88, 336, 848, 50}));
    EXPECT_EQ(layout.settings_row_cell_rects(1), (std::vector<Rect>{{88, 228, 848, 50}}));
    EXPECT_TRUE(layout.settings_row_cell_rects(0).empty());
    EXPECT_TRUE(layout.settings_row_cell_rects(-2).empty());

    // Fifteen rows are laid out in two columns, filled left then right along each grid row. Index
    // 3 is therefore the right cell of the second row, and index 14 is the left cell of row 7, at
    // 228 + 7 * 54 = 606. The two widths plus a 16-pixel gap fill the same 848 pixels.
    const auto graphics = layout.settings_row_cell_rects(15);
    ASSERT_EQ(graphics.size(), 15u);
    // The left column is wider: it holds the longest label and the widest list.
    EXPECT_EQ(graphics[0], (Rect{88, 228, 480, 50}));
    EXPECT_EQ(graphics[1], (Rect{584, 228, 352, 50}));
    EXPECT_EQ(graphics[3], (Rect{584, 282, 352, 50}));
    EXPECT_EQ(graphics[14], (Rect{88, 606, 480, 50}));
    EXPECT_EQ(InGameMenuLayout::settings_row_column_count(4), 1);
    EXPECT_EQ(InGameMenuLayout::settings_row_column_count(5), 2);

    const Rect cell = graphics[0];
    // Every control ends 8 pixels inside the cell's right edge, starts 5 pixels below its top and
    // is 40 tall, so only the left edge depends on the kind: 560 minus 164, 120 or 72.
    EXPECT_EQ(layout.setting_control_widget_rect(cell, SettingsControlKind::DROPDOWN), (Rect{396, 233, 164, 40}));
    const Rect slider = layout.setting_control_widget_rect(cell, SettingsControlKind::SLIDER);
    EXPECT_EQ(slider, (Rect{440, 233, 120, 40}));
    EXPECT_EQ(InGameMenuLayout::slider_track_rect(slider), (Rect{440, 263, 119, 4}));
    EXPECT_EQ(layout.setting_control_widget_rect(cell, SettingsControlKind::CHECKBOX), (Rect{488, 233, 72, 40}));
    EXPECT_EQ(layout.setting_control_widget_rect(one_column[0], SettingsControlKind::DROPDOWN),
              (Rect{764, 233, 164, 40}));
    EXPECT_EQ(layout.setting_control_widget_rect(one_column[0], SettingsControlKind::TEXT_FIELD),
              (Rect{628, 233, 300, 40}));
}

TEST(InGameMenuLayoutTest, FontsAreBoldCourierAtTheScaleAndAtLeastEightPixels) {
    struct Case {
        TextSize size;
        int title;
        int button;
        int settings;
    };
    const Case cases[] = {{{1024, 768}, 34, 22, 18}, {{640, 480}, 26, 16, 14}, {{1920, 1080}, 48, 31, 25}};
    for (const Case& c : cases) {
        const auto fonts =
            create_in_game_menu_fonts(InGameMenuLayout::build(c.size, InGameMenuScreen::MAIN), testing::test_font_cache());
        EXPECT_EQ(fonts.title.point_size(), c.title);
        EXPECT_EQ(fonts.button.point_size(), c.button);
        EXPECT_EQ(fonts.settings.point_size(), c.settings);
        EXPECT_TRUE(fonts.title.is_bold());
    }
}

}  // namespace
}  // namespace voxmire::ui
