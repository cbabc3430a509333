/*
 * Drives shader start-up work for compute shader families against a ShaderFamilyRenderer. A family
 * is loaded from the program-binary cache one variant at a time while progress is reported, and
 * then prewarmed with its own progress. The same functions also launch a background precompile,
 * turn its events into log lines, and prune stale cache files. Loading and prewarm both feed a
 * LoadingProgressCallback under SHADER_STARTUP_PROGRESS_PHASE. A precompile comes from a factory
 * or as worker processes and is started at once; the caller polls it with
 * poll_deferred_shader_precompile until that returns true. The prune derives its keep set from the
 * renderer's current sources and start-up driver key, and refuses to prune when any identity check
 * fails.
 */
#include "app/shader_startup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <variant>

#include "core/rendering/platform.hpp"
#include "core/shader_compiler/shader_source.hpp"
#include "utils/errors.hpp"
#include "utils/text_format.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Adapter that forwards each interface call to the one ShaderPrecompileProcess it owns.
// worker_group_count reports the size of that process's shader variant groups.
class ProcessShaderFamilyPrecompile final : public ShaderFamilyPrecompile {
public:
    explicit ProcessShaderFamilyPrecompile(ShaderPrecompileOptions options) : process_(std::move(options)) {}
    void start() override { process_.start(); }
    std::vector<ShaderPrecompileEvent> poll_events() override { return process_.poll_events(); }
    const ShaderPrecompileStatus& status() const override { return process_.status; }
    void join(std::optional<std::chrono::duration<double>> timeout) override { process_.join(timeout); }
    bool is_alive() const override { return process_.is_alive(); }
    void terminate() override { process_.terminate(); }
    std::size_t worker_group_count() const override { return process_.shader_variant_groups.size(); }

private:
    ShaderPrecompileProcess process_;
};

// Packs the counts and detail into a LoadingProgress with the fixed shader phase and passes
// `force` as the callback's second argument. The callback is invoked unconditionally, so callers
// check that it is non-empty first.
void report_shader_progress(const LoadingProgressCallback& callback, std::int64_t completed, std::int64_t total,
                            std::string_view detail, bool force) {
    callback(LoadingProgress{.phase = std::string(SHADER_STARTUP_PROGRESS_PHASE),
                             .completed_steps = completed,
                             .total_steps = total,
                             .detail = std::string(detail)},
             force);
}

// An unset variable and a whitespace-only value both count as unset. For example, "  " gives
// false.
bool environment_value_is_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && !trim_whitespace(value).empty();
}

// A count field as a whole number, whichever number kind the event carries.
std::string precompile_event_count(const ShaderPrecompileEvent& event, std::string_view name) {
    const auto found = event.fields.find(name);
    if (found != event.fields.end()) {
        if (const auto* whole = std::get_if<std::int64_t>(&found->second)) {
            return std::to_string(*whole);
        }
    }
    // A non-integer number is truncated toward zero by the cast: 3.7 prints as "3", and a missing
    // field prints as "0".
    return std::to_string(static_cast<long long>(event.number(name).value_or(0.0)));
}

// The fallback name is consulted only when the first field is absent. With both absent the result
// is 0.0; an event carrying only driver_ms 12.5 gives 12.5.
double precompile_event_ms(const ShaderPrecompileEvent& event, std::string_view name, std::string_view fallback) {
    if (const std::optional<double> value = event.number(name)) {
        return *value;
    }
    return event.number(fallback).value_or(0.0);
}

std::string variant_done_log_line(const ShaderPrecompileEvent& event) {
    const std::string name = event.text("name").value_or("");
    std::string line;
    // An absent cache_outcome compares unequal to CACHE_OUTCOME_HIT, so such an event takes the
    // program-build branch.
    if (event.text("cache_outcome") == CACHE_OUTCOME_HIT) {
        line = fmt::format("Background shader precompile validated cache hit: {} in {:.1f} ms", name,
                           event.number("cache_validation_ms").value_or(0.0));
    } else {
        line = fmt::format("Background shader precompile finished: {} program build in {:.1f} ms", name,
                           precompile_event_ms(event, "total_program_build_ms", "driver_ms"));
        // The stage breakdown is appended only when shader_compile_wait_ms is present. The other
        // three stages each print 0.0 when missing.
        if (event.has("shader_compile_wait_ms")) {
            line += fmt::format("; compile={:.1f} ms; link={:.1f} ms; binary_get={:.1f} ms; cache_write={:.1f} ms",
                                event.number("shader_compile_wait_ms").value_or(0.0),
                                event.number("program_link_wait_ms").value_or(0.0),
                                event.number("program_binary_get_ms").value_or(0.0),
                                event.number("cache_write_ms").value_or(0.0));
        }
    }
    if (event.has("elapsed_ms")) {
        line += fmt::format("; elapsed={:.1f} ms", event.number("elapsed_ms").value_or(0.0));
    }
    const std::optional<std::string> binary_cache_path = event.text("binary_cache_path");
    // An empty path is treated like an absent one and adds nothing to the line.
    if (binary_cache_path && !binary_cache_path->empty()) {
        line += "; binary cache=" + *binary_cache_path;
    }
    return line;
}

std::string done_log_line(const ShaderPrecompileEvent& event) {
    std::string line = fmt::format("Background shader precompile complete: total program build {:.1f} ms",
                                   precompile_event_ms(event, "total_program_build_ms", "total_driver_ms"));
    // The counts are appended only when cache_hit_count is present. compiled and rejected then
    // print "0" if they are missing.
    if (event.has("cache_hit_count")) {
        line += fmt::format("; cache_hits={}; compiled={}; rejected={}", precompile_event_count(event, "cache_hit_count"),
                            precompile_event_count(event, "compiled_count"),
                            precompile_event_count(event, "rejected_candidate_count"));
    }
    if (event.has("elapsed_ms")) {
        line += fmt::format("; elapsed={:.1f} ms", event.number("elapsed_ms").value_or(0.0));
    }
    return line;
}

// The names that the renderer's last preflight found a candidate for, among `names`; absent
// without a recorded preflight. A name the preflight did not cover counts as a non-candidate.
std::optional<std::set<std::string>> structural_candidate_names(const ShaderFamilyRenderer& renderer,
                                                                const std::vector<std::string>& names) {
    const std::optional<FullShaderBinaryCachePreflight>& preflight = renderer.full_shader_binary_cache_preflight();
    if (!preflight) {
        return std::nullopt;
    }
    // An empty set differs from nullopt: it means the preflight ran and found no candidate among
    // `names`, whereas nullopt means there was no preflight at all.
    std::set<std::string> candidates;
    for (const std::string& name : names) {
        const ShaderBinaryCachePreflightResult* result = preflight->find(name);
        if (result != nullptr && result->structural_candidate()) {
            candidates.insert(name);
        }
    }
    return candidates;
}

}  // namespace

std::unique_ptr<ShaderFamilyPrecompile> make_process_shader_family_precompile(ShaderPrecompileOptions options) {
    return std::make_unique<ProcessShaderFamilyPrecompile>(std::move(options));
}

RendererSettings startup_renderer_settings(const RendererSettings& settings, PlatformKind platform) {
    if (is_macos(platform)) {
        return settings;
    }
    return settings.with_defer_full_shader_compile(true);
}

bool load_compute_shader_family_with_progress(ShaderFamilyRenderer& renderer, ComputeShaderFamily family,
                                              const LoadingProgressCallback& on_loading_progress,
                                              const std::function<bool()>& should_continue) {
    // A family that is already ready returns true with no progress reported. If the cache load
    // cannot begin, the family's readiness decides the result, again without progress.
    if (renderer.is_compute_shader_family_ready(family)) {
        return true;
    }
    if (!renderer.begin_compute_shader_family_binary_cache_load(family)) {
        return renderer.is_compute_shader_family_ready(family);
    }
    const auto members = static_cast<std::int64_t>(compute_shader_binary_variant_entries_for_family(family).size());
    // Doubles the total while a preflight is pending. With 5 family variants and a pending
    // preflight, total is 10.
    const std::int64_t total = members + (renderer.has_pending_full_shader_binary_cache_preflight() ? members : 0);
    const auto report_progress = [&](std::int64_t completed, bool force) {
        if (on_loading_progress) {
            report_shader_progress(on_loading_progress, completed, total, ADVANCED_SHADER_LOAD_STATUS_TEXT, force);
        }
    };
    // The forced zero report puts the phase and its total on screen before the first variant
    // loads.
    report_progress(0, true);
    std::int64_t steps = 0;
    while (renderer.has_pending_full_shader_binary_cache_load()) {
        // Checked before each step. A stop cancels the pending load and returns false without
        // logging.
        if (should_continue && !should_continue()) {
            renderer.cancel_pending_full_shader_binary_cache_load();
            return false;
        }
        renderer.load_next_full_shader_binary_cache_variant();
        steps += 1;
        // With total 4 and four load steps, progress reads 1, 2 and 3 after the first three steps.
        // After the fourth nothing is pending, so nothing is reported. The min keeps any count at
        // or below total - 1.
        if (renderer.has_pending_full_shader_binary_cache_load()) {
            // The final count would tell the presenter the load is over; the prewarm follows.
            report_progress(std::min(steps, total - 1), false);
        }
    }
    // Success is judged by the renderer's readiness after the loop, not by the loop ending, and
    // either outcome is logged.
    const bool loaded = renderer.is_compute_shader_family_ready(family);
    if (loaded) {
        log_info(fmt::format("Activated {} compute shader family", to_text(family)));
    } else {
        log_error(fmt::format("Failed to activate {} compute shader family", to_text(family)));
    }
    return loaded;
}

void prewarm_compute_shader_family_with_progress(ShaderFamilyRenderer& renderer, const RenderSceneView& scene,
                                                 const CameraView& camera,
                                                 const LoadingProgressCallback& on_loading_progress) {
    if (!renderer.supports_compute_shader_families()) {
        return;
    }
    // The fixed total of three applies only to the first report and the final fallback. The
    // renderer's callback supplies its own mode_total.
    constexpr int total = 3;
    if (!on_loading_progress) {
        // Without a callback, the prewarm runs with no progress hook.
        renderer.prewarm_active_compute_shader_family(scene, camera, nullptr);
        return;
    }
    report_shader_progress(on_loading_progress, 0, total, ADVANCED_SHADER_PREWARM_STATUS_TEXT, true);
    int reported = 0;
    // Each renderer report is recorded in `reported`. The report is forced and shows the ready
    // text once completed reaches mode_total.
    const auto report_completed_mode = [&](int completed, int mode_total) {
        reported = completed;
        const bool ready = completed >= mode_total;
        report_shader_progress(on_loading_progress, completed, mode_total,
                               ready ? ADVANCED_SHADER_READY_STATUS_TEXT : ADVANCED_SHADER_PREWARM_STATUS_TEXT, ready);
    };
    renderer.prewarm_active_compute_shader_family(scene, camera, report_completed_mode);
    // Compares against the fixed three, not the renderer's mode_total. For example, a renderer
    // that last reported 2 of 2 leaves reported at 2, so an extra forced 3 of 3 "ready" report
    // follows. A renderer that never reports also gets this report.
    if (reported < total) {
        report_shader_progress(on_loading_progress, total, total, ADVANCED_SHADER_READY_STATUS_TEXT, true);
    }
}

std::unique_ptr<ShaderFamilyPrecompile> start_compute_shader_family_precompile(
    ShaderFamilyRenderer& renderer, ComputeShaderFamily family, const ShaderFamilyPrecompileFactory& factory) {
    // Returns nullptr without any cache migration when the renderer has no compute families or the
    // family is already ready.
    if (!renderer.supports_compute_shader_families() || renderer.is_compute_shader_family_ready(family)) {
        return nullptr;
    }
    migrate_legacy_packaged_shader_binary_cache_if_needed();
    std::vector<std::string> names;
    for (const ShaderBinaryVariantEntry& entry : compute_shader_binary_variant_entries_for_family(family)) {
        names.emplace_back(entry.diagnostic_name);
    }
    std::optional<std::set<std::string>> candidates = structural_candidate_names(renderer, names);
    // This count is used only for the log line below. It is 0 both without a preflight and when no
    // variant is a candidate.
    const std::size_t candidate_count = candidates ? candidates->size() : 0;
    // The options request no cache pruning, normal priority, no source nonce and no shader
    // directory override, and they carry the family's first dispatch state.
    ShaderPrecompileOptions options{.compact_shader_compile_source = renderer.compact_shader_compile_source(),
                                    .variant_names = std::move(names),
                                    .worker_count = DEFAULT_SHADER_PRECOMPILE_WORKER_COUNT,
                                    .source_nonce = std::nullopt,
                                    .structural_candidate_variant_names = std::move(candidates),
                                    .prune_binary_cache = false,
                                    .low_priority = false,
                                    .shader_dir = std::nullopt,
                                    .dispatch_state = renderer.first_dispatch_state(family)};
    std::unique_ptr<ShaderFamilyPrecompile> precompile =
        factory ? factory(std::move(options)) : make_process_shader_family_precompile(std::move(options));
    precompile->start();
    log_info(fmt::format("Started background shader precompile process with {} worker(s); structural candidates={}",
                         precompile->worker_group_count(), candidate_count));
    return precompile;
}

std::optional<std::pair<LogLevel, std::string>> shader_precompile_event_log_line(const ShaderPrecompileEvent& event) {
    // Only these four event types produce a line; any other type yields nullopt and is not logged.
    if (event.type == "variant_started") {
        return std::pair{LogLevel::Info,
                         "Background shader precompile started: " + event.text("name").value_or("")};
    }
    if (event.type == "variant_done") {
        return std::pair{LogLevel::Info, variant_done_log_line(event)};
    }
    if (event.type == "done") {
        return std::pair{LogLevel::Info, done_log_line(event)};
    }
    if (event.type == "error") {
        return std::pair{LogLevel::Error,
                         "Background shader precompile failed: " + event.text("message").value_or("")};
    }
    return std::nullopt;
}

bool poll_deferred_shader_precompile(ShaderFamilyPrecompile& precompile) {
    // All pending events are logged before the status is read, so an error event's line appears
    // before the precompile is terminated.
    for (const ShaderPrecompileEvent& event : precompile.poll_events()) {
        if (auto line = shader_precompile_event_log_line(event)) {
            Logger::instance().log(line->first, std::move(line->second));
        }
    }
    // A failed precompile is terminated and reported as ended. Otherwise it has ended only when
    // its status is terminal.
    if (precompile.status().state == "failed") {
        precompile.terminate();
        return true;
    }
    return precompile.status().is_terminal();
}

// Each identity contributes its metadata path and then its binary path, the same order that the
// start-up comparison below relies on. Checks run in this order: start-up entry present, driver
// key not blank, names unique, sources non-empty, keys unique, start-up paths unchanged, and pairs
// complete.
std::vector<fs::path> _current_compute_shader_binary_cache_keep_paths(ShaderFamilyRenderer& renderer,
                                                                     const fs::path& cache_root) {
    const std::optional<ShaderBinaryCacheEntry> startup_entry = renderer.startup_basic_cache_entry();
    if (!startup_entry) {
        throw StateError("startup-basic cache identity is unavailable");
    }
    const std::string& driver_key = startup_entry->driver_key;
    // A driver key made only of whitespace fails this check just like an empty one.
    if (trim_whitespace(driver_key).empty()) {
        throw StateError("startup-basic driver identity is empty");
    }
    // The start-up basic variant goes first, so keep_paths begins with its pair, followed by every
    // family variant.
    std::vector<ShaderBinaryVariantEntry> entries{compute_startup_basic_variant().as_binary_cache_entry()};
    for (const ShaderBinaryVariantEntry& entry : compute_shader_binary_variant_entries()) {
        entries.push_back(entry);
    }
    std::set<std::string_view> names;
    for (const ShaderBinaryVariantEntry& entry : entries) {
        names.insert(entry.diagnostic_name);
    }
    // Duplicate names show up as a smaller set. For example, 11 entries with one name repeated
    // leave a set of 10 and throw.
    if (names.size() != entries.size()) {
        throw StateError("compute shader cache variant names are not unique");
    }

    std::vector<fs::path> keep_paths;
    std::vector<std::pair<std::string, std::pair<fs::path, fs::path>>> planned_pairs;
    std::set<std::string> keys;
    std::optional<std::pair<fs::path, fs::path>> startup_pair;
    for (const ShaderBinaryVariantEntry& entry : entries) {
        const std::string source = renderer._compute_program_binary_cache_source(entry.shader_name);
        if (source.empty()) {
            throw StateError(fmt::format("shader compile source is empty: {}", entry.diagnostic_name));
        }
        const std::string source_hash = shader_source_hash(source);
        auto paths = shader_binary_cache_paths(entry.diagnostic_name, source_hash, driver_key, cache_root);
        std::string key = shader_binary_cache_key(entry.diagnostic_name, source_hash, driver_key);
        // A second identity with the same key throws, naming the entry that repeated it.
        if (!keys.insert(key).second) {
            throw StateError(fmt::format("compute shader cache identity is not unique: {}", entry.diagnostic_name));
        }
        keep_paths.push_back(paths.first);
        keep_paths.push_back(paths.second);
        // The start-up pair is compared below, after lexical normalization, against the paths the
        // renderer recorded at start-up, so "a/./b" matches "a/b".
        if (entry.diagnostic_name == compute_startup_basic_variant().diagnostic_name) {
            startup_pair = paths;
        }
        planned_pairs.emplace_back(std::move(key), std::move(paths));
    }
    if (!startup_pair) {
        throw StateError("startup-basic cache identity was not planned");
    }
    if (startup_pair->first.lexically_normal() != startup_entry->metadata_path.lexically_normal() ||
        startup_pair->second.lexically_normal() != startup_entry->binary_path.lexically_normal()) {
        throw StateError("startup-basic cache identity changed during this session");
    }
    for (const auto& [key, paths] : planned_pairs) {
        // A pair must be all present or all absent. A metadata file without its binary, or the
        // reverse, throws, while a pair that is missing entirely is accepted.
        if (fs::exists(paths.first) != fs::exists(paths.second)) {
            throw StateError("current shader cache contains an incomplete pair: " + key);
        }
    }
    return keep_paths;
}

std::optional<ShaderBinaryCachePruneResult> prune_stale_compute_shader_binary_cache(
    ShaderFamilyRenderer& renderer, const std::optional<fs::path>& cache_dir) {
    // The start time is taken before the checks, so the logged duration includes computing the
    // keep set as well as the prune.
    const Clock::time_point started = Clock::now();
    // Every std::exception, whether from the keep set or from the prune itself, ends as a warning
    // and nullopt.
    try {
        if (!renderer.supports_compute_shader_families()) {
            return std::nullopt;
        }
        // The skips are checked in order: cache directory override, benchmark nonce, then a
        // pending binary load. Each one returns nullopt before any path is computed.
        if (environment_value_is_set(SHADER_BINARY_CACHE_DIR_ENV)) {
            log_info("Skipped shader binary cache cleanup: cache directory override is active");
            return std::nullopt;
        }
        if (environment_value_is_set(SHADER_BENCHMARK_SOURCE_NONCE_ENV)) {
            log_info("Skipped shader binary cache cleanup: benchmark source nonce is active");
            return std::nullopt;
        }
        if (renderer.has_pending_full_shader_binary_cache_load()) {
            log_warning("Skipped shader binary cache cleanup: a shader binary load is still pending");
            return std::nullopt;
        }
        const fs::path cache_root = cache_dir ? *cache_dir : shader_binary_cache_dir();
        const std::vector<fs::path> keep_paths = _current_compute_shader_binary_cache_keep_paths(renderer, cache_root);
        ShaderBinaryCachePruneResult result = prune_shader_binary_cache(keep_paths, cache_root);
        log_info(fmt::format("Pruned shader binary cache in {:.1f} ms: removed {} stale file(s), freed {} byte(s), "
                             "kept {} current file(s); cache={}",
                             std::chrono::duration<double, std::milli>(Clock::now() - started).count(),
                             result.removed_files, result.removed_bytes, result.kept_files,
                             result.cache_dir.string()));
        return result;
    } catch (const std::exception& error) {
        log_warning("Shader binary cache cleanup failed; no further files will be removed: " +
                    describe_exception(error));
        return std::nullopt;
    }
}

}  // namespace voxmire
