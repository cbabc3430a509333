// The world setup screen: the world's name and seed, "Launch World", "Back" and a status line
// under "Launch World" that tells why a launch was refused. The fields keep their texts across
// visits; Return in a field only leaves the field.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/start_menu/layout.hpp"
#include "ui/widgets/button.hpp"
#include "ui/widgets/text_field.hpp"
#include "ui/widgets/theme.hpp"

namespace voxmire::ui {

class WorldSetupScreen {
public:
    struct Callbacks {
        std::function<void()> on_launch_world;
        std::function<void()> on_back;
    };
    struct Fields {
        // Set directly, not filtered.
        std::string world_name;
        std::string world_seed;
        // Absent: any character, so that a name the validator refuses reaches it at the launch
        // instead of losing characters silently.
        std::optional<std::u32string> world_name_allowed_characters;
        std::size_t world_name_max_length = 0;
        std::size_t seed_max_digits = 0;
    };

    WorldSetupScreen(const StartMenuLayout& layout, const MenuFonts& fonts, const MenuTheme& theme, Callbacks callbacks,
                     const Fields& fields);

    // Places the fields, sets their fonts and rebuilds the buttons.
    void resize(const StartMenuLayout& new_layout, const MenuFonts& fonts);
    void set_theme(const MenuTheme& new_theme);
    // Both fields always get the event, then the buttons in order.
    bool handle_event(const UiEvent& event);
    // Blinks both cursors.
    void update(double delta_seconds);
    void draw(Surface& surface) const;
    void clear_focus();
    // The status line: the message stays until it is cleared. It is wrapped over the lines
    // between "Launch World" and the panel's bottom, narrower beside "Back"; a word wider than a
    // line (a folder path) goes on in the next. Only a message longer than all of those lines
    // is shortened with "..." at its end.
    void show_status(std::string message) { status = std::move(message); }
    void clear_status() { status.clear(); }
    // The status line's lines as drawn, for the screen's size.
    std::vector<std::string> status_lines() const;

    const std::string& world_name() const { return world_name_input.text; }
    const std::string& world_seed_text() const { return world_seed_input.text; }

    StartMenuLayout layout;
    MenuTheme theme;
    Callbacks callbacks;
    TextField world_name_input;
    TextField world_seed_input;
    std::vector<Button> buttons;
    std::string status;
    Font font_title;
    Font font_body;
    Font font_button;
    Font font_small_button;
};

static_assert(MenuScreen<WorldSetupScreen>);

}  // namespace voxmire::ui
