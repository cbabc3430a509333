// The full-window picture shown during blocking work (the first renderer start, the initial
// chunk window, shader loading, a render-distance change): title, phase, progress bar,
// percentage with the step counts, and the detail line. The game loop builds one right after
// the game window, draws "Preparing renderer" into the renderer's first frame, and the loading
// presenter redraws it for every presented update and resizes it with the window. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"

namespace voxmire {
struct LoadingProgress;
}  // namespace voxmire

namespace voxmire::ui {

class LoadingScreen {
public:
    static constexpr Color BACKGROUND_COLOR{12, 15, 20, 255};
    static constexpr Color TITLE_COLOR{245, 248, 252, 255};
    static constexpr Color PHASE_COLOR{205, 216, 228, 255};
    static constexpr Color BAR_BACKGROUND_COLOR{45, 53, 64, 255};
    static constexpr Color BAR_FILL_COLOR{92, 178, 132, 255};
    static constexpr Color BAR_OUTLINE_COLOR{115, 130, 150, 255};
    static constexpr Color COUNT_COLOR{225, 232, 240, 255};
    static constexpr Color DETAIL_COLOR{155, 169, 184, 255};
    static constexpr int BAR_HEIGHT = 18;
    static constexpr int BAR_RADIUS = 4;

    // The font cache must outlive the screen.
    LoadingScreen(TextSize screen_size, FontCache& font_cache);

    // A new picture of the window's size.
    void resize(TextSize screen_size);
    // Draws the progress and returns the window's RGBA bytes (width x height x 4), rows from
    // the bottom row upwards, new at each call.
    std::vector<std::uint8_t> update(const LoadingProgress& progress);

    // Where the last update drew its bar.
    Rect bar_rect() const { return bar_rect_; }
    // The bar's width for a window width: 54 % of it, between 260 and 560 pixels.
    static int bar_width_for(int screen_width);
    TextSize screen_size() const { return screen_size_; }
    // The last drawn picture, rows top-down.
    const Surface& surface() const { return surface_; }
    // Where the screen records its layout (tests); kept across resizes.
    void set_draw_log(std::shared_ptr<DrawLog> log);

private:
    Font title_font_;
    Font phase_font_;
    Font detail_font_;
    TextSize screen_size_;
    Surface surface_;
    std::shared_ptr<DrawLog> draw_log_;
    Rect bar_rect_;
};

}  // namespace voxmire::ui
