// Turns the progress reports of blocking work (the initial chunk window, a chunk-window reload
// after a Settings Apply, shader-family loading) into loading frames. Each report pumps the
// window events, so the window stays responsive and can be closed or resized during loading;
// frames are drawn at most once per interval, forced and final reports always, and never once
// the window has been closed. Built by the game before the first chunk window loads; main
// thread only.
#pragma once

#include <cstdint>

#include "core/loading_progress.hpp"

namespace voxmire {

class Engine;
class GameRenderer;

namespace ui {
class DebugOverlay;
class HUD;
class InGameMenu;
class InventoryMenu;
class LoadingScreen;
}  // namespace ui

// The overlays that must follow a resize besides the HUD and the loading screen; each is absent
// until the game has built it.
struct LoadingPresenterOverlays {
    ui::InGameMenu* in_game_menu = nullptr;
    ui::InventoryMenu* inventory_menu = nullptr;
    ui::DebugOverlay* debug_overlay = nullptr;
};

class LoadingPresenter {
public:
    static constexpr std::int64_t DEFAULT_PRESENT_INTERVAL_MS = 33;
    // Far enough in the past that the first report is never throttled.
    static constexpr std::int64_t INITIAL_LAST_PRESENT_MS = -10000;
    // After a frame that took C ms to draw and present, at least this many times C ms of loading
    // pass before the next unforced frame: on a slow driver (llvmpipe, whose threads also take
    // the cores from the generation workers) drawing would otherwise fill the whole load.
    static constexpr std::int64_t LOADING_TIME_PER_PRESENT_TIME = 3;

    // Times come from the engine window's millisecond ticks.
    LoadingPresenter(Engine& engine, GameRenderer& renderer, ui::HUD& hud, ui::LoadingScreen& loading_screen,
                     std::int64_t present_interval_ms = DEFAULT_PRESENT_INTERVAL_MS,
                     LoadingPresenterOverlays overlays = {});

    // The game hands over each overlay once it exists.
    void set_overlays(const LoadingPresenterOverlays& overlays) { overlays_ = overlays; }

    // The loading-progress callback: pumps events, resizes every existing overlay after a window
    // size change, then presents the loading screen for the report unless the window is closed
    // or the report comes within the interval or too soon after a slow frame (forced and final
    // reports are never held back).
    void show_progress(const LoadingProgress& progress, bool force = false);
    // show_progress as a callback; the presenter must outlive it.
    LoadingProgressCallback callback();

    std::int64_t last_present_ms() const { return last_present_ms_; }

private:
    Engine& engine_;
    GameRenderer& renderer_;
    ui::HUD& hud_;
    ui::LoadingScreen& loading_screen_;
    std::int64_t present_interval_ms_;
    LoadingPresenterOverlays overlays_;
    std::int64_t last_present_ms_ = INITIAL_LAST_PRESENT_MS;
    std::int64_t last_present_end_ms_ = INITIAL_LAST_PRESENT_MS;
    std::int64_t last_present_cost_ms_ = 0;
};

}  // namespace voxmire
