#include "ui/start_menu/world_setup_screen.hpp"

#include <utility>

#include "ui/widgets/text.hpp"

namespace voxmire::ui {
namespace {

constexpr int FIELD_WIDTH = 300;
constexpr int FIELD_HEIGHT = 42;

}  // namespace

WorldSetupScreen::WorldSetupScreen(const StartMenuLayout& layout_, const MenuFonts& fonts, const MenuTheme& theme_,
                                   Callbacks callbacks_, const Fields& fields)
    : layout(layout_),
      theme(theme_),
      callbacks(std::move(callbacks_)),
      world_name_input({}, fonts.text_input, "Enter World Name...", false, fields.world_name_max_length,
                       fields.world_name_allowed_characters, theme_),
      world_seed_input({}, fonts.text_input, "Enter Seed Number...", true, fields.seed_max_digits, std::nullopt,
                       theme_),
      font_title(fonts.title),
      font_body(fonts.body),
      font_button(fonts.button),
      font_small_button(fonts.small_button) {
    world_name_input.text = fields.world_name;
    world_seed_input.text = fields.world_seed;
    resize(layout_, fonts);
}

void WorldSetupScreen::resize(const StartMenuLayout& new_layout, const MenuFonts& fonts) {
    layout = new_layout;
    font_title = fonts.title;
    font_body = fonts.body;
    font_button = fonts.button;
    font_small_button = fonts.small_button;
    const Rect& menu = layout.menu_rect;
    const auto sp = [&](double value) { return layout.scale_pixels(value); };
    const int left = menu.center_x() - sp(150);
    world_name_input.rect = {left, menu.top() + sp(185), sp(FIELD_WIDTH), sp(FIELD_HEIGHT)};
    world_name_input.font = fonts.text_input;
    world_seed_input.rect = {left, menu.top() + sp(275), sp(FIELD_WIDTH), sp(FIELD_HEIGHT)};
    world_seed_input.font = fonts.text_input;
    buttons.clear();
    buttons.emplace_back(Rect{menu.center_x() - sp(125), menu.top() + sp(350), sp(250), sp(56)}, "Launch World",
                         font_button, callbacks.on_launch_world, theme);
    buttons.emplace_back(Rect{menu.left() + sp(20), menu.bottom() - sp(58), sp(100), sp(38)}, "Back",
                         font_small_button, callbacks.on_back, theme, "secondary");
}

void WorldSetupScreen::set_theme(const MenuTheme& new_theme) {
    theme = new_theme;
    world_name_input.set_theme(new_theme);
    world_seed_input.set_theme(new_theme);
    for (Button& button : buttons) {
        button.set_theme(new_theme);
    }
}

bool WorldSetupScreen::handle_event(const UiEvent& event) {
    const bool name_used = world_name_input.handle_event(event);
    const bool seed_used = world_seed_input.handle_event(event);
    for (Button& button : buttons) {
        if (button.handle_event(event)) {
            return true;
        }
    }
    return name_used || seed_used;
}

void WorldSetupScreen::update(double delta_seconds) {
    world_name_input.update(delta_seconds);
    world_seed_input.update(delta_seconds);
}

void WorldSetupScreen::clear_focus() {
    world_name_input.is_focused = false;
    world_seed_input.is_focused = false;
}

void WorldSetupScreen::draw(Surface& surface) const {
    const Rect& menu = layout.menu_rect;
    const auto sp = [&](double value) { return layout.scale_pixels(value); };
    const int left = menu.center_x() - sp(150);
    draw_text(surface, "Create World", font_title, color_from_theme(theme.title),
              TextAnchor::at_center({menu.center_x(), menu.top() + sp(72)}));
    draw_text(surface, "World Name:", font_body, color_from_theme(theme.text),
              TextAnchor::at_topleft({left, menu.top() + sp(158)}));
    world_name_input.draw(surface);
    draw_text(surface, "Seed:", font_body, color_from_theme(theme.text), TextAnchor::at_topleft({left, menu.top() + sp(248)}));
    world_seed_input.draw(surface);
    for (const Button& button : buttons) {
        button.draw(surface);
    }
}

}  // namespace voxmire::ui
