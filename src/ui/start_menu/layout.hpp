// The start menu's geometry and fonts: the window, the menu panel centred in it at a scale from
// a 900 x 600 design, and the seven "Courier New" fonts at that scale. Rebuilt at every display
// change.
#pragma once

#include <string_view>

#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/settings/layout.hpp"
#include "ui/widgets/interfaces.hpp"

namespace voxmire::ui {

inline constexpr std::string_view MENU_FONT_NAME = "Courier New";
inline constexpr TextSize BASELINE_WINDOW_SIZE{900, 600};
inline constexpr TextSize BASE_MENU_SIZE{860, 540};
inline constexpr int MINIMUM_MENU_FONT_SIZE = 8;

// max(0.75, min(width / baseline width, height / baseline height)).
double calculate_ui_scale(TextSize screen_size, TextSize baseline_window_size = BASELINE_WINDOW_SIZE);

struct StartMenuLayout : SettingsLayout {
    Rect window_rect;

    // The layout of a window of the given size: the menu scaled and centred, halves rounded down.
    static StartMenuLayout from_size(TextSize window_size, TextSize baseline_window_size = BASELINE_WINDOW_SIZE,
                                     TextSize base_menu_size = BASE_MENU_SIZE);
    static StartMenuLayout from_surface(const Surface& surface) {
        return from_size({surface.width(), surface.height()});
    }

    // The family at max(8, scale_pixels(size)).
    Font create_font(FontCache& fonts, std::string_view font_name, int size, bool bold) const;
};

struct MenuFonts {
    Font title;
    Font section_title;
    Font body;
    Font text_input;
    Font button;
    Font small_button;
    Font version;
};

MenuFonts create_menu_fonts(const StartMenuLayout& layout, FontCache& fonts);

// The four screens of the start menu: a screen component laid out by the menu's layout and fonts.
template <typename T>
concept MenuScreen = ScreenComponent<T> && requires(T& screen, const StartMenuLayout& layout, const MenuFonts& fonts) {
    screen.resize(layout, fonts);
};

}  // namespace voxmire::ui
