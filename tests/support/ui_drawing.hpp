// Fonts and picture files for tests of the interface's drawing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"

namespace voxmire::testing {

// One cache for the whole test run, as the game keeps one per menu.
inline ui::FontCache& test_font_cache() {
    static ui::FontCache cache;
    return cache;
}

// The menus' font family.
inline ui::Font menu_font(int size = 16, bool bold = false) {
    return test_font_cache().font("Courier New", size, bold);
}

// Saves a test's picture as "pictures/{name}.png" beside the test executable.
inline std::filesystem::path save_picture(const ui::Surface& surface, const std::string& name) {
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pictures";
    std::filesystem::create_directories(folder);
    const auto path = folder / (name + ".png");
    ui::write_png(surface, path);
    return path;
}

// A pointer source that always reports the given point.
inline ui::PointerSource pointer_at(ui::Point point) {
    return [point] { return std::optional<ui::Point>(point); };
}

// How many pixels of the area have exactly this colour.
inline int count_pixels(const ui::Surface& surface, ui::Color color, ui::Rect area) {
    area = area.intersection(surface.rect());
    int count = 0;
    for (int y = area.top(); y < area.bottom(); ++y) {
        for (int x = area.left(); x < area.right(); ++x) {
            count += surface.pixel(x, y) == color ? 1 : 0;
        }
    }
    return count;
}

// Whether wrapped lines hold the whole text: each line goes on where the one before ended, past
// the spaces the text was broken at, and the last ends with the text.
inline ::testing::AssertionResult lines_hold_whole_text(const std::vector<std::string>& lines, std::string_view text) {
    std::size_t at = 0;
    for (const std::string& line : lines) {
        at = std::min(text.find_first_not_of(' ', at), text.size());
        if (line.empty() || text.substr(at, line.size()) != line) {
            return ::testing::AssertionFailure() << "'" << line << "' does not go on at '" << text.substr(at) << "'";
        }
        at += line.size();
    }
    if (at != text.size()) {
        return ::testing::AssertionFailure() << "'" << text.substr(at) << "' is not drawn";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace voxmire::testing
