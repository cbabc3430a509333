/*
 * Reads the game's version from a resource file and draws it as a label at the bottom right of the
 * menu panel. An unopenable file, a failed read, an exception from the stream library or a blank
 * file all give "Unknown". The label asks its provider for the version at every draw, so each
 * frame shows what the provider returns then. It keeps its own copies of the layout and font, so
 * it must be resized whenever the layout changes.
 */
#include "ui/start_menu/version_label.hpp"

#include <exception>
#include <fstream>
#include <iterator>
#include <utility>

#include "core/paths.hpp"
#include "ui/widgets/text.hpp"
#include "utils/text_format.hpp"

namespace voxmire::ui {

std::string read_game_version() { return read_game_version(resource_path("VERSION")); }

std::string read_game_version(const std::filesystem::path& path) {
    std::string text;
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            return std::string(UNKNOWN_VERSION);
        }
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad()) {
            return std::string(UNKNOWN_VERSION);
        }
    } catch (const std::exception&) {
        // The library reports some read errors (a folder in place of the file) by throwing.
        return std::string(UNKNOWN_VERSION);
    }
    // Only surrounding white space is dropped; the remaining text is kept as read.
    const std::string_view version = trim_whitespace(text);
    return version.empty() ? std::string(UNKNOWN_VERSION) : std::string(version);
}

VersionLabel::VersionLabel(const StartMenuLayout& layout_, Font font_, Color text_color_,
                           std::function<std::string()> version_provider_)
    : layout(layout_), font(std::move(font_)), text_color(text_color_), version_provider(std::move(version_provider_)) {}

void VersionLabel::resize(const StartMenuLayout& new_layout, const Font& new_font) {
    layout = new_layout;
    font = new_font;
}

void VersionLabel::draw(Surface& surface) const {
    const std::string text = "Version " + version_provider();
    const Rect& menu = layout.menu_rect;
    // The left edge is the menu's right edge minus the text width minus scale_pixels(12), so the
    // text ends at that margin whatever its length: with the right edge at 900, a text width of
    // 120 and a scale of 1, the label starts at x = 768.
    draw_text(surface, text, font, text_color,
              TextAnchor::at_topleft({menu.right() - font.width(text) - layout.scale_pixels(12),
                                      menu.bottom() - layout.scale_pixels(28)}));
}

}  // namespace voxmire::ui
