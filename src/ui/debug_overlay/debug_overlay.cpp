/*
 * Turns labelled debug values into a translucent text panel and keeps the last image together with
 * the pairs that produced it. get_surface draws again only when the pairs differ from those.
 * get_position places the panel against the right edge using the cached image's width. resize
 * changes only the size used for placing; the image survives it.
 */
#include "ui/debug_overlay/debug_overlay.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ui/widgets/text.hpp"

namespace voxmire::ui {
namespace {

// Gives each DebugValue alternative its panel text; for example, the cell {12, 64, -3} becomes
// "(12, 64, -3)".
struct ValueText {
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(bool flag) const { return flag ? "True" : "False"; }
    std::string operator()(std::int64_t number) const { return std::to_string(number); }
    std::string operator()(const std::array<std::int64_t, 3>& cell) const {
        return fmt::format("({}, {}, {})", cell[0], cell[1], cell[2]);
    }
};

}  // namespace

std::string debug_value_text(const DebugValue& value) { return std::visit(ValueText{}, value); }

DebugOverlay::DebugOverlay(TextSize screen_size, DebugInfoSource& debug_info, FontCache& font_cache)
    : font_(font_cache.font("Arial", 16, false)), debug_info_(debug_info), screen_size_(screen_size) {}

void DebugOverlay::resize(TextSize screen_size) {
    screen_size_ = screen_size;
    cached_position_.reset();
}

const Surface& DebugOverlay::get_surface(const DebugPairs& pairs) {
    // A cache hit needs both an image and equal pairs. The first call always builds, since
    // surface_ starts empty.
    if (surface_ && cached_info_ == pairs) {
        return *surface_;
    }
    std::vector<std::string> lines;
    int widest = 0;
    for (const DebugPair& pair : pairs) {
        lines.push_back(fmt::format("{}: {}", pair.label, debug_value_text(pair.value)));
        widest = std::max(widest, font_.width(lines.back()));
    }
    // For example, a widest line of 250 px gives max(320, 270) = 320 wide, and 13 lines give
    // max(40, 13*20 + 20) = 280 high.
    const int width = std::max(MIN_WIDTH, widest + 2 * PADDING);
    const int height = std::max(MIN_HEIGHT, static_cast<int>(lines.size()) * LINE_HEIGHT + 2 * PADDING);
    Surface panel(width, height, PANEL_COLOR);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        draw_text(panel, lines[index], font_, {255, 255, 255, 255},
                  TextAnchor::at_topleft({PADDING, PADDING + LINE_HEIGHT * static_cast<int>(index)}));
    }
    surface_ = std::move(panel);
    cached_info_ = pairs;
    ++build_count_;
    return *surface_;
}

Point DebugOverlay::get_position() {
    const int width = surface_ ? surface_->width() : MIN_WIDTH;
    cached_position_ = Point{screen_size_.width - width - MARGIN, MARGIN};
    return *cached_position_;
}

}  // namespace voxmire::ui
