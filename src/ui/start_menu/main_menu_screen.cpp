#include "ui/start_menu/main_menu_screen.hpp"

#include <utility>

#include "ui/widgets/text.hpp"

namespace voxmire::ui {

// Holds the title screen's state and rebuilds its three buttons whenever the layout changes.
// Events go to the buttons, and drawing paints the title, then the buttons.
MainMenuScreen::MainMenuScreen(std::string title_, const StartMenuLayout& layout_, const MenuFonts& fonts,
                               const MenuTheme& theme_, Callbacks callbacks_)
    : title(std::move(title_)),
      layout(layout_),
      theme(theme_),
      callbacks(std::move(callbacks_)),
      font_title(fonts.title),
      font_button(fonts.button) {
    // Buttons exist only once resize has run, so the constructor must call it.
    resize(layout_, fonts);
}

void MainMenuScreen::resize(const StartMenuLayout& new_layout, const MenuFonts& fonts) {
    layout = new_layout;
    font_title = fonts.title;
    font_button = fonts.button;
    const Rect& menu = layout.menu_rect;
    const auto sp = [&](double value) { return layout.scale_pixels(value); };
    // Each button is 250 x 56 design pixels and centred horizontally. Tops at 185, 255 and 325
    // leave a 14-pixel gap between them.
    const auto place = [&](int top) { return Rect{menu.center_x() - sp(125), menu.top() + sp(top), sp(250), sp(56)}; };
    // Clearing first stops repeated resizes from stacking duplicate buttons.
    buttons.clear();
    buttons.emplace_back(place(185), "Start Game", font_button, callbacks.on_start_game, theme);
    buttons.emplace_back(place(255), "Settings", font_button, callbacks.on_settings, theme);
    buttons.emplace_back(place(325), "Quit Game", font_button, callbacks.on_quit, theme);
}

void MainMenuScreen::set_theme(const MenuTheme& new_theme) {
    // The stored theme is what later resizes pass to the rebuilt buttons.
    theme = new_theme;
    for (Button& button : buttons) {
        button.set_theme(new_theme);
    }
}

bool MainMenuScreen::handle_event(const UiEvent& event) {
    for (Button& button : buttons) {
        if (button.handle_event(event)) {
            return true;
        }
    }
    return false;
}

void MainMenuScreen::draw(Surface& surface) const {
    const Rect& menu = layout.menu_rect;
    // The title is centred 92 design pixels below the menu's top.
    draw_text(surface, title, font_title, color_from_theme(theme.title),
              TextAnchor::at_center({menu.center_x(), menu.top() + layout.scale_pixels(92)}));
    for (const Button& button : buttons) {
        button.draw(surface);
    }
}

}  // namespace voxmire::ui
