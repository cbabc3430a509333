/*
 * Tests that the game icon path ends in icons/voxmire.svg, that loading it gives a square image at
 * least 32 pixels wide, and that a missing file or a file of plain text makes the WindowIcon
 * constructor throw std::runtime_error.
 */
#include "core/window_icon.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

TEST(WindowIconTest, GameIconIsAReadableImage) {
    EXPECT_EQ(game_window_icon_path().filename(), "voxmire.svg");
    EXPECT_EQ(game_window_icon_path().parent_path().filename(), "icons");
    const WindowIcon icon;
    EXPECT_GE(icon.width(), 32);
    EXPECT_EQ(icon.width(), icon.height());
}

TEST(WindowIconTest, MissingOrUnreadableIconFails) {
    const testing::TempDir folder;
    std::ofstream(folder / "broken.svg") << "not an image";
    for (const auto& path : {folder.path() / "missing.svg", folder.path() / "broken.svg"}) {
        SCOPED_TRACE(path.string());
        EXPECT_THROW(WindowIcon{path}, std::runtime_error);
    }
}

}  // namespace
}  // namespace voxmire
