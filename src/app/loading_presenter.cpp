/*
 * Throttles loading frames. Each report pumps events and applies any pending resize. The loading
 * screen is then drawn only when the interval since the last frame's start has passed, and
 * LOADING_TIME_PER_PRESENT_TIME times the last frame's cost has passed since its end, unless the
 * report is forced or final.
 */
#include "app/loading_presenter.hpp"

#include <vector>

#include "app/game_session_interfaces.hpp"
#include "app/hud_overlay.hpp"
#include "core/engine.hpp"
#include "ui/loading_screen/loading_screen.hpp"

namespace voxmire {

LoadingPresenter::LoadingPresenter(Engine& engine, GameRenderer& renderer, ui::HUD& hud,
                                   ui::LoadingScreen& loading_screen, std::int64_t present_interval_ms,
                                   LoadingPresenterOverlays overlays)
    : engine_(engine),
      renderer_(renderer),
      hud_(hud),
      loading_screen_(loading_screen),
      present_interval_ms_(present_interval_ms),
      overlays_(overlays) {}

void LoadingPresenter::show_progress(const LoadingProgress& progress, bool force) {
    engine_.handle_events();
    if (engine_.was_resized) {
        // Every overlay that exists, not only the ones a loading frame shows: the pause menu,
        // the inventory screen and the debug panel would otherwise keep the old size.
        resize_runtime_overlays(renderer_, hud_, overlays_.in_game_menu, overlays_.debug_overlay,
                                engine_.screen_size(), loading_screen_, overlays_.inventory_menu);
        // Cleared here so the next report does not resize again.
        engine_.was_resized = false;
    }
    // Once the window is closed nothing is drawn, though events were still pumped above.
    if (!engine_.is_running) {
        return;
    }
    const auto now_ms = static_cast<std::int64_t>(engine_.window().ticks_ms());
    // Example: a frame started at 1000 ms and ended at 1040 (cost 40). A report at 1060 passes the
    // 33 ms interval but is held, since 20 < 3 × 40, until 1160.
    const bool too_soon = now_ms - last_present_ms_ < present_interval_ms_ ||
                          now_ms - last_present_end_ms_ < LOADING_TIME_PER_PRESENT_TIME * last_present_cost_ms_;
    if (!force && !progress.is_final() && too_soon) {
        return;
    }
    // Stamped before drawing, so the interval runs from one frame's start to the next frame's
    // start.
    last_present_ms_ = now_ms;
    const std::vector<std::uint8_t> pixels = loading_screen_.update(progress);
    renderer_.present_loading_screen(pixels);
    last_present_end_ms_ = static_cast<std::int64_t>(engine_.window().ticks_ms());
    // The cost covers both building the pixels and presenting them.
    last_present_cost_ms_ = last_present_end_ms_ - now_ms;
}

LoadingProgressCallback LoadingPresenter::callback() {
    return [this](const LoadingProgress& progress, bool force) { show_progress(progress, force); };
}

}  // namespace voxmire
