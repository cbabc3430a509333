#include "ui/start_menu/world_setup_screen.hpp"

#include <string_view>
#include <utility>

#include "ui/widgets/text.hpp"

namespace voxmire::ui {
namespace {

constexpr int FIELD_WIDTH = 300;
constexpr int FIELD_HEIGHT = 42;
// Between "Launch World" (ending at 406) and "Back" (starting at 482), in design pixels.
constexpr int STATUS_TOP = 418;
constexpr int STATUS_SIDE_MARGIN = 40;
constexpr std::size_t STATUS_MAX_LINES = 2;

// Words in order, each line as long as fits; a word longer than a line stands alone (and is
// shortened when drawn).
std::vector<std::string> wrapped_words(std::string_view text, const Font& font, int width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        const std::string_view word = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        if (word.empty()) {
            continue;
        }
        if (!lines.empty()) {
            const std::string joined = lines.back() + " " + std::string(word);
            if (font.width(joined) <= width) {
                lines.back() = joined;
                continue;
            }
        }
        lines.emplace_back(word);
    }
    return lines;
}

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

std::vector<std::string> WorldSetupScreen::status_lines() const {
    const int width = layout.menu_rect.width - 2 * layout.scale_pixels(STATUS_SIDE_MARGIN);
    std::vector<std::string> lines = wrapped_words(status, font_body, width);
    if (lines.size() > STATUS_MAX_LINES) {
        std::string rest = lines[STATUS_MAX_LINES - 1];
        for (std::size_t index = STATUS_MAX_LINES; index < lines.size(); ++index) {
            rest += " " + lines[index];
        }
        lines.resize(STATUS_MAX_LINES);
        lines.back() = rest;
    }
    for (std::string& line : lines) {
        line = truncate_text_to_width(line, font_body, width);
    }
    return lines;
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
    int line_top = menu.top() + sp(STATUS_TOP);
    for (const std::string& line : status_lines()) {
        draw_text(surface, line, font_body, color_from_theme(theme.text),
                  TextAnchor::at_center({menu.center_x(), line_top + font_body.line_height() / 2}));
        line_top += font_body.line_height();
    }
}

}  // namespace voxmire::ui
