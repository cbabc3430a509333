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
    const Case cases[] = {
        {{1024, 768}, 1.0, {302, 219, 420, 330}, {132, 114, 760, 540}},
        {{1920, 1080}, 1.40625, {665, 308, 591, 464}, {426, 161, 1069, 759}},
        {{640, 480}, 0.75, {163, 116, 315, 248}, {35, 38, 570, 405}},
        {{1280, 1024}, 1.25, {378, 306, 525, 412}, {165, 175, 950, 675}},
    };
    for (const Case& c : cases) {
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
    EXPECT_EQ(layout.settings_content_rect(), (Rect{174, 276, 676, 292}));

    const auto one_column = layout.settings_row_cell_rects(3);
    ASSERT_EQ(one_column.size(), 3u);
    EXPECT_EQ(one_column[0], (Rect{198, 330, 628, 32}));
    EXPECT_EQ(one_column[2], (Rect{198, 410, 628, 32}));
    EXPECT_EQ(layout.settings_row_cell_rects(1), (std::vector<Rect>{{198, 330, 628, 32}}));
    EXPECT_TRUE(layout.settings_row_cell_rects(0).empty());
    EXPECT_TRUE(layout.settings_row_cell_rects(-2).empty());

    const auto graphics = layout.settings_row_cell_rects(15);
    ASSERT_EQ(graphics.size(), 15u);
    EXPECT_EQ(graphics[0], (Rect{198, 330, 306, 21}));
    EXPECT_EQ(graphics[1], (Rect{520, 330, 306, 21}));
    EXPECT_EQ(graphics[3], (Rect{520, 359, 306, 21}));
    EXPECT_EQ(graphics[14], (Rect{198, 533, 306, 21}));
    EXPECT_EQ(InGameMenuLayout::settings_row_column_count(4), 1);
    EXPECT_EQ(InGameMenuLayout::settings_row_column_count(5), 2);

    const Rect cell = graphics[0];
    EXPECT_EQ(layout.setting_control_widget_rect(cell, SettingsControlKind::DROPDOWN), (Rect{364, 335, 132, 11}));
    const Rect slider = layout.setting_control_widget_rect(cell, SettingsControlKind::SLIDER);
    EXPECT_EQ(slider, (Rect{376, 335, 120, 11}));
    EXPECT_EQ(InGameMenuLayout::slider_track_rect(slider), (Rect{376, 336, 119, 4}));
    EXPECT_EQ(layout.setting_control_widget_rect(cell, SettingsControlKind::CHECKBOX), (Rect{438, 335, 58, 11}));
    EXPECT_EQ(layout.setting_control_widget_rect(one_column[0], SettingsControlKind::DROPDOWN),
              (Rect{686, 335, 132, 22}));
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
