/*
 * Draws the loading picture into one surface sized to the window and hands back its pixels. The
 * constructor takes three fonts from the cache and calls resize, which replaces the surface and
 * attaches the stored draw log; set_draw_log stores the log so later resizes keep recording into
 * it. update lays out from the top down: each line is anchored below the rect the previous line
 * actually drew, so the title's height moves everything beneath it, and bar_rect_ is refreshed on
 * every call for bar_rect().
 */
#include "ui/loading_screen/loading_screen.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "core/loading_progress.hpp"
#include "ui/drawing/draw_log.hpp"
#include "ui/widgets/text.hpp"
#include "utils/numeric.hpp"

namespace voxmire::ui {
namespace {

constexpr const char* TITLE = "Loading world";

// Cutting to a whole number drops the fraction.
int cut(double value) { return static_cast<int>(std::trunc(value)); }

}  // namespace

LoadingScreen::LoadingScreen(TextSize screen_size, FontCache& font_cache)
    : title_font_(font_cache.font("Arial", 42, true)),
      phase_font_(font_cache.font("Arial", 22, true)),
      detail_font_(font_cache.font("Arial", 18, false)),
      surface_(0, 0) {
    // surface_ is only a 0 by 0 picture until this call gives it the window's size.
    resize(screen_size);
}

void LoadingScreen::resize(TextSize screen_size) {
    screen_size_ = screen_size;
    surface_ = Surface(screen_size.width, screen_size.height);
    // The new surface is given the stored log so recording survives the resize; in the constructor
    // draw_log_ may still be empty.
    surface_.set_draw_log(draw_log_);
}

void LoadingScreen::set_draw_log(std::shared_ptr<DrawLog> log) {
    draw_log_ = std::move(log);
    surface_.set_draw_log(draw_log_);
}

int LoadingScreen::bar_width_for(int screen_width) {
    // Width 800 gives 432; width 1920 gives 1036 and is capped at 560; width 400 gives 216 and is
    // raised to 260.
    return std::max(260, std::min(560, cut(screen_width * 0.54)));
}

std::vector<std::uint8_t> LoadingScreen::update(const LoadingProgress& progress) {
    const int width = screen_size_.width;
    const int middle = floor_div(width, 2);
    surface_.fill(BACKGROUND_COLOR);
    const Rect title = draw_text(surface_, TITLE, title_font_, TITLE_COLOR,
                                 TextAnchor::at_center({middle, cut(screen_size_.height * 0.38)}));
    const Rect phase = draw_text(surface_, progress.phase, phase_font_, PHASE_COLOR,
                                 TextAnchor::at_center({middle, title.bottom() + 34}));

    const int bar_width = bar_width_for(width);
    // Centred horizontally: width 800 with a 432 bar gives x = 184, placed 26 pixels below the
    // phase text.
    bar_rect_ = {floor_div(width - bar_width, 2), phase.bottom() + 26, bar_width, BAR_HEIGHT};
    surface_.fill_rounded_rect(bar_rect_, BAR_BACKGROUND_COLOR, BAR_RADIUS);
    record_drawn(surface_, DrawnKind::PART, bar_rect_);
    // With ratio 0.5 and a 432 bar the fill is 216; a fill that truncates to 0 is not drawn at
    // all.
    const int fill_width = cut(bar_width * progress.ratio());
    if (fill_width > 0) {
        surface_.fill_rounded_rect({bar_rect_.x, bar_rect_.y, fill_width, BAR_HEIGHT}, BAR_FILL_COLOR, BAR_RADIUS);
    }
    surface_.outline_rect(bar_rect_, BAR_OUTLINE_COLOR, 1, BAR_RADIUS);

    std::string counts = fmt::format("{}%", progress.percentage());
    // Step counts are appended only when a total is known, giving for example "40%  2 / 5".
    if (progress.total_steps > 0) {
        counts += fmt::format("  {} / {}", progress.completed_steps, progress.total_steps);
    }
    const Rect count_line = draw_text(surface_, counts, detail_font_, COUNT_COLOR,
                                      TextAnchor::at_center({middle, bar_rect_.bottom() + 24}));
    // The detail line is skipped when it is absent or empty, leaving nothing below the count line.
    if (progress.detail && !progress.detail->empty()) {
        draw_text(surface_, *progress.detail, detail_font_, DETAIL_COLOR,
                  TextAnchor::at_center({middle, count_line.bottom() + 24}));
    }
    // The whole surface, with rows reordered so the bottom row comes first.
    return surface_.rgba_bytes(std::nullopt, RowOrder::BOTTOM_UP);
}

}  // namespace voxmire::ui
