// A one-line text input with a placeholder, an optional character filter and a blinking cursor.
// Typed text arrives with key presses; characters are Unicode code points.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "ui/drawing/events.hpp"
#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/widgets/interfaces.hpp"
#include "ui/widgets/theme.hpp"

namespace voxmire::ui {

inline constexpr double TEXT_CURSOR_BLINK_SECONDS = 0.45;

class TextField {
public:
    TextField(Rect rect, Font font, std::string placeholder = {}, bool accepts_only_numbers = false,
              std::optional<std::size_t> max_length = std::nullopt,
              std::optional<std::u32string> allowed_characters = std::nullopt,
              const MenuTheme& theme = MENU_THEME_DARK);

    void set_theme(const MenuTheme& new_theme) { theme = new_theme; }
    // Replaces the row, the font, the theme and the enabled flag; focus and text stay.
    void configure_for_settings_row(const Rect& new_rect, const Font& new_font, const MenuTheme& new_theme,
                                    bool enabled);
    // A left press focuses (inside) or unfocuses (outside) and is consumed only inside; every
    // key press while focused is consumed: Backspace removes the last character, Return and
    // keypad Enter leave the field, other keys type their text when it is acceptable.
    bool handle_event(const UiEvent& event);
    // Whether typing `character` (the text of one key press) may append it.
    bool can_accept_character(std::string_view character) const;
    // Blinks the cursor while focused.
    void update(double delta_seconds);
    void draw(Surface& surface) const;

    const std::string& value() const { return text; }

    Rect rect;
    Font font;
    std::string placeholder;
    bool accepts_only_numbers = false;
    std::optional<std::size_t> max_length;
    std::optional<std::u32string> allowed_characters;
    MenuTheme theme;
    // Owners may write it; the filter applies only to typing.
    std::string text;
    bool is_focused = false;
    bool cursor_visible = true;
    double cursor_timer = 0.0;
    bool is_enabled = true;
};

static_assert(SettingWidget<TextField> && Updatable<TextField>);

}  // namespace voxmire::ui
