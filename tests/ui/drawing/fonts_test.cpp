/*
 * Tests font lookup and the font cache. Family names resolve to font files that exist on disk, an
 * unknown family still renders antialiased text, faces are opened once for each file, size and
 * weight, and measured widths agree with rendered widths. The results depend on the fonts
 * installed on the machine that runs them.
 */
#include "ui/drawing/fonts.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/ui_drawing.hpp"
#include "utils/errors.hpp"

namespace voxmire::ui {
namespace {

TEST(FontsTest, FamiliesResolveToInstalledFiles) {
    // Asking for bold gives a bold face; the regular Courier New request gives a different file.
    const FontFile arial_bold = resolve_font_family("Arial", true);
    EXPECT_TRUE(std::filesystem::is_regular_file(arial_bold.path)) << arial_bold.path;
    EXPECT_TRUE(arial_bold.is_bold_face);
    const FontFile courier = resolve_font_family("Courier New", false);
    EXPECT_TRUE(std::filesystem::is_regular_file(courier.path)) << courier.path;
    EXPECT_FALSE(courier.is_bold_face);
    EXPECT_NE(courier.path, arial_bold.path);
}

TEST(FontsTest, AnUnknownFamilyStillRendersAntialiasedText) {
    FontCache cache;
    // An unknown family falls back to a usable face instead of failing.
    const Font font = cache.font("Qwerty Imaginary Grotesque", 20);
    const Surface image = font.render("Hello", {255, 255, 255, 255});
    ASSERT_GT(image.width(), 0);
    // The rendered width must equal the measured width, so layout done with width() matches what
    // gets drawn.
    EXPECT_EQ(image.width(), font.width("Hello"));
    bool has_full = false;
    bool has_partial = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = image.pixel(x, y).a;
            // A pixel with alpha strictly between 0 and 255 shows that glyph edges are
            // antialiased.
            has_full = has_full || alpha == 255;
            has_partial = has_partial || (alpha > 0 && alpha < 255);
        }
    }
    EXPECT_TRUE(has_full);
    EXPECT_TRUE(has_partial);
}

TEST(FontsTest, EachFileSizeAndWeightOpensOnce) {
    FontCache cache;
    const Font first = cache.font("Arial", 18, true);
    // The same family, size and weight return an equal Font without opening another face.
    EXPECT_EQ(cache.font("Arial", 18, true), first);
    EXPECT_EQ(cache.opened_face_count(), 1U);
    // The same file under its own family name is the same face.
    EXPECT_EQ(cache.font("Liberation Sans", 18, true), first);
    EXPECT_EQ(cache.opened_face_count(), 1U);
    EXPECT_NE(cache.font("Arial", 18, false), first);
    EXPECT_NE(cache.font("Arial", 19, true), first);
    // Three faces are open now: Arial 18 bold, Arial 18 regular and Arial 19 bold.
    EXPECT_EQ(cache.opened_face_count(), 3U);
    // Size 0 is rejected with ArgumentError.
    EXPECT_THROW(cache.font("Arial", 0), ArgumentError);
}

TEST(FontsTest, MeasuresTextAndDrawsNothingForAnEmptyText) {
    const Font font = testing::menu_font(16);
    EXPECT_GT(font.height(), 0);
    // Line height may be at most one pixel below the font height.
    EXPECT_GE(font.line_height(), font.height() - 1);
    EXPECT_EQ(font.size("").width, 0);
    EXPECT_EQ(font.render("", {255, 255, 255, 255}).width(), 0);
    // A monospaced family: every character is as wide as any other.
    EXPECT_EQ(font.width("iiii"), font.width("WWWW"));
    // Widths add up: "ab" is exactly twice "a".
    EXPECT_EQ(font.width("ab"), 2 * font.width("a"));
    const Font sans = testing::test_font_cache().font("Arial", 16);
    // The proportional Arial shows that the equal widths above come from the menu font, not from
    // the measuring code.
    EXPECT_LT(sans.width("iiii"), sans.width("WWWW"));
}

}  // namespace
}  // namespace voxmire::ui
