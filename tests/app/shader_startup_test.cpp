// The shader start-up services: progress of a family load (real loader, driver and cache
// files) and of a prewarm, the precompile start and its polled log lines, and the shutdown
// prune on a temporary cache folder.
#include "app/shader_startup.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/rendering/camera_view.hpp"
#include "core/shader_compiler/shader_source.hpp"
#include "support/fake_render_scene.hpp"
#include "support/gl_context.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_shader_family.hpp"
#include "support/shader_family_fixture.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;
using Family = ComputeShaderFamily;

// Records every progress report as one text, "completed/total detail" with " forced" appended for
// forced reports, and fails the test if any report's phase is not "Preparing renderer".
struct ProgressLog {
    std::vector<std::string> reports;

    // The callback captures this, so the ProgressLog must outlive every call to the callback it
    // hands out.
    LoadingProgressCallback callback() {
        return [this](const LoadingProgress& progress, bool force) {
            EXPECT_EQ(progress.phase, "Preparing renderer");
            // A report with completed 1, total 3, detail "Finalizing advanced shaders" and force
            // false becomes "1/3 Finalizing advanced shaders"; a report with no detail leaves only
            // the counts and any " forced".
            reports.push_back(fmt::format("{}/{} {}{}", progress.completed_steps, progress.total_steps,
                                          progress.detail.value_or(""), force ? " forced" : ""));
        };
    }
};

// Builds the reports a family load is expected to give: one forced 0/total report, then unforced
// reports 1 through last. For (3, 2) this is "0/3 Loading Advanced Shaders... forced", "1/3
// Loading Advanced Shaders...", "2/3 Loading Advanced Shaders...". A final total/total report is
// never included.
std::vector<std::string> loading_reports(int total, int last) {
    std::vector<std::string> reports{fmt::format("0/{} Loading Advanced Shaders... forced", total)};
    for (int step = 1; step <= last; ++step) {
        reports.push_back(fmt::format("{}/{} Loading Advanced Shaders...", step, total));
    }
    return reports;
}

// Other platforms and Windows get defer_full_shader_compile set, while macOS gets back settings
// equal to the defaults passed in, so nothing at all is changed there.
TEST(ShaderStartupTest, StartUpSettingsDeferTheFullCompileExceptOnMacOS) {
    const RendererSettings settings;
    EXPECT_TRUE(startup_renderer_settings(settings, PlatformKind::Other).defer_full_shader_compile);
    EXPECT_TRUE(startup_renderer_settings(settings, PlatformKind::Windows).defer_full_shader_compile);
    EXPECT_EQ(startup_renderer_settings(settings, PlatformKind::MacOS), settings);
}

TEST(ShaderStartupTest, ThePrewarmReportsEachModeAndAlwaysEndsReady) {
    testing::ScriptedShaderFamilyRenderer renderer;
    const testing::FakeRenderScene scene;
    const CameraView camera;
    ProgressLog without_programs;
    // The scripted renderer starts not ready, so the prewarm gives only its forced start and
    // forced end reports, with no steps between.
    prewarm_compute_shader_family_with_progress(renderer, scene, camera, without_programs.callback());
    EXPECT_EQ(without_programs.reports, (std::vector<std::string>{"0/3 Finalizing advanced shaders forced",
                                                                  "3/3 Advanced shaders ready forced"}));
    // With ready set, the same prewarm also reports steps 1 and 2 unforced, between the same
    // forced start and end.
    renderer.ready = true;
    ProgressLog with_programs;
    prewarm_compute_shader_family_with_progress(renderer, scene, camera, with_programs.callback());
    EXPECT_EQ(with_programs.reports,
              (std::vector<std::string>{"0/3 Finalizing advanced shaders forced", "1/3 Finalizing advanced shaders",
                                        "2/3 Finalizing advanced shaders", "3/3 Advanced shaders ready forced"}));
    // With supports cleared, the prewarm gives no report. The renderer records only two prewarms
    // across three calls, so this call adds none.
    renderer.supports = false;
    ProgressLog unsupported;
    prewarm_compute_shader_family_with_progress(renderer, scene, camera, unsupported.callback());
    EXPECT_TRUE(unsupported.reports.empty());
    EXPECT_EQ(renderer.prewarms.size(), 2U);
}

TEST(ShaderStartupTest, APrecompileTakesTheFamilysCandidatesFromTheLastPreflight) {
    testing::ScriptedShaderFamilyRenderer renderer;
    testing::ScriptedPrecompiles precompiles;
    // Builds one named preflight entry. A candidate entry carries a candidate under the same
    // variant name, and a non-candidate carries a miss reason instead.
    const auto preflight_result = [](std::string name, bool candidate) {
        ShaderBinaryCachePreflightResult result;
        result.variant_name = name;
        if (candidate) {
            result.candidate = ShaderBinaryCacheCandidate();
            result.candidate->variant_name = name;
        } else {
            result.miss_reason = "metadata_missing";
        }
        return std::pair{name, result};
    };
    // Two uniform variants are candidates and the underwater one is a miss. No entry names an
    // adaptive variant.
    renderer.preflight = FullShaderBinaryCachePreflight{
        .entries = {preflight_result("raytracer.final.uniform.normal", true),
                    preflight_result("raytracer.final.uniform.underwater", false),
                    preflight_result("raytracer.final.uniform.sky", true)},
        .elapsed_ms = 0.0};

    // ASSERT_NE inside a void lambda returns only from the lambda, so a null result is reported
    // but the rest of the test still runs.
    std::string log = testing::capture_log_output(
        [&] { ASSERT_NE(start_compute_shader_family_precompile(renderer, Family::ADAPTIVE, precompiles.factory()), nullptr); });
    // The adaptive family finds none of its variants among the uniform-only preflight entries, so
    // its structural candidate count is 0.
    EXPECT_NE(log.find("Started background shader precompile process with 3 worker(s); structural candidates=0"),
              std::string::npos);
    // last() is the script the factory made for the most recent start.
    const ShaderPrecompileOptions& adaptive = precompiles.last().options;
    // A preflight that exists but matches nothing gives an empty set. Later in this test, a
    // missing preflight gives no set at all.
    EXPECT_EQ(adaptive.structural_candidate_variant_names, std::set<std::string>{});
    ASSERT_TRUE(adaptive.variant_names.has_value());
    EXPECT_EQ(adaptive.variant_names->front(), "raytracer.final.adaptive.normal");
    EXPECT_EQ(adaptive.variant_names->back(), "adaptive_edge");
    EXPECT_EQ(adaptive.worker_count, 3);
    // A family precompile started here neither prunes the binary cache nor carries a source nonce.
    EXPECT_FALSE(adaptive.prune_binary_cache);
    EXPECT_FALSE(adaptive.source_nonce.has_value());
    EXPECT_EQ(precompiles.last().starts, 1);

    log = testing::capture_log_output(
        [&] { start_compute_shader_family_precompile(renderer, Family::UNIFORM, precompiles.factory()); });
    // Only the two candidate entries are passed on. The underwater entry, a miss, is left out.
    EXPECT_NE(log.find("structural candidates=2"), std::string::npos);
    EXPECT_EQ(precompiles.last().options.structural_candidate_variant_names,
              (std::set<std::string>{"raytracer.final.uniform.normal", "raytracer.final.uniform.sky"}));

    // With the preflight reset there is no candidate information, so
    // structural_candidate_variant_names stays empty instead of becoming an empty set.
    renderer.preflight.reset();
    start_compute_shader_family_precompile(renderer, Family::UNIFORM, precompiles.factory());
    EXPECT_FALSE(precompiles.last().options.structural_candidate_variant_names.has_value());

    // A ready renderer and an unsupported renderer both get nullptr. The factory holds three
    // scripts after five calls, so neither refused call created a process script.
    renderer.ready = true;
    EXPECT_EQ(start_compute_shader_family_precompile(renderer, Family::UNIFORM, precompiles.factory()), nullptr);
    renderer.ready = false;
    renderer.supports = false;
    EXPECT_EQ(start_compute_shader_family_precompile(renderer, Family::UNIFORM, precompiles.factory()), nullptr);
    EXPECT_EQ(precompiles.scripts.size(), 3U);
}

// Wraps a type and its field map into an event. std::less<> lets fields be looked up by
// string_view without building a string.
ShaderPrecompileEvent precompile_event(std::string type, std::map<std::string, ShaderPrecompileValue, std::less<>> fields) {
    return {std::move(type), std::move(fields)};
}

// Each row pairs an event with its exact log line, or with nullopt for event types that log
// nothing. Missing optional fields drop their part of the line. Integer and floating values both
// print with one decimal, so an elapsed_ms of 40 gives "40.0". An empty binary_cache_path adds no
// "binary cache=" part. A compiled variant without total_program_build_ms reports driver_ms, 7.0,
// as its build time. A done event without a build total reports total_driver_ms, 12.34 giving
// "12.3".
TEST(ShaderStartupTest, PolledEventsGiveTheirExactLogLines) {
    const std::vector<std::pair<ShaderPrecompileEvent, std::optional<std::string>>> rows{
        {precompile_event("variant_started", {{"name", "adaptive_edge"}}),
         "Background shader precompile started: adaptive_edge"},
        {precompile_event("variant_done", {{"name", "raytracer.final.uniform.sky"},
                                           {"cache_outcome", "cache_hit"},
                                           {"cache_validation_ms", 2.25},
                                           {"elapsed_ms", std::int64_t{40}},
                                           {"binary_cache_path", "/c/k.bin"}}),
         "Background shader precompile validated cache hit: raytracer.final.uniform.sky in 2.2 ms; elapsed=40.0 ms; "
         "binary cache=/c/k.bin"},
        {precompile_event("variant_done", {{"name", "raytracer.center.sky"},
                                           {"cache_outcome", "compiled"},
                                           {"total_program_build_ms", 1234.56},
                                           {"driver_ms", 9.0},
                                           {"shader_compile_wait_ms", 1000.04},
                                           {"program_link_wait_ms", 200.0},
                                           {"program_binary_get_ms", 3.15},
                                           {"cache_write_ms", std::int64_t{4}},
                                           {"elapsed_ms", 1300.0},
                                           {"binary_cache_path", ""}}),
         "Background shader precompile finished: raytracer.center.sky program build in 1234.6 ms; compile=1000.0 ms; "
         "link=200.0 ms; binary_get=3.1 ms; cache_write=4.0 ms; elapsed=1300.0 ms"},
        {precompile_event("variant_done", {{"name", "adaptive_edge"}, {"cache_outcome", "compiled"}, {"driver_ms", 7.0}}),
         "Background shader precompile finished: adaptive_edge program build in 7.0 ms"},
        {precompile_event("done", {{"total_program_build_ms", 50.0},
                                   {"total_driver_ms", 1.0},
                                   {"cache_hit_count", std::int64_t{2}},
                                   {"compiled_count", std::int64_t{1}},
                                   {"rejected_candidate_count", std::int64_t{0}},
                                   {"elapsed_ms", 61.25}}),
         "Background shader precompile complete: total program build 50.0 ms; cache_hits=2; compiled=1; rejected=0; "
         "elapsed=61.2 ms"},
        {precompile_event("done", {{"total_driver_ms", 12.34}}),
         "Background shader precompile complete: total program build 12.3 ms"},
        {precompile_event("error", {{"message", "boom"}}), "Background shader precompile failed: boom"},
        {precompile_event("worker_done", {}), std::nullopt},
        {precompile_event("cache_pruned", {}), std::nullopt},
        {precompile_event("priority_warning", {}), std::nullopt},
    };
    // SCOPED_TRACE tags each failure with the event type, because the loop alone would not show
    // which row failed.
    for (const auto& [event, expected] : rows) {
        SCOPED_TRACE(event.type);
        const auto line = shader_precompile_event_log_line(event);
        // This must hold before the line is dereferenced, so ASSERT ends the test at the first row
        // whose presence does not match.
        ASSERT_EQ(line.has_value(), expected.has_value());
        if (line) {
            EXPECT_EQ(line->second, *expected);
            // Only error events are logged at Error level. Every other event with a line is logged
            // at Info.
            EXPECT_EQ(line->first, event.type == "error" ? LogLevel::Error : LogLevel::Info);
        }
    }
}

TEST(ShaderStartupTest, PollingLogsTheEventsAndTerminatesAFailedPrecompile) {
    auto script = std::make_shared<testing::PrecompileScript>();
    testing::ScriptedShaderFamilyPrecompile precompile(script);
    script->status.state = "running";
    script->events = {precompile_event("variant_started", {{"name", "adaptive_edge"}})};
    // While the state is "running", a poll returns false but still logs the queued event and
    // drains the queue.
    std::string log = testing::capture_log_output([&] { EXPECT_FALSE(poll_deferred_shader_precompile(precompile)); });
    EXPECT_NE(log.find("Background shader precompile started: adaptive_edge"), std::string::npos);
    EXPECT_TRUE(script->events.empty());

    script->status.state = "done";
    // A "done" state ends polling with true and terminates nothing.
    EXPECT_TRUE(poll_deferred_shader_precompile(precompile));
    EXPECT_EQ(script->terminates, 0);
    script->status.state = "failed";
    script->events = {precompile_event("error", {{"message", "exited"}})};
    // A "failed" state also returns true, logs the queued error at ERROR level and terminates the
    // process exactly once.
    log = testing::capture_log_output([&] { EXPECT_TRUE(poll_deferred_shader_precompile(precompile)); });
    EXPECT_NE(log.find("[ERROR] Background shader precompile failed: exited"), std::string::npos);
    EXPECT_EQ(script->terminates, 1);
}

// A cache folder with every current pair, a stale pair and files the prune must not touch.
class ShaderCachePruneTest : public ::testing::Test {
protected:
    // One driver key feeds both the path of every current pair and the start-up entry, so the keep
    // plan and the start-up identity agree.
    static constexpr const char* DRIVER_KEY = "Mesa|llvmpipe (LLVM 15.0.6, 256 bits)|4.5 (Core Profile) Mesa 22.3.6";

    // Fills current_ with each cacheable entry's metadata path followed by its binary path. An
    // even index therefore holds a metadata file and the next index holds its binary.
    ShaderCachePruneTest() {
        for (const ShaderBinaryVariantEntry& entry : testing::fixture_cacheable_entries()) {
            const auto [metadata, binary] =
                shader_binary_cache_paths(entry.diagnostic_name, shader_source_hash(entry.shader_name), DRIVER_KEY,
                                          cache_.path());
            current_.push_back(metadata);
            current_.push_back(binary);
        }
        // The start-up entry points at the first current pair. The skip test changes its path and
        // driver key to make the prune refuse.
        renderer_.startup_entry = ShaderBinaryCacheEntry{.metadata_path = current_[0],
                                                         .binary_path = current_[1],
                                                         .binary_format = 1,
                                                         .source_hash = shader_source_hash("raytracer_startup_basic.comp"),
                                                         .driver_key = DRIVER_KEY,
                                                         .variant_name = "raytracer.startup.basic"};
        for (const fs::path& path : current_) {
            write(path);
        }
        // The stale pair uses a well-formed 64-character lowercase name that no entry plans. The
        // other names each differ from it: a plain text file, a name one character short, an
        // uppercase name and a .tmp suffix. The first prune test expects all four to survive.
        const std::string stale(64, 'a');
        others_ = {cache_ / "README.txt", cache_ / (std::string(63, 'b') + ".bin"),
                   cache_ / (std::string(64, 'C') + ".json"), cache_ / (stale + ".tmp")};
        for (const fs::path& path : others_) {
            write(path);
        }
        stale_ = {cache_ / (stale + ".json"), cache_ / (stale + ".bin")};
        for (const fs::path& path : stale_) {
            write(path);
        }
    }

    // Every file holds five bytes, so each removed file frees 5 bytes.
    static void write(const fs::path& path) { std::ofstream(path, std::ios::binary) << "12345"; }

    // Lists only the cache folder's top-level entries, which is where every file in this fixture
    // sits.
    std::set<fs::path> files() const {
        std::set<fs::path> present;
        for (const auto& item : fs::directory_iterator(cache_.path())) {
            present.insert(item.path());
        }
        return present;
    }

    // Runs the prune with its log captured. The result is nullopt when the prune skips or fails.
    std::pair<std::optional<ShaderBinaryCachePruneResult>, std::string> prune() {
        std::optional<ShaderBinaryCachePruneResult> result;
        const std::string log = testing::capture_log_output(
            [&] { result = prune_stale_compute_shader_binary_cache(renderer_, cache_.path()); });
        return {result, log};
    }

    testing::TempDir cache_;
    testing::ScriptedShaderFamilyRenderer renderer_;
    std::vector<fs::path> current_;
    std::vector<fs::path> others_;
    std::vector<fs::path> stale_;
    // Both variables start unset for each test. The skip test sets them and then clears them again
    // through these members.
    testing::ScopedEnv no_cache_override_{SHADER_BINARY_CACHE_DIR_ENV, std::nullopt};
    testing::ScopedEnv no_nonce_{SHADER_BENCHMARK_SOURCE_NONCE_ENV, std::nullopt};
};

TEST_F(ShaderCachePruneTest, OnlyThePlannedCurrentPathsAndForeignNamesSurvive) {
    // 22 files means 11 cacheable entries with two files each.
    ASSERT_EQ(current_.size(), 22U);
    // The keep plan is exactly current_, in the same order.
    EXPECT_EQ(_current_compute_shader_binary_cache_keep_paths(renderer_, cache_.path()), current_);
    // Pairs of a family never compiled are simply absent.
    fs::remove(current_[20]);
    // Removing a whole pair, here the last metadata and binary, is allowed. The same removal of
    // only one file of a pair stops the prune instead.
    fs::remove(current_[21]);
    const auto [result, log] = prune();
    ASSERT_TRUE(result.has_value());
    // The stale pair is removed: 2 files at 5 bytes each frees 10 bytes. The 20 current files that
    // remain are kept.
    EXPECT_EQ(result->removed_files, 2);
    EXPECT_EQ(result->removed_bytes, 10);
    EXPECT_EQ(result->kept_files, 20);
    std::set<fs::path> expected(current_.begin(), current_.end() - 2);
    expected.insert(others_.begin(), others_.end());
    EXPECT_EQ(files(), expected);
    EXPECT_NE(log.find(fmt::format("removed 2 stale file(s), freed 10 byte(s), kept 20 current file(s); cache={}",
                                   cache_.path().string())),
              std::string::npos);
    EXPECT_NE(log.find("Pruned shader binary cache in "), std::string::npos);
}

TEST_F(ShaderCachePruneTest, AnIncompleteCurrentPairStopsItBeforeAnyDeletion) {
    // Removing the binary of the pair at indices 6 and 7 leaves its metadata without a partner.
    // The error names that metadata's stem, and the stale pair survives because no deletion runs.
    fs::remove(current_[7]);
    const auto [result, log] = prune();
    EXPECT_FALSE(result.has_value());
    EXPECT_NE(log.find("[WARNING] Shader binary cache cleanup failed; no further files will be removed: "
                       "StateError('current shader cache contains an incomplete pair: " +
                       current_[6].stem().string() + "')"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(stale_[0]));
}

TEST_F(ShaderCachePruneTest, SkipsAndFailuresDeleteNothing) {
    struct Row {
        std::string name;
        std::function<void()> arrange;
        std::string line;
    };
    // Environment overrides skip at INFO and a pending load skips at WARNING. Problems with the
    // start-up entry fail with a StateError.
    const std::vector<Row> rows{
        {"folder override", [] { setenv(SHADER_BINARY_CACHE_DIR_ENV, "/tmp/x", 1); },
         "[INFO] Skipped shader binary cache cleanup: cache directory override is active"},
        {"nonce", [] { setenv(SHADER_BENCHMARK_SOURCE_NONCE_ENV, "7", 1); },
         "[INFO] Skipped shader binary cache cleanup: benchmark source nonce is active"},
        {"pending load", [this] { renderer_.begin_compute_shader_family_binary_cache_load(Family::UNIFORM); },
         "[WARNING] Skipped shader binary cache cleanup: a shader binary load is still pending"},
        {"no start-up entry", [this] { renderer_.startup_entry.reset(); },
         "[WARNING] Shader binary cache cleanup failed; no further files will be removed: "
         "StateError('startup-basic cache identity is unavailable')"},
        {"moved start-up entry", [this] { renderer_.startup_entry->binary_path = "/elsewhere/x.bin"; },
         "StateError('startup-basic cache identity changed during this session')"},
        {"blank driver", [this] { renderer_.startup_entry->driver_key = "  "; },
         "StateError('startup-basic driver identity is empty')"},
    };
    // The start-up entry is saved so each row can be undone before the next row runs.
    const auto saved_entry = renderer_.startup_entry;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        const auto [result, log] = prune();
        EXPECT_FALSE(result.has_value());
        EXPECT_NE(log.find(row.line), std::string::npos) << log;
        EXPECT_TRUE(fs::exists(stale_[0]));
        // Clearing both variables, the pending attempt and the entry means each row sees only its
        // own condition.
        no_cache_override_.set(std::nullopt);
        no_nonce_.set(std::nullopt);
        renderer_.attempt.reset();
        renderer_.startup_entry = saved_entry;
    }
    // A nonce made only of spaces counts as unset, so the prune runs and returns a result.
    no_nonce_.set("   ");
    EXPECT_TRUE(prune().first.has_value());
    // An unsupported renderer makes the prune return nullopt without writing any log.
    renderer_.supports = false;
    EXPECT_EQ(prune(), (std::pair<std::optional<ShaderBinaryCachePruneResult>, std::string>{std::nullopt, ""}));
}

// The family load's progress against the real loader, a driver and real cache files.
class ShaderStartupGlTest : public ::testing::Test {
protected:
    // Writes the fixture shaders and has the real loader fill the cache for every variant. cached_
    // maps each variant name to its cache entry, so a test can remove a single file.
    ShaderStartupGlTest() {
        testing::write_fixture_shader_files(shaders_.path());
        cached_ = testing::fill_fixture_cache(renderer_.loader, cache_.path(), compute_shader_binary_variant_entries());
    }

    // Members are built in declaration order. The GL context therefore exists before the renderer
    // and outlives it, and renderer_ reads the already constructed shader and cache folders.
    testing::HiddenGlContext context_;
    testing::TempDir shaders_;
    testing::TempDir cache_;
    testing::FakeShaderFamilyHost host_;
    testing::LoaderShaderFamilyRenderer renderer_{host_, {.shader_dir = shaders_.path(), .cache_dir = cache_.path(), .raw_opengl_factory = nullptr}};
    std::map<std::string, ShaderBinaryCacheEntry> cached_;
};

TEST_F(ShaderStartupGlTest, AFreshLoadCountsPreflightAndLoadStepsButNeverTheLast) {
    ProgressLog fresh;
    std::string log = testing::capture_log_output([&] {
        EXPECT_TRUE(load_compute_shader_family_with_progress(renderer_, Family::ADAPTIVE, fresh.callback()));
    });
    // A fresh adaptive load has 14 steps, counting preflight and load steps. Its reports run from
    // 0/14 to 13/14, and no 14/14 report is ever given.
    EXPECT_EQ(fresh.reports, loading_reports(14, 13));
    EXPECT_NE(log.find("[INFO] Activated adaptive compute shader family"), std::string::npos);

    ProgressLog again;
    EXPECT_TRUE(load_compute_shader_family_with_progress(renderer_, Family::ADAPTIVE, again.callback()));
    // Loading the family that is already active succeeds without any progress report.
    EXPECT_TRUE(again.reports.empty());

    ProgressLog preflighted;
    // Running the preflight beforehand leaves the uniform load only 3 steps, reported from 0 to 2.
    ASSERT_TRUE(renderer_.preflight_compute_shader_family_binary_cache(Family::UNIFORM));
    EXPECT_TRUE(load_compute_shader_family_with_progress(renderer_, Family::UNIFORM, preflighted.callback()));
    EXPECT_EQ(preflighted.reports, loading_reports(3, 2));
    EXPECT_EQ(host_.family, Family::UNIFORM);
}

TEST_F(ShaderStartupGlTest, AMissLogsTheFailureAndAStopCancelsSilently) {
    // Removing one binary makes the uniform load fail after step 2 of 6 and log an activation
    // error.
    fs::remove(cached_.at("raytracer.final.uniform.sky").binary_path);
    ProgressLog missed;
    std::string log = testing::capture_log_output([&] {
        EXPECT_FALSE(load_compute_shader_family_with_progress(renderer_, Family::UNIFORM, missed.callback()));
    });
    EXPECT_EQ(missed.reports, loading_reports(6, 2));
    EXPECT_NE(log.find("[ERROR] Failed to activate uniform compute shader family"), std::string::npos);

    int asked = 0;
    ProgressLog stopped;
    log = testing::capture_log_output([&] {
        // The predicate answers true three times and false from then on. The reports end at 3/14,
        // after which the load is cancelled without an error log. It leaves no pending load and no
        // active family.
        EXPECT_FALSE(load_compute_shader_family_with_progress(renderer_, Family::ADAPTIVE, stopped.callback(),
                                                              [&] { return ++asked <= 3; }));
    });
    EXPECT_EQ(stopped.reports, loading_reports(14, 3));
    EXPECT_FALSE(renderer_.has_pending_full_shader_binary_cache_load());
    EXPECT_EQ(renderer_.loader.shader_binary_load_metrics().last_failure, "full shader binary load cancelled");
    EXPECT_EQ(log.find("Failed to activate"), std::string::npos);
    EXPECT_EQ(host_.family, std::nullopt);
}

}  // namespace
}  // namespace voxmire
