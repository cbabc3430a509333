// A dropdown list of options: a header showing the selected label and, while open, the option
// rectangles below it. Owners that draw several controls draw every header first and every
// open list last, so an open list covers the controls below it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ui/drawing/events.hpp"
#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/settings/definitions.hpp"
#include "ui/widgets/interfaces.hpp"
#include "ui/widgets/theme.hpp"

namespace voxmire::ui {

class Dropdown {
public:
    // ArgumentError "Dropdown requires at least one option." for an empty list.
    Dropdown(Rect rect, SettingOptions options, Font font, std::size_t selected_index = 0,
             const MenuTheme& theme = MENU_THEME_DARK);

    void set_theme(const MenuTheme& new_theme) { theme = new_theme; }
    // Replaces the header, the font, the theme and the enabled flag; nothing else (not the
    // option height, the selection or whether the list is open).
    void configure_for_settings_row(const Rect& new_rect, const Font& new_font, const MenuTheme& new_theme,
                                    bool enabled);
    // A press outside an open list closes it and is not consumed, so the owner may hand it on.
    bool handle_event(const UiEvent& event);

    const SettingOptions& options() const { return options_; }
    // The selected option's value and label; LookupError when `selected_index` is outside the list.
    const SettingOptionValue& value() const;
    const std::string& selected_label() const;

    // Computed from the current header every time: below it, or above it (same gaps, the last
    // option nearest the header) when the list would reach below `list_bottom_limit`.
    std::vector<Rect> option_rects() const;
    Rect options_background_rect() const;

    void draw_header(Surface& surface) const;
    void draw_options(Surface& surface) const;
    void draw(Surface& surface) const;

    Rect rect;
    Font font;
    std::size_t selected_index = 0;
    MenuTheme theme;
    bool is_open = false;
    // The header's height at construction; owners that resize the header set it themselves.
    int option_height = 0;
    bool is_enabled = true;
    // The lowest y an open list may reach (the window's height); absent: the list always opens
    // downward.
    std::optional<int> list_bottom_limit;

private:
    std::vector<Rect> option_rects_below() const;
    Rect background_of(const std::vector<Rect>& rects) const;
    const SettingOption& selected_option() const;
    int option_gap() const;

    SettingOptions options_;
};

static_assert(SettingWidget<Dropdown>);

}  // namespace voxmire::ui
