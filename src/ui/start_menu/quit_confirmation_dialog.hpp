// The quit confirmation over the title screen: a dimming layer, the question, "Yes" and "No".
// While it is open the start menu gives it every event, so nothing below it can be clicked.
#pragma once

#include <functional>

#include "ui/start_menu/layout.hpp"
#include "ui/widgets/button.hpp"
#include "ui/widgets/theme.hpp"

namespace voxmire::ui {

class QuitConfirmationDialog {
public:
    struct Callbacks {
        std::function<void()> on_confirm;
        std::function<void()> on_cancel;
    };

    QuitConfirmationDialog(const StartMenuLayout& layout, const MenuFonts& fonts, const MenuTheme& theme,
                           Callbacks callbacks);

    void resize(const StartMenuLayout& new_layout, const MenuFonts& fonts);
    void set_theme(const MenuTheme& new_theme);
    // "Yes", then "No".
    bool handle_event(const UiEvent& event);
    void update(double) {}
    void draw(Surface& surface) const;
    // The dialog's box: 390 x 190 design pixels centred on the menu.
    Rect dialog_rect() const;

    StartMenuLayout layout;
    MenuTheme theme;
    Callbacks callbacks;
    Font font_body;
    Font font_small_button;
    Button yes_button;
    Button no_button;
};

static_assert(MenuScreen<QuitConfirmationDialog>);

}  // namespace voxmire::ui
