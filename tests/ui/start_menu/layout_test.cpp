/*
 * Checks that StartMenuLayout picks a UI scale from the window size, centres the scaled menu
 * rectangle in the window and scales the menu fonts to match. One table of window sizes drives it,
 * each row giving the expected scale, menu rectangle and seven font sizes.
 */
#include "ui/start_menu/layout.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/ui_drawing.hpp"

namespace voxmire::ui {
namespace {

// Lists the point sizes in a fixed order, title first and version last, so each row's expected
// fonts compare as one vector.
std::vector<int> font_sizes(const MenuFonts& fonts) {
    return {fonts.title.point_size(),  fonts.section_title.point_size(), fonts.body.point_size(),
            fonts.text_input.point_size(), fonts.button.point_size(),     fonts.small_button.point_size(),
            fonts.version.point_size()};
}

TEST(StartMenuLayoutTest, TheMenuIsScaledAndCentredInTheWindow) {
    struct Case {
        TextSize window;
        double scale;
        Rect menu;
        std::vector<int> fonts;
    };
    // The rows follow scale = min(width / 900, height / 600), never below 0.75. For example,
    // 1920x1080 gives 1.8 and a menu of 860 × 1.8 = 1548 by 972, placed at (1920 − 1548) / 2 = 186
    // and (1080 − 972) / 2 = 54. At 600x400 the 0.75 floor makes the menu larger than the window,
    // so its offsets go negative.
    const Case cases[] = {
        {{900, 600}, 1.0, {20, 30, 860, 540}, {42, 30, 20, 18, 24, 18, 16}},
        {{1920, 1080}, 1.8, {186, 54, 1548, 972}, {76, 54, 36, 32, 43, 32, 29}},
        {{1024, 768}, 1024.0 / 900, {23, 77, 978, 614}, {48, 34, 23, 20, 27, 20, 18}},
        {{600, 400}, 0.75, {-22, -2, 645, 405}, {32, 22, 15, 14, 18, 14, 12}},
        {{1280, 1024}, 1280.0 / 900, {29, 128, 1223, 768}, {60, 43, 28, 26, 34, 26, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.width);
        const StartMenuLayout layout = StartMenuLayout::from_size(c.window);
        EXPECT_DOUBLE_EQ(layout.ui_scale, c.scale);
        EXPECT_EQ(layout.menu_rect, c.menu);
        EXPECT_EQ(layout.window_rect, (Rect{0, 0, c.window.width, c.window.height}));
        EXPECT_EQ(font_sizes(create_menu_fonts(layout, testing::test_font_cache())), c.fonts);
    }
    const MenuFonts fonts = create_menu_fonts(StartMenuLayout::from_size({900, 600}), testing::test_font_cache());
    EXPECT_TRUE(fonts.title.is_bold());
    EXPECT_FALSE(fonts.body.is_bold());
    // At 300x200 the scale is 0.75, so size 9 would scale to 6.75; the expected 8 rather than 7
    // shows a lower bound on small sizes.
    EXPECT_EQ(StartMenuLayout::from_size({300, 200}).create_font(testing::test_font_cache(), MENU_FONT_NAME, 9, false)
                  .point_size(),
              8);
}

}  // namespace
}  // namespace voxmire::ui
