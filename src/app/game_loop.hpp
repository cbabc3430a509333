// The running game's frame loop: a fixed simulation step of 1/60 s fed by the clamped frame
// time, the menus' toggles and actions, autosave every 60 s of unpaused play, interpolated
// visuals, the HUD, the rendered frame, the shader-family controller's installs and the
// periodic reports; and the pause menu's Settings Apply with its progress frames. Built by the
// game's main once start-up has finished, over the session's views, and run until the engine
// stops. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game_loop_state.hpp"
#include "app/game_session_interfaces.hpp"
#include "app/runtime_options.hpp"

namespace voxmire {

class ChunkStreamingDiagnosticsCollector;
class Engine;
class GameplayProfiler;
class InGameMenuController;
class InventoryMenuController;
class LoadingPresenter;
class PerformanceMetrics;
class RenderProfiler;
class SettingsManager;
namespace ui {
struct UiEvent;
class DebugOverlay;
class HUD;
class InGameMenu;
class InventoryMenu;
class LoadingScreen;
}  // namespace ui

inline constexpr double AUTOSAVE_INTERVAL_SECONDS = 60.0;
inline constexpr double MAX_GAMEPLAY_FRAME_TIME_SECONDS = 0.25;
// The double nearest to 1/60 s.
inline constexpr double FIXED_STEP_SECONDS = 0.016666666666666666;
static_assert(FIXED_STEP_SECONDS == 1.0 / 60.0);
inline constexpr std::int64_t REPORT_PERIOD_FRAMES = 500;
inline constexpr std::int64_t SETTINGS_PROGRESS_INTERVAL_MS = 33;
inline constexpr double RAIN_SOUND_FADE_SECONDS = 0.5;

// The optional collectors the command line switched on; each absent one is skipped.
struct GameLoopCollectors {
    PerformanceMetrics* performance = nullptr;
    RenderProfiler* render_profiler = nullptr;
    GameplayProfiler* gameplay_profiler = nullptr;
    ChunkStreamingDiagnosticsCollector* chunk_streaming = nullptr;
};

// The session the loop drives; everything must outlive the loop.
struct GameLoopParts {
    const RuntimeOptions& options;
    SettingsManager& settings;
    Engine& engine;
    GameRenderer& renderer;
    GameScene& scene;
    GamePlayer& player;
    GameSound& sound;
    GameShaderController& shaders;
    ui::HUD& hud;
    ui::InGameMenu& pause_menu;
    ui::InventoryMenu& inventory_menu;
    ui::LoadingScreen& loading_screen;
    ui::DebugOverlay& debug_overlay;
    LoadingPresenter& presenter;
    GameLoopCollectors collectors;
};

class GameLoop {
public:
    // A fresh loop state and the two menu controllers, the pause menu's Apply wired to
    // apply_current_runtime_settings.
    explicit GameLoop(GameLoopParts parts);
    ~GameLoop();
    GameLoop(const GameLoop&) = delete;
    GameLoop& operator=(const GameLoop&) = delete;

    // Called once, right after the first presented frame, then dropped.
    void set_first_frame_hook(std::function<void()> hook) { first_frame_hook_ = std::move(hook); }
    // Called at the end of every frame, after the shader controller's poll.
    void set_after_frame_hook(std::function<void()> hook) { after_frame_hook_ = std::move(hook); }

    // Resets the frame clock (start-up is not simulated) and runs frames while the engine runs.
    void run();
    // One frame of the loop; a stop requested during it takes effect at the next check.
    void run_frame();

    // The pause menu's Apply, after the menu saved the settings file. Returns whether the
    // controller did not refuse it.
    bool apply_current_runtime_settings();
    // The shader-family progress of a Settings Apply, drawn over the live frame.
    void present_settings_shader_progress(const LoadingProgress& progress, bool force = false);
    void finish_settings_apply();
    void fail_settings_apply();

    const GameLoopState& state() const { return state_; }
    std::int64_t frame_index() const { return frame_index_; }

private:
    struct FrameTimings;

    // Steps 3 to 8; whether a menu action was handled.
    bool handle_menus(const std::vector<ui::UiEvent>& events, double frame_time);
    // Steps 9 to 14, for a frame in which gameplay advances.
    void advance_gameplay(double frame_time, FrameTimings& timings);
    void run_fixed_steps(FrameTimings& timings);
    void sync_visuals();
    void resize_overlays();
    HudTextureUpdatePtr build_hud_update(const std::optional<std::string>& shader_status_text);
    void record_frame(double elapsed, double frame_start, const FrameTimings& timings,
                      const RenderProfileFrame& render_profile);
    void print_reports();
    LoadingProgressCallback presenter_progress();

    GameLoopParts parts_;
    GameLoopState state_;
    std::unique_ptr<InGameMenuController> pause_controller_;
    std::unique_ptr<InventoryMenuController> inventory_controller_;
    std::function<void()> first_frame_hook_;
    std::function<void()> after_frame_hook_;
    std::int64_t frame_index_ = 0;
    // Starts far in the past, so the first settings progress is never throttled.
    std::int64_t last_settings_progress_ms_ = -10000;
};

}  // namespace voxmire
