/*
 * Tests the text drawing and UTF-8 helpers. draw_text returns the rectangle its anchor places, and
 * draw_transparent_text scales alpha. truncate_text_to_width cuts whole characters and adds an
 * ellipsis. The code-point helpers drop, take and check UTF-8 one character at a time.
 */
#include "ui/widgets/text.hpp"

#include <gtest/gtest.h>

#include "support/ui_drawing.hpp"
#include "utils/text_format.hpp"

namespace voxmire::ui {
namespace {

constexpr Color WHITE{255, 255, 255, 255};

TEST(TextTest, AnchorsPlaceTheTextRectangleByPrecedence) {
    const Font font = testing::menu_font(16);
    const TextSize size = font.size("Hi");
    Surface surface(200, 100);
    // When both center and midleft are set, center wins. With no anchor at all, the text goes to
    // the top-left corner (0, 0).
    TextAnchor both = TextAnchor::at_center({100, 50});
    both.midleft = Point{3, 4};
    EXPECT_EQ(draw_text(surface, "Hi", font, WHITE, both),
              (Rect{100 - size.width / 2, 50 - size.height / 2, size.width, size.height}));
    EXPECT_EQ(draw_text(surface, "Hi", font, WHITE, TextAnchor::at_topleft({7, 8})), (Rect{7, 8, size.width, size.height}));
    EXPECT_EQ(draw_text(surface, "Hi", font, WHITE, TextAnchor::at_midleft({7, 50})),
              (Rect{7, 50 - size.height / 2, size.width, size.height}));
    EXPECT_EQ(draw_text(surface, "Hi", font, WHITE), (Rect{0, 0, size.width, size.height}));

    Surface empty(50, 50);
    // Empty text yields a zero-width rectangle and leaves every pixel of the fresh surface
    // transparent black.
    EXPECT_EQ(draw_text(empty, "", font, WHITE, TextAnchor::at_topleft({5, 5})).width, 0);
    EXPECT_EQ(testing::count_pixels(empty, {0, 0, 0, 0}, empty.rect()), 50 * 50);
}

TEST(TextTest, TransparentTextIsDrawnAtItsOpacity) {
    const Font font = testing::menu_font(20);
    // Returns the highest alpha any pixel reaches; for a solid glyph this equals the opacity asked
    // for.
    const auto strongest_alpha = [&](int alpha) {
        Surface surface(120, 40);
        draw_transparent_text(surface, "M", font, WHITE, alpha, {10, 20});
        int strongest = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 120; ++x) {
                strongest = std::max(strongest, static_cast<int>(surface.pixel(x, y).a));
            }
        }
        return strongest;
    };
    EXPECT_EQ(strongest_alpha(255), 255);
    EXPECT_EQ(strongest_alpha(128), 128);
    // Opacities outside 0 to 255 are clamped to the nearer end.
    EXPECT_EQ(strongest_alpha(400), 255);
    EXPECT_EQ(strongest_alpha(-5), 0);
}

TEST(TextTest, TruncationKeepsWholeCharactersAndAddsAnEllipsis) {
    const Font font = testing::menu_font(16);
    const int letter = font.width("a");
    EXPECT_EQ(truncate_text_to_width("abc", font, 3 * letter), "abc");
    // At 5 letter widths, two letters and the three-dot ellipsis fit. At 3 widths only the
    // ellipsis is left, and at width 0 the ellipsis is still returned.
    EXPECT_EQ(truncate_text_to_width("abcdefgh", font, 5 * letter), "ab...");
    EXPECT_EQ(truncate_text_to_width("abcdefgh", font, 0), "...");
    EXPECT_EQ(truncate_text_to_width("abcdefgh", font, 3 * letter), "...");

    const std::string accented = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    // Two-byte characters are cut whole: 5 letter widths keep two of them plus the ellipsis, 5
    // characters in 7 bytes.
    const std::string cut = truncate_text_to_width(accented, font, 5 * letter);
    EXPECT_EQ(cut, "\xC3\xA9\xC3\xA9...");
    EXPECT_EQ(utf8_length(cut), 5U);
}

TEST(TextTest, CodePointHelpers) {
    EXPECT_EQ(utf8_without_last_character("a\xC3\xA9"), "a");
    EXPECT_EQ(utf8_without_last_character("\xF0\x9F\x98\x80"), "");
    EXPECT_EQ(utf8_without_last_character(""), "");
    EXPECT_EQ(utf8_prefix("\xC3\xA9xy", 1), "\xC3\xA9");
    EXPECT_EQ(utf8_prefix("ab", 5), "ab");
    struct Case {
        std::string_view text;
        std::optional<char32_t> code_point;
    };
    // Only text that is exactly one well-formed code point yields a value. Empty text, two
    // characters, a lone lead byte and two other byte sequences that are not well-formed UTF-8 all
    // give nullopt.
    const Case cases[] = {
        {"7", U'7'},
        {"\xD9\xA3", U'\u0663'},
        {"\xF0\x9F\x98\x80", U'\U0001F600'},
        {"", std::nullopt},
        {"12", std::nullopt},
        {"\xC3", std::nullopt},
        {"\xC0\x80", std::nullopt},
        {"\xED\xA0\x80", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_single_code_point(c.text), c.code_point) << c.text;
    }
}

}  // namespace
}  // namespace voxmire::ui
