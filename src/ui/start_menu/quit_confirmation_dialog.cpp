/*
 * Draws and runs the quit prompt over the start menu: a darkened window, a centred dialog with a
 * message, and "Yes" and "No" buttons that call the confirm and cancel callbacks. resize places
 * the buttons, and the dialog rectangle is recomputed from the layout at each draw.
 */
#include "ui/start_menu/quit_confirmation_dialog.hpp"

#include <utility>

#include "ui/drawing/draw_log.hpp"
#include "ui/widgets/text.hpp"

namespace voxmire::ui {

QuitConfirmationDialog::QuitConfirmationDialog(const StartMenuLayout& layout_, const MenuFonts& fonts,
                                               const MenuTheme& theme_, Callbacks callbacks_)
    : layout(layout_),
      theme(theme_),
      callbacks(std::move(callbacks_)),
      font_body(fonts.body),
      font_small_button(fonts.small_button),
      yes_button({}, "Yes", fonts.small_button, callbacks.on_confirm, theme_),
      no_button({}, "No", fonts.small_button, callbacks.on_cancel, theme_, "secondary") {
    resize(layout_, fonts);
}

void QuitConfirmationDialog::resize(const StartMenuLayout& new_layout, const MenuFonts& fonts) {
    layout = new_layout;
    font_body = fonts.body;
    font_small_button = fonts.small_button;
    const Rect& menu = layout.menu_rect;
    const auto sp = [&](double value) { return layout.scale_pixels(value); };
    // The button row sits 45 design pixels below the menu's centre.
    const int top = menu.center_y() + sp(45);
    // "Yes" spans from 120 to 20 design pixels left of the centre and "No" from 20 to 120 right of
    // it, leaving a symmetric gap of 40.
    yes_button.rect = {menu.center_x() - sp(120), top, sp(100), sp(42)};
    yes_button.font = fonts.small_button;
    no_button.rect = {menu.center_x() + sp(20), top, sp(100), sp(42)};
    no_button.font = fonts.small_button;
}

void QuitConfirmationDialog::set_theme(const MenuTheme& new_theme) {
    theme = new_theme;
    yes_button.set_theme(new_theme);
    no_button.set_theme(new_theme);
}

bool QuitConfirmationDialog::handle_event(const UiEvent& event) {
    // Short-circuiting means "No" sees the event only when "Yes" did not use it.
    return yes_button.handle_event(event) || no_button.handle_event(event);
}

Rect QuitConfirmationDialog::dialog_rect() const {
    const Rect& menu = layout.menu_rect;
    const int width = layout.scale_pixels(390);
    const int height = layout.scale_pixels(190);
    // At scale 1.0, the dialog is 390 x 190 with its left edge 195 left of the menu's centre.
    return {menu.center_x() - width / 2, menu.center_y() - height / 2, width, height};
}

void QuitConfirmationDialog::draw(Surface& surface) const {
    // The whole window is darkened at alpha 160 before the dialog, so the menu behind it stays
    // faintly visible.
    surface.blend_rounded_rect(layout.window_rect, {0, 0, 0, 160});
    record_drawn(surface, DrawnKind::MODAL, layout.window_rect);
    const Rect dialog = dialog_rect();
    record_drawn(surface, DrawnKind::PANEL, dialog);
    const int radius = layout.scale_corner_radius(10);
    surface.fill_rounded_rect(dialog, color_from_theme(theme.dropdown_option), radius);
    // The outline uses the same radius as the fill, so its corners follow the filled shape.
    surface.outline_rect(dialog, color_from_theme(theme.seed_focus_border), layout.scale_line_width(2), radius);
    // The message is centred 65 design pixels below the dialog's top.
    draw_text(surface, "Are you sure you want to quit?", font_body, color_from_theme(theme.text),
              TextAnchor::at_center({dialog.center_x(), dialog.top() + layout.scale_pixels(65)}));
    // The buttons are drawn last so that they sit over the dialog's fill.
    yes_button.draw(surface);
    no_button.draw(surface);
}

}  // namespace voxmire::ui
