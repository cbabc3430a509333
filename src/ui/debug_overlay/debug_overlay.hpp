// The debug panel shown in the window's top-right corner while the player has switched debug
// information on: labelled values (position, speeds, flags, target, mob counts, weather, time)
// turned into a translucent text panel that is rebuilt only when a shown value changed. The
// HUD compositor asks for the pairs every frame, takes the panel image and places it where
// `get_position` says. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"

namespace voxmire::ui {

// Texts stay texts; flags ("True"/"False"), whole numbers and cells ("(12, 64, -3)") become
// text only when the panel is drawn.
using DebugValue = std::variant<std::string, bool, std::int64_t, std::array<std::int64_t, 3>>;

struct DebugPair {
    std::string label;
    DebugValue value;
    bool operator==(const DebugPair&) const = default;
};
// In the order the panel shows them; equal when every label and value is equal in order.
using DebugPairs = std::vector<DebugPair>;

std::string debug_value_text(const DebugValue& value);

// What the panel shows; the game's implementation reads the player, the scene and its mobs
// fresh at every call.
class DebugInfoSource {
public:
    virtual ~DebugInfoSource() = default;
    virtual DebugPairs info() = 0;
};

class DebugOverlay {
public:
    static constexpr int MARGIN = 10;
    static constexpr int PADDING = 10;
    static constexpr int LINE_HEIGHT = 20;
    static constexpr int MIN_WIDTH = 320;
    static constexpr int MIN_HEIGHT = 40;
    static constexpr Color PANEL_COLOR{0, 0, 0, 128};

    // The source and the font cache must outlive the overlay.
    DebugOverlay(TextSize screen_size, DebugInfoSource& debug_info, FontCache& font_cache);

    // Stores the new size and forgets the cached position; the panel image stays.
    void resize(TextSize screen_size);
    // The panel for the pairs, rebuilt only when they differ from the cached image's.
    const Surface& get_surface(const DebugPairs& pairs);
    // (width - panel width - 10, 10), the panel width being the cached image's, or 320 without
    // one; a window narrower than the panel gives a negative x.
    Point get_position();

    DebugInfoSource& debug_info() { return debug_info_; }
    std::optional<Point> cached_position() const { return cached_position_; }
    // How many panel images were built.
    int build_count() const { return build_count_; }

private:
    Font font_;
    DebugInfoSource& debug_info_;
    TextSize screen_size_;
    std::optional<Surface> surface_;
    std::optional<DebugPairs> cached_info_;
    std::optional<Point> cached_position_;
    int build_count_ = 0;
};

}  // namespace voxmire::ui
