// The controller's state table against a scripted renderer (cache complete for the families a
// test names) and scripted precompiles whose end the test decides.
#include "app/advanced_shader_controller.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rendering/camera_view.hpp"
#include "support/fake_render_scene.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_shader_family.hpp"

namespace voxmire {
namespace {

using Family = ComputeShaderFamily;

// Maps a family to the settings that ask for it: ADAPTIVE gives adaptive antialiasing with 4
// samples, UNIFORM gives uniform antialiasing with 1 sample. Every test picks a family only
// through these settings.
RendererSettings settings_for(Family family) {
    RendererSettings settings;
    settings.antialiasing_mode = family == Family::ADAPTIVE ? AntialiasingMode::ADAPTIVE : AntialiasingMode::UNIFORM;
    settings.antialiasing_samples = family == Family::ADAPTIVE ? 4 : 1;
    return settings;
}

// The controller is built on first use, so a test can script `renderer_` and `precompiles_` before
// the constructor sees them. Resetting `controller_` starts over with the same renderer and
// precompile scripts.
class AdvancedShaderControllerTest : public ::testing::Test {
protected:
    // `startup_family` counts only on the call that builds the controller; later calls return the
    // existing one. With no cache folder, nothing here reaches a real shader binary cache.
    AdvancedShaderController& controller(Family startup_family = Family::UNIFORM) {
        if (!controller_) {
            controller_ = std::make_unique<AdvancedShaderController>(
                renderer_, settings_for(startup_family),
                AdvancedShaderControllerOptions{.precompile_factory = precompiles_.factory(), .cache_dir = std::nullopt});
        }
        return *controller_;
    }

    // Each callback leaves a mark in `events_`, so the tests check both which callbacks ran and
    // their order: "runtime" when the runtime settings are applied, "progress c/t" for each
    // loading report, then "applied" or "failed". An empty `should_continue` is passed through as
    // it is.
    SettingsApplyResult apply(Family family, std::function<bool()> should_continue = {}) {
        return controller().apply_settings(
            settings_for(family), [this] { events_.push_back("runtime"); }, scene_, camera_,
            [this](const LoadingProgress& progress, bool) {
                events_.push_back(fmt::format("progress {}/{}", progress.completed_steps, progress.total_steps));
            },
            std::move(should_continue), [this] { events_.push_back("applied"); },
            [this] { events_.push_back("failed"); });
    }

    // No progress callback is given. `clock_resets_` counts each call of the last callback, which
    // lets the tests see which polls did shader work that should restart the frame clock.
    bool poll(bool can_install = true) {
        return controller().poll_after_render(scene_, camera_, {}, can_install, [this] { clock_resets_ += 1; });
    }

    // The start-up state before any family: the start-up precompile of "uniform" running.
    void start_with_uniform_precompile() {
        // Counting from the current size keeps the check right on a second start after
        // `controller_.reset()`, when earlier scripts are still in the list.
        const std::size_t before = precompiles_.scripts.size();
        controller().prepare_initial_family(scene_, camera_);
        ASSERT_EQ(precompiles_.scripts.size(), before + 1);
        ASSERT_EQ(controller().selected_family_precompile_family(), Family::UNIFORM);
    }

    testing::ScriptedShaderFamilyRenderer renderer_;
    testing::ScriptedPrecompiles precompiles_;
    testing::FakeRenderScene scene_;
    CameraView camera_;
    std::unique_ptr<AdvancedShaderController> controller_;
    std::vector<std::string> events_;
    int clock_resets_ = 0;
};

// With the adaptive cache complete, start-up reports 0/7 to 6/7 while loading, then the three
// finalizing steps. Only the first loading report and the last finalizing report are forced.
TEST_F(AdvancedShaderControllerTest, StartUpWithACompleteCacheInstallsAndPrewarmsBehindLoadingFrames) {
    renderer_.complete_families = {Family::ADAPTIVE};
    std::vector<std::string> reports;
    controller(Family::ADAPTIVE)
        .prepare_initial_family(scene_, camera_, [&](const LoadingProgress& progress, bool force) {
            reports.push_back(fmt::format("{}/{} {}{}", progress.completed_steps, progress.total_steps,
                                          progress.detail.value_or(""), force ? " forced" : ""));
        });
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "0/7 Loading Advanced Shaders... forced", "1/7 Loading Advanced Shaders...",
                           "2/7 Loading Advanced Shaders...", "3/7 Loading Advanced Shaders...",
                           "4/7 Loading Advanced Shaders...", "5/7 Loading Advanced Shaders...",
                           "6/7 Loading Advanced Shaders...", "0/3 Finalizing advanced shaders forced",
                           "1/3 Finalizing advanced shaders", "2/3 Finalizing advanced shaders",
                           "3/3 Advanced shaders ready forced"}));
    EXPECT_EQ(renderer_.installs, std::vector<Family>{Family::ADAPTIVE});
    EXPECT_FALSE(controller().selected_family_precompile_started());
    EXPECT_EQ(controller().status_text(), std::nullopt);
}

// When `should_continue` answers false, the cache preflight still runs once, but no precompile
// starts. The next start does start one, with 3 workers.
TEST_F(AdvancedShaderControllerTest, StartUpWithAnIncompleteCacheStartsThePrecompileUnlessTheWindowClosed) {
    controller().prepare_initial_family(scene_, camera_, {}, [] { return false; });
    EXPECT_FALSE(controller().selected_family_precompile_started());
    EXPECT_EQ(renderer_.preflights, 1);

    start_with_uniform_precompile();
    EXPECT_EQ(controller().selected_family_worker_count(), 3U);
    EXPECT_EQ(precompiles_.last().starts, 1);
    EXPECT_FALSE(controller().precompile_failed());
}

TEST_F(AdvancedShaderControllerTest, StatusTextShowsTheClampedPrecompileProgressThenAFailure) {
    start_with_uniform_precompile();
    testing::PrecompileScript& script = precompiles_.last();
    // Each row is completed, total, then the expected text. The completed count is clamped into
    // 0..total, and a total below 1 counts as 1. So 5/3 shows 3/3, −1/3 shows 0/3, 0/0 shows 0/1
    // and 4/−2 shows 1/1.
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> rows{
        {2, 3, "Preparing advanced shaders (2/3)"},
        {5, 3, "Preparing advanced shaders (3/3)"},
        {-1, 3, "Preparing advanced shaders (0/3)"},
        {0, 0, "Preparing advanced shaders (0/1)"},
        {4, -2, "Preparing advanced shaders (1/1)"},
    };
    for (const auto& [completed, total, text] : rows) {
        script.status.completed_variants = completed;
        script.status.total_variants = total;
        EXPECT_EQ(controller().status_text(), text);
    }
    // A failed precompile with no request pending does no shader work: the poll returns false and
    // the clock is not reset. The workers are terminated once, and the status turns to the
    // unavailable text.
    script.finish(false);
    EXPECT_FALSE(poll());
    EXPECT_EQ(controller().status_text(), "Advanced shaders unavailable");
    EXPECT_EQ(clock_resets_, 0);
    EXPECT_EQ(script.terminates, 1);
}

TEST_F(AdvancedShaderControllerTest, AFinishedPrecompileWithoutARequestIsLoadedMadeActiveAndPrewarmed) {
    start_with_uniform_precompile();
    EXPECT_FALSE(poll());  // still running
    precompiles_.last().finish(true);
    // Install is refused here, so the finished family waits. Once the cache holds the family, the
    // next installing poll loads it, prewarms once and resets the clock once. A later poll has
    // nothing left to do.
    EXPECT_FALSE(poll(false));
    renderer_.complete_families = {Family::UNIFORM};
    EXPECT_TRUE(poll());
    EXPECT_EQ(renderer_.installs, std::vector<Family>{Family::UNIFORM});
    EXPECT_EQ(renderer_.prewarms.size(), 1U);
    EXPECT_EQ(clock_resets_, 1);
    EXPECT_FALSE(controller().selected_family_precompile_started());
    EXPECT_EQ(controller().active_family(), Family::UNIFORM);
    EXPECT_FALSE(poll());
}

TEST_F(AdvancedShaderControllerTest, ADonePrecompileWhoseLoadFailsSetsTheFailedFlag) {
    start_with_uniform_precompile();
    precompiles_.last().finish(true);
    // A finished script whose workers are still alive is not loaded yet. The poll returns false
    // and the same result is tried again on the next poll.
    precompiles_.last().alive = true;
    EXPECT_FALSE(poll());  // workers not yet exited: tried again next frame
    precompiles_.last().alive = false;
    // The cache is still incomplete, so the load fails. That poll still counts as shader work
    // (true, one clock reset) and sets the failed flag.
    std::string log = testing::capture_log_output([&] { EXPECT_TRUE(poll()); });
    EXPECT_NE(log.find("Failed to activate uniform compute shader family"), std::string::npos);
    EXPECT_TRUE(controller().precompile_failed());
    EXPECT_EQ(controller().status_text(), "Advanced shaders unavailable");
    EXPECT_EQ(clock_resets_, 1);
}

TEST_F(AdvancedShaderControllerTest, AnApplyNeedingTheInstalledFamilyAppliesAtOnceEvenWhileAPrecompileRuns) {
    start_with_uniform_precompile();
    // The renderer already holds a ready UNIFORM family, so the apply loads nothing. It runs the
    // runtime step and "applied" at once, leaves the start-up precompile running and does not
    // prewarm. A stop request makes it fail, and only "failed" is reported.
    renderer_.ready = true;
    renderer_.installed = Family::UNIFORM;
    EXPECT_EQ(apply(Family::UNIFORM), SettingsApplyResult::APPLIED);
    EXPECT_EQ(events_, (std::vector<std::string>{"runtime", "applied"}));
    EXPECT_TRUE(controller().selected_family_precompile_started());
    EXPECT_TRUE(renderer_.prewarms.empty());

    events_.clear();
    EXPECT_EQ(apply(Family::UNIFORM, [] { return false; }), SettingsApplyResult::FAILED);
    EXPECT_EQ(events_, std::vector<std::string>{"failed"});
}

TEST_F(AdvancedShaderControllerTest, AnApplyWithACompleteCacheLoadsAppliesAndPrewarms) {
    renderer_.complete_families = {Family::ADAPTIVE};
    EXPECT_EQ(apply(Family::ADAPTIVE), SettingsApplyResult::APPLIED);
    // The ADAPTIVE load reports 14 steps from 0/14. The runtime step comes just before "applied",
    // after the family is loaded, and only the requested family is prewarmed.
    EXPECT_EQ(events_.front(), "progress 0/14");
    EXPECT_EQ(events_.back(), "applied");
    EXPECT_EQ(events_[events_.size() - 2], "runtime");
    EXPECT_EQ(renderer_.prewarms, (std::vector<std::optional<Family>>{Family::ADAPTIVE}));
    EXPECT_EQ(controller().active_family(), Family::ADAPTIVE);
    EXPECT_FALSE(controller().selected_family_precompile_started());
}

TEST_F(AdvancedShaderControllerTest, AnApplyWithAnIncompleteCacheStartsItsPrecompileWithoutRetry) {
    EXPECT_EQ(apply(Family::ADAPTIVE), SettingsApplyResult::PENDING);
    ASSERT_NE(controller().pending_settings_apply(), nullptr);
    // A precompile that this apply starts itself gets no retry. The request covers the 7 adaptive
    // variants.
    EXPECT_FALSE(controller().pending_settings_apply()->retry_precompile_allowed);
    EXPECT_EQ(controller().selected_family_precompile_family(), Family::ADAPTIVE);
    EXPECT_EQ(precompiles_.last().options.variant_names->size(), 7U);

    // Stopped while loading: the apply fails before anything loads.
    controller_.reset();
    events_.clear();
    EXPECT_EQ(apply(Family::ADAPTIVE, [] { return false; }), SettingsApplyResult::FAILED);
    // On a fresh controller, a stop seen after the first report fails the apply before anything
    // loads or compiles.
    EXPECT_EQ(events_, (std::vector<std::string>{"progress 0/14", "failed"}));
    EXPECT_FALSE(controller().selected_family_precompile_started());
}

TEST_F(AdvancedShaderControllerTest, ASecondApplyWhileOneIsPendingIsRefusedWithoutCallbacks) {
    start_with_uniform_precompile();
    EXPECT_EQ(apply(Family::ADAPTIVE), SettingsApplyResult::PENDING);
    std::vector<std::string> second;
    std::string log = testing::capture_log_output([&] {
        // A second apply while one is pending fails at once, with a log line and none of its own
        // callbacks. The first request is kept unchanged.
        EXPECT_EQ(controller().apply_settings(
                      settings_for(Family::UNIFORM), [&] { second.push_back("runtime"); }, scene_, camera_, {}, {},
                      [&] { second.push_back("applied"); }, [&] { second.push_back("failed"); }),
                  SettingsApplyResult::FAILED);
    });
    EXPECT_NE(log.find("Ignored Settings Apply while an AA shader family is still pending"), std::string::npos);
    EXPECT_TRUE(second.empty());
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(controller().pending_settings_apply()->requested_family, Family::ADAPTIVE);
}

TEST_F(AdvancedShaderControllerTest, WhenFDiffersFromRTheFinishedFamilyIsNotInstalled) {
    // Whether the running UNIFORM precompile succeeds or fails, it is not installed for an
    // ADAPTIVE request. Its end starts the ADAPTIVE precompile, without a retry and without the
    // failed flag.
    for (const bool uniform_succeeds : {true, false}) {
        SCOPED_TRACE(uniform_succeeds);
        controller_.reset();
        precompiles_.scripts.clear();
        renderer_.installs.clear();
        events_.clear();
        start_with_uniform_precompile();
        EXPECT_EQ(apply(Family::ADAPTIVE), SettingsApplyResult::PENDING);
        EXPECT_FALSE(controller().pending_settings_apply()->retry_precompile_allowed);

        precompiles_.last().finish(uniform_succeeds);
        EXPECT_TRUE(poll());
        EXPECT_TRUE(renderer_.installs.empty());
        EXPECT_EQ(controller().selected_family_precompile_family(), Family::ADAPTIVE);
        EXPECT_FALSE(controller().pending_settings_apply()->retry_precompile_allowed);
        EXPECT_FALSE(controller().precompile_failed());

        renderer_.complete_families = {Family::ADAPTIVE};
        precompiles_.last().finish(true);
        EXPECT_TRUE(poll());
        renderer_.complete_families.clear();
        EXPECT_EQ(renderer_.installs, std::vector<Family>{Family::ADAPTIVE});
        EXPECT_EQ(events_.back(), "applied");
        EXPECT_EQ(controller().pending_settings_apply(), nullptr);
        EXPECT_EQ(controller().active_family(), Family::ADAPTIVE);
        // Undoes the renderer's ready and installed state left by the install, so the second pass
        // starts like the first.
        renderer_.ready = false;
        renderer_.installed.reset();
    }
}

// A request for the family already compiling may retry once. The first failure starts a second
// precompile and resets the clock but reports nothing. The second failure reports "failed", starts
// no third precompile and drops the request.
TEST_F(AdvancedShaderControllerTest, ARequestForTheRunningFamilyRetriesOnceThenFails) {
    start_with_uniform_precompile();
    EXPECT_EQ(apply(Family::UNIFORM), SettingsApplyResult::PENDING);
    EXPECT_TRUE(controller().pending_settings_apply()->retry_precompile_allowed);

    precompiles_.last().finish(false);
    EXPECT_TRUE(poll());
    EXPECT_EQ(precompiles_.scripts.size(), 2U);
    EXPECT_EQ(clock_resets_, 1);
    EXPECT_TRUE(events_.empty());

    precompiles_.last().finish(false);
    EXPECT_TRUE(poll());
    EXPECT_EQ(events_, std::vector<std::string>{"failed"});
    EXPECT_EQ(precompiles_.scripts.size(), 2U);
    EXPECT_EQ(controller().status_text(), "Advanced shaders unavailable");
    EXPECT_EQ(controller().pending_settings_apply(), nullptr);
}

// A finished precompile whose family cannot be loaded from the cache counts like a failure. It
// uses up the one retry, then fails the request and sets the failed flag.
TEST_F(AdvancedShaderControllerTest, ADoneRequestedFamilyThatCannotLoadRetriesOnlyWithARetryLeft) {
    start_with_uniform_precompile();
    EXPECT_EQ(apply(Family::UNIFORM), SettingsApplyResult::PENDING);
    precompiles_.last().finish(true);
    EXPECT_TRUE(poll());
    EXPECT_EQ(precompiles_.scripts.size(), 2U);
    EXPECT_TRUE(events_.empty());

    precompiles_.last().finish(true);
    EXPECT_TRUE(poll());
    EXPECT_EQ(events_, std::vector<std::string>{"failed"});
    EXPECT_TRUE(controller().precompile_failed());
}

TEST_F(AdvancedShaderControllerTest, AStopNoticedWhilePollingLeavesTheRequestPending) {
    start_with_uniform_precompile();
    bool open = true;
    EXPECT_EQ(apply(Family::ADAPTIVE, [&] { return open; }), SettingsApplyResult::PENDING);
    open = false;
    precompiles_.last().finish(true);
    // `should_continue` is asked again while polling. False leaves the finished precompile unused
    // and the request pending, with no callbacks.
    EXPECT_FALSE(poll());
    ASSERT_NE(controller().pending_settings_apply(), nullptr);
    EXPECT_TRUE(events_.empty());
}

TEST_F(AdvancedShaderControllerTest, CloseTerminatesCancelsAndDropsTheRequestSilently) {
    start_with_uniform_precompile();
    EXPECT_EQ(apply(Family::ADAPTIVE), SettingsApplyResult::PENDING);
    renderer_.begin_compute_shader_family_binary_cache_load(Family::UNIFORM);
    // Close terminates the workers, cancels the cache load begun above and drops the pending
    // request without "failed".
    controller().close();
    EXPECT_EQ(precompiles_.last().terminates, 1);
    EXPECT_FALSE(controller().selected_family_precompile_started());
    EXPECT_EQ(renderer_.cancels, 1);
    EXPECT_EQ(controller().pending_settings_apply(), nullptr);
    EXPECT_TRUE(events_.empty());

    controller_.reset();
    start_with_uniform_precompile();
    // A worker that outlives its terminate keeps the precompile counted as started after close.
    // The prune then skips the cache and logs the reason.
    precompiles_.last().dies_on_terminate = false;
    controller().close();
    EXPECT_TRUE(controller().selected_family_precompile_started());
    std::string log = testing::capture_log_output([&] { controller().prune_stale_shader_binary_cache(); });
    EXPECT_NE(log.find("Skipped shader binary cache cleanup: selected-family compiler is still running"),
              std::string::npos);
}

TEST_F(AdvancedShaderControllerTest, ARendererWithoutFamiliesAppliesAtOnceAndDoesNothingElse) {
    // Without family support, start-up runs no preflight and no precompile. An apply applies at
    // once, or fails on a stop; polls do nothing, and close and prune log nothing.
    renderer_.supports = false;
    controller().prepare_initial_family(scene_, camera_);
    EXPECT_EQ(renderer_.preflights, 0);
    EXPECT_FALSE(controller().selected_family_precompile_started());
    EXPECT_EQ(apply(Family::ADAPTIVE), SettingsApplyResult::APPLIED);
    EXPECT_EQ(events_, (std::vector<std::string>{"runtime", "applied"}));
    EXPECT_EQ(apply(Family::UNIFORM, [] { return false; }), SettingsApplyResult::FAILED);
    EXPECT_FALSE(poll());
    const std::string log = testing::capture_log_output([&] {
        controller().close();
        controller().prune_stale_shader_binary_cache();
    });
    EXPECT_EQ(log, "");
    EXPECT_TRUE(renderer_.prewarms.empty());
}

}  // namespace
}  // namespace voxmire
