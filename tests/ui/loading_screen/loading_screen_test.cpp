/*
 * Tests for the loading screen. Each `update` returns RGBA bytes stored bottom row first, which
 * the tests turn back into a top-down `Surface`. The frame is compared pixel for pixel with a
 * reference picture that the test draws itself from the same fonts and colours. Separate tests
 * check the bar's clamped width, how much of the bar is filled, and how a resize changes the
 * picture size.
 */
#include "ui/loading_screen/loading_screen.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>

#include "core/loading_progress.hpp"
#include "support/ui_drawing.hpp"
#include "ui/widgets/text.hpp"

namespace voxmire::ui {
namespace {

using Screen = LoadingScreen;

// The picture the returned bytes describe, rows turned back to top-down.
Surface loading_screen_picture_of(const std::vector<std::uint8_t>& bytes, TextSize size) {
    // Bytes per row, four per pixel; for a 1280-wide window that is 5120.
    const auto row = static_cast<std::size_t>(size.width) * 4;
    std::vector<std::uint8_t> top_down(bytes.size());
    for (int y = 0; y < size.height; ++y) {
        // Output row y takes stored row height-1-y, so with a height of 1024 the top row comes
        // from stored row 1023.
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(row * (size.height - 1 - y)), row,
                    top_down.begin() + static_cast<std::ptrdiff_t>(row * y));
    }
    return Surface::from_rgba(size.width, size.height, std::move(top_down));
}

// The layout worked out from the text: each line centred on the window's middle, the title at
// 38 % of the height, the phase 34 below the title, the bar 26 below the phase, the counts 24
// below the bar and the detail 24 below the counts.
Surface reference_picture(TextSize size, const std::string& phase, const std::string& counts,
                          const std::optional<std::string>& detail, double ratio) {
    // These are the same cached fonts the screen is built with, so the reference and the frame
    // measure text identically.
    const Font title_font = testing::test_font_cache().font("Arial", 42, true);
    const Font phase_font = testing::test_font_cache().font("Arial", 22, true);
    const Font detail_font = testing::test_font_cache().font("Arial", 18, false);
    // This background colour is also the one expected in the first four returned bytes.
    Surface picture(size.width, size.height, {12, 15, 20, 255});
    const int middle = size.width / 2;
    const auto centred_top = [](int centre_y, int height) { return centre_y - height / 2; };
    const int title_height = title_font.size("Loading world").height;
    // Each line's top is its centre minus half its height, rounded down; at a height of 1024 the
    // title centre is 389.
    const int title_bottom = centred_top(static_cast<int>(size.height * 0.38), title_height) + title_height;
    draw_text(picture, "Loading world", title_font, {245, 248, 252, 255},
              TextAnchor::at_center({middle, static_cast<int>(size.height * 0.38)}));
    const int phase_height = phase_font.size(phase).height;
    const int phase_bottom = centred_top(title_bottom + 34, phase_height) + phase_height;
    draw_text(picture, phase, phase_font, {205, 216, 228, 255}, TextAnchor::at_center({middle, title_bottom + 34}));
    // The bar is 54 % of the width, kept between 260 and 560: 1000 gives 540, 400 gives 216 and is
    // raised to 260, and 1280 gives 691 and is cut to 560.
    const int bar_width = std::max(260, std::min(560, static_cast<int>(size.width * 0.54)));
    const Rect bar{(size.width - bar_width) / 2, phase_bottom + 26, bar_width, 18};
    picture.fill_rounded_rect(bar, {45, 53, 64, 255}, 4);
    // The fill width is cut to an integer, and nothing is drawn when that comes to zero, as with a
    // ratio of 0.
    if (static_cast<int>(bar_width * ratio) > 0) {
        picture.fill_rounded_rect({bar.x, bar.y, static_cast<int>(bar_width * ratio), 18}, {92, 178, 132, 255}, 4);
    }
    picture.outline_rect(bar, {115, 130, 150, 255}, 1, 4);
    const int count_height = detail_font.size(counts).height;
    draw_text(picture, counts, detail_font, {225, 232, 240, 255}, TextAnchor::at_center({middle, bar.bottom() + 24}));
    // The detail line is drawn only when it holds text, so both a missing detail and an empty
    // string leave it out.
    if (detail && !detail->empty()) {
        const int count_bottom = centred_top(bar.bottom() + 24, count_height) + count_height;
        draw_text(picture, *detail, detail_font, {155, 169, 184, 255}, TextAnchor::at_center({middle, count_bottom + 24}));
    }
    return picture;
}

int differing_pixels(const Surface& a, const Surface& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += a.pixel(x, y) == b.pixel(x, y) ? 0 : 1;
        }
    }
    return count;
}

// The expected count strings show that zero steps reads as 100 % with no step numbers, and that 5
// of 4 also reads as 100 %.
TEST(LoadingScreenTest, FramesMatchTheReferenceLayout) {
    const struct {
        const char* name;
        TextSize size;
        LoadingProgress progress;
        std::string counts;
    } cases[] = {
        {"loading_screen_preparing_renderer", {1280, 1024}, {"Preparing renderer", 0, 1, "Compiling shaders"}, "0%  0 / 1"},
        {"loading_screen_chunks_3_of_8", {1280, 1024}, {"Loading chunks", 3, 8, "Chunk (2, -1)"}, "38%  3 / 8"},
        {"loading_screen_no_steps_400", {400, 300}, {"Starting", 0, 0, std::nullopt}, "100%"},
        {"loading_screen_empty_detail_2000", {2000, 700}, {"Shaders", 5, 4, ""}, "100%  5 / 4"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Screen screen(row.size, testing::test_font_cache());
        const std::vector<std::uint8_t> bytes = screen.update(row.progress);
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(row.size.width) * row.size.height * 4);
        // The first four bytes are the bottom-left pixel.
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<std::uint8_t>{12, 15, 20, 255}));
        const Surface picture = loading_screen_picture_of(bytes, row.size);
        testing::save_picture(picture, row.name);
        const Surface reference =
            reference_picture(row.size, row.progress.phase, row.counts, row.progress.detail, row.progress.ratio());
        EXPECT_EQ(differing_pixels(picture, reference), 0);
        // The returned bytes, once flipped, must equal the screen's own surface, so that surface
        // holds the top-down picture.
        EXPECT_EQ(picture.rgba_bytes(), screen.surface().rgba_bytes());
    }
}

// Both 400 and 481 give 260: 481 × 0.54 is 259.74, which is cut to 259 and raised to the minimum.
TEST(LoadingScreenTest, BarWidthFollowsTheWindowWithinItsLimits) {
    for (const auto& [window, bar] : {std::pair{400, 260}, std::pair{481, 260}, std::pair{1000, 540},
                                      std::pair{1280, 560}, std::pair{2000, 560}}) {
        Screen screen({window, 600}, testing::test_font_cache());
        screen.update({"Phase", 1, 2, std::nullopt});
        EXPECT_EQ(screen.bar_rect().width, bar) << window;
        EXPECT_EQ(screen.bar_rect().x, (window - bar) / 2) << window;
        EXPECT_EQ(screen.bar_rect().height, 18);
    }
}

TEST(LoadingScreenTest, FillCoversTheCutFractionOfTheBar) {
    Screen screen({1280, 1024}, testing::test_font_cache());
    const auto filled_columns = [&](const LoadingProgress& progress) {
        const Surface picture = loading_screen_picture_of(screen.update(progress), {1280, 1024});
        const Rect bar = screen.bar_rect();
        const int middle = bar.center_y();
        int filled = 0;
        for (int x = bar.x; x < bar.right(); ++x) {
            filled += picture.pixel(x, middle) == Screen::BAR_FILL_COLOR ? 1 : 0;
        }
        // The outline covers the first and the last column; the first counts as filled.
        EXPECT_EQ(picture.pixel(bar.x, middle), Screen::BAR_OUTLINE_COLOR);
        EXPECT_EQ(picture.pixel(bar.right() - 1, middle), Screen::BAR_OUTLINE_COLOR);
        // The outline hides the first fill column, so it is added back.
        return filled + 1;
    };
    // 560 × 3 / 8 = 210 filled columns, covering x + 0 through x + 209, which the next two checks
    // confirm column by column.
    EXPECT_EQ(filled_columns({"Chunks", 3, 8, std::nullopt}), 560 * 3 / 8);
    const Rect bar = screen.bar_rect();
    EXPECT_EQ(screen.surface().pixel(bar.x + 210, bar.center_y()), Screen::BAR_BACKGROUND_COLOR);
    EXPECT_EQ(screen.surface().pixel(bar.x + 209, bar.center_y()), Screen::BAR_FILL_COLOR);
    // Zero steps counts as complete, and the last column is outline, so 559 columns are counted.
    EXPECT_EQ(filled_columns({"Nothing to do", 0, 0, std::nullopt}), 560 - 1);
    // With a ratio of 0 only the outline column added back is counted, and the next check finds no
    // fill pixel anywhere.
    EXPECT_EQ(filled_columns({"Starting", 0, 8, std::nullopt}), 1);
    EXPECT_EQ(testing::count_pixels(screen.surface(), Screen::BAR_FILL_COLOR, screen.surface().rect()), 0);
}

TEST(LoadingScreenTest, ResizeChangesThePictureSize) {
    Screen screen({640, 480}, testing::test_font_cache());
    EXPECT_EQ(screen.update({"A", 0, 1, std::nullopt}).size(), 640U * 480 * 4);
    // A resize takes effect on the next `update`, whose bytes then match the new size.
    screen.resize({300, 200});
    EXPECT_EQ(screen.update({"A", 0, 1, std::nullopt}).size(), 300U * 200 * 4);
    EXPECT_EQ(screen.screen_size(), (TextSize{300, 200}));
}

}  // namespace
}  // namespace voxmire::ui
