// Background precompilation of a shader family: worker processes of the game's own executable
// each open a hidden window with an OpenGL 4.3 context, prepare their share of the family's
// compute variants there (a cached binary that the driver accepts, else a compile whose binary
// goes into the program-binary cache), and report events on their channel. The game owns one
// ShaderPrecompileProcess per family, polls it once per frame without blocking, and loads the
// family from the cache once the aggregate status is "done".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/shader_compiler/compute_dispatch_state.hpp"
#include "core/shader_compiler/shader_binary_cache.hpp"

namespace voxmire {

class WorkerChannel;
class WorkerProcess;

inline constexpr std::string_view SHADER_PRECOMPILE_WORKER_KIND = "shader-precompile";
inline constexpr int DEFAULT_SHADER_PRECOMPILE_WORKER_COUNT = 3;

inline constexpr std::string_view CACHE_OUTCOME_HIT = "cache_hit";
inline constexpr std::string_view CACHE_OUTCOME_COMPILED = "compiled";
inline constexpr std::string_view CACHE_VALIDATION_ACCEPTED = "accepted";
inline constexpr std::string_view CACHE_VALIDATION_KNOWN_MISS = "known_miss";
inline constexpr std::string_view CACHE_VALIDATION_STRUCTURAL_MISS = "structural_miss";
inline constexpr std::string_view CACHE_VALIDATION_DRIVER_REJECTED = "driver_rejected";

// (diagnostic name, entry file below the shader folder).
using ShaderVariantPair = std::pair<std::string, std::string>;

// The ten variants of both families, uniform family first.
const std::vector<ShaderVariantPair>& full_compute_shader_variants();
const std::set<std::string, std::less<>>& compute_shader_binary_cache_variants();
// Rough compile costs that only spread variants over workers; other names weigh 1.0.
double variant_compile_cost_hint_ms(std::string_view variant_name);

// Absent or empty: all ten in registry order; otherwise each name in order (repeats repeated).
// ArgumentError "Unknown compute shader variant: {name}" for a name outside the ten.
std::vector<ShaderVariantPair> select_compute_shader_variants(
    const std::optional<std::vector<std::string>>& variant_names = std::nullopt);
// Costliest first into the lightest group; the count is clamped to 1 .. the number of pairs.
std::vector<std::vector<ShaderVariantPair>> partition_compute_shader_variants(const std::vector<ShaderVariantPair>& pairs,
                                                                              std::int64_t worker_count);

struct ShaderVariantPreparationResult {
    ShaderBinaryCacheEntry entry;
    ShaderProgramBuildTimings build_timings;
    std::string cache_outcome;
    std::string cache_validation_result;
    std::optional<std::string> cache_validation_reason;
    double cache_validation_ms = 0.0;
    bool operator==(const ShaderVariantPreparationResult&) const = default;
};

// On the thread that owns the current context. `validate`: false when the caller's preflight
// found no candidate (not looked at again), true when it found one, absent when it knows
// nothing. A compile, link, binary or file failure propagates.
ShaderVariantPreparationResult prepare_compute_shader_variant(
    std::string_view variant_name, std::string_view compile_source, std::optional<bool> validate,
    const std::optional<std::filesystem::path>& cache_dir = std::nullopt);

// An event field: absent (null), a whole number, a float or a text.
using ShaderPrecompileValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

struct ShaderPrecompileEvent {
    std::string type;
    std::map<std::string, ShaderPrecompileValue, std::less<>> fields;

    bool has(std::string_view name) const { return fields.find(name) != fields.end(); }
    // The field as a float (whole numbers convert), a text, or absent when missing or null.
    std::optional<double> number(std::string_view name) const;
    std::optional<std::string> text(std::string_view name) const;
    bool operator==(const ShaderPrecompileEvent&) const = default;
};

struct ShaderPrecompileStatus {
    std::string state = "idle";
    std::int64_t completed_variants = 0;
    std::int64_t total_variants = 10;
    std::optional<std::string> current_variant;
    double total_driver_ms = 0.0;
    double total_elapsed_ms = 0.0;
    std::optional<double> completed_ms_since_start;
    std::optional<std::string> error;
    std::map<std::string, double> variant_driver_ms;
    std::map<std::string, double> variant_elapsed_ms;
    std::map<std::string, double> variant_completed_ms_since_start;
    std::map<std::string, double> variant_received_ms_since_start;
    std::map<std::string, ShaderProgramBuildTimings> variant_build_timings;
    std::optional<ShaderProgramBuildTimings> total_build_timings;
    std::map<std::string, std::pair<std::string, std::string>> binary_cache_paths;
    std::map<std::string, std::string> variant_cache_outcomes;
    std::map<std::string, std::string> variant_cache_validation_results;
    std::map<std::string, std::optional<std::string>> variant_cache_validation_reasons;
    std::map<std::string, double> variant_cache_validation_ms;
    double total_cache_validation_ms = 0.0;

    bool is_terminal() const { return state == "done" || state == "failed"; }
    std::int64_t cache_hit_count() const;
    std::int64_t compiled_count() const;
    std::int64_t rejected_candidate_count() const;
};

// Applies one event ("started", "variant_started", "variant_done", "done", "error"; a
// "worker_done" counts as "done") to a worker's status; other types change nothing.
void apply_shader_precompile_event(ShaderPrecompileStatus& status, const ShaderPrecompileEvent& event);

struct ShaderPrecompileOptions {
    bool compact_shader_compile_source = false;
    std::optional<std::vector<std::string>> variant_names;
    std::int64_t worker_count = DEFAULT_SHADER_PRECOMPILE_WORKER_COUNT;
    std::optional<std::string> source_nonce;
    std::optional<std::set<std::string>> structural_candidate_variant_names;
    // Off by default: this run's pairs alone are no keep set for a folder that other families
    // and the start-up program share.
    bool prune_binary_cache = false;
    bool low_priority = false;
    // In place of resource_path("assets", "shaders"); tests point it at fixture programs.
    std::optional<std::filesystem::path> shader_dir;
    // What the game binds at its first dispatch of these programs; with it, each worker also
    // dispatches each program once so that a driver's own disk cache holds the machine code.
    std::optional<ComputeDispatchState> dispatch_state;
};

// Lives on the game's main thread. Only join (with a positive time-out) and terminate block.
class ShaderPrecompileProcess {
public:
    // ArgumentError for a variant name outside the ten.
    explicit ShaderPrecompileProcess(ShaderPrecompileOptions options = {});
    ShaderPrecompileProcess(const ShaderPrecompileProcess&) = delete;
    ShaderPrecompileProcess& operator=(const ShaderPrecompileProcess&) = delete;
    // Terminates every worker.
    ~ShaderPrecompileProcess();

    // Starts one worker process per group; std::runtime_error "Shader precompile process
    // already started." when its processes exist. A worker that cannot be spawned fails with
    // WorkerProcessError.
    void start();
    // Events received and made since the last poll, never waiting.
    std::vector<ShaderPrecompileEvent> poll_events();
    bool is_alive() const;
    // Waits for each worker in turn, each up to `timeout` (absent: no limit).
    void join(std::optional<std::chrono::duration<double>> timeout = std::nullopt);
    // A terminate request to each, up to 1 s each, then a kill and up to 1 s each.
    void terminate();
    const std::vector<ShaderPrecompileStatus>& worker_statuses() const { return worker_statuses_; }
    // Process ids of the started workers, in worker order.
    std::vector<long long> worker_pids() const;

    const bool compact_shader_compile_source;
    const std::vector<ShaderVariantPair> shader_variants;
    const std::vector<std::vector<ShaderVariantPair>> shader_variant_groups;
    const std::optional<std::string> source_nonce;
    const std::optional<std::set<std::string>> structural_candidate_variant_names;
    const bool prune_binary_cache;
    const bool low_priority;
    ShaderPrecompileStatus status;

private:
    double ms_since_start(std::chrono::steady_clock::time_point moment) const;
    void take_worker_events(std::size_t index, std::vector<ShaderPrecompileEvent>& events);
    void add_worker_event(std::size_t index, ShaderPrecompileEvent event, std::vector<ShaderPrecompileEvent>& events,
                          std::chrono::steady_clock::time_point received);
    std::optional<ShaderPrecompileEvent> recompute_aggregate(std::chrono::steady_clock::time_point now);
    void prune_after_done(std::vector<ShaderPrecompileEvent>& events);

    std::optional<std::filesystem::path> shader_dir_;
    std::optional<ComputeDispatchState> dispatch_state_;
    std::vector<std::unique_ptr<WorkerProcess>> processes_;
    std::vector<ShaderPrecompileStatus> worker_statuses_;
    std::chrono::steady_clock::time_point start_time_;
    bool aggregate_done_reported_ = false;
    bool aggregate_error_reported_ = false;
    bool aggregate_changed_ = false;
    bool cache_pruning_attempted_ = false;
};

// The worker process's whole life: its arguments are the channel's first message.
int run_shader_precompile_worker(WorkerChannel& channel);

}  // namespace voxmire
