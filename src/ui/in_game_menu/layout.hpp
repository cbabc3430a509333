// The pause menu's geometry for one window size and page, and its three fonts: everything is
// written for a 1024 x 768 window and scaled with halves to even, without an upper bound.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/settings/definitions.hpp"

namespace voxmire::ui {

enum class InGameMenuScreen { MAIN, SETTINGS };
inline constexpr std::array<std::string_view, 2> IN_GAME_MENU_SCREEN_TEXT = {"main", "settings"};
constexpr std::string_view to_text(InGameMenuScreen screen) {
    return IN_GAME_MENU_SCREEN_TEXT[static_cast<std::size_t>(screen)];
}

inline constexpr TextSize IN_GAME_MENU_BASELINE_SIZE{1024, 768};

struct InGameMenuFonts {
    Font title;
    Font button;
    Font settings;
};

struct InGameMenuLayout {
    TextSize screen_size;
    InGameMenuScreen current_screen = InGameMenuScreen::MAIN;
    double scale = 1.0;
    Rect panel_rect;

    static InGameMenuLayout build(TextSize screen_size, InGameMenuScreen screen);

    int scale_pixels(double value) const;

    Rect settings_content_rect() const;
    static int settings_row_column_count(int row_count);
    // Row-major cells of the settings grid; none for a count of 0 or less.
    std::vector<Rect> settings_row_cell_rects(int row_count) const;
    Rect setting_control_widget_rect(const Rect& cell_rect, SettingsControlKind kind) const;
    // The track the pointer is mapped over: one pixel narrower than the slider's own.
    static Rect slider_track_rect(const Rect& widget_rect);
};

// "Courier New" bold at max(8, round(base x scale)): title 34, button 22, settings 18.
InGameMenuFonts create_in_game_menu_fonts(const InGameMenuLayout& layout, FontCache& font_cache);

}  // namespace voxmire::ui
