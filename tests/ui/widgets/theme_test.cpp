/*
 * Tests how a theme is looked up by mode name and which colours are derived from it. Mode names
 * must match exactly, case and spaces included, and anything else falls back to the dark theme.
 * The muted, disabled-control and disabled-text colours are checked on built-in, rebuilt and
 * altered themes.
 */
#include "ui/widgets/theme.hpp"

#include <gtest/gtest.h>

namespace voxmire::ui {
namespace {

TEST(MenuThemeTest, ModesChooseThemesExactly) {
    EXPECT_EQ(&menu_theme_by_mode("light"), &MENU_THEME_LIGHT);
    // Any string other than exactly "light" gives the dark theme.
    EXPECT_EQ(&menu_theme_by_mode("Light"), &MENU_THEME_DARK);
    EXPECT_EQ(&menu_theme_by_mode(" light"), &MENU_THEME_DARK);
    EXPECT_EQ(&menu_theme_by_mode("dark"), &MENU_THEME_DARK);
    // Theme colours carry no alpha, and conversion makes them fully opaque.
    EXPECT_EQ(color_from_theme({1, 2, 3}), (Color{1, 2, 3, 255}));
}

TEST(MenuThemeTest, DerivedColoursDependOnTheLightThemeByValue) {
    MenuTheme rebuilt;
    rebuilt.bg = {240, 242, 248};
    rebuilt.title = {28, 36, 48};
    rebuilt.text = {60, 70, 90};
    rebuilt.button = {67, 116, 195};
    rebuilt.button_hover = {52, 96, 170};
    rebuilt.button_changed = {28, 128, 96};
    rebuilt.button_changed_hover = {22, 108, 80};
    rebuilt.button_text = {255, 255, 255};
    rebuilt.dropdown_bg = {220, 224, 234};
    rebuilt.dropdown_active = {200, 210, 230};
    rebuilt.dropdown_option = {210, 216, 228};
    rebuilt.seed_bg = {255, 255, 255};
    rebuilt.seed_focus_border = {50, 100, 180};
    rebuilt.input_text = {32, 40, 55};
    // A copy of the light theme that differs in one spacing field.
    MenuTheme almost_light = MENU_THEME_LIGHT;
    almost_light.dropdown_option_gap = 9;

    struct Case {
        const MenuTheme* theme;
        Color muted;
        Color disabled_control;
        Color disabled_text;
    };
    // The rebuilt theme, a separate object, gets the light derivations. The light copy that
    // differs only in dropdown_option_gap gets the dark ones. So the choice compares the whole
    // theme with MENU_THEME_LIGHT by value, not by address.
    const Case cases[] = {
        {&rebuilt, {83, 93, 113, 255}, {205, 211, 222, 255}, {84, 90, 101, 255}},
        {&MENU_THEME_LIGHT, {83, 93, 113, 255}, {205, 211, 222, 255}, {84, 90, 101, 255}},
        {&MENU_THEME_DARK, {145, 164, 188, 255}, {39, 48, 61, 255}, {141, 154, 169, 255}},
        {&almost_light, {145, 164, 188, 255}, {39, 48, 61, 255}, {141, 154, 169, 255}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(muted_text_color_for_theme(*c.theme), c.muted);
        EXPECT_EQ(disabled_control_color_for_theme(*c.theme), c.disabled_control);
        EXPECT_EQ(disabled_text_color_for_theme(*c.theme), c.disabled_text);
    }
}

}  // namespace
}  // namespace voxmire::ui
