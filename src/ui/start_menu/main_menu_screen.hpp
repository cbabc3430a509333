// The title screen: the game's title and the buttons "Start Game", "Settings" and "Quit Game".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/start_menu/layout.hpp"
#include "ui/widgets/button.hpp"
#include "ui/widgets/theme.hpp"

namespace voxmire::ui {

class MainMenuScreen {
public:
    struct Callbacks {
        std::function<void()> on_start_game;
        std::function<void()> on_settings;
        std::function<void()> on_quit;
    };

    MainMenuScreen(std::string title, const StartMenuLayout& layout, const MenuFonts& fonts, const MenuTheme& theme,
                   Callbacks callbacks);

    // Rebuilds the buttons for the layout.
    void resize(const StartMenuLayout& new_layout, const MenuFonts& fonts);
    void set_theme(const MenuTheme& new_theme);
    // Offers the event to the buttons in order; the first that uses it ends the offer.
    bool handle_event(const UiEvent& event);
    void update(double) {}
    void draw(Surface& surface) const;

    std::string title;
    StartMenuLayout layout;
    MenuTheme theme;
    Callbacks callbacks;
    std::vector<Button> buttons;
    Font font_title;
    Font font_button;
};

static_assert(MenuScreen<MainMenuScreen>);

}  // namespace voxmire::ui
