// The on-disk cache of driver program binaries of compute variants: one metadata and binary
// pair per exact key (variant, compile source, driver), so that a later run creates a program
// from its binary in milliseconds instead of compiling it. Lookups go by exact key only.
//
// Several processes share one folder without locks: every file is written to a temporary only
// its writer knows and moved into place; a pair's metadata is published last and withdrawn
// first; readers check size and checksum, so a torn pair reads as a miss. Operations that take
// a RawOpenGL work on its (current) context, on the thread that owns it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/shader_compiler/raw_compute_program.hpp"

namespace voxmire {

inline constexpr int SHADER_BINARY_CACHE_VERSION = 1;
inline constexpr const char* SHADER_BINARY_CACHE_DIRNAME = "shader_binary_cache";
inline constexpr const char* SHADER_BINARY_CACHE_DIR_ENV = "VOXMIRE_SHADER_BINARY_CACHE_DIR";
inline constexpr std::chrono::seconds SHADER_BINARY_CACHE_TEMP_MAX_AGE{86400};

struct ShaderBinaryCacheEntry {
    std::filesystem::path metadata_path;
    std::filesystem::path binary_path;
    std::uint32_t binary_format = 0;
    std::string source_hash;
    std::string driver_key;
    std::string variant_name;
    bool operator==(const ShaderBinaryCacheEntry&) const = default;
};

// Milliseconds, 0 for steps that did not run.
struct ShaderProgramBuildTimings {
    double opengl_adapter_init_ms = 0.0;
    double source_hash_ms = 0.0;
    double driver_query_ms = 0.0;
    double shader_compile_wait_ms = 0.0;
    double program_link_wait_ms = 0.0;
    double program_binary_get_ms = 0.0;
    double cache_write_ms = 0.0;
    double total_program_build_ms = 0.0;
    bool operator==(const ShaderProgramBuildTimings&) const = default;
};

struct ShaderBinaryCacheWriteResult {
    ShaderBinaryCacheEntry entry;
    ShaderProgramBuildTimings timings;
};

struct ShaderBinaryCachePruneResult {
    std::filesystem::path cache_dir;
    std::int64_t removed_files = 0;
    std::int64_t removed_bytes = 0;
    std::int64_t kept_files = 0;
    bool operator==(const ShaderBinaryCachePruneResult&) const = default;
};

// A pair whose files passed every check. It carries the very bytes that were checked, so the
// driver gets exactly those: nothing is read again at load.
struct ShaderBinaryCacheCandidate {
    std::filesystem::path metadata_path;
    std::filesystem::path binary_path;
    std::uint32_t binary_format = 0;
    std::int64_t binary_size = 0;
    // Computed from the bytes read.
    std::string binary_sha256;
    std::string source_hash;
    std::string driver_key;
    std::string variant_name;
    // The metadata had no checksum (written before checksums existed).
    bool legacy_metadata = false;
    std::vector<std::uint8_t> binary_data;

    ShaderBinaryCacheEntry entry() const {
        return {metadata_path, binary_path, binary_format, source_hash, driver_key, variant_name};
    }
    bool operator==(const ShaderBinaryCacheCandidate&) const = default;
};

struct ShaderBinaryCachePreflightResult {
    std::string variant_name;
    std::string source_hash;
    std::string driver_key;
    std::filesystem::path metadata_path;
    std::filesystem::path binary_path;
    std::optional<ShaderBinaryCacheCandidate> candidate;
    // One of SHADER_BINARY_CACHE_MISS_REASONS when there is no candidate.
    std::optional<std::string> miss_reason;
    // "Kind('message')" of the failure behind the miss, for the misses that have one.
    std::optional<std::string> error;
    double elapsed_ms = 0.0;

    bool structural_candidate() const { return candidate.has_value(); }
    std::optional<ShaderBinaryCacheEntry> entry() const {
        return candidate ? std::optional<ShaderBinaryCacheEntry>(candidate->entry()) : std::nullopt;
    }
    bool legacy_metadata() const { return candidate && candidate->legacy_metadata; }
};

// In the order the checks run; the first failing check names the miss.
inline constexpr std::string_view SHADER_BINARY_CACHE_MISS_REASONS[] = {
    "metadata_missing",      "metadata_invalid_utf8",   "metadata_unreadable",  "metadata_invalid_json",
    "metadata_not_object",   "cache_version_invalid",   "cache_version_mismatch", "variant_name_invalid",
    "variant_name_mismatch", "source_hash_invalid",     "source_hash_mismatch", "driver_key_invalid",
    "driver_key_mismatch",   "binary_format_invalid",   "binary_size_invalid",  "binary_checksum_invalid",
    "binary_missing",        "binary_unreadable",       "binary_size_mismatch", "binary_checksum_mismatch",
};

// VOXMIRE_SHADER_BINARY_CACHE_DIR when not blank (a leading "~" is the home folder), else
// "shader_binary_cache" in the runtime resources folder.
std::filesystem::path shader_binary_cache_dir();

// SHA-256 of the compile source as 64 lower-case hex digits.
std::string shader_source_hash(std::string_view compile_source);
// "{vendor}|{renderer}|{version}" of the current context.
std::string current_driver_key(const RawOpenGL& gl);
// SHA-256 hex of "1\n{variant}\n{source hash}\n{driver key}".
std::string shader_binary_cache_key(std::string_view variant_name, std::string_view source_hash,
                                    std::string_view driver_key);
// ("{key}.json", "{key}.bin") in the folder (default: shader_binary_cache_dir()).
std::pair<std::filesystem::path, std::filesystem::path> shader_binary_cache_paths(
    std::string_view variant_name, std::string_view source_hash, std::string_view driver_key,
    const std::optional<std::filesystem::path>& cache_dir = std::nullopt);

// Never fails for a file: every file problem is a miss reason. A null `gl` means a new
// RawOpenGL for the current context (which can fail).
ShaderBinaryCachePreflightResult preflight_compute_program_binary_cache(
    std::string_view variant_name, std::string_view compile_source, std::shared_ptr<RawOpenGL> gl = nullptr,
    const std::optional<std::filesystem::path>& cache_dir = std::nullopt);

// OpenGLProgramError exactly when the driver rejects the binary (the caller then invalidates
// the pair). Legacy metadata is upgraded afterwards; a failed upgrade is only a warning.
std::unique_ptr<RawComputeProgram> load_compute_program_binary_cache_candidate(
    const ShaderBinaryCacheCandidate& candidate, std::shared_ptr<RawOpenGL> gl = nullptr);

// Deletes the metadata, then the binary; returns how many existed. Other file-system failures
// propagate.
int invalidate_compute_program_binary_cache_candidate(const ShaderBinaryCacheCandidate& candidate);

// Compiles, reads the binary back, releases the program and writes the pair.
ShaderBinaryCacheWriteResult write_compute_program_binary_cache_with_timings(
    std::string_view variant_name, std::string_view compile_source, std::shared_ptr<RawOpenGL> gl = nullptr,
    const std::optional<std::filesystem::path>& cache_dir = std::nullopt);
ShaderBinaryCacheEntry write_compute_program_binary_cache(
    std::string_view variant_name, std::string_view compile_source, std::shared_ptr<RawOpenGL> gl = nullptr,
    const std::optional<std::filesystem::path>& cache_dir = std::nullopt);
// The same from a program that is already linked (normally a borrowed wrapper); the program is
// neither compiled nor released and stays usable.
ShaderBinaryCacheWriteResult write_linked_compute_program_binary_cache_with_timings(
    std::string_view variant_name, std::string_view compile_source, RawComputeProgram& program,
    const std::optional<std::filesystem::path>& cache_dir = std::nullopt);

// The program of a valid pair, or nullptr on any miss; a driver rejection propagates.
std::unique_ptr<RawComputeProgram> load_compute_program_binary_cache(
    std::string_view variant_name, std::string_view compile_source, std::shared_ptr<RawOpenGL> gl = nullptr,
    const std::optional<std::filesystem::path>& cache_dir = std::nullopt);

// Deletes every key-named ".bin" and ".json" directly in the folder whose stem is not the stem
// of a keep path inside the folder. No keep path inside the folder: nothing is removed.
ShaderBinaryCachePruneResult prune_shader_binary_cache(
    const std::vector<std::filesystem::path>& keep_paths,
    const std::optional<std::filesystem::path>& cache_dir = std::nullopt);

// In a packaged run without the folder override and into an empty cache folder: copies the
// complete pairs of the former location. Returns the number copied; failures are warnings.
int migrate_legacy_packaged_shader_binary_cache_if_needed();
// The same between given folders (the packaged and override conditions are the caller's).
int migrate_legacy_shader_binary_cache(const std::filesystem::path& legacy_dir,
                                       const std::filesystem::path& cache_dir);

// The pair write: sweep temporaries a day old or older (when `sweep_temporaries`), write both
// temporaries, remove the current metadata, move the binary then the metadata into place.
// Temporaries that were not moved are removed whatever happens. `hooks` lets tests refuse moves.
void write_shader_binary_cache_pair(const std::filesystem::path& metadata_path,
                                    const std::filesystem::path& binary_path, std::string_view binary,
                                    std::string_view metadata_text, bool sweep_temporaries = true,
                                    const AtomicReplaceHooks& hooks = default_atomic_replace_hooks());

// The metadata file's text: seven keys sorted, two-space indent, ASCII, one final line feed.
std::string shader_binary_cache_metadata_text(const ShaderBinaryCacheEntry& entry, std::int64_t binary_size,
                                              std::string_view binary_sha256);

// Whether a file name is that of a cache temporary (".{64 hex}.bin.*.tmp", ".{64 hex}.json.*.tmp").
bool is_shader_binary_cache_temporary(std::string_view file_name);

}  // namespace voxmire
