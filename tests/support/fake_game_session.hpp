// Small recording fakes of the game session's renderer, scene, player, sound and shader-family
// controller (app/game_session_interfaces.hpp). All of them write into one call log, so a test
// sees the order of calls across objects, and a test makes any call fail by throwing from the
// log's `before_call` hook.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/advanced_shader_controller.hpp"
#include "app/game_session_interfaces.hpp"
#include "core/renderer_settings.hpp"
#include "entities/camera.hpp"
#include "entities/inventory.hpp"
#include "entities/player_components/player_interactions.hpp"
#include "support/fake_render_scene.hpp"

namespace voxmire::testing {

// One log shared by reference among all five fakes, so calls made on different objects land in a
// single ordered list. Tests check cross-object order by comparing `index_of` positions.
struct SessionCallLog {
    // Names carry suffixes for argument variants such as "(camera)", "(wait)" or "(no controls)",
    // so counting and searching need the exact string.
    std::vector<std::string> calls;
    // Runs before each call is recorded; throwing from it makes that call fail unrecorded.
    std::function<void(std::string_view call)> before_call;

    // The hook runs before the push and before any of the calling fake's own effects. If it
    // throws, `calls` is unchanged and the fake method exits early. For example, `render` then
    // pushes no HUD update or screenshot path.
    void record(std::string call) {
        if (before_call) {
            before_call(call);
        }
        calls.push_back(std::move(call));
    }
    // Exact string equality: "scene.sync_visuals" does not count "scene.sync_visuals(camera)".
    std::int64_t count(std::string_view call) const {
        return static_cast<std::int64_t>(std::count(calls.begin(), calls.end(), call));
    }
    // The position of the first such call; -1 when there is none.
    std::int64_t index_of(std::string_view call) const {
        const auto found = std::find(calls.begin(), calls.end(), call);
        // With calls {"a", "b", "a"}, `index_of("a")` is 0 and `index_of("b")` is 1.
        return found == calls.end() ? -1 : static_cast<std::int64_t>(found - calls.begin());
    }
};

// Only state-changing calls are logged. Queries such as `render_distances_match`, `render_size`
// and the readiness flags answer from public fields without recording.
class RecordingGameRenderer final : public GameRenderer {
public:
    explicit RecordingGameRenderer(SessionCallLog& log) : log_(log) {}

    // Each render appends one HUD update and one screenshot path, so entry i of both vectors
    // belongs to the i-th render. It returns a copy of `profile`.
    RenderProfileFrame render(const RenderSceneView&, const CameraView&, const HudTextureUpdatePtr& hud_update,
                              const std::optional<std::filesystem::path>& screenshot_path) override {
        log_.record("renderer.render");
        hud_updates.push_back(hud_update);
        screenshot_paths.push_back(screenshot_path);
        return profile;
    }
    void present_loading_screen(const std::vector<std::uint8_t>& pixels) override {
        // Keeps only the pixel byte count, not the pixels.
        log_.record("renderer.present_loading_screen");
        presented_byte_counts.push_back(pixels.size());
    }
    void resize(PixelSize screen_size) override {
        log_.record("renderer.resize");
        sizes.push_back(screen_size);
    }
    void apply_runtime_settings(const RendererSettings& settings) override {
        log_.record("renderer.apply_runtime_settings");
        applied_settings.push_back(settings);
    }
    bool render_distances_match(RenderDistances distances) const override {
        // Both distances must equal the fields, which start at 1 and 1.
        return distances.horizontal() == render_distance && distances.vertical() == vertical_render_distance;
    }
    PixelSize render_size() const override { return size; }
    bool full_shader_variants_ready() const override { return variants_ready; }
    bool startup_basic_program_active() const override { return basic_program_active; }

    // Public fields the test sets to steer the answers, followed by vectors that capture arguments
    // in call order.
    int render_distance = 1;
    int vertical_render_distance = 1;
    PixelSize size{1024, 768};
    bool variants_ready = true;
    bool basic_program_active = false;
    RenderProfileFrame profile;
    std::vector<HudTextureUpdatePtr> hud_updates;
    std::vector<std::optional<std::filesystem::path>> screenshot_paths;
    std::vector<std::size_t> presented_byte_counts;
    std::vector<PixelSize> sizes;
    std::vector<RendererSettings> applied_settings;

private:
    // A reference member, so the log must outlive the fake; `FakeGameSession` gets this by
    // declaring the log first.
    SessionCallLog& log_;
};

// A spawned thrown stack as the scene received it.
struct ThrownStackCall {
    std::int64_t content_id = 0;
    Vec3 origin{};
    Vec3 direction{};
    std::int64_t count = 0;
};

class RecordingGameScene final : public GameScene {
public:
    explicit RecordingGameScene(SessionCallLog& log) : log_(log) {}

    const RenderSceneView& render_view() const override { return view; }
    // Records the call, then reports a single finished loading step synchronously through the
    // callback, if one was given.
    void add_player(const LoadingProgressCallback& on_loading_progress) override {
        log_.record("scene.add_player");
        if (on_loading_progress) {
            on_loading_progress(LoadingProgress{"Loading world", 1, 1, std::nullopt}, true);
        }
    }
    // Returns an empty profile only when one is asked for, and nullopt otherwise. Each step's dt
    // is kept.
    std::optional<SceneUpdateProfile> update(double dt, bool profile) override {
        log_.record("scene.update");
        update_steps.push_back(dt);
        return profile ? std::optional<SceneUpdateProfile>(SceneUpdateProfile{}) : std::nullopt;
    }
    void sync_visuals(double alpha, const Camera* camera, const Hotbar*) override {
        // The log name depends only on whether a camera was passed; the hotbar is ignored.
        log_.record(camera != nullptr ? "scene.sync_visuals(camera)" : "scene.sync_visuals");
        sync_alphas.push_back(alpha);
    }
    void handle_viewmodel_input(const InputManager&, double) override { log_.record("scene.handle_viewmodel_input"); }
    void update_viewmodel(double) override { log_.record("scene.update_viewmodel"); }
    // Records "scene.save_world(wait)" when chunk saves are awaited and "scene.save_world"
    // otherwise.
    void save_world(bool wait_for_chunk_saves) override {
        log_.record(wait_for_chunk_saves ? "scene.save_world(wait)" : "scene.save_world");
    }
    void shutdown_runtime_generation() override { log_.record("scene.shutdown_runtime_generation"); }
    bool render_distances_match(RenderDistances distances) const override {
        return distances.horizontal() == render_distance && distances.vertical() == vertical_render_distance;
    }
    // The call is recorded even when nothing changes. A matching request returns false and touches
    // neither the fields nor progress. Otherwise the fields take the new distances,
    // `window_reloads` rises and progress is reported. With the defaults 1/1, requesting (2, 1)
    // returns true with one reload; repeating it returns false.
    bool reconfigure_render_distances(RenderDistances distances,
                                      const LoadingProgressCallback& on_loading_progress) override {
        log_.record("scene.reconfigure_render_distances");
        if (render_distances_match(distances)) {
            return false;
        }
        render_distance = distances.horizontal();
        vertical_render_distance = distances.vertical();
        ++window_reloads;
        if (on_loading_progress) {
            on_loading_progress(LoadingProgress{"Loading world", 1, 1, std::nullopt}, true);
        }
        return true;
    }
    // Not logged. The method is const, which is why `nameplate_screen_sizes` is mutable. It always
    // returns no nameplates.
    std::vector<NameplateRecord> build_nameplates(const Camera&, ScreenPoint screen_size) const override {
        nameplate_screen_sizes.push_back(screen_size);
        return {};
    }
    // Every attempt is recorded, even a refused one. It succeeds only when both `content_id` and
    // `count` are positive: (5, 0) returns false but still appears in `thrown_stacks`.
    bool spawn_thrown_dropped_stack(std::int64_t content_id, const Vec3& origin, const Vec3& direction,
                                    std::int64_t count) override {
        log_.record("scene.spawn_thrown_dropped_stack");
        thrown_stacks.push_back({content_id, origin, direction, count});
        return content_id > 0 && count > 0;
    }
    double rain_strength() const override { return rain; }
    SceneFrameCounts frame_counts() const override { return counts; }
    std::int64_t committed_chunk_count() const override { return committed_chunks; }
    std::int64_t generation_worker_count() const override { return generation_workers; }
    // Reports no chunk-manager diagnostics.
    const ChunkManagerDiagnosticsView* chunk_manager_diagnostics() const override { return nullptr; }

    FakeRenderScene view;
    int render_distance = 1;
    int vertical_render_distance = 1;
    int window_reloads = 0;
    double rain = 0.0;
    SceneFrameCounts counts;
    // Default committed chunk count a test can override.
    std::int64_t committed_chunks = 27;
    std::int64_t generation_workers = 1;
    std::vector<double> update_steps;
    std::vector<double> sync_alphas;
    std::vector<ThrownStackCall> thrown_stacks;
    // Mutable so the const `build_nameplates` can append to it.
    mutable std::vector<ScreenPoint> nameplate_screen_sizes;

private:
    SessionCallLog& log_;
};

class RecordingGamePlayer final : public GamePlayer {
public:
    explicit RecordingGamePlayer(SessionCallLog& log) : log_(log) {}

    // Hands out a reference to `view_camera`, so changes the session makes to the camera persist
    // in the fake where the test can read them.
    Camera& camera() override { return view_camera; }
    const Hotbar& hotbar() const override { return player_hotbar; }
    PlayerVitals vitals() const override { return player_vitals; }
    const PlayerNotice& notice() const override { return player_notice; }
    bool is_walking() const override { return walking; }
    bool is_running() const override { return running; }
    void update(double dt, const InputManager&, bool controls_enabled) override {
        // The log name tells apart updates with and without controls enabled.
        log_.record(controls_enabled ? "player.update" : "player.update(no controls)");
        update_steps.push_back(dt);
    }
    void handle_demo_input(const InputManager&) override { log_.record("player.handle_demo_input"); }
    void handle_interactions(const InputManager&, double) override { log_.record("player.handle_interactions"); }
    void cancel_interactions() override { log_.record("player.cancel_interactions"); }
    void sync_visuals(double alpha) override {
        log_.record("player.sync_visuals");
        sync_alphas.push_back(alpha);
    }

    // Starting camera position, which tests may move or read back.
    Camera view_camera{Vec3{0.5, 25.0, 5.5}};
    Hotbar player_hotbar;
    PlayerVitals player_vitals;
    PlayerNotice player_notice;
    bool walking = false;
    bool running = false;
    std::vector<double> update_steps;
    std::vector<double> sync_alphas;

private:
    SessionCallLog& log_;
};

class RecordingGameSound final : public GameSound {
public:
    explicit RecordingGameSound(SessionCallLog& log) : log_(log) {}

    // All arguments are ignored; only the call is recorded.
    void update_footsteps(bool, bool, double) override { log_.record("sound.update_footsteps"); }
    // Strength and fade time go into parallel vectors, one entry per call. The middle argument is
    // ignored.
    void update_rain(double rain_strength, double, double fade_time) override {
        log_.record("sound.update_rain");
        rain_strengths.push_back(rain_strength);
        fade_times.push_back(fade_time);
    }
    void set_global_volume(double volume_percent) override {
        log_.record("sound.set_global_volume");
        volumes.push_back(volume_percent);
    }

    std::vector<double> rain_strengths;
    std::vector<double> fade_times;
    std::vector<double> volumes;

private:
    SessionCallLog& log_;
};

// Applies a Settings Apply at once (or answers `apply_result` without applying when that is not
// APPLIED) and reports the status text the test sets.
class RecordingGameShaderController final : public GameShaderController {
public:
    explicit RecordingGameShaderController(SessionCallLog& log) : log_(log) {}

    std::optional<std::string> status_text() const override { return status; }
    bool selected_family_precompile_started() const override { return precompile_started; }
    std::size_t selected_family_worker_count() const override { return worker_count; }
    void prepare_initial_family(const RenderSceneView&, const CameraView&, const LoadingProgressCallback&,
                                const std::function<bool()>&) override {
        log_.record("shaders.prepare_initial_family");
    }
    // Every request is kept in `requested_settings`, whatever the outcome. APPLIED runs the
    // runtime-settings callback and then the applied callback, synchronously and in that order.
    // FAILED runs only the failed callback, and any other result runs none. The callbacks are
    // invoked without an emptiness check, so an empty `std::function` on those branches throws
    // `std::bad_function_call`.
    SettingsApplyResult apply_settings(const RendererSettings& settings, std::function<void()> apply_runtime_settings,
                                       const RenderSceneView&, const CameraView&, const LoadingProgressCallback&,
                                       std::function<bool()>, std::function<void()> on_settings_applied,
                                       std::function<void()> on_settings_failed) override {
        log_.record("shaders.apply_settings");
        requested_settings.push_back(settings);
        if (apply_result == SettingsApplyResult::APPLIED) {
            apply_runtime_settings();
            on_settings_applied();
        } else if (apply_result == SettingsApplyResult::FAILED) {
            on_settings_failed();
        }
        return apply_result;
    }
    // When `blocking_work_on_poll` is set, it asks for a frame clock reset (if a callback was
    // given) and reports true. Otherwise it only records the call.
    bool poll_after_render(const RenderSceneView&, const CameraView&, const LoadingProgressCallback&, bool,
                           const std::function<void()>& on_frame_clock_reset_needed) override {
        log_.record("shaders.poll_after_render");
        if (blocking_work_on_poll && on_frame_clock_reset_needed) {
            on_frame_clock_reset_needed();
        }
        return blocking_work_on_poll;
    }
    void close() override { log_.record("shaders.close"); }
    void prune_stale_shader_binary_cache() override { log_.record("shaders.prune_stale_shader_binary_cache"); }

    // nullopt means no status text is shown.
    std::optional<std::string> status;
    bool precompile_started = false;
    std::size_t worker_count = 0;
    // Defaults to APPLIED, so settings take effect immediately unless a test changes it.
    SettingsApplyResult apply_result = SettingsApplyResult::APPLIED;
    bool blocking_work_on_poll = false;
    std::vector<RendererSettings> requested_settings;

private:
    SessionCallLog& log_;
};

// The five fakes over one log.
struct FakeGameSession {
    // Declared first so it is constructed before the fakes that bind references to it, and
    // destroyed after them.
    SessionCallLog log;
    RecordingGameRenderer renderer{log};
    RecordingGameScene scene{log};
    RecordingGamePlayer player{log};
    RecordingGameSound sound{log};
    RecordingGameShaderController shaders{log};
};

}  // namespace voxmire::testing
