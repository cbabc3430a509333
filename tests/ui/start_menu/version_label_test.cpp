/*
 * Checks the start menu's version text. read_game_version returns a file's contents with the
 * surrounding whitespace removed, and falls back to "Unknown" for a blank file, a missing path or
 * a directory. VersionLabel asks its provider for the string and paints "Version " plus that
 * string so it ends at x 868 with its top at y 542 on a 900 by 600 layout.
 */
#include "ui/start_menu/version_label.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"
#include "support/ui_drawing.hpp"

namespace voxmire::ui {
namespace {

TEST(VersionLabelTest, TheVersionFileIsTrimmedOrUnknown) {
    const testing::TempDir dir;
    std::ofstream(dir / "VERSION") << "  0.4.1\n";
    std::ofstream(dir / "BLANK") << " \n\t";
    EXPECT_EQ(read_game_version(dir / "VERSION"), "0.4.1");
    EXPECT_EQ(read_game_version(dir / "BLANK"), "Unknown");
    EXPECT_EQ(read_game_version(dir / "MISSING"), "Unknown");
    EXPECT_EQ(read_game_version(dir.path()), "Unknown");
    // The default path may or may not hold a version, and either outcome is non-empty.
    EXPECT_NE(read_game_version(), "");
}

TEST(VersionLabelTest, TheTextEndsTwelvePixelsLeftOfTheMenuEdge) {
    const StartMenuLayout layout = StartMenuLayout::from_size({900, 600});
    const Font font = testing::menu_font(16);
    int reads = 0;
    VersionLabel label(layout, font, {255, 255, 255, 255}, [&] {
        ++reads;
        return std::string("1.2");
    });
    Surface surface(900, 600);
    label.draw(surface);
    EXPECT_EQ(reads, 1);
    const int width = font.width("Version 1.2");
    const Rect text{868 - width, 542, width, font.height()};
    EXPECT_GT(testing::count_pixels(surface, {255, 255, 255, 255}, text), 0);
    // Nothing right of the text's end or above its top.
    EXPECT_EQ(testing::count_pixels(surface, {0, 0, 0, 0}, {868, 0, 32, 600}), 32 * 600);
    EXPECT_EQ(testing::count_pixels(surface, {0, 0, 0, 0}, {0, 0, 900, 542}), 900 * 542);
}

}  // namespace
}  // namespace voxmire::ui
