/*
 * Selects a menu theme by mode text and derives fixed colours by comparing the whole theme by
 * value with the light theme; any other theme, even one differing in a single field, gets the dark
 * colour.
 */
#include "ui/widgets/theme.hpp"

namespace voxmire::ui {

const MenuTheme& menu_theme_by_mode(std::string_view mode) {
    return mode == "light" ? MENU_THEME_LIGHT : MENU_THEME_DARK;
}

Color muted_text_color_for_theme(const MenuTheme& theme) {
    return theme == MENU_THEME_LIGHT ? Color{83, 93, 113, 255} : Color{145, 164, 188, 255};
}

Color disabled_control_color_for_theme(const MenuTheme& theme) {
    return theme == MENU_THEME_LIGHT ? Color{205, 211, 222, 255} : Color{39, 48, 61, 255};
}

Color disabled_text_color_for_theme(const MenuTheme& theme) {
    return theme == MENU_THEME_LIGHT ? Color{84, 90, 101, 255} : Color{141, 154, 169, 255};
}

}  // namespace voxmire::ui
