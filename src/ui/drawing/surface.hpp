// The user interface's own 2D drawing on 32-bit RGBA surfaces (bytes R, G, B, A per pixel, rows
// top-down). Shapes (rectangles, rounded rectangles, outlines, lines, circles) write their
// colour, alpha included, straight into the pixels they cover; only placing an image (rendered
// text, an icon, a translucent layer) blends, by the image's alpha and an optional opacity. A
// clip rectangle confines every operation. Menus, the HUD and the loading screen draw here; the
// result goes to the screen as RGBA bytes. Main thread only, like everything of the interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace voxmire::ui {

class DrawLog;

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// (left, top, width, height) with y pointing down; the right and bottom edges are outside.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int left() const { return x; }
    int top() const { return y; }
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    // Halves rounded down.
    int center_x() const;
    int center_y() const;
    bool empty() const { return width <= 0 || height <= 0; }
    bool contains(Point point) const {
        return point.x >= x && point.x < right() && point.y >= y && point.y < bottom();
    }
    // Width and height reduced by n, left and top moved inward by n / 2 rounded toward zero.
    Rect shrunk(int n) const { return {x + n / 2, y + n / 2, width - n, height - n}; }
    // The common part; an empty rectangle when there is none.
    Rect intersection(const Rect& other) const;
    // The smallest rectangle holding both.
    Rect united(const Rect& other) const;

    bool operator==(const Rect&) const = default;
};

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Color&) const = default;
};

// Corner radii of a rounded rectangle, each clamped to half the shorter side when drawn.
struct CornerRadii {
    int top_left = 0;
    int top_right = 0;
    int bottom_left = 0;
    int bottom_right = 0;
    static CornerRadii all(int radius) { return {radius, radius, radius, radius}; }
};

enum class RowOrder { TOP_DOWN, BOTTOM_UP };

// Where the pointer is, in the coordinates of the root surface it is attached to; absent when
// unknown (widgets then show nothing hovered). The game attaches the window library's reading.
using PointerSource = std::function<std::optional<Point>()>;

class Surface {
public:
    // A surface of the given size filled with `fill` (transparent black by default).
    // ArgumentError for a negative size.
    Surface(int width, int height, Color fill = {0, 0, 0, 0});
    // A surface over the given bytes (width x height x 4, RGBA, top-down); ArgumentError when
    // the byte count does not match.
    static Surface from_rgba(int width, int height, std::vector<std::uint8_t> bytes);

    // A surface shares its pixels with its sub-surfaces; copies are explicit (`copy`).
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    Surface(Surface&&) noexcept = default;
    Surface& operator=(Surface&&) noexcept = default;
    ~Surface() = default;

    int width() const { return area_.width; }
    int height() const { return area_.height; }
    Rect rect() const { return {0, 0, area_.width, area_.height}; }

    // ArgumentError outside the surface.
    Color pixel(int x, int y) const;
    void set_pixel(int x, int y, Color color);

    // Confines every later operation to the rectangle (within the surface); absent: none.
    void set_clip(std::optional<Rect> clip);
    // The rectangle operations are confined to.
    Rect clip() const;

    void fill(Color color);
    void fill_rect(const Rect& rect, Color color);
    void fill_rounded_rect(const Rect& rect, Color color, int radius);
    void fill_rounded_rect(const Rect& rect, Color color, const CornerRadii& radii);
    // An outline `line_width` pixels wide lying inside `rect`; a width that reaches the middle
    // fills the rectangle.
    void outline_rect(const Rect& rect, Color color, int line_width, int radius = 0);
    void outline_rect(const Rect& rect, Color color, int line_width, const CornerRadii& radii);
    // Lines through pixel centres; both end pixels are covered; flat ends, round joins.
    void draw_line(Point from, Point to, Color color, int line_width = 1);
    void draw_polyline(std::span<const Point> points, Color color, int line_width = 1);
    // Every pixel whose centre lies within `radius` of the centre pixel.
    void fill_circle(Point center, int radius, Color color);
    // Blends `color` by its alpha over the covered pixels: the same as placing a layer of that
    // shape and colour, without building the layer.
    void blend_rounded_rect(const Rect& rect, Color color, int radius = 0);
    // Places `image` with its top-left at `topleft`, blending by its alpha times opacity / 255
    // (opacity clamped to 0..255). `image` may not share pixels with this surface.
    void blit(const Surface& image, Point topleft, int opacity = 255);

    // A surface over a part of this one: drawing on either shows on both. It inherits the
    // pointer source, offset to its own coordinates. ArgumentError when `rect` is not inside.
    Surface subsurface(const Rect& rect) const;
    // A new surface with the same pixels.
    Surface copy() const;
    // A new surface of exactly the given size, nearest-neighbour.
    Surface scaled(int width, int height) const;

    // The pixels of the whole surface or of `area` (inside the surface, else ArgumentError) as
    // RGBA bytes, rows top-down or bottom-up.
    std::vector<std::uint8_t> rgba_bytes(std::optional<Rect> area = std::nullopt,
                                         RowOrder order = RowOrder::TOP_DOWN) const;

    void set_pointer_source(PointerSource source);
    // The pointer in this surface's coordinates; absent without a source.
    std::optional<Point> pointer_position() const;

    // Where drawing code records its layout (tests); absent by default.
    void set_draw_log(std::shared_ptr<DrawLog> log) { draw_log_ = std::move(log); }
    DrawLog* draw_log() const { return draw_log_.get(); }

private:
    // One 32-bit word a pixel, holding the bytes R, G, B, A in memory order, so spans fill
    // a word at a time.
    struct Pixels {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> words;
    };
    Surface(std::shared_ptr<Pixels> pixels, const Rect& area);

    std::uint8_t* at(int x, int y) const;
    // Writes `color` over the pixels x0..x1 (inclusive) of row y, after clipping.
    void fill_span(int y, int x0, int x1, Color color);
    // Blends `color` over the pixels x0..x1 of row y, after clipping.
    void blend_span(int y, int x0, int x1, Color color);
    void fill_rounded_rows(const Rect& rect, Color color, const CornerRadii& radii, const Rect* hole,
                           const CornerRadii& hole_radii, bool blend = false);
    void fill_capsule_pixels(Point from, Point to, Color color, int line_width);

    std::shared_ptr<Pixels> pixels_;
    Rect area_;
    std::optional<Rect> clip_;
    PointerSource pointer_source_;
    std::shared_ptr<DrawLog> draw_log_;
};

// Writes the surface as an RGBA PNG file; failures (a folder that does not exist, a write
// error) raise std::runtime_error with the image library's message.
void write_png(const Surface& surface, const std::filesystem::path& path);
// Reads an image file (PNG and the other formats the image library knows) as an RGBA surface;
// StateError "Could not load image '{path}': {reason}" when it cannot.
Surface load_image(const std::filesystem::path& path);

}  // namespace voxmire::ui
