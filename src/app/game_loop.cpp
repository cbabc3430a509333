/*
 * Runs the game one frame at a time. Each frame ticks the engine clock, turns SDL events into UI
 * events and lets the inventory and pause controllers act on them. If the pause controller allows
 * it, the clamped frame time is fed into fixed 1/60 s player and scene steps. Every frame then
 * interpolates visuals, builds the HUD texture and renders. After the render it polls the shader
 * controller, runs the optional hooks, writes a gameplay profile sample when a profiler exists and
 * prints the collectors' reports every 500 frames. A Settings Apply goes through the shader
 * controller, with callbacks that draw throttled progress frames and end the pause menu's pending
 * state. Clocks are read only when some collector needs a time.
 */
#include "app/game_loop.hpp"

#include <algorithm>
#include <iostream>
#include <utility>

#include "app/advanced_shader_controller.hpp"
#include "app/hud_overlay.hpp"
#include "app/loading_presenter.hpp"
#include "app/menu_controllers.hpp"
#include "app/runtime_settings.hpp"
#include "core/engine.hpp"
#include "core/metrics/chunk_streaming_diagnostics_collector.hpp"
#include "core/metrics/gameplay_profiler.hpp"
#include "core/metrics/performance_metrics.hpp"
#include "core/metrics/render_profiler.hpp"
#include "core/screenshots.hpp"
#include "entities/camera.hpp"
#include "ui/drawing/events.hpp"
#include "ui/in_game_menu/in_game_menu.hpp"
#include "ui/inventory_menu/inventory_menu.hpp"
#include "utils/monotonic_clock.hpp"
#include "world/chunk_coord.hpp"

namespace voxmire {

// Seconds spent in the frame's sections; read only while a gameplay profile is written.
struct GameLoop::FrameTimings {
    double events = 0.0;
    double menus = 0.0;
    double gameplay = 0.0;
    // Sum of player_updates and scene_updates over the frame's fixed steps. It is the same
    // per-step total that the performance collector receives.
    double physics = 0.0;
    double player_updates = 0.0;
    double scene_updates = 0.0;
    double visual_sync = 0.0;
    double hud = 0.0;
    double render = 0.0;
    // Zero when gameplay did not advance or when the accumulator held less than one step.
    std::int64_t fixed_steps = 0;
    SceneUpdateProfile scene_profile;
};

namespace {

// The monotonic clock, read only when some collector wants the time.
class LoopStopwatch {
public:
    // When disabled the clock is never read, so a frame without collectors does no timing work.
    explicit LoopStopwatch(bool enabled) : enabled_(enabled), start_(enabled ? steady_clock_seconds() : 0.0) {}
    // Seconds since the last lap (or the start); 0.0 when disabled.
    double lap() {
        if (!enabled_) {
            return 0.0;
        }
        const double now = steady_clock_seconds();
        // std::exchange stores now as the new start and returns the old one, so consecutive laps
        // split the time without gaps. With a start at 0.9 s, laps at 1.0, 1.2 and 1.5 s return
        // 0.1, 0.2 and 0.3.
        return now - std::exchange(start_, now);
    }

private:
    bool enabled_;
    double start_;
};

}  // namespace

// parts_ and state_ are declared before the controllers, so both exist when the controllers take
// references to them. The pause controller's callback captures this; copying is deleted, so that
// pointer always refers to this loop.
GameLoop::GameLoop(GameLoopParts parts)
    : parts_(parts),
      pause_controller_(std::make_unique<InGameMenuController>(parts_.engine, parts_.pause_menu, state_,
                                                               [this] { apply_current_runtime_settings(); })),
      inventory_controller_(std::make_unique<InventoryMenuController>(parts_.engine, parts_.inventory_menu, state_,
                                                                      parts_.player, parts_.scene)) {}

GameLoop::~GameLoop() = default;

void GameLoop::run() {
    parts_.engine.reset_frame_clock();
    while (parts_.engine.is_running) {
        run_frame();
    }
}

void GameLoop::run_frame() {
    Engine& engine = parts_.engine;
    const GameLoopCollectors& collectors = parts_.collectors;
    const bool profiling = collectors.gameplay_profiler != nullptr;
    const double frame_start = profiling ? steady_clock_seconds() : 0.0;
    LoopStopwatch section(profiling);
    FrameTimings timings;

    // elapsed is the real frame time. The simulation gets it clamped to 0.25 s, so a 2 s stall
    // adds 0.25 s to the accumulator, at most 15 fixed steps instead of 120.
    const double elapsed = engine.tick();
    const double frame_time = std::min(elapsed, MAX_GAMEPLAY_FRAME_TIME_SECONDS);
    // Discards the time of the tick itself, so the events section measures only event handling.
    section.lap();
    const std::vector<ui::UiEvent> events = ui::ui_events_from_sdl(engine.handle_events());
    timings.events = section.lap();
    const bool handled_menu_action = handle_menus(events, frame_time);
    timings.menus = section.lap();

    // The pause controller decides from this frame's menu input whether gameplay advances. It
    // receives both the clamped and the real elapsed time.
    if (pause_controller_->advance_gameplay_after_menu_input(frame_time, elapsed, handled_menu_action)) {
        advance_gameplay(frame_time, timings);
    }
    // The rain target is zero while the pause menu is open and the scene's rain strength
    // otherwise. The fade length is passed along on every frame.
    parts_.sound.update_rain(state_.is_game_menu_open ? 0.0 : parts_.scene.rain_strength(), frame_time,
                             RAIN_SOUND_FADE_SECONDS);
    timings.gameplay = section.lap();

    // Runs even when gameplay did not advance, so the visuals always match the current
    // accumulator.
    sync_visuals();
    timings.visual_sync = section.lap();
    const HudTextureUpdatePtr hud_update = build_hud_update(parts_.shaders.status_text());
    timings.hud = section.lap();

    std::optional<std::filesystem::path> screenshot_path;
    // The flag is cleared before rendering, so one request produces one screenshot path.
    if (engine.screenshot_requested) {
        engine.screenshot_requested = false;
        screenshot_path = next_screenshot_path();
    }
    // A separate stopwatch, so the render is timed when only the performance collector is on;
    // section is disabled in that case.
    LoopStopwatch render_watch(profiling || collectors.performance != nullptr);
    const RenderProfileFrame render_profile = parts_.renderer.render(
        parts_.scene.render_view(), camera_view_of(parts_.player.camera()), hud_update, screenshot_path);
    const double render_seconds = render_watch.lap();
    timings.render = render_seconds;
    section.lap();
    if (first_frame_hook_) {
        // std::exchange empties the member before the call, so the hook runs once even if it stops
        // the engine.
        std::exchange(first_frame_hook_, {})();
    }
    if (collectors.performance != nullptr) {
        collectors.performance->record_render_frame(render_seconds);
    }
    if (collectors.render_profiler != nullptr) {
        collectors.render_profiler->record_frame(render_profile);
    }

    // If the controller invokes the callback it receives, the engine's frame clock is reset. The
    // next tick then starts from that moment instead of counting the poll's time.
    parts_.shaders.poll_after_render(parts_.scene.render_view(), camera_view_of(parts_.player.camera()),
                                     presenter_progress(), engine.is_running,
                                     [&engine] { engine.reset_frame_clock(); });
    if (after_frame_hook_) {
        after_frame_hook_();
    }
    if (profiling) {
        record_frame(elapsed, frame_start, timings, render_profile);
    }
    // frame_index_ is still this frame's index here, so reports print on frame 0 and then every
    // 500 frames.
    if (frame_index_ % REPORT_PERIOD_FRAMES == 0) {
        print_reports();
    }
    ++frame_index_;
}

bool GameLoop::handle_menus(const std::vector<ui::UiEvent>& events, double frame_time) {
    Engine& engine = parts_.engine;
    // Engine-side requests are taken before visibility is synced and before events are handled, so
    // this frame's toggles reach both.
    pause_controller_->update_from_engine_request();
    inventory_controller_->update_from_engine_request();
    // Overlays are resized before the menus take events or draw, so they work at the new window
    // size.
    if (engine.was_resized) {
        resize_overlays();
        engine.was_resized = false;
    }
    pause_controller_->sync_visibility();
    inventory_controller_->sync_visibility();
    // While an Apply is pending, the menu shows the shader controller's latest status whenever it
    // has one.
    if (parts_.pause_menu.settings_apply_pending()) {
        if (const std::optional<std::string> status = parts_.shaders.status_text()) {
            parts_.pause_menu.set_settings_apply_status_message(*status);
        }
    }
    // The inventory sees the events first and drops its pending stacks. Only the pause
    // controller's result decides whether a menu action was handled.
    inventory_controller_->handle_events(events);
    inventory_controller_->drop_pending_stacks();
    const bool handled_menu_action = pause_controller_->handle_events(events);
    parts_.pause_menu.update(frame_time);
    return handled_menu_action;
}

void GameLoop::advance_gameplay(double frame_time, FrameTimings& timings) {
    GamePlayer& player = parts_.player;
    const InputManager& input = parts_.engine.input();
    // Mouse look is skipped while dead or while the inventory screen frees the mouse.
    if (!player.vitals().is_dead && !state_.is_inventory_menu_open) {
        player.camera().process_mouse(input.mouse_rel.dx, input.mouse_rel.dy);
    }
    // Fixed steps run before footsteps and autosave, so both see this frame's updated player.
    run_fixed_steps(timings);
    parts_.sound.update_footsteps(player.is_walking(), player.is_running(), frame_time);
    if (state_.autosave_elapsed_seconds >= AUTOSAVE_INTERVAL_SECONDS) {
        parts_.scene.save_world(false);
        state_.reset_autosave_timer();
    }
    // A dead player gets no input at all. With the inventory open, demo input and the viewmodel
    // update still run, but interactions and viewmodel input do not.
    if (!player.vitals().is_dead) {
        player.handle_demo_input(input);
        if (!state_.is_inventory_menu_open) {
            player.handle_interactions(input, frame_time);
            parts_.scene.handle_viewmodel_input(input, frame_time);
        }
        parts_.scene.update_viewmodel(frame_time);
    }
}

void GameLoop::run_fixed_steps(FrameTimings& timings) {
    const GameLoopCollectors& collectors = parts_.collectors;
    const bool profiling = collectors.gameplay_profiler != nullptr;
    LoopStopwatch step_watch(profiling || collectors.performance != nullptr);
    const InputManager& input = parts_.engine.input();
    // Steps while at least one whole step remains, and the remainder is kept for the next frame
    // and for interpolation. For example, an accumulator of 0.04 runs two steps and leaves about
    // 0.00667.
    while (state_.accumulator >= FIXED_STEP_SECONDS) {
        // The last argument is false while the inventory screen is open.
        parts_.player.update(FIXED_STEP_SECONDS, input, !state_.is_inventory_menu_open);
        const double player_seconds = step_watch.lap();
        // When profiling, the scene returns a per-section profile; these are summed over all of
        // the frame's steps.
        timings.scene_profile.add(parts_.scene.update(FIXED_STEP_SECONDS, profiling));
        const double scene_seconds = step_watch.lap();
        state_.consume_fixed_step(FIXED_STEP_SECONDS);
        timings.player_updates += player_seconds;
        timings.scene_updates += scene_seconds;
        timings.physics += player_seconds + scene_seconds;
        ++timings.fixed_steps;
        if (collectors.performance != nullptr) {
            collectors.performance->record_physics_step(player_seconds + scene_seconds);
        }
    }
}

void GameLoop::sync_visuals() {
    GamePlayer& player = parts_.player;
    // alpha is the leftover fraction of a step. With 0.00667 s left, alpha is 0.4, and it is 0
    // after a paused frame empties the accumulator.
    const double alpha = state_.accumulator / FIXED_STEP_SECONDS;
    player.sync_visuals(alpha);
    // A dead player passes no camera or hotbar, so the scene syncs without them.
    if (player.vitals().is_dead) {
        parts_.scene.sync_visuals(alpha, nullptr, nullptr);
    } else {
        parts_.scene.sync_visuals(alpha, &player.camera(), &player.hotbar());
    }
}

void GameLoop::resize_overlays() {
    resize_runtime_overlays(parts_.renderer, parts_.hud, &parts_.pause_menu, &parts_.debug_overlay,
                            parts_.engine.screen_size(), parts_.loading_screen, &parts_.inventory_menu);
}

HudTextureUpdatePtr GameLoop::build_hud_update(const std::optional<std::string>& shader_status_text) {
    return update_hud_overlay(parts_.options, parts_.hud, parts_.scene, parts_.player, parts_.engine,
                              &parts_.debug_overlay, &parts_.pause_menu, &parts_.inventory_menu, shader_status_text);
}

// Called only from run_frame when profiling, so gameplay_profiler is non-null here.
void GameLoop::record_frame(double elapsed, double frame_start, const FrameTimings& timings,
                            const RenderProfileFrame& render_profile) {
    GamePlayer& player = parts_.player;
    const SceneFrameCounts counts = parts_.scene.frame_counts();
    const Camera& camera = player.camera();
    const PixelSize render_size = parts_.renderer.render_size();
    GameplayFrameSample sample;
    sample.frame_index = frame_index_;
    sample.frame_time_seconds = elapsed;
    // Measured from frame_start to now, so it includes the shader poll, the hooks and the
    // collectors, which no section times.
    sample.total_loop_seconds = steady_clock_seconds() - frame_start;
    sample.event_seconds = timings.events;
    sample.menu_seconds = timings.menus;
    sample.gameplay_seconds = timings.gameplay;
    sample.physics_seconds = timings.physics;
    sample.player_update_seconds = timings.player_updates;
    sample.scene_update_seconds = timings.scene_updates;
    sample.scene_profile = timings.scene_profile;
    sample.fixed_steps = timings.fixed_steps;
    sample.visual_sync_seconds = timings.visual_sync;
    sample.hud_seconds = timings.hud;
    sample.render_seconds = timings.render;
    sample.total_mob_count = counts.total_mobs;
    sample.active_mob_count = counts.active_mobs;
    sample.rendered_mob_count = counts.rendered_mobs;
    sample.scene_box_count = counts.boxes;
    sample.scene_oriented_box_count = counts.oriented_boxes;
    sample.camera_x = camera.pos[0];
    sample.camera_y = camera.pos[1];
    sample.camera_z = camera.pos[2];
    sample.camera_yaw = camera.yaw();
    sample.camera_pitch = camera.pitch();
    sample.render_width = render_size.width;
    sample.render_height = render_size.height;
    // May be null; print_reports checks the same call before using it.
    sample.chunk_manager = parts_.scene.chunk_manager_diagnostics();
    sample.render_profile = render_profile;
    parts_.collectors.gameplay_profiler->record_frame(sample);
}

void GameLoop::print_reports() {
    const GameLoopCollectors& collectors = parts_.collectors;
    if (collectors.performance != nullptr) {
        std::cout << format_performance_snapshot(collectors.performance->update()) << '\n';
    }
    if (collectors.chunk_streaming != nullptr) {
        // The chunk streaming report is skipped when the scene offers no chunk manager
        // diagnostics.
        if (const ChunkManagerDiagnosticsView* chunk_manager = parts_.scene.chunk_manager_diagnostics()) {
            std::cout << format_chunk_streaming_snapshot(collectors.chunk_streaming->update(*chunk_manager)) << '\n';
        }
    }
    if (collectors.render_profiler != nullptr) {
        std::cout << format_render_profile_snapshot(collectors.render_profiler->update()) << '\n';
    }
    // The flush makes each report batch appear at once even when standard output is buffered, for
    // example when piped.
    std::cout.flush();
}

LoadingProgressCallback GameLoop::presenter_progress() {
    return parts_.presenter.callback();
}

bool GameLoop::apply_current_runtime_settings() {
    // The request is captured once and copied into the apply callback. A pending apply that
    // finishes on a later frame therefore still uses the settings as they were at Apply.
    const RuntimeSettingsRequest request = capture_runtime_settings_request(parts_.settings, parts_.options, CHUNK_SIZE);
    const SettingsApplyResult result = parts_.shaders.apply_settings(
        request.renderer_settings,
        [this, request] {
            apply_runtime_settings_to_session(parts_.renderer, parts_.scene, parts_.player, parts_.sound, request,
                                              presenter_progress());
        },
        parts_.scene.render_view(), camera_view_of(parts_.player.camera()),
        [this](const LoadingProgress& progress, bool force) { present_settings_shader_progress(progress, force); },
        [this] { return parts_.engine.is_running; }, [this] { finish_settings_apply(); },
        [this] { fail_settings_apply(); });
    // PENDING leaves the work running across frames. The menu stays pending until
    // finish_settings_apply or fail_settings_apply clears it.
    if (result == SettingsApplyResult::PENDING) {
        parts_.pause_menu.set_settings_apply_pending(true);
        parts_.pause_menu.set_settings_apply_status_message(
            parts_.shaders.status_text().value_or(std::string(ADVANCED_SHADER_COMPILE_STATUS_TEXT)));
    }
    // The clock is reset after a possibly long apply, so its duration is not simulated as one
    // frame.
    parts_.engine.reset_frame_clock();
    // PENDING counts as success; only FAILED returns false.
    return result != SettingsApplyResult::FAILED;
}

void GameLoop::finish_settings_apply() {
    parts_.pause_menu.set_settings_apply_pending(false);
    parts_.pause_menu.set_settings_apply_status_message("Settings Applied");
}

void GameLoop::fail_settings_apply() {
    parts_.pause_menu.set_settings_apply_pending(false);
    parts_.pause_menu.set_settings_apply_status_message("Shader preparation failed");
}

void GameLoop::present_settings_shader_progress(const LoadingProgress& progress, bool force) {
    Engine& engine = parts_.engine;
    // Events are pumped so the window stays responsive during the work and a close request can
    // stop the progress drawing.
    engine.handle_events();
    if (engine.was_resized) {
        resize_overlays();
        engine.was_resized = false;
    }
    if (!engine.is_running) {
        return;
    }
    const bool final_update = progress.is_final();
    const auto now = static_cast<std::int64_t>(engine.window().ticks_ms());
    // Non-forced, non-final updates within 33 ms of the last drawn one are dropped. With the last
    // drawn at 1000 ms, an update at 1020 is skipped and one at 1033 is drawn.
    if (!force && !final_update && now - last_settings_progress_ms_ < SETTINGS_PROGRESS_INTERVAL_MS) {
        return;
    }
    last_settings_progress_ms_ = now;
    std::string status = progress.detail.value_or(progress.phase);
    // Step counts are shown only for multi-step progress. Detail "Linking" at 3 of 8 becomes
    // "Linking (3/8)", while 1 of 1 shows just the text.
    if (progress.total_steps > 1) {
        status += " (" + std::to_string(progress.completed_steps) + "/" + std::to_string(progress.total_steps) + ")";
    }
    parts_.pause_menu.set_settings_apply_status_message(std::move(status));
    // The final update only sets the message and draws no frame.
    if (final_update) {
        return;
    }
    // No shader status text goes to the HUD and no screenshot path to the renderer; the menu
    // carries the progress instead.
    const HudTextureUpdatePtr hud_update = build_hud_update(std::nullopt);
    parts_.renderer.render(parts_.scene.render_view(), camera_view_of(parts_.player.camera()), hud_update,
                           std::nullopt);
}

}  // namespace voxmire
