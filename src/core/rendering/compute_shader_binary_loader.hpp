// Installs a complete anti-aliasing shader family (or all ten full variants) from the
// program-binary cache while the game keeps running: one variant per step, every member
// preflighted first, then every member's verified bytes loaded into the driver, and only then
// all programs switched in at once. A miss or a rejected binary cancels the attempt and leaves
// the programs in use untouched; a binary the driver rejects is deleted from the cache.
//
// The loader owns only the programs of the attempt in progress; everything it installs goes to
// its host (the compute renderer), which keeps the program slots. Main thread, with the host's
// OpenGL context current; at most one attempt at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/rendering/compute_shader_variants.hpp"
#include "core/shader_compiler/shader_binary_cache.hpp"

namespace voxmire {

class RawOpenGL;
class ShaderProgram;

// A family given as the enumeration or as its text ("uniform", "adaptive"); other text is an
// ArgumentError when the argument is built.
class ComputeShaderFamilyArgument {
public:
    ComputeShaderFamilyArgument(ComputeShaderFamily family) : family_(family) {}
    ComputeShaderFamilyArgument(std::string_view text) : family_(compute_shader_family_from_text(text)) {}
    ComputeShaderFamilyArgument(const char* text) : ComputeShaderFamilyArgument(std::string_view(text)) {}
    ComputeShaderFamily family() const { return family_; }

private:
    ComputeShaderFamily family_;
};

// The last completed preflight of an attempt: every member's result in entry order.
struct FullShaderBinaryCachePreflight {
    std::vector<std::pair<std::string, ShaderBinaryCachePreflightResult>> entries;
    double elapsed_ms = 0.0;

    int candidate_count() const;
    int miss_count() const { return static_cast<int>(entries.size()) - candidate_count(); }
    bool all_entries_are_candidates() const { return miss_count() == 0; }
    // The result of a variant, nullptr when this preflight did not cover it.
    const ShaderBinaryCachePreflightResult* find(std::string_view variant_name) const;
};

// The identity of the cache bytes accepted into one linked program.
struct LoadedShaderBinaryArtifact {
    int cache_version = SHADER_BINARY_CACHE_VERSION;
    std::string variant_name;
    std::string shader_name;
    std::string renderer_attribute;
    std::string source_sha256;
    std::string driver_key;
    // Recomputed from the variant name, source hash and driver key, not read from the files.
    std::string cache_key;
    std::uint32_t binary_format = 0;
    std::int64_t binary_size = 0;
    std::string binary_sha256;
    std::uint32_t program_id = 0;
    bool operator==(const LoadedShaderBinaryArtifact&) const = default;
};

// Counters and timings for inspection; only the install's summary line reads them.
struct ShaderBinaryLoadMetrics {
    int full_attempts = 0;
    int full_successes = 0;
    int full_failures = 0;
    double full_last_ms = 0.0;
    double full_program_load_ms = 0.0;
    double full_activation_ms = 0.0;
    int full_loaded_variants = 0;
    double full_preflight_ms = 0.0;
    int full_preflight_candidates = 0;
    int full_preflight_misses = 0;
    std::map<std::string, std::string> full_preflight_miss_reasons;
    std::map<std::string, double> variant_load_ms;
    std::optional<std::string> last_failure;
};

// One attempt in progress.
struct FullShaderBinaryLoadState {
    struct QueuedCandidate {
        ShaderBinaryCacheCandidate candidate;
        std::string shader_name;
        std::string attribute_name;
    };

    std::vector<ShaderBinaryVariantEntry> variant_entries;
    // Absent for the full set.
    std::optional<ComputeShaderFamily> shader_family;
    std::map<std::string, LoadedShaderBinaryArtifact> previous_artifacts;
    std::vector<ShaderBinaryVariantEntry> preflight_queue;
    std::vector<std::pair<std::string, ShaderBinaryCachePreflightResult>> preflight_entries;
    std::shared_ptr<RawOpenGL> gl;
    double preflight_ms = 0.0;
    std::vector<QueuedCandidate> queue;
    std::map<std::string, std::unique_ptr<ShaderProgram>> loaded_programs;
    std::map<std::string, LoadedShaderBinaryArtifact> loaded_artifacts;
    // In load order; owned by `loaded_programs` until the install hands them over.
    std::vector<ShaderProgram*> new_programs;
    std::chrono::steady_clock::time_point started_at;
    double program_load_ms = 0.0;
    int loaded_variants = 0;
};

// What the loader needs of the renderer that keeps the program slots.
class ComputeShaderFamilyHost {
public:
    virtual ~ComputeShaderFamilyHost() = default;

    virtual bool full_shader_variants_ready() const = 0;
    virtual std::optional<ComputeShaderFamily> loaded_compute_shader_family() const = 0;
    // Ready flag set with no family recorded: every variant is present.
    virtual void _record_full_shader_variant_set_installed() = 0;
    virtual void _clear_defer_full_shader_compile() = 0;
    virtual void _set_compiled_compute_shader_program(std::string_view attribute_name,
                                                      std::unique_ptr<ShaderProgram> program) = 0;
    // The final variants of the family the anti-aliasing settings need, normal mode.
    virtual void _activate_full_compute_programs() = 0;
    // Stores the programs, empties the other family's slots, records the family, activates it
    // and releases the replaced programs that are not among the new ones.
    virtual void _replace_compute_shader_family_programs(
        ComputeShaderFamily family, std::map<std::string, std::unique_ptr<ShaderProgram>> programs) = 0;
    virtual void _sync_adaptive_antialiasing_targets() = 0;
    virtual void _setup_static_compute_bindings() = 0;
    // Optional: a host without first-use prewarming keeps the default.
    virtual void _mark_full_shader_first_use_prewarm_pending() {}

protected:
    ComputeShaderFamilyHost() = default;
    ComputeShaderFamilyHost(const ComputeShaderFamilyHost&) = default;
    ComputeShaderFamilyHost& operator=(const ComputeShaderFamilyHost&) = default;
};

struct ComputeShaderBinaryLoaderOptions {
    // In place of resource_path("assets", "shaders").
    std::optional<std::filesystem::path> shader_dir;
    // In place of shader_binary_cache_dir().
    std::optional<std::filesystem::path> cache_dir;
    // Builds each attempt's entry-point table; null: RawOpenGL().
    std::function<std::shared_ptr<RawOpenGL>()> raw_opengl_factory;
};

class ComputeShaderBinaryLoader {
public:
    static constexpr bool COMPACT_SHADER_COMPILE_SOURCE = false;

    explicit ComputeShaderBinaryLoader(ComputeShaderFamilyHost& host, ComputeShaderBinaryLoaderOptions options = {});
    ComputeShaderBinaryLoader(const ComputeShaderBinaryLoader&) = delete;
    ComputeShaderBinaryLoader& operator=(const ComputeShaderBinaryLoader&) = delete;
    // Releases the programs of an attempt still in progress.
    ~ComputeShaderBinaryLoader();

    bool is_compute_shader_family_ready(ComputeShaderFamilyArgument family) const;
    bool begin_compute_shader_family_binary_cache_load(ComputeShaderFamilyArgument family);
    bool begin_full_shader_binary_cache_load();
    // The whole preflight of a family at once: true when the cache can supply every member (the
    // attempt then waits with its load queue filled) or the family is installed already.
    bool preflight_compute_shader_family_binary_cache(ComputeShaderFamilyArgument family);
    bool has_pending_full_shader_binary_cache_load() const { return state_.has_value(); }
    bool has_pending_full_shader_binary_cache_preflight() const;
    // One step; true only when this step installed the set, or when no attempt exists and full
    // programs are installed. Without an attempt and without full programs it begins the full set.
    bool load_next_full_shader_binary_cache_variant();
    bool cancel_pending_full_shader_binary_cache_load();
    // Blocking loaders that run every step in one call; the game never calls them.
    bool load_compute_shader_family_binary_cache(ComputeShaderFamilyArgument family);
    bool load_full_shader_binary_cache();

    // The compile source of an entry file, built as everywhere else that names a cache identity.
    std::string _compute_program_binary_cache_source(std::string_view shader_name) const;
    bool compact_shader_compile_source() const;

    const std::optional<FullShaderBinaryCachePreflight>& full_shader_binary_cache_preflight() const {
        return preflight_;
    }
    const std::optional<FullShaderBinaryLoadState>& full_shader_binary_load_state() const { return state_; }
    const std::map<std::string, LoadedShaderBinaryArtifact>& full_shader_binary_artifacts() const {
        return artifacts_;
    }
    const ShaderBinaryLoadMetrics& shader_binary_load_metrics() const { return metrics_; }

private:
    bool _begin_shader_binary_cache_load(std::vector<ShaderBinaryVariantEntry> entries,
                                         std::optional<ComputeShaderFamily> family);
    bool _step_pending_attempt();
    void _preflight_next_full_shader_binary_cache_variant();
    void _record_full_shader_binary_cache_preflight(FullShaderBinaryCachePreflight preflight);
    bool _load_next_queued_candidate();
    bool _finish_full_shader_binary_cache_load();
    void _cancel_full_shader_binary_cache_load(const std::string& failure);
    void _invalidate_rejected_shader_binary_cache_candidate(const ShaderBinaryCacheCandidate& candidate);

    ComputeShaderFamilyHost& host_;
    std::filesystem::path shader_dir_;
    std::optional<std::filesystem::path> cache_dir_;
    std::function<std::shared_ptr<RawOpenGL>()> raw_opengl_factory_;
    std::optional<FullShaderBinaryLoadState> state_;
    std::optional<FullShaderBinaryCachePreflight> preflight_;
    std::map<std::string, LoadedShaderBinaryArtifact> artifacts_;
    ShaderBinaryLoadMetrics metrics_;
};

}  // namespace voxmire
