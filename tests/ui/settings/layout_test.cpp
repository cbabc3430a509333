/*
 * Tests the settings panel geometry derived from a panel rectangle and a scale factor, including
 * column rectangles and the rounding of scaled pixels.
 */
#include "ui/settings/layout.hpp"

#include <gtest/gtest.h>

#include "support/error_message.hpp"
#include "utils/errors.hpp"

namespace voxmire::ui {
namespace {

TEST(SettingsLayoutTest, PanelGeometryAtScaleOne) {
    // Worked values: the panel left is 82 + 172 = 254 and the content left is 278. The content is
    // 640 wide, so each column is (640 - 28) / 2 = 306. The right column starts at 278 + 306 + 28
    // = 612.
    const SettingsLayout layout{{82, 114, 860, 540}, 1.0};
    EXPECT_EQ(layout.settings_sidebar_width(), 172);
    EXPECT_EQ(layout.settings_panel_left(), 254);
    EXPECT_EQ(layout.settings_content_left(), 278);
    EXPECT_EQ(layout.settings_content_right(), 918);
    EXPECT_EQ(layout.settings_content_width(), 640);
    EXPECT_EQ(layout.settings_column_gap(), 28);
    EXPECT_EQ(layout.settings_column_width(), 306);
    EXPECT_EQ(layout.settings_left_column_left(), 278);
    EXPECT_EQ(layout.settings_right_column_left(), 612);
    EXPECT_EQ(layout.settings_footer_top(), 582);
    // The row offset is added to the panel top, so 114 + 155 gives 269. A width wider than the
    // column is capped, and a narrower one is kept.
    EXPECT_EQ(layout.settings_control_rect("left", 155, 34), (Rect{278, 269, 306, 34}));
    EXPECT_EQ(layout.settings_control_rect("right", 155, 34), (Rect{612, 269, 306, 34}));
    EXPECT_EQ(layout.settings_control_rect("full", 155, 50), (Rect{278, 269, 640, 50}));
    EXPECT_EQ(layout.settings_control_rect("full", 155, 50, 300), (Rect{278, 269, 300, 50}));
    EXPECT_EQ(layout.settings_control_rect("left", 155, 34, 900), (Rect{278, 269, 306, 34}));
    // Any column other than left, right or full throws ArgumentError.
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { layout.settings_control_rect("middle", 1, 1); }),
              "Unknown settings column 'middle'.");
}

// At 0.75, 34 becomes 25.5 and rounds to the even 26, while 2 becomes 1.5 and rounds to 2.
TEST(SettingsLayoutTest, ScalingRoundsHalvesToEven) {
    EXPECT_EQ(scale_value(5, 0.5), 2);
    EXPECT_EQ(scale_value(7, 0.5), 4);
    EXPECT_EQ(scale_value(48, 1.5), 72);
    const SettingsLayout small{{0, 0, 675, 450}, 0.75};
    EXPECT_EQ(small.scale_pixels(34), 26);
    EXPECT_EQ(small.scale_pixels(2), 2);
    EXPECT_EQ(small.scale_line_width(), 1);
    EXPECT_EQ(small.scale_corner_radius(0.4), 1);
    EXPECT_EQ(small.settings_sidebar_width(), 135);
}

}  // namespace
}  // namespace voxmire::ui
