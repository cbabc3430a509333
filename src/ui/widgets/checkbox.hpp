// A labelled check box; a left press anywhere on its row flips it.
#pragma once

#include <string>

#include "ui/drawing/events.hpp"
#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/widgets/interfaces.hpp"
#include "ui/widgets/theme.hpp"

namespace voxmire::ui {

class Checkbox {
public:
    Checkbox(Rect rect, std::string label, Font font, bool is_checked = false, const MenuTheme& theme = MENU_THEME_DARK);

    void set_theme(const MenuTheme& new_theme) { theme = new_theme; }
    // Replaces the row, the font, the theme and the enabled flag; nothing else.
    void configure_for_settings_row(const Rect& new_rect, const Font& new_font, const MenuTheme& new_theme,
                                    bool enabled);
    bool handle_event(const UiEvent& event);
    // Recomputes `box_rect` from the font; a disabled box shows no check mark, checked or not.
    void draw(Surface& surface);
    bool value() const { return is_checked; }

    Rect rect;
    std::string label;
    Font font;
    bool is_checked = false;
    MenuTheme theme;
    Rect box_rect;
    bool is_enabled = true;
};

static_assert(SettingWidget<Checkbox>);

}  // namespace voxmire::ui
