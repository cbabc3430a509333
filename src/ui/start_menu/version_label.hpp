// The game's version at the bottom right of the title screen.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/start_menu/layout.hpp"

namespace voxmire::ui {

inline constexpr std::string_view UNKNOWN_VERSION = "Unknown";

// The resource file "VERSION" (or `path`) as UTF-8 text without surrounding white space;
// "Unknown" when it cannot be read or is blank.
std::string read_game_version();
std::string read_game_version(const std::filesystem::path& path);

class VersionLabel {
public:
    VersionLabel(const StartMenuLayout& layout, Font font, Color text_color,
                 std::function<std::string()> version_provider = [] { return read_game_version(); });

    void resize(const StartMenuLayout& new_layout, const Font& new_font);
    void set_text_color(Color color) { text_color = color; }
    // "Version {version}", the version read from the provider at every draw, ending
    // scale_pixels(12) left of the menu's right edge with its top scale_pixels(28) above the bottom.
    void draw(Surface& surface) const;

    StartMenuLayout layout;
    Font font;
    Color text_color;
    std::function<std::string()> version_provider;
};

}  // namespace voxmire::ui
