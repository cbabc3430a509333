/*
 * Tests DebugOverlay, which turns label and value pairs into a panel of white text on
 * half-transparent black, placed 10 pixels from the top-right of the screen. FixedSource supplies
 * thirteen pairs covering every value kind. The tests check the text form of each kind, redraw the
 * panel independently with the same font and draw_text and compare it byte for byte, and check
 * that the panel is rebuilt only when the pairs change while a resize clears only the cached
 * position.
 */
#include "ui/debug_overlay/debug_overlay.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/ui_drawing.hpp"
#include "ui/widgets/text.hpp"

namespace voxmire::ui {
namespace {

// The thirteen pairs the game shows, with values of every kind.
DebugPairs thirteen_pairs(double time = 12.5) {
    // Only the "Time" pair depends on the argument, so passing another time is the single change
    // that forces a rebuild.
    return {
        {"Pos", std::string("X: 1.0 Y: 25.0 Z: 5.0")},
        {"Vel Y", std::string("-0.25")},
        {"Grounded", true},
        {"In Water", false},
        {"Is Running", false},
        {"Is Crouching", true},
        {"Saturation", std::int64_t{42}},
        {"Endurance", std::string("88.5")},
        {"Look Target", std::array<std::int64_t, 3>{12, 64, -3}},
        {"Active Mobs", std::string("3/17")},
        {"Visible Mobs", std::string("2/17")},
        {"Weather", std::string("clear")},
        {"Time", std::to_string(time)},
    };
}

// Returns a copy of `pairs` on each call; tests can edit `pairs` to change what the overlay sees.
struct FixedSource final : DebugInfoSource {
    DebugPairs pairs = thirteen_pairs();
    DebugPairs info() override { return pairs; }
};

TEST(DebugOverlayTest, ValuesBecomeTextAsThePanelShowsThem) {
    // Booleans read "True" or "False", integers keep their sign, triples print as "(a, b, c)" and
    // strings are passed through unchanged.
    EXPECT_EQ(debug_value_text(true), "True");
    EXPECT_EQ(debug_value_text(false), "False");
    EXPECT_EQ(debug_value_text(std::int64_t{-7}), "-7");
    EXPECT_EQ(debug_value_text(std::array<std::int64_t, 3>{-1, -1, -1}), "(-1, -1, -1)");
    EXPECT_EQ(debug_value_text(std::string("3/17")), "3/17");
}

TEST(DebugOverlayTest, ThirteenPairsGiveA280PixelPanelInTheTopRightCorner) {
    FixedSource source;
    DebugOverlay overlay({1280, 1024}, source, testing::test_font_cache());
    // Before any panel exists, the position assumes the minimum width of 320: 1280 - 320 - 10 =
    // 950.
    EXPECT_EQ(overlay.get_position(), (Point{1280 - 320 - 10, 10}));
    const Surface& panel = overlay.get_surface(source.info());
    testing::save_picture(panel, "debug_overlay_panel");
    EXPECT_EQ(panel.height(), 280);
    EXPECT_GE(panel.width(), 320);
    EXPECT_EQ(overlay.get_position(), (Point{1280 - panel.width() - 10, 10}));

    // The reference: the fill, then each line at (10, 10 + 20 x index).
    const Font font = testing::test_font_cache().font("Arial", 16, false);
    // The reference starts from the panel's fill and draws each "label: value" line in white at x
    // 10, y 10 + 20 x index.
    Surface reference(panel.width(), panel.height(), {0, 0, 0, 128});
    int widest = 0;
    for (std::size_t index = 0; index < source.pairs.size(); ++index) {
        const std::string line = source.pairs[index].label + ": " + debug_value_text(source.pairs[index].value);
        widest = std::max(widest, font.width(line));
        draw_text(reference, line, font, {255, 255, 255, 255}, TextAnchor::at_topleft({10, 10 + 20 * static_cast<int>(index)}));
    }
    // Width is the widest line plus 10 pixels of margin on each side, but never below 320.
    EXPECT_EQ(panel.width(), std::max(320, widest + 20));
    EXPECT_EQ(panel.rgba_bytes(), reference.rgba_bytes());
    EXPECT_EQ(panel.pixel(1, 1), (Color{0, 0, 0, 128}));
}

TEST(DebugOverlayTest, PanelIsRebuiltOnlyForChangedPairsAndFollowsTheRightEdge) {
    FixedSource source;
    DebugOverlay overlay({1280, 1024}, source, testing::test_font_cache());
    // Equal pairs, even when they come from a fresh vector, return the same surface object without
    // a second build.
    const Surface* first = &overlay.get_surface(source.info());
    EXPECT_EQ(&overlay.get_surface(thirteen_pairs()), first);
    EXPECT_EQ(overlay.build_count(), 1);
    // Changing only the time from 12.5 to 13.5 forces the second build.
    overlay.get_surface(thirteen_pairs(13.5));
    EXPECT_EQ(overlay.build_count(), 2);
    const int width = overlay.get_surface(thirteen_pairs(13.5)).width();

    // Reading the position first fills the cache, so the resize below has a cached value to clear.
    overlay.get_position();
    overlay.resize({800, 600});
    EXPECT_EQ(overlay.cached_position(), std::nullopt);
    EXPECT_EQ(overlay.get_position(), (Point{800 - width - 10, 10}));
    overlay.resize({200, 100});
    EXPECT_EQ(overlay.get_position().x, 200 - width - 10);
    // The x is not clamped: at 200 wide it is 200 - width - 10, which is below zero.
    EXPECT_LT(overlay.get_position().x, 0);
    // Neither the resizes nor the position reads rebuilt the panel.
    EXPECT_EQ(overlay.build_count(), 2);

    const Surface& few = overlay.get_surface({{"Pos", std::string("X")}});
    EXPECT_EQ(few.width(), 320);
    // One pair gives one 20-pixel row plus the 20-pixel margin; the width stays at the minimum of
    // 320.
    EXPECT_EQ(few.height(), 40);
}

}  // namespace
}  // namespace voxmire::ui
