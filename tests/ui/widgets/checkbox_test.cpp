/*
 * Tests Checkbox: where its box sits in the row, which presses toggle it, how the disabled and
 * checked states draw, and that configure_for_settings_row replaces the layout, theme and enabled
 * state while leaving is_checked alone.
 */
#include "ui/widgets/checkbox.hpp"

#include <gtest/gtest.h>

#include "support/ui_drawing.hpp"

namespace voxmire::ui {
namespace {

TEST(CheckboxTest, APressOnTheRowFlipsAnEnabledBox) {
    Checkbox box({10, 10, 200, 34}, "FXAA", testing::menu_font());
    // The 18-pixel box sits at the row's left edge and is centred vertically: 10 + (34 - 18) / 2 =
    // 18.
    EXPECT_EQ(box.box_rect, (Rect{10, 18, 18, 18}));
    // (190, 40) is far from the box but inside the row, which spans x 10 to 209 and y 10 to 43, so
    // a left press on the row toggles; (210, 20) is one pixel past the row.
    EXPECT_TRUE(box.handle_event(UiEvent::button_down(LEFT_MOUSE_BUTTON, {190, 40})));
    EXPECT_TRUE(box.value());
    EXPECT_FALSE(box.handle_event(UiEvent::button_down(LEFT_MOUSE_BUTTON, {210, 20})));
    EXPECT_FALSE(box.handle_event(UiEvent::button_down(RIGHT_MOUSE_BUTTON, {20, 20})));
    EXPECT_FALSE(box.handle_event(UiEvent::key_down(keys::RETURN, "\r")));
    box.is_enabled = false;
    EXPECT_FALSE(box.handle_event(UiEvent::button_down(LEFT_MOUSE_BUTTON, {20, 20})));
    EXPECT_TRUE(box.value());
}

TEST(CheckboxTest, ACheckedDisabledBoxDrawsLikeAnUncheckedOne) {
    const MenuTheme& theme = MENU_THEME_DARK;
    const auto drawn = [&](bool checked, bool enabled) {
        Checkbox box({4, 4, 180, 34}, "Clouds", testing::menu_font(), checked, theme);
        box.is_enabled = enabled;
        auto surface = std::make_unique<Surface>(200, 44);
        box.draw(*surface);
        return surface;
    };
    const Color mark = color_from_theme(theme.button_hover);
    const auto checked_enabled = drawn(true, true);
    EXPECT_GT(testing::count_pixels(*checked_enabled, mark, checked_enabled->rect()), 0);
    EXPECT_GT(testing::count_pixels(*checked_enabled, color_from_theme(theme.seed_focus_border), checked_enabled->rect()), 0);

    const auto checked_disabled = drawn(true, false);
    EXPECT_EQ(testing::count_pixels(*checked_disabled, mark, checked_disabled->rect()), 0);
    // A disabled box hides its check state entirely: checked and unchecked draw identical pixels.
    EXPECT_EQ(checked_disabled->rgba_bytes(), drawn(false, false)->rgba_bytes());
    EXPECT_GT(testing::count_pixels(*checked_disabled, disabled_control_color_for_theme(theme), checked_disabled->rect()), 0);
}

TEST(CheckboxTest, ReconfiguringKeepsTheValue) {
    Checkbox box({0, 0, 100, 30}, "Grid", testing::menu_font(), true);
    box.configure_for_settings_row({5, 6, 70, 20}, testing::menu_font(12), MENU_THEME_LIGHT, false);
    EXPECT_EQ(box.rect, (Rect{5, 6, 70, 20}));
    EXPECT_EQ(box.theme, MENU_THEME_LIGHT);
    EXPECT_FALSE(box.is_enabled);
    EXPECT_TRUE(box.is_checked);
}

}  // namespace
}  // namespace voxmire::ui
