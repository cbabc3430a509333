// The game loop and the shutdown over small fakes of the renderer, scene, player, sound and
// shader-family controller, with the real engine over a scripted window and the real menus.
#include "app/game_loop.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/advanced_shader_controller.hpp"
#include "app/game_shutdown.hpp"
#include "app/loading_presenter.hpp"
#include "core/metrics/performance_metrics.hpp"
#include "entities/camera.hpp"
#include "entities/inventory.hpp"
#include "entities/player_components/player_interactions.hpp"
#include "support/fake_render_scene.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_window.hpp"
#include "support/sdl_events.hpp"
#include "support/settings_store.hpp"
#include "support/ui_drawing.hpp"
#include "ui/debug_overlay/debug_overlay.hpp"
#include "ui/hud/hud.hpp"
#include "ui/in_game_menu/in_game_menu.hpp"
#include "ui/inventory_menu/inventory_menu.hpp"
#include "ui/loading_screen/loading_screen.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

// What the fakes were asked to do, in order, where order matters.
using LoopJournal = std::vector<std::string>;

// Records the HUD update pointer of each render, so the number of renders is the frame count, and
// null entries show frames without a HUD overlay.
class LoopFakeRenderer final : public GameRenderer {
public:
    RenderProfileFrame render(const RenderSceneView&, const CameraView&, const HudTextureUpdatePtr& hud_update,
                              const std::optional<std::filesystem::path>&) override {
        hud_updates.push_back(hud_update);
        return {};
    }
    void present_loading_screen(const std::vector<std::uint8_t>&) override { ++loading_frames; }
    void resize(PixelSize) override {}
    void apply_runtime_settings(const RendererSettings&) override {}
    bool render_distances_match(RenderDistances) const override { return true; }
    PixelSize render_size() const override { return {320, 240}; }
    bool full_shader_variants_ready() const override { return true; }
    bool startup_basic_program_active() const override { return false; }

    std::size_t frames() const { return hud_updates.size(); }

    std::vector<HudTextureUpdatePtr> hud_updates;
    int loading_frames = 0;
};

// Counts fixed-step updates and records interpolation alphas. Saving and stopping generation are
// written to the shared journal before any forced failure, so the shutdown tests can check their
// order next to the shader fake's entries even when one of them throws.
class LoopFakeScene final : public GameScene {
public:
    explicit LoopFakeScene(LoopJournal& journal) : journal_(journal) {}

    const RenderSceneView& render_view() const override { return view_; }
    void add_player(const LoadingProgressCallback&) override {}
    std::optional<SceneUpdateProfile> update(double, bool) override {
        ++updates;
        return std::nullopt;
    }
    void sync_visuals(double alpha, const Camera* camera, const Hotbar* hotbar) override {
        synced_alphas.push_back(alpha);
        // False when either pointer is null, which is how the dead-player test detects a sync
        // without a camera.
        synced_with_camera.push_back(camera != nullptr && hotbar != nullptr);
    }
    void handle_viewmodel_input(const InputManager&, double) override { ++viewmodel_inputs; }
    void update_viewmodel(double) override { ++viewmodel_updates; }
    void save_world(bool wait_for_chunk_saves) override {
        // A full save waits for chunk saves, as shutdown asks; autosave asks for a queued one.
        journal_.push_back(wait_for_chunk_saves ? "save (full)" : "save (queued)");
        if (fail_save) {
            throw SaveLoadError("disk full");
        }
    }
    void shutdown_runtime_generation() override {
        journal_.push_back("stop generation");
        if (fail_generation_stop) {
            throw StateError("generation pool would not stop");
        }
    }
    bool render_distances_match(RenderDistances) const override { return true; }
    bool reconfigure_render_distances(RenderDistances, const LoadingProgressCallback&) override {
        return false;
    }
    std::vector<NameplateRecord> build_nameplates(const Camera&, ScreenPoint) const override { return {}; }
    bool spawn_thrown_dropped_stack(std::int64_t, const Vec3&, const Vec3&, std::int64_t) override { return true; }
    // This constant 0.5 shows up in sound_.rain_strengths for frames played without the pause
    // menu.
    double rain_strength() const override { return 0.5; }
    SceneFrameCounts frame_counts() const override { return {}; }
    std::int64_t committed_chunk_count() const override { return 0; }
    std::int64_t generation_worker_count() const override { return 1; }
    const ChunkManagerDiagnosticsView* chunk_manager_diagnostics() const override { return nullptr; }

    int updates = 0;
    int viewmodel_inputs = 0;
    int viewmodel_updates = 0;
    std::vector<double> synced_alphas;
    std::vector<bool> synced_with_camera;
    bool fail_save = false;
    bool fail_generation_stop = false;

private:
    LoopJournal& journal_;
    testing::FakeRenderScene view_;
};

// Counts updates and records the controls_enabled flag of each one; vitals_ is public so tests can
// mark the player dead.
class LoopFakePlayer final : public GamePlayer {
public:
    Camera& camera() override { return camera_; }
    const Hotbar& hotbar() const override { return hotbar_; }
    PlayerVitals vitals() const override { return vitals_; }
    const PlayerNotice& notice() const override { return notice_; }
    bool is_walking() const override { return false; }
    bool is_running() const override { return false; }
    void update(double, const InputManager&, bool controls_enabled) override {
        ++updates;
        controls.push_back(controls_enabled);
    }
    void handle_demo_input(const InputManager&) override { ++demo_inputs; }
    void handle_interactions(const InputManager&, double) override { ++interactions; }
    void cancel_interactions() override {}
    void sync_visuals(double alpha) override { synced_alphas.push_back(alpha); }

    PlayerVitals vitals_;
    PlayerNotice notice_;
    int updates = 0;
    std::vector<bool> controls;
    int demo_inputs = 0;
    int interactions = 0;
    std::vector<double> synced_alphas;

private:
    // The turning test reads this camera's yaw to tell whether mouse look was applied.
    Camera camera_{Vec3{0.0, 20.0, 0.0}};
    Hotbar hotbar_;
};

class LoopFakeSound final : public GameSound {
public:
    void update_footsteps(bool, bool, double) override {}
    // One entry per rendered frame; paused frames pass 0.0.
    void update_rain(double rain_strength, double, double) override { rain_strengths.push_back(rain_strength); }
    void set_global_volume(double) override {}

    std::vector<double> rain_strengths;
};

class LoopFakeShaders final : public GameShaderController {
public:
    explicit LoopFakeShaders(LoopJournal& journal) : journal_(journal) {}

    std::optional<std::string> status_text() const override { return std::nullopt; }
    bool selected_family_precompile_started() const override { return false; }
    std::size_t selected_family_worker_count() const override { return 0; }
    void prepare_initial_family(const RenderSceneView&, const CameraView&, const LoadingProgressCallback&,
                                const std::function<bool()>&) override {}
    // Runs both callbacks at once and reports APPLIED, so settings changes take effect in the same
    // frame.
    SettingsApplyResult apply_settings(const RendererSettings&, std::function<void()> apply_runtime_settings,
                                       const RenderSceneView&, const CameraView&, const LoadingProgressCallback&,
                                       std::function<bool()>, std::function<void()> on_settings_applied,
                                       std::function<void()>) override {
        apply_runtime_settings();
        on_settings_applied();
        return SettingsApplyResult::APPLIED;
    }
    bool poll_after_render(const RenderSceneView&, const CameraView&, const LoadingProgressCallback&, bool,
                           const std::function<void()>&) override {
        // One poll per rendered frame, as the first test checks.
        ++polls;
        return false;
    }
    // Journals first and may then throw, so a failed close still appears in the order.
    void close() override {
        journal_.push_back("close shaders");
        if (fail_close) {
            throw StateError("precompile worker would not end");
        }
    }
    void prune_stale_shader_binary_cache() override {
        journal_.push_back("prune");
        if (fail_prune) {
            throw StateError("cache folder vanished");
        }
    }

    int polls = 0;
    bool fail_close = false;
    bool fail_prune = false;

private:
    LoopJournal& journal_;
};

class LoopFakeDebugInfo final : public ui::DebugInfoSource {
public:
    ui::DebugPairs info() override { return {}; }
};

// The scripted engine and every UI part share this size, so pause menu button rectangles are in
// the same coordinates as the clicks.
constexpr WindowSize LOOP_WINDOW{640, 480};

// The loop over the fakes, with the real engine, menus, HUD and loading screen.
class GameLoopTest : public ::testing::Test {
protected:
    // Subclasses pass their options here; SetUp runs after construction, so these options reach
    // the GameLoop.
    explicit GameLoopTest(RuntimeOptions options = {}) : options_(std::move(options)) {}

    // Builds the real HUD, menus, loading screen and overlay first, because GameLoopParts holds
    // references to all of them.
    void SetUp() override {
        auto& fonts = testing::test_font_cache();
        const ui::TextSize size{LOOP_WINDOW.width, LOOP_WINDOW.height};
        hud_ = std::make_unique<ui::HUD>(size, fonts);
        ui::InGameMenu::Sources menu_sources;
        menu_sources.pointer = testing::pointer_at({1, 1});
        pause_menu_ = std::make_unique<ui::InGameMenu>(size, fonts, settings_.store(), "Voxmire", ui::MENU_THEME_DARK,
                                                       menu_sources);
        inventory_menu_ = std::make_unique<ui::InventoryMenu>(size, player_.hotbar().inventory, fonts);
        loading_screen_ = std::make_unique<ui::LoadingScreen>(size, fonts);
        debug_overlay_ = std::make_unique<ui::DebugOverlay>(size, debug_info_, fonts);
        presenter_ = std::make_unique<LoadingPresenter>(*engine_.engine, renderer_, *hud_, *loading_screen_);
        loop_ = std::make_unique<GameLoop>(GameLoopParts{.options = options_,
                                                         .settings = settings_.store(),
                                                         .engine = *engine_.engine,
                                                         .renderer = renderer_,
                                                         .scene = scene_,
                                                         .player = player_,
                                                         .sound = sound_,
                                                         .shaders = shaders_,
                                                         .hud = *hud_,
                                                         .pause_menu = *pause_menu_,
                                                         .inventory_menu = *inventory_menu_,
                                                         .loading_screen = *loading_screen_,
                                                         .debug_overlay = *debug_overlay_,
                                                         .presenter = *presenter_,
                                                         .collectors = {.performance = performance_.get()}});
        // Resets the clock after everything is built, so the first frame's time is only the ticks
        // that frame() adds.
        engine_.engine->reset_frame_clock();
    }

    // One frame that took `milliseconds` on the window's clock.
    void frame(std::uint64_t milliseconds, std::initializer_list<SDL_Event> events = {}) {
        // Events are queued and the clock advanced before the frame runs, so that frame handles
        // both.
        engine_.queue(events);
        engine_.window->ticks += milliseconds;
        loop_->run_frame();
    }

    // Finds a button's centre to aim a click; throws LookupError if the menu has no button for the
    // action.
    ui::Point button_centre(ui::InGameMenuAction action) const {
        for (const auto& button : pause_menu_->buttons()) {
            if (button.action == action) {
                return {button.rect.center_x(), button.rect.center_y()};
            }
        }
        throw LookupError("no such pause menu button");
    }

    static SDL_Event click_at(ui::Point point) {
        SDL_Event event = testing::button_down_event(SDL_BUTTON_LEFT);
        event.button.x = point.x;
        event.button.y = point.y;
        return event;
    }

    const GameLoopState& state() const { return loop_->state(); }

    RuntimeOptions options_;
    LoopJournal journal_;
    // Settings start from an empty JSON object.
    testing::TestSettingsStore settings_{"{}"};
    testing::ScriptedEngine engine_{LOOP_WINDOW};
    LoopFakeRenderer renderer_;
    LoopFakeScene scene_{journal_};
    LoopFakePlayer player_;
    LoopFakeSound sound_;
    LoopFakeShaders shaders_{journal_};
    LoopFakeDebugInfo debug_info_;
    std::unique_ptr<PerformanceMetrics> performance_;
    std::unique_ptr<ui::HUD> hud_;
    std::unique_ptr<ui::InGameMenu> pause_menu_;
    std::unique_ptr<ui::InventoryMenu> inventory_menu_;
    std::unique_ptr<ui::LoadingScreen> loading_screen_;
    std::unique_ptr<ui::DebugOverlay> debug_overlay_;
    std::unique_ptr<LoadingPresenter> presenter_;
    std::unique_ptr<GameLoop> loop_;
};

TEST_F(GameLoopTest, ATwoSecondFrameFeedsAQuarterSecondAsFifteenFixedSteps) {
    frame(2000);

    // The 2 s frame feeds the simulation only 0.25 s, which holds 15 fixed steps and leaves less
    // than one step behind, while autosave counts the full 2.0 s.
    EXPECT_EQ(player_.updates, 15);
    EXPECT_EQ(scene_.updates, 15);
    EXPECT_LT(state().accumulator, FIXED_STEP_SECONDS);
    EXPECT_EQ(state().autosave_elapsed_seconds, 2.0);
    EXPECT_EQ(renderer_.frames(), 1U);
    EXPECT_EQ(shaders_.polls, 1);
    // The interpolation reads what the steps left over.
    EXPECT_EQ(player_.synced_alphas.back(), state().accumulator / FIXED_STEP_SECONDS);
}

TEST_F(GameLoopTest, EachEscapeEmptiesTheAccumulatorAndPausedTimeNeitherSimulatesNorAutosaves) {
    frame(10);
    // 10 ms is less than one fixed step, so it stays in the accumulator as 0.01 and no update
    // runs.
    EXPECT_EQ(state().accumulator, 0.01);

    // The Escape frame opens the menu and empties the accumulator, and its own 10 ms is not
    // counted toward autosave, which stays at 0.01.
    frame(10, {testing::key_down_event(SDLK_ESCAPE)});
    EXPECT_TRUE(state().is_game_menu_open);
    EXPECT_TRUE(pause_menu_->is_open());
    EXPECT_EQ(state().accumulator, 0.0);
    frame(1000);
    EXPECT_EQ(state().accumulator, 0.0);
    EXPECT_EQ(state().autosave_elapsed_seconds, 0.01);
    EXPECT_EQ(scene_.updates, 0);
    // Rain falls silent while paused, and frames still render.
    EXPECT_EQ(sound_.rain_strengths, (std::vector<double>{0.5, 0.0, 0.0}));
    EXPECT_EQ(renderer_.frames(), 3U);

    // A zero-length frame closes the menu; the accumulator is emptied again and the autosave timer
    // is unchanged.
    frame(0, {testing::key_down_event(SDLK_ESCAPE)});
    EXPECT_FALSE(state().is_game_menu_open);
    EXPECT_EQ(state().accumulator, 0.0);
    EXPECT_EQ(state().autosave_elapsed_seconds, 0.01);
}

TEST_F(GameLoopTest, EscapeOverTheInventoryPausesAndEWhilePausedDoesNothing) {
    // E opens the inventory in both the loop state and the real menu.
    frame(10, {testing::key_down_event(SDLK_e)});
    EXPECT_TRUE(state().is_inventory_menu_open);
    EXPECT_TRUE(inventory_menu_->is_open());

    // Escape over the open inventory closes it in both places and opens the pause menu.
    frame(10, {testing::key_down_event(SDLK_ESCAPE)});
    EXPECT_TRUE(state().is_game_menu_open);
    EXPECT_FALSE(state().is_inventory_menu_open);
    EXPECT_FALSE(inventory_menu_->is_open());

    // E while paused is ignored.
    frame(10, {testing::key_down_event(SDLK_e)});
    EXPECT_TRUE(state().is_game_menu_open);
    EXPECT_FALSE(state().is_inventory_menu_open);
}

TEST_F(GameLoopTest, AutosaveCountsRealTimeAtSlowFramesAndDropsTheExcess) {
    // 2 s frames feed the simulation only 0.25 s each, but autosave follows the real clock:
    // the 30th frame reaches 60 s, and 60 s of them save exactly once.
    for (int index = 0; index < 29; ++index) {
        frame(2000);
    }
    EXPECT_TRUE(journal_.empty());
    // 29 × 2.0 = 58.0 s, below the 60 s interval, so nothing is saved yet.
    EXPECT_EQ(state().autosave_elapsed_seconds, 58.0);

    // 58.0 + 2.0 = 60.0 s triggers one queued save and resets the timer to 0.
    frame(2000);
    EXPECT_EQ(journal_, LoopJournal{"save (queued)"});
    EXPECT_EQ(state().autosave_elapsed_seconds, 0.0);

    frame(1500);
    frame(1000);
    EXPECT_EQ(journal_, LoopJournal{"save (queued)"});
    // 1.5 + 1.0 = 2.5 s, still no second save.
    EXPECT_EQ(state().autosave_elapsed_seconds, 2.5);

    // The next interval: the frame that crosses 60 s by 0.5 s saves, and the half second is
    // dropped, not carried into the next interval.
    for (int index = 0; index < 28; ++index) {
        frame(2000);
    }
    // 2.5 + 28 × 2.0 = 58.5 s; the next frame reaches 60.5 s, saves and resets to 0 rather than
    // keeping 0.5.
    EXPECT_EQ(state().autosave_elapsed_seconds, 58.5);
    frame(2000);
    EXPECT_EQ(journal_, (LoopJournal{"save (queued)", "save (queued)"}));
    EXPECT_EQ(state().autosave_elapsed_seconds, 0.0);
}

TEST_F(GameLoopTest, TheSaveAndQuitFrameStillRendersAndTheLoopEndsBeforeTheNext) {
    frame(10, {testing::key_down_event(SDLK_ESCAPE)});
    const std::size_t frames_before = renderer_.frames();

    // The click hits the real menu button; the engine stops running, yet this frame still renders.
    frame(10, {click_at(button_centre(ui::InGameMenuAction::SAVE_AND_QUIT))});
    EXPECT_FALSE(engine_.engine->is_running);
    EXPECT_EQ(renderer_.frames(), frames_before + 1);
    // run() renders nothing more once the engine is no longer running.
    loop_->run();
    EXPECT_EQ(renderer_.frames(), frames_before + 1);
}

TEST_F(GameLoopTest, OnlyTheFirstMenuActionOfAFrameApplies) {
    frame(10, {testing::key_down_event(SDLK_ESCAPE)});

    // Both clicks arrive in one frame: RESUME applies and SAVE_AND_QUIT is dropped, so the engine
    // keeps running.
    frame(10, {click_at(button_centre(ui::InGameMenuAction::RESUME)),
               click_at(button_centre(ui::InGameMenuAction::SAVE_AND_QUIT))});
    EXPECT_FALSE(state().is_game_menu_open);
    EXPECT_TRUE(engine_.engine->is_running);
    // The action's frame does not simulate: the accumulator stays empty.
    EXPECT_EQ(state().accumulator, 0.0);
    EXPECT_EQ(scene_.updates, 0);
}

TEST_F(GameLoopTest, ADeadPlayerIsOnlyInterpolatedAndTheSceneSyncsWithoutACamera) {
    // A dead player still gets the 6 fixed-step updates that 100 ms holds and one interpolation;
    // demo input, interactions and the held-item input and update are skipped, and the scene syncs
    // without a camera.
    player_.vitals_.is_dead = true;
    frame(100);

    EXPECT_EQ(player_.updates, 6);
    EXPECT_EQ(player_.synced_alphas.size(), 1U);
    EXPECT_EQ(scene_.synced_with_camera, std::vector<bool>{false});
    EXPECT_EQ(player_.demo_inputs, 0);
    EXPECT_EQ(player_.interactions, 0);
    EXPECT_EQ(scene_.viewmodel_inputs, 0);
    EXPECT_EQ(scene_.viewmodel_updates, 0);

    player_.vitals_.is_dead = false;
    // Alive again, the scene syncs with a camera and the skipped calls run once.
    frame(100);
    EXPECT_EQ(scene_.synced_with_camera, (std::vector<bool>{false, true}));
    EXPECT_EQ(player_.demo_inputs, 1);
    EXPECT_EQ(player_.interactions, 1);
    EXPECT_EQ(scene_.viewmodel_updates, 1);
}

// Each frame turns the mouse; the frame's fixed steps, interactions and look follow the gates.
TEST_F(GameLoopTest, AnOpenInventoryStopsInteractionsAndMouseLookAndADeadPlayerLooksNowhere) {
    struct Expected {
        // looks tells whether the camera's yaw changed; controls is the controls_enabled flag of
        // the frame's last player update.
        bool looks;
        int interactions;  // totals after the frame
        int viewmodel_inputs;
        int demo_inputs;
        bool controls;
    };
    const auto turning_frame = [&](std::initializer_list<SDL_Event> events, const Expected& expected) {
        const double yaw = player_.camera().yaw();
        // 40 px of horizontal motion, so yaw changes only if mouse look is applied.
        engine_.platform->pending_motion = {40, 0};
        player_.controls.clear();
        frame(20, events);
        EXPECT_EQ(player_.camera().yaw() != yaw, expected.looks);
        EXPECT_EQ(player_.interactions, expected.interactions);
        EXPECT_EQ(scene_.viewmodel_inputs, expected.viewmodel_inputs);
        EXPECT_EQ(player_.demo_inputs, expected.demo_inputs);
        // ASSERT because back() on an empty vector would be undefined behaviour.
        ASSERT_FALSE(player_.controls.empty());
        EXPECT_EQ(player_.controls.back(), expected.controls);
    };
    {
        SCOPED_TRACE("playing");
        turning_frame({}, {true, 1, 1, 1, true});
    }
    {
        SCOPED_TRACE("inventory opened this frame");
        // Opening the inventory stops mouse look, interactions and held-item input, and disables
        // controls; demo input still counts and the held item still updates.
        turning_frame({testing::key_down_event(SDLK_e)}, {false, 1, 1, 2, false});
        ASSERT_TRUE(state().is_inventory_menu_open);
        EXPECT_EQ(scene_.viewmodel_updates, 2) << "the held item still animates";
    }
    {
        SCOPED_TRACE("inventory closed, player dead");
        player_.vitals_.is_dead = true;
        // Closing the inventory while dead: controls are enabled again, but there is no look, and
        // no demo input or interaction is counted.
        turning_frame({testing::key_down_event(SDLK_e)}, {false, 1, 1, 2, true});
        ASSERT_FALSE(state().is_inventory_menu_open);
    }
    {
        SCOPED_TRACE("alive again");
        player_.vitals_.is_dead = false;
        // Alive with no menu: look, interactions, held-item input and demo input all resume.
        turning_frame({}, {true, 2, 2, 3, true});
    }
}

TEST_F(GameLoopTest, TheHudDrawsEveryFrameItIsEnabled) {
    frame(10);
    frame(10);
    ASSERT_EQ(renderer_.hud_updates.size(), 2U);
    // The first frame passes a real HUD update, and the HUD's revision shows it was drawn.
    EXPECT_NE(renderer_.hud_updates[0], nullptr);
    EXPECT_GE(hud_->revision(), 1);
}

class GameLoopWithoutHudTest : public GameLoopTest {
protected:
    // Options are chosen in the constructor, before SetUp builds the loop.
    GameLoopWithoutHudTest() : GameLoopTest(loop_options_without_hud()) {}
    static RuntimeOptions loop_options_without_hud() {
        RuntimeOptions options;
        options.hud_enabled = false;
        return options;
    }
};

TEST_F(GameLoopWithoutHudTest, TheHudIsNeverCalledAndNoOverlayReachesTheRenderer) {
    frame(10);
    frame(10, {testing::key_down_event(SDLK_ESCAPE)});
    frame(10, {testing::key_down_event(SDLK_F2)});

    // All three frames pass a null update, including the pause-menu and F2 frames, and revision 0
    // shows the HUD was never drawn.
    EXPECT_EQ(renderer_.hud_updates, (std::vector<HudTextureUpdatePtr>{nullptr, nullptr, nullptr}));
    EXPECT_EQ(hud_->revision(), 0);
}

class GameLoopReportTest : public GameLoopTest {
protected:
    static RuntimeOptions loop_report_options() {
        RuntimeOptions options;
        options.show_perf = true;
        options.hud_enabled = false;
        return options;
    }
    GameLoopReportTest() : GameLoopTest(loop_report_options()) {
        // Created in the constructor so SetUp hands it to the loop as its performance collector.
        performance_ = std::make_unique<PerformanceMetrics>(1.0);
    }
};

TEST_F(GameLoopReportTest, ReportsArePrintedAtFramesZeroFiveHundredAndOneThousand) {
    ::testing::internal::CaptureStdout();
    // 1002 frames of 1 ms each, indices 0 through 1001.
    for (int index = 0; index <= 1001; ++index) {
        frame(1);
    }
    const std::string printed = ::testing::internal::GetCapturedStdout();

    std::size_t reports = 0;
    // Counts every occurrence of the report heading, searching again from one past each match.
    for (std::size_t at = printed.find("Performance Snapshot"); at != std::string::npos;
         at = printed.find("Performance Snapshot", at + 1)) {
        ++reports;
    }
    // Reports at frames 0, 500 and 1000 give exactly three within 1002 frames.
    EXPECT_EQ(reports, 3U);
    EXPECT_EQ(loop_->frame_index(), 1002);
}

// --- shutdown ---

class GameShutdownTest : public ::testing::Test {
protected:
    // Both fakes write to one journal, so the call order across the scene and the shader
    // controller can be checked.
    LoopJournal journal_;
    LoopFakeScene scene_{journal_};
    LoopFakeShaders shaders_{journal_};
};

TEST_F(GameShutdownTest, StopsTheBackgroundWorkSavesInFullThenPrunes) {
    shutdown_game_session(shaders_, nullptr, scene_, nullptr);
    // Shaders close first, then generation stops, then a full save runs, then the cache is pruned.
    EXPECT_EQ(journal_, (LoopJournal{"close shaders", "stop generation", "save (full)", "prune"}));
}

TEST_F(GameShutdownTest, AFailedGenerationStopStillSavesAndItsErrorFollowsTheSave) {
    scene_.fail_generation_stop = true;
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the StateError
    // type.
    EXPECT_THROW(
        {
            try {
                shutdown_game_session(shaders_, nullptr, scene_, nullptr);
            } catch (const StateError& error) {
                EXPECT_STREQ(error.what(), "generation pool would not stop");
                throw;
            }
        },
        StateError);
    // The save still runs after the failed stop, but the prune does not.
    EXPECT_EQ(journal_, (LoopJournal{"close shaders", "stop generation", "save (full)"}));
}

TEST_F(GameShutdownTest, AFailedShaderCloseStillSavesAndAFailedSaveOutweighsIt) {
    shaders_.fail_close = true;
    EXPECT_THROW(shutdown_game_session(shaders_, nullptr, scene_, nullptr), StateError);
    // A failed shader close still lets generation stop and the save run; its StateError is
    // rethrown afterwards and the prune is skipped.
    EXPECT_EQ(journal_, (LoopJournal{"close shaders", "stop generation", "save (full)"}));

    journal_.clear();
    scene_.fail_save = true;
    // When the save fails as well, its SaveLoadError is thrown instead of the close's StateError.
    EXPECT_THROW(shutdown_game_session(shaders_, nullptr, scene_, nullptr), SaveLoadError);
    EXPECT_EQ(journal_, (LoopJournal{"close shaders", "stop generation", "save (full)"}));
}

TEST_F(GameShutdownTest, AFailedPruneIsOnlyLogged) {
    shaders_.fail_prune = true;
    const std::string log = testing::capture_log_output([this] {
        // A prune failure only produces a warning in the log and does not throw.
        EXPECT_NO_THROW(shutdown_game_session(shaders_, nullptr, scene_, nullptr));
    });
    EXPECT_NE(log.find("[WARNING] Shader binary cache cleanup failed during shutdown: StateError('cache folder "
                       "vanished')"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace voxmire
