/*
 * Implements Surface, a view of a shared RGBA pixel buffer through an area rectangle, with an
 * optional clip that limits every drawing call. All shape drawing reduces to horizontal spans:
 * fill_span writes pixels and blend_span composites a translucent colour. Rectangles, rounded
 * rectangles, outlines, lines and circles each compute per-row spans that those two clip and
 * write. Subsurfaces share the pixel buffer, so drawing into one changes its parent; copy and
 * scaled make independent buffers. PNG writing and image loading go through SDL_image.
 */
#include "ui/drawing/surface.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <SDL.h>
#include <SDL_image.h>
#include <fmt/format.h>

#include "utils/errors.hpp"
#include "utils/numeric.hpp"

namespace voxmire::ui {
namespace {

// Caps each radius at half the shorter side so that opposite corners never overlap, and turns
// negative radii into 0. For example, a 40x10 rect with radius 8 gets radius 5.
int clamp_radius(int radius, const Rect& rect) {
    return std::clamp(radius, 0, std::max(0, std::min(rect.width, rect.height) / 2));
}

CornerRadii clamped(const CornerRadii& radii, const Rect& rect) {
    return {clamp_radius(radii.top_left, rect), clamp_radius(radii.top_right, rect),
            clamp_radius(radii.bottom_left, rect), clamp_radius(radii.bottom_right, rect)};
}

// How far a corner arc of the radius cuts in, at a row whose pixel centres lie
// `distance_from_center` above or below the arc's centre.
double corner_inset(int radius, double distance_from_center) {
    // Applies Pythagoras to the arc: with radius 4 and a row centre 3.5 from the arc's centre,
    // sqrt(16 - 12.25) = 1.94, so the inset is about 2.06. The max with 0 guards rows past the
    // radius.
    const double r = radius;
    return r - std::sqrt(std::max(0.0, r * r - distance_from_center * distance_from_center));
}

// An inclusive range of x. The default last of -1, which lies below first 0, makes it empty.
struct Span {
    int first = 0;
    int last = -1;
    bool empty() const { return last < first; }
};

// The covered pixels of row y of a rounded rectangle: those whose centres lie inside it.
Span rounded_row_span(const Rect& rect, const CornerRadii& radii, int y) {
    // Rows are tested at their pixel centres. A corner applies only while the row centre lies
    // within that corner's radius of the top or bottom edge.
    const double center_y = y + 0.5;
    double left_inset = 0.0;
    double right_inset = 0.0;
    if (center_y < rect.top() + radii.top_left) {
        left_inset = corner_inset(radii.top_left, rect.top() + radii.top_left - center_y);
    } else if (center_y > rect.bottom() - radii.bottom_left) {
        left_inset = corner_inset(radii.bottom_left, center_y - (rect.bottom() - radii.bottom_left));
    }
    if (center_y < rect.top() + radii.top_right) {
        right_inset = corner_inset(radii.top_right, rect.top() + radii.top_right - center_y);
    } else if (center_y > rect.bottom() - radii.bottom_right) {
        right_inset = corner_inset(radii.bottom_right, center_y - (rect.bottom() - radii.bottom_right));
    }
    // A pixel is covered when its centre x + 0.5 lies between the insets: the ceil gives the first
    // such x and the floor the last. For example, left 10 and right 20 with no inset give 10..19.
    return {static_cast<int>(std::ceil(rect.left() + left_inset - 0.5)),
            static_cast<int>(std::floor(rect.right() - right_inset - 0.5))};
}

// Composites one channel in unpremultiplied form: the alpha-weighted colour sum divided by 255
// times the result's alpha, rounded to the nearest value.
std::uint8_t blend_channel(int source, int destination, int source_alpha, int destination_alpha, int denominator) {
    const int numerator = source * source_alpha * 255 + destination * destination_alpha * (255 - source_alpha);
    return static_cast<std::uint8_t>((numerator + denominator / 2) / denominator);
}

// Source over destination with the source's alpha given, the result unpremultiplied: a
// translucent layer keeps its own colour on a transparent surface instead of darkening
// towards black.
void blend_pixel(std::uint8_t* destination, const std::uint8_t* source, int alpha) {
    const int destination_alpha = destination[3];
    if (destination_alpha == 255) {
        // The same result as below for an opaque destination, without a division by a variable.
        for (int channel = 0; channel < 3; ++channel) {
            destination[channel] =
                static_cast<std::uint8_t>((source[channel] * alpha + destination[channel] * (255 - alpha) + 127) / 255);
        }
        return;
    }
    // The denominator is 255 times the result's alpha. For example, source alpha 128 over a
    // transparent pixel gives 128*255, so the colour equals the source's and the alpha becomes
    // 128. Neither blit nor blend_span calls this with alpha 0, so the denominator is positive.
    const int denominator = alpha * 255 + destination_alpha * (255 - alpha);
    for (int channel = 0; channel < 3; ++channel) {
        destination[channel] = blend_channel(source[channel], destination[channel], alpha, destination_alpha, denominator);
    }
    destination[3] = static_cast<std::uint8_t>((denominator + 127) / 255);
}

}  // namespace

int Rect::center_x() const { return x + floor_div(width, 2); }
int Rect::center_y() const { return y + floor_div(height, 2); }

Rect Rect::intersection(const Rect& other) const {
    const int left = std::max(x, other.x);
    const int top = std::max(y, other.y);
    const int right_edge = std::min(right(), other.right());
    const int bottom_edge = std::min(bottom(), other.bottom());
    // Disjoint rects give a zero-sized rect at the overlap's corner rather than a negative size,
    // so callers' row loops run zero times.
    if (right_edge <= left || bottom_edge <= top) {
        return {left, top, 0, 0};
    }
    return {left, top, right_edge - left, bottom_edge - top};
}

// Returns the bounding box of both rects; an empty rect still contributes its position.
Rect Rect::united(const Rect& other) const {
    const int left = std::min(x, other.x);
    const int top = std::min(y, other.y);
    return {left, top, std::max(right(), other.right()) - left, std::max(bottom(), other.bottom()) - top};
}

// Negative sizes throw, while zero is allowed. The new buffer is painted through fill with no
// clip, because clip_ is still unset.
Surface::Surface(int width, int height, Color fill_color) {
    if (width < 0 || height < 0) {
        throw ArgumentError(fmt::format("Surface size must not be negative, got {}x{}.", width, height));
    }
    pixels_ = std::make_shared<Pixels>(
        Pixels{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)});
    area_ = {0, 0, width, height};
    fill(fill_color);
}

Surface::Surface(std::shared_ptr<Pixels> pixels, const Rect& area) : pixels_(std::move(pixels)), area_(area) {}

// The bytes are RGBA in row order and are copied into the 32-bit words exactly as they lie, so
// each word holds r, g, b, a in memory order.
Surface Surface::from_rgba(int width, int height, std::vector<std::uint8_t> bytes) {
    if (width < 0 || height < 0 || bytes.size() != static_cast<std::size_t>(width) * height * 4) {
        throw ArgumentError(
            fmt::format("RGBA bytes of a {}x{} surface must number {}, got {}.", width, height,
                        static_cast<long long>(width) * height * 4, bytes.size()));
    }
    std::vector<std::uint32_t> words(static_cast<std::size_t>(width) * height);
    // Skips memcpy for a surface of zero pixels, whose vectors may have null data.
    if (!bytes.empty()) {
        std::memcpy(words.data(), bytes.data(), bytes.size());
    }
    return Surface(std::make_shared<Pixels>(Pixels{width, height, std::move(words)}), Rect{0, 0, width, height});
}

std::uint8_t* Surface::at(int x, int y) const {
    // Coordinates are relative to this view's area, while the row stride is the whole buffer's
    // width. No bounds are checked here; callers clip or check first.
    const auto index = static_cast<std::size_t>(area_.y + y) * pixels_->width + (area_.x + x);
    return reinterpret_cast<std::uint8_t*>(pixels_->words.data() + index);
}

Color Surface::pixel(int x, int y) const {
    if (!rect().contains({x, y})) {
        throw ArgumentError(fmt::format("Pixel ({}, {}) lies outside a {}x{} surface.", x, y, width(), height()));
    }
    const std::uint8_t* p = at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

void Surface::set_pixel(int x, int y, Color color) {
    if (!rect().contains({x, y})) {
        throw ArgumentError(fmt::format("Pixel ({}, {}) lies outside a {}x{} surface.", x, y, width(), height()));
    }
    std::uint8_t* p = at(x, y);
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
    p[3] = color.a;
}

void Surface::set_clip(std::optional<Rect> clip) {
    // A clip is stored already cut to the surface's own rect, so later spans need no second bound.
    // Passing nullopt restores the whole surface.
    clip_ = clip ? std::optional<Rect>(clip->intersection(rect())) : std::nullopt;
}

Rect Surface::clip() const { return clip_ ? *clip_ : rect(); }

void Surface::fill_span(int y, int x0, int x1, Color color) {
    const Rect bounds = clip();
    // x0 and x1 are inclusive. Rows outside the clip, and spans clipped down to nothing, write
    // nothing.
    if (y < bounds.top() || y >= bounds.bottom()) {
        return;
    }
    x0 = std::max(x0, bounds.left());
    x1 = std::min(x1, bounds.right() - 1);
    if (x1 < x0) {
        return;
    }
    const std::uint8_t rgba[4] = {color.r, color.g, color.b, color.a};
    std::uint32_t word = 0;
    // Packs the colour's bytes into one word in memory order, so the span is filled one word at a
    // time.
    std::memcpy(&word, rgba, 4);
    std::fill_n(reinterpret_cast<std::uint32_t*>(at(x0, y)), x1 - x0 + 1, word);
}

void Surface::blend_span(int y, int x0, int x1, Color color) {
    const Rect bounds = clip();
    if (y < bounds.top() || y >= bounds.bottom() || color.a == 0) {
        return;
    }
    x0 = std::max(x0, bounds.left());
    x1 = std::min(x1, bounds.right() - 1);
    // An opaque colour is a plain overwrite.
    if (color.a == 255) {
        fill_span(y, x0, x1, color);
        return;
    }
    const std::uint8_t source[4] = {color.r, color.g, color.b, color.a};
    const int keep = 255 - color.a;
    // The source's share of each channel, including the rounding term, as in blend_pixel's opaque
    // case.
    const int added[3] = {color.r * color.a + 127, color.g * color.a + 127, color.b * color.a + 127};
    // If the range is empty after clipping, destination stays null and the loop never runs.
    std::uint8_t* destination = x1 >= x0 ? at(x0, y) : nullptr;
    // Runs of equal pixels are the common case (a layer over a cleared or filled surface), so
    // the last translucent pixel's result is reused for its equals instead of dividing again.
    std::uint32_t last_before = 0;
    std::uint32_t last_after = 0;
    bool have_last = false;
    for (int x = x0; x <= x1; ++x, destination += 4) {
        // Only translucent destinations need the general blend and the run cache. Opaque pixels
        // take the shortcut below and leave the cache as it is.
        if (destination[3] != 255) {
            std::uint32_t before = 0;
            std::memcpy(&before, destination, 4);
            if (have_last && before == last_before) {
                std::memcpy(destination, &last_after, 4);
                continue;
            }
            blend_pixel(destination, source, color.a);
            last_before = before;
            std::memcpy(&last_after, destination, 4);
            have_last = true;
            continue;
        }
        // blend_pixel's opaque case with the source's part computed once.
        for (int channel = 0; channel < 3; ++channel) {
            destination[channel] = static_cast<std::uint8_t>((added[channel] + destination[channel] * keep) / 255);
        }
    }
}

void Surface::fill(Color color) { fill_rect(rect(), color); }

void Surface::fill_rect(const Rect& rect, Color color) {
    if (rect.empty()) {
        return;
    }
    const Rect covered = rect.intersection(clip());
    for (int y = covered.top(); y < covered.bottom(); ++y) {
        fill_span(y, covered.left(), covered.right() - 1, color);
    }
}

// Draws a rounded rectangle row by row within the clip. With a hole, each row is split around the
// hole's span, so an outline row becomes two spans. When blending, the hole is ignored and the
// whole outer span is blended.
void Surface::fill_rounded_rows(const Rect& rect, Color color, const CornerRadii& radii, const Rect* hole,
                                const CornerRadii& hole_radii, bool blend) {
    const Rect bounds = clip();
    const int first_row = std::max(rect.top(), bounds.top());
    const int end_row = std::min(rect.bottom(), bounds.bottom());
    for (int y = first_row; y < end_row; ++y) {
        const Span outer = rounded_row_span(rect, radii, y);
        // Rows outside the hole, and rows where the hole's span is empty, fill the whole outer
        // span.
        const Span inner = (hole != nullptr && y >= hole->top() && y < hole->bottom())
                               ? rounded_row_span(*hole, hole_radii, y)
                               : Span{};
        if (blend) {
            blend_span(y, outer.first, outer.last, color);
        } else if (inner.empty()) {
            fill_span(y, outer.first, outer.last, color);
        } else {
            fill_span(y, outer.first, inner.first - 1, color);
            fill_span(y, inner.last + 1, outer.last, color);
        }
    }
}

void Surface::fill_rounded_rect(const Rect& rect, Color color, int radius) {
    fill_rounded_rect(rect, color, CornerRadii::all(radius));
}

void Surface::fill_rounded_rect(const Rect& rect, Color color, const CornerRadii& radii) {
    if (rect.empty()) {
        return;
    }
    fill_rounded_rows(rect, color, clamped(radii, rect), nullptr, {});
}

void Surface::blend_rounded_rect(const Rect& rect, Color color, int radius) {
    if (rect.empty()) {
        return;
    }
    fill_rounded_rows(rect, color, clamped(CornerRadii::all(radius), rect), nullptr, {}, true);
}

void Surface::outline_rect(const Rect& rect, Color color, int line_width, int radius) {
    outline_rect(rect, color, line_width, CornerRadii::all(radius));
}

void Surface::outline_rect(const Rect& rect, Color color, int line_width, const CornerRadii& radii) {
    if (rect.empty() || line_width <= 0) {
        return;
    }
    const CornerRadii outer = clamped(radii, rect);
    // The band's inside; for example, a 100x40 rect with line width 3 leaves a 94x34 hole.
    const Rect hole{rect.x + line_width, rect.y + line_width, rect.width - 2 * line_width,
                    rect.height - 2 * line_width};
    // A line at least half the shorter side wide leaves no hole, so the outline becomes a filled
    // rounded rectangle.
    if (hole.empty()) {
        fill_rounded_rows(rect, color, outer, nullptr, {});
        return;
    }
    // The inner corners share the outer corners' centres, so the band has the line's width all round.
    const CornerRadii inner{std::max(0, outer.top_left - line_width), std::max(0, outer.top_right - line_width),
                            std::max(0, outer.bottom_left - line_width),
                            std::max(0, outer.bottom_right - line_width)};
    fill_rounded_rows(rect, color, outer, &hole, inner);
}

// Covers the pixels whose integer coordinates lie in the band swept by the segment: along runs
// from 0 to the length, with flat ends. Each row's covered pixels are gathered into runs and
// written through fill_span. draw_polyline sends equal points to fill_circle instead, because a
// zero length would be divided by here.
void Surface::fill_capsule_pixels(Point from, Point to, Color color, int line_width) {
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    const double half = line_width / 2.0;
    // Extends the box one pixel beyond the rounded-up half width so that it holds every pixel the
    // band can reach.
    const int reach = static_cast<int>(std::ceil(half)) + 1;
    const Rect box = Rect{std::min(from.x, to.x) - reach, std::min(from.y, to.y) - reach,
                          std::abs(to.x - from.x) + 2 * reach + 1, std::abs(to.y - from.y) + 2 * reach + 1}
                         .intersection(clip());
    const double nx = -dy / length;
    const double ny = dx / length;
    for (int y = box.top(); y < box.bottom(); ++y) {
        int run_start = 0;
        bool in_run = false;
        for (int x = box.left(); x <= box.right(); ++x) {
            bool covered = false;
            // The extra column x == right() is never covered, so a run that reaches the box's edge
            // is still closed and written.
            if (x < box.right()) {
                const double px = x - from.x;
                const double py = y - from.y;
                const double along = (px * dx + py * dy) / length;
                const double across = px * nx + py * ny;
                // Half-open across the line, so a width of n covers n pixels side by side.
                covered = along >= 0.0 && along <= length && across >= -half && across < half;
            }
            if (covered && !in_run) {
                run_start = x;
                in_run = true;
            } else if (!covered && in_run) {
                fill_span(y, run_start, x - 1, color);
                in_run = false;
            }
        }
    }
}

void Surface::draw_line(Point from, Point to, Color color, int line_width) {
    const Point points[2] = {from, to};
    draw_polyline(points, color, line_width);
}

void Surface::draw_polyline(std::span<const Point> points, Color color, int line_width) {
    if (points.empty() || line_width <= 0) {
        return;
    }
    if (points.size() == 1) {
        // A single point is drawn as a disc of half the line width.
        fill_circle(points[0], line_width / 2, color);
        return;
    }
    for (std::size_t index = 0; index + 1 < points.size(); ++index) {
        if (points[index] == points[index + 1]) {
            fill_circle(points[index], line_width / 2, color);
        } else {
            fill_capsule_pixels(points[index], points[index + 1], color, line_width);
        }
        if (index > 0 && line_width > 1) {
            fill_circle(points[index], line_width / 2, color);
        }
    }
}

void Surface::fill_circle(Point center, int radius, Color color) {
    if (radius < 0) {
        return;
    }
    const long long squared = static_cast<long long>(radius) * radius;
    for (int dy = -radius; dy <= radius; ++dy) {
        // Each row dy spans plus or minus floor(sqrt(r² - dy²)); radius 2 gives half widths 0, 1,
        // 2, 1, 0. Radius 0 draws a single pixel.
        const auto half_width = static_cast<int>(std::floor(std::sqrt(static_cast<double>(squared - 1LL * dy * dy))));
        fill_span(center.y + dy, center.x - half_width, center.x + half_width, color);
    }
}

void Surface::blit(const Surface& image, Point topleft, int opacity) {
    // Opacity scales the image's alpha; for example, source alpha 200 at opacity 128 gives (25600
    // + 127) / 255 = 100.
    opacity = std::clamp(opacity, 0, 255);
    if (opacity == 0) {
        return;
    }
    // Only the part of the image inside the clip is visited. The source offset comes from how far
    // the clip moved the corner.
    const Rect target = Rect{topleft.x, topleft.y, image.width(), image.height()}.intersection(clip());
    for (int y = target.top(); y < target.bottom(); ++y) {
        const std::uint8_t* source = image.at(target.left() - topleft.x, y - topleft.y);
        std::uint8_t* destination = at(target.left(), y);
        for (int x = target.left(); x < target.right(); ++x, source += 4, destination += 4) {
            const int alpha = (source[3] * opacity + 127) / 255;
            if (alpha == 0) {
                continue;
            }
            // A fully covering pixel replaces the destination's colour and makes it opaque.
            if (alpha == 255) {
                std::memcpy(destination, source, 3);
                destination[3] = 255;
                continue;
            }
            blend_pixel(destination, source, alpha);
        }
    }
}

Surface Surface::subsurface(const Rect& rect) const {
    // The part must lie wholly inside this view. Offsets add to this view's area, so nested
    // subsurfaces compose their positions.
    if (rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0 || rect.right() > width() ||
        rect.bottom() > height()) {
        throw ArgumentError(fmt::format("Sub-surface ({}, {}, {}, {}) lies outside a {}x{} surface.", rect.x, rect.y,
                                        rect.width, rect.height, width(), height()));
    }
    Surface part(pixels_, Rect{area_.x + rect.x, area_.y + rect.y, rect.width, rect.height});
    // The new view shares the pixels and the pointer source but starts without a clip.
    part.pointer_source_ = pointer_source_;
    return part;
}

Surface Surface::copy() const { return from_rgba(width(), height(), rgba_bytes()); }

Surface Surface::scaled(int new_width, int new_height) const {
    Surface result(new_width, new_height);
    // A zero-sized source leaves the new surface as constructed. Otherwise scaling uses the
    // nearest pixel: target x reads source x*width/new_width, so doubling 2 columns to 4 reads 0,
    // 0, 1, 1.
    if (width() == 0 || height() == 0) {
        return result;
    }
    for (int y = 0; y < new_height; ++y) {
        const int source_y = static_cast<int>(static_cast<long long>(y) * height() / new_height);
        for (int x = 0; x < new_width; ++x) {
            const int source_x = static_cast<int>(static_cast<long long>(x) * width() / new_width);
            std::memcpy(result.at(x, y), at(source_x, source_y), 4);
        }
    }
    return result;
}

std::vector<std::uint8_t> Surface::rgba_bytes(std::optional<Rect> area, RowOrder order) const {
    const Rect part = area.value_or(rect());
    if (part.x < 0 || part.y < 0 || part.width < 0 || part.height < 0 || part.right() > width() ||
        part.bottom() > height()) {
        throw ArgumentError(fmt::format("Area ({}, {}, {}, {}) lies outside a {}x{} surface.", part.x, part.y,
                                        part.width, part.height, width(), height()));
    }
    const auto row_bytes = static_cast<std::size_t>(part.width) * 4;
    std::vector<std::uint8_t> bytes(row_bytes * part.height);
    for (int row = 0; row < part.height; ++row) {
        // BOTTOM_UP writes the area's last row first.
        const int source_row = order == RowOrder::TOP_DOWN ? part.y + row : part.bottom() - 1 - row;
        // A zero-width area skips memcpy entirely.
        if (row_bytes > 0) {
            std::memcpy(bytes.data() + row_bytes * row, at(part.x, source_row), row_bytes);
        }
    }
    return bytes;
}

void Surface::set_pointer_source(PointerSource source) { pointer_source_ = std::move(source); }

std::optional<Point> Surface::pointer_position() const {
    if (!pointer_source_) {
        return std::nullopt;
    }
    const std::optional<Point> root = pointer_source_();
    if (!root) {
        return std::nullopt;
    }
    // Subtracting this view's corner makes the source's position relative to the view. The result
    // can therefore be negative or lie beyond the view's size.
    return Point{root->x - area_.x, root->y - area_.y};
}

void write_png(const Surface& surface, const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes = surface.rgba_bytes();
    // SDL wraps the local byte copy without copying it, so the bytes must outlive the save. The
    // pitch is width*4 because rgba_bytes packs rows tightly.
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> image(
        SDL_CreateRGBSurfaceWithFormatFrom(bytes.data(), surface.width(), surface.height(), 32, surface.width() * 4,
                                           SDL_PIXELFORMAT_RGBA32),
        &SDL_FreeSurface);
    if (!image) {
        throw std::runtime_error(SDL_GetError());
    }
    if (IMG_SavePNG(image.get(), path.string().c_str()) != 0) {
        throw std::runtime_error(IMG_GetError());
    }
}

Surface load_image(const std::filesystem::path& path) {
    const std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> loaded(IMG_Load(path.string().c_str()),
                                                                        &SDL_FreeSurface);
    if (!loaded) {
        // Both loading and conversion failures throw StateError naming the path.
        throw StateError(fmt::format("Could not load image '{}': {}", path.string(), IMG_GetError()));
    }
    const std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> converted(
        SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0), &SDL_FreeSurface);
    if (!converted) {
        throw StateError(fmt::format("Could not load image '{}': {}", path.string(), SDL_GetError()));
    }
    const auto row_bytes = static_cast<std::size_t>(converted->w) * 4;
    std::vector<std::uint8_t> bytes(row_bytes * static_cast<std::size_t>(converted->h));
    // Rows are copied one at a time because SDL's pitch may include padding beyond width*4.
    for (int y = 0; y < converted->h; ++y) {
        std::memcpy(bytes.data() + row_bytes * static_cast<std::size_t>(y),
                    static_cast<const std::uint8_t*>(converted->pixels) + static_cast<std::ptrdiff_t>(y) * converted->pitch,
                    row_bytes);
    }
    return Surface::from_rgba(converted->w, converted->h, std::move(bytes));
}

}  // namespace voxmire::ui
