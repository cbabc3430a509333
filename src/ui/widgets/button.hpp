// The push button of every menu: a rounded face in the colours of its style, a centred or
// left-aligned label, and a callback for a left press inside it.
#pragma once

#include <functional>
#include <string>

#include "ui/drawing/events.hpp"
#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/widgets/interfaces.hpp"
#include "ui/widgets/theme.hpp"

namespace voxmire::ui {

class Button {
public:
    // `style` is "primary", "secondary", "tab" or "changed"; any other text looks like "primary".
    Button(Rect rect, std::string text, Font font, std::function<void()> on_click, const MenuTheme& theme = MENU_THEME_DARK,
           std::string style = "primary");

    // Stores the theme and sets the five colours from it and the style.
    void set_theme(const MenuTheme& theme);
    // A left press inside `rect` calls on_click and is consumed; nothing else is. A failure of
    // on_click reaches the caller. An owner that wants the button inert passes it no events.
    bool handle_event(const UiEvent& event);
    // Hover is decided from the surface's pointer position at this moment.
    void draw(Surface& surface) const;

    Rect rect;
    std::string text;
    Font font;
    std::function<void()> on_click;
    MenuTheme theme;
    std::string style;
    // Set from the theme by set_theme; an owner may change them until the next set_theme.
    Color background_color;
    Color hover_color;
    Color active_color;
    Color active_hover_color;
    Color text_color;
    // Written by the owner only: a selected tab, an Apply button with unapplied changes, ...
    bool is_active = false;
    bool align_text_left = false;
};

static_assert(Drawable<Button> && EventHandler<Button> && ThemeAware<Button>);

}  // namespace voxmire::ui
