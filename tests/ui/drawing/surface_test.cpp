/*
 * Tests Surface, the RGBA pixel buffer the UI draws into: rounded fills and outlines, alpha
 * blending, clipping and bounds, lines and circles, byte export in either row order, subsurfaces,
 * nearest-neighbour scaling and Rect arithmetic. Several tests compute the expected result
 * independently and compare, such as a distance field for rounded corners, the source-over formula
 * for blending and a separately placed layer for blend_rounded_rect. Some also save their picture
 * through the test support code.
 */
#include "ui/drawing/surface.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/ui_drawing.hpp"
#include "utils/errors.hpp"

namespace voxmire::ui {
namespace {

// A new surface starts with every pixel at this value, as the last test checks.
constexpr Color CLEAR{0, 0, 0, 0};

TEST(SurfaceTest, RoundedFillWritesItsRgbaInsideAndLeavesTheCornersClear) {
    Surface surface(40, 30);
    const Color translucent{24, 0, 0, 150};
    // With radius 8, the corner arcs are centred at x 13 and 27 and y 12 and 16.
    const Rect rect{5, 4, 30, 20};
    const int radius = 8;
    surface.fill_rounded_rect(rect, translucent, radius);
    testing::save_picture(surface, "surface_rounded_fill");

    // Pixel centres clearly inside or outside the shape, measured from the corner arcs' centres.
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            const double cx = x + 0.5;
            const double cy = y + 0.5;
            // The nearest point on the rectangle spanned by the arc centres; the distance to it is
            // 0 along the straight sides and grows towards each corner.
            const double nearest_x = std::clamp(cx, rect.left() + radius + 0.0, rect.right() - radius + 0.0);
            const double nearest_y = std::clamp(cy, rect.top() + radius + 0.0, rect.bottom() - radius + 0.0);
            const double distance = std::hypot(cx - nearest_x, cy - nearest_y);
            // Pixels within 0.75 of the boundary are not checked, so the test does not pin down
            // how edge pixels are rounded.
            if (distance <= radius - 0.75) {
                ASSERT_EQ(surface.pixel(x, y), translucent) << x << ", " << y;
            } else if (distance >= radius + 0.75) {
                ASSERT_EQ(surface.pixel(x, y), CLEAR) << x << ", " << y;
            }
        }
    }
    // The corner pixel's centre (5.5, 4.5) lies about 10.6 from the arc centre (13, 12), past
    // 8.75, so it must be clear.
    EXPECT_EQ(surface.pixel(rect.left(), rect.top()), CLEAR);
    EXPECT_EQ(surface.pixel(rect.right() - 1, rect.bottom() - 1), CLEAR);
    EXPECT_EQ(surface.pixel(rect.left(), rect.center_y()), translucent);
}

TEST(SurfaceTest, PerCornerRadiiRoundOnlyTheirCorners) {
    Surface surface(20, 20);
    // The pixels checked show that the first and fourth radii round the top-left and bottom-right
    // corners; the other two corners stay square.
    surface.fill_rounded_rect({0, 0, 20, 20}, {1, 2, 3, 255}, CornerRadii{8, 0, 0, 8});
    EXPECT_EQ(surface.pixel(0, 0), CLEAR);
    EXPECT_EQ(surface.pixel(19, 19), CLEAR);
    EXPECT_EQ(surface.pixel(19, 0), (Color{1, 2, 3, 255}));
    EXPECT_EQ(surface.pixel(0, 19), (Color{1, 2, 3, 255}));
}

TEST(SurfaceTest, OutlinesLieInsideTheirRectangle) {
    const Color ink{200, 10, 10, 255};
    // Radius 0 gives square corners and radius 6 rounded ones.
    for (const int radius : {0, 6}) {
        SCOPED_TRACE(radius);
        Surface surface(30, 24);
        const Rect rect{4, 3, 20, 16};
        surface.outline_rect(rect, ink, 3, radius);
        Surface filled(30, 24);
        filled.fill_rounded_rect(rect, ink, radius);
        for (int y = 0; y < surface.height(); ++y) {
            for (int x = 0; x < surface.width(); ++x) {
                // Every pixel the outline inks must also be inked by a full fill of the same
                // rectangle, so a border never spreads outside its rectangle.
                if (surface.pixel(x, y) == ink) {
                    ASSERT_EQ(filled.pixel(x, y), ink) << "outside the rectangle at " << x << ", " << y;
                }
            }
        }
        // Three pixels deep along the middle of every side, then the inside is untouched.
        for (int depth = 0; depth < 3; ++depth) {
            EXPECT_EQ(surface.pixel(rect.left() + depth, rect.center_y()), ink);
            EXPECT_EQ(surface.pixel(rect.right() - 1 - depth, rect.center_y()), ink);
            EXPECT_EQ(surface.pixel(rect.center_x(), rect.top() + depth), ink);
            EXPECT_EQ(surface.pixel(rect.center_x(), rect.bottom() - 1 - depth), ink);
        }
        // A fourth pixel in is clear, so the border is exactly 3 deep.
        EXPECT_EQ(surface.pixel(rect.left() + 3, rect.center_y()), CLEAR);
        EXPECT_EQ(surface.pixel(rect.center_x(), rect.bottom() - 4), CLEAR);
    }
}

TEST(SurfaceTest, BlitBlendsByAlphaAndOpacity) {
    struct Case {
        Color destination;
        Color source;
        int opacity;
    };
    // The cases cover a half-transparent source, opacity 64, a transparent destination, both sides
    // translucent, and opacity 0, which must leave the destination as it was.
    const Case cases[] = {
        {{10, 200, 40, 255}, {250, 100, 0, 128}, 255},
        {{10, 200, 40, 255}, {250, 100, 0, 255}, 64},
        {{0, 0, 0, 0}, {250, 100, 30, 90}, 255},
        {{90, 60, 30, 100}, {20, 220, 120, 200}, 200},
        {{10, 20, 30, 255}, {250, 100, 0, 255}, 0},
    };
    for (const Case& c : cases) {
        Surface surface(1, 1, c.destination);
        surface.blit(Surface(1, 1, c.source), {0, 0}, c.opacity);
        // Source over destination with a = source alpha x opacity, colours not premultiplied.
        const double a = c.source.a / 255.0 * c.opacity / 255.0;
        const double d = c.destination.a / 255.0;
        const double out_a = a + d * (1.0 - a);
        const auto channel = [&](int s, int t) {
            // A fully transparent result gives channels of 0, and the division by zero is avoided.
            return out_a == 0.0 ? 0.0 : (s * a + t * d * (1.0 - a)) / out_a;
        };
        const Color got = surface.pixel(0, 0);
        // A tolerance of 1 allows for integer rounding in the blend.
        EXPECT_NEAR(got.r, channel(c.source.r, c.destination.r), 1.0);
        EXPECT_NEAR(got.g, channel(c.source.g, c.destination.g), 1.0);
        EXPECT_NEAR(got.b, channel(c.source.b, c.destination.b), 1.0);
        EXPECT_NEAR(got.a, out_a * 255.0, 1.0);
    }
}

TEST(SurfaceTest, BlendingAShapeEqualsPlacingALayerOfIt) {
    for (const Color background : {Color{10, 200, 40, 255}, Color{90, 60, 30, 100}, Color{0, 0, 0, 0}}) {
        const Color shade{30, 60, 90, 95};
        Surface blended(24, 20, background);
        // The rectangle starts at x -3, so this also checks that clipping at the edge gives the
        // same result as the blit.
        blended.blend_rounded_rect({-3, 2, 20, 15}, shade, 5);
        Surface layer(20, 15);
        layer.fill_rounded_rect(layer.rect(), shade, 5);
        Surface placed(24, 20, background);
        placed.blit(layer, {-3, 2});
        EXPECT_EQ(blended.rgba_bytes(), placed.rgba_bytes());
    }
    // Runs of equal and changing pixels, translucent and opaque, along each row.
    const Color pattern[] = {{90, 60, 30, 100}, {90, 60, 30, 100}, {1, 2, 3, 0}, {90, 60, 30, 100},
                             {10, 200, 40, 255}, {90, 60, 30, 101}, {90, 60, 30, 101}};
    Surface blended(21, 3);
    Surface placed(21, 3);
    for (int x = 0; x < 21; ++x) {
        for (int y = 0; y < 3; ++y) {
            blended.set_pixel(x, y, pattern[(x + y) % 7]);
            placed.set_pixel(x, y, pattern[(x + y) % 7]);
        }
    }
    const Color shade{30, 60, 90, 95};
    // Without a radius, the blend must equal blitting a plain full-size layer of the shade.
    blended.blend_rounded_rect(blended.rect(), shade);
    placed.blit(Surface(21, 3, shade), {0, 0});
    EXPECT_EQ(blended.rgba_bytes(), placed.rgba_bytes());
}

TEST(SurfaceTest, EveryOperationStaysInBoundsAndInsideTheClip) {
    const Color ink{9, 9, 9, 255};
    Surface surface(16, 12);
    // Each shape below lies partly outside the 16 x 12 surface; none may throw or write past the
    // buffer, and the parts inside still draw.
    surface.fill_rect({-5, -5, 10, 10}, ink);
    surface.fill_rounded_rect({-20, 8, 30, 30}, ink, 6);
    surface.outline_rect({10, -4, 40, 40}, ink, 3, 5);
    surface.fill_circle({-2, 14}, 6, ink);
    surface.draw_line({-10, -10}, {40, 30}, ink, 4);
    surface.blit(Surface(30, 30, ink), {-20, -25});
    EXPECT_EQ(surface.pixel(0, 0), ink);
    EXPECT_EQ(surface.pixel(4, 4), ink);

    Surface clipped(10, 10);
    // The clip holds for fill and draw_line alike; after it is cleared, a pixel is inked exactly
    // when it lies in the clip rectangle.
    clipped.set_clip(Rect{2, 3, 4, 5});
    clipped.fill(ink);
    clipped.draw_line({0, 0}, {9, 9}, {1, 1, 1, 255}, 3);
    clipped.set_clip(std::nullopt);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            ASSERT_EQ(clipped.pixel(x, y) != CLEAR, (Rect{2, 3, 4, 5}.contains({x, y}))) << x << ", " << y;
        }
    }
}

TEST(SurfaceTest, LinesOfWidthNCoverNPixelsAcrossAndBothEnds) {
    const Color ink{255, 255, 255, 255};
    for (const int width : {1, 2, 3, 4}) {
        SCOPED_TRACE(width);
        Surface surface(20, 20);
        // A horizontal line from x 3 to 15 on row 10.
        surface.draw_line({3, 10}, {15, 10}, ink, width);
        // Column 7 holds exactly `width` inked pixels across the line.
        EXPECT_EQ(testing::count_pixels(surface, ink, {7, 0, 1, 20}), width);
        // Row 10 holds 13 pixels, 15 - 3 + 1, so both end points are drawn and nothing extends
        // past them.
        EXPECT_EQ(testing::count_pixels(surface, ink, {0, 10, 20, 1}), 13);
    }
    Surface corner(20, 20);
    const Point path[3] = {{2, 2}, {2, 15}, {15, 15}};
    corner.draw_polyline(path, ink, 3);
    EXPECT_EQ(corner.pixel(2, 2), ink);
    EXPECT_EQ(corner.pixel(15, 15), ink);
    // (3, 14) lies inside the bend, so the join between the segments is filled.
    EXPECT_EQ(corner.pixel(3, 14), ink);
    EXPECT_EQ(corner.pixel(10, 10), CLEAR);
}

TEST(SurfaceTest, CirclesCoverPixelsWithinTheirRadius) {
    const Color ink{0, 255, 0, 255};
    Surface surface(21, 21);
    surface.fill_circle({10, 10}, 5, ink);
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 21; ++x) {
            const int squared = (x - 10) * (x - 10) + (y - 10) * (y - 10);
            // Pixels are inked when dx² + dy² <= 25: (13, 14) gives 9 + 16 = 25 and is inked,
            // while (14, 14) gives 32 and is not.
            ASSERT_EQ(surface.pixel(x, y) == ink, squared <= 25) << x << ", " << y;
        }
    }
}

TEST(SurfaceTest, BytesComeTopDownOrBottomUpForTheWholeOrAPart) {
    // Three pixels per row at 4 bytes each; the rows start at byte offsets 0 and 12.
    Surface surface(3, 2);
    surface.set_pixel(0, 0, {1, 2, 3, 4});
    surface.set_pixel(0, 1, {5, 6, 7, 8});
    surface.set_pixel(2, 1, {9, 10, 11, 12});
    const std::vector<std::uint8_t> top_down = surface.rgba_bytes();
    const std::vector<std::uint8_t> bottom_up = surface.rgba_bytes(std::nullopt, RowOrder::BOTTOM_UP);
    EXPECT_EQ(std::vector<std::uint8_t>(top_down.begin(), top_down.begin() + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // Bottom-up order begins with row 1, whose first pixel is (5, 6, 7, 8).
    EXPECT_EQ(std::vector<std::uint8_t>(bottom_up.begin(), bottom_up.begin() + 4), (std::vector<std::uint8_t>{5, 6, 7, 8}));

    const Rect part{1, 1, 2, 1};
    // The part covers pixels (1, 1) and (2, 1), which are bytes 16 to 24 of the top-down export,
    // its last 8 bytes.
    EXPECT_EQ(surface.rgba_bytes(part), std::vector<std::uint8_t>(top_down.begin() + 16, top_down.end()));
    // A part reaching x 4 on a surface 3 wide is rejected.
    EXPECT_THROW(surface.rgba_bytes(Rect{2, 1, 2, 1}), ArgumentError);
}

TEST(SurfaceTest, SubsurfacesShareThePixelsAndOffsetThePointer) {
    Surface surface(10, 10);
    // The pointer is at (6, 7) on the parent, so the subsurface at (4, 5) reports (2, 2).
    surface.set_pointer_source(testing::pointer_at({6, 7}));
    Surface part = surface.subsurface({4, 5, 3, 3});
    part.fill_rect({0, 0, 1, 1}, {7, 7, 7, 255});
    // A write through the subsurface lands in the parent's pixels.
    EXPECT_EQ(surface.pixel(4, 5), (Color{7, 7, 7, 255}));
    EXPECT_EQ(part.pointer_position(), (Point{2, 2}));
    // 8 + 3 passes the parent's 10 pixels, so this subsurface is rejected.
    EXPECT_THROW(surface.subsurface({8, 8, 3, 3}), ArgumentError);
    // With no pointer source set, there is no pointer position.
    EXPECT_EQ(Surface(2, 2).pointer_position(), std::nullopt);
}

TEST(SurfaceTest, ScalingIsNearestNeighbourToTheExactSize) {
    Surface source(2, 2);
    source.set_pixel(0, 0, {1, 0, 0, 255});
    source.set_pixel(1, 0, {2, 0, 0, 255});
    source.set_pixel(0, 1, {3, 0, 0, 255});
    source.set_pixel(1, 1, {4, 0, 0, 255});
    const Surface scaled = source.scaled(5, 3);
    ASSERT_EQ(scaled.width(), 5);
    ASSERT_EQ(scaled.height(), 3);
    // Source columns map as 0, 0, 0, 1, 1 and rows as 0, 0, 1, the floor of destination x 2/5 and
    // y 2/3.
    const int expected[3][5] = {{1, 1, 1, 2, 2}, {1, 1, 1, 2, 2}, {3, 3, 3, 4, 4}};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(scaled.pixel(x, y).r, expected[y][x]) << x << ", " << y;
        }
    }
}

TEST(SurfaceTest, RectangleArithmetic) {
    // Centre is the origin plus half the size, rounded down: 10 + 7/2 = 13 and 20 + 5/2 = 22; the
    // right edge (17) and bottom edge (25) lie outside.
    const Rect rect{10, 20, 7, 5};
    EXPECT_EQ(rect.center_x(), 13);
    EXPECT_EQ(rect.center_y(), 22);
    EXPECT_TRUE(rect.contains({10, 20}));
    EXPECT_FALSE(rect.contains({17, 22}));
    EXPECT_FALSE(rect.contains({12, 25}));
    // shrunk(n) takes n off width and height and moves the origin by n/2 truncated: 3 gives +1 and
    // -3 gives -1.
    EXPECT_EQ(rect.shrunk(3), (Rect{11, 21, 4, 2}));
    EXPECT_EQ(rect.shrunk(-3), (Rect{9, 19, 10, 8}));
    EXPECT_EQ(Surface(2, 2).pixel(1, 1), CLEAR);
    // Reading past the surface throws ArgumentError.
    EXPECT_THROW(Surface(2, 2).pixel(2, 0), ArgumentError);
}

}  // namespace
}  // namespace voxmire::ui
