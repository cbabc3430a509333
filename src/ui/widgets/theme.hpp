// The two colour themes of the menus and the colours derived from them.
#pragma once

#include <string_view>

#include "ui/drawing/surface.hpp"

namespace voxmire::ui {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

// The colours of every menu, compared by value.
struct MenuTheme {
    Rgb bg;
    Rgb title;
    Rgb text;
    Rgb button;
    Rgb button_hover;
    Rgb button_changed;
    Rgb button_changed_hover;
    Rgb button_text;
    Rgb dropdown_bg;
    Rgb dropdown_active;
    Rgb dropdown_option;
    Rgb seed_bg;
    Rgb seed_focus_border;
    Rgb input_text;
    // The least gap in pixels between a dropdown's header and its first option, and between options.
    int dropdown_option_gap = 8;

    bool operator==(const MenuTheme&) const = default;
};

inline constexpr MenuTheme MENU_THEME_DARK{
    {18, 24, 31},   {232, 240, 252}, {189, 206, 228}, {52, 100, 165}, {63, 118, 187},
    {36, 132, 94},  {31, 112, 80},  {255, 255, 255}, {42, 55, 73},   {60, 80, 104},
    {35, 47, 63},   {32, 42, 55},    {100, 160, 220}, {255, 255, 255}, 8,
};

inline constexpr MenuTheme MENU_THEME_LIGHT{
    {240, 242, 248}, {28, 36, 48},   {60, 70, 90},   {67, 116, 195}, {52, 96, 170},
    {28, 128, 96},   {22, 108, 80}, {255, 255, 255}, {220, 224, 234}, {200, 210, 230},
    {210, 216, 228}, {255, 255, 255}, {50, 100, 180}, {32, 40, 55},   8,
};

// The light theme exactly for "light"; callers normalise the mode text first.
const MenuTheme& menu_theme_by_mode(std::string_view mode);

// The opaque colour of a theme colour.
constexpr Color color_from_theme(Rgb rgb) {
    return {static_cast<std::uint8_t>(rgb.r), static_cast<std::uint8_t>(rgb.g), static_cast<std::uint8_t>(rgb.b), 255};
}

// Derived colours: one value for a theme equal to the light theme, another for any other.
Color muted_text_color_for_theme(const MenuTheme& theme);
Color disabled_control_color_for_theme(const MenuTheme& theme);
Color disabled_text_color_for_theme(const MenuTheme& theme);

}  // namespace voxmire::ui
