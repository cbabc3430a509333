/*
 * Stores and retrieves OpenGL compute-program binaries as a pair of files per shader variant: a
 * .bin holding the driver's program binary and a .json file recording cache version, variant,
 * source hash, driver key, binary format, size and SHA-256. Both file names come from one SHA-256
 * key over version, variant, source hash and driver key, so a change to any of them gives new
 * paths. Writes go through exclusive, synced temporaries moved over their targets, binary first
 * and metadata last, with the old metadata removed beforehand. Loading checks the metadata, then
 * the binary's size and checksum, and treats each disagreement as a miss. Entries whose metadata
 * lacks a checksum are accepted and then rewritten with one.
 */
#include "core/shader_compiler/shader_binary_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <set>
#include <system_error>

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "utils/errors.hpp"
#include "utils/stopwatch.hpp"
#include "utils/sha256.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using SortedJson = nlohmann::json;

// A non-owning view over the vector's bytes, valid only while the vector is alive and unchanged.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Accepts exactly 64 lowercase hex digits, the shape of a SHA-256 hex digest; uppercase digits are
// rejected.
bool is_lower_hex_key(std::string_view text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An explicit cache folder wins; otherwise the folder chosen by shader_binary_cache_dir
// (environment override or the runtime resources folder).
fs::path folder_or_default(const std::optional<fs::path>& cache_dir) {
    return cache_dir ? *cache_dir : shader_binary_cache_dir();
}

// The whole file, or the reason it could not be read: nothing when it does not exist.
struct FileRead {
    std::optional<std::string> bytes;
    std::optional<std::string> error;
    // Set only when the file was reported absent; both optionals are then empty.
    bool missing = false;
};

// Exactly one outcome is filled: the bytes, a described read error, or the missing flag.
FileRead read_cache_file(const fs::path& path) {
    std::error_code status_error;
    // If the existence check itself fails, the file is not treated as missing; the read below then
    // fails and its exception becomes the error text.
    if (!fs::exists(path, status_error) && !status_error) {
        return {std::nullopt, std::nullopt, true};
    }
    try {
        return {read_file_bytes(path), std::nullopt, false};
    } catch (const std::exception& error) {
        return {std::nullopt, describe_exception(error), false};
    }
}

// A file that is already gone counts as success; any other removal error is thrown.
void remove_if_present(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        throw fs::filesystem_error("Could not remove file", path, error);
    }
}

#if defined(_WIN32)
// Exclusive creation (_O_EXCL) fails with EEXIST when the name is taken, which write_new_temporary
// relies on to retry with a fresh name.
int open_new_owner_only(const fs::path& path) {
    int descriptor = -1;
    const errno_t failure = _wsopen_s(&descriptor, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                                      _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (failure != 0) {
        // _wsopen_s returns its error instead of setting errno, so it is copied into errno to
        // match the POSIX branch that callers read.
        errno = failure;
        return -1;
    }
    return descriptor;
}
long long write_some(int descriptor, const char* bytes, std::size_t count) {
    // _write takes an unsigned count, so each call writes at most 1 GiB; the caller's loop sends
    // the remainder.
    return _write(descriptor, bytes, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
}
int sync_file(int descriptor) { return _commit(descriptor); }
int close_file(int descriptor) { return _close(descriptor); }
#else
int open_new_owner_only(const fs::path& path) {
    // O_EXCL makes creation fail if the name exists, and mode 0600 limits the file to its owner
    // before any bytes are written.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}
long long write_some(int descriptor, const char* bytes, std::size_t count) { return ::write(descriptor, bytes, count); }
int sync_file(int descriptor) { return ::fsync(descriptor); }
int close_file(int descriptor) { return ::close(descriptor); }
#endif

// ".{name}.{random}.tmp" beside the target, created exclusively and readable by its owner only.
fs::path write_new_temporary(const fs::path& target, std::string_view bytes) {
    // Two 32-bit draws are combined into one 64-bit suffix, printed as 16 hex digits.
    std::random_device seed;
    for (;;) {
        // For a target "k.bin" this gives ".k.bin.00ab12cd34ef5678.tmp" in the same folder, which
        // keeps the later move within one directory.
        const fs::path temporary =
            target.parent_path() / fmt::format(".{}.{:016x}.tmp", target.filename().string(),
                                               (static_cast<std::uint64_t>(seed()) << 32) | seed());
        const int descriptor = open_new_owner_only(temporary);
        if (descriptor < 0) {
            // Only a name collision retries; every other open failure is thrown with the errno of
            // the failed open.
            if (errno == EEXIST) {
                continue;
            }
            throw fs::filesystem_error("Could not create shader cache temporary file", temporary,
                                       std::error_code(errno, std::generic_category()));
        }
        std::size_t written = 0;
        int failure = 0;
        // Short writes advance the offset and EINTR repeats the call; any other negative result
        // ends the loop with its errno kept.
        while (written < bytes.size() && failure == 0) {
            const long long count = write_some(descriptor, bytes.data() + written, bytes.size() - written);
            if (count < 0 && errno != EINTR) {
                failure = errno;
            } else if (count > 0) {
                written += static_cast<std::size_t>(count);
            }
        }
        // The data is flushed to storage before the temporary is returned, so the later move never
        // exposes a file whose contents were not yet synced.
        if (failure == 0 && sync_file(descriptor) != 0) {
            failure = errno;
        }
        // The descriptor is closed even after a failure, but a close error only replaces the
        // failure code when nothing failed before.
        if (close_file(descriptor) != 0 && failure == 0) {
            failure = errno;
        }
        if (failure != 0) {
            std::error_code ignored;
            // A partly written temporary is deleted before the error is thrown, so the caller
            // never receives a broken file.
            fs::remove(temporary, ignored);
            throw fs::filesystem_error("Could not write shader cache temporary file", temporary,
                                       std::error_code(failure, std::generic_category()));
        }
        return temporary;
    }
}

// Deletes leftover temporaries of this cache whose last write is at least
// SHADER_BINARY_CACHE_TEMP_MAX_AGE old; younger ones are left in place.
void sweep_old_temporaries(const fs::path& folder) {
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::error_code error;
        // Names that are not this cache's temporaries, and entries whose type cannot be read, are
        // skipped rather than failing the sweep.
        if (!is_shader_binary_cache_temporary(entry.path().filename().string()) || !entry.is_regular_file(error)) {
            continue;
        }
        const fs::file_time_type modified = fs::last_write_time(entry.path(), error);
        // A temporary that disappeared between listing and inspection is simply skipped.
        if (error == std::errc::no_such_file_or_directory) {
            continue;
        }
        if (error) {
            throw fs::filesystem_error("Could not inspect shader cache temporary file", entry.path(), error);
        }
        // The file clock's now is taken once before the scan, so all entries are compared against
        // the same moment.
        if (now - modified >= SHADER_BINARY_CACHE_TEMP_MAX_AGE) {
            remove_if_present(entry.path());
        }
    }
}

// Moves each temporary over its target in order; whatever happens, a temporary that was not
// moved is removed (a failed removal is a warning; the first failure propagates).
void publish_temporaries(std::vector<std::pair<fs::path, fs::path>>& moves, const AtomicReplaceHooks& hooks,
                         const std::function<void()>& before_moves) {
    // Counts completed moves, so the cleanup below touches only temporaries that still exist under
    // their temporary names.
    std::size_t moved = 0;
    try {
        // before_moves runs inside the try, so if it throws every temporary is still cleaned up.
        before_moves();
        for (; moved < moves.size(); ++moved) {
            replace_atomically(moves[moved].first, moves[moved].second, hooks);
        }
    } catch (...) {
        // Temporaries already moved are now the live files and must not be removed; only the rest
        // are deleted.
        for (std::size_t rest = moved; rest < moves.size(); ++rest) {
            std::error_code error;
            fs::remove(moves[rest].first, error);
            if (error && error != std::errc::no_such_file_or_directory) {
                log_to_channel(LogLevel::Warning, fmt::format("Could not remove shader cache temporary file {}: {}",
                                                              moves[rest].first.string(),
                                                              describe_exception(std::system_error(error))));
            }
        }
        // Cleanup failures only log, so the original exception is the one rethrown.
        throw;
    }
}

// Replaces only the metadata file, through a synced temporary and the default replace hooks, with
// no step before the move.
void write_metadata_only(const fs::path& metadata_path, std::string_view text) {
    std::vector<std::pair<fs::path, fs::path>> moves = {{write_new_temporary(metadata_path, text), metadata_path}};
    publish_temporaries(moves, default_atomic_replace_hooks(), [] {});
}

// The checked metadata of a pair, or the miss it gives.
struct MetadataCheck {
    std::optional<SortedJson> object;
    std::string miss_reason;
    std::optional<std::string> error;
};

// Only JSON integers qualify: floats such as 3.0, strings and booleans give nullopt, and so does a
// missing key.
std::optional<std::int64_t> json_integer(const SortedJson& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) {
        return std::nullopt;
    }
    // An unsigned value above INT64_MAX is clamped to INT64_MAX rather than wrapping to a negative
    // number, so a huge binary_size still fails the later size comparison.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return INT64_MAX;
    }
    return found->get<std::int64_t>();
}

// The returned pointer points into the object and is valid only while that object lives and the
// key is unchanged.
const std::string* json_text(const SortedJson& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// Returns a parsed object only when every check passes; otherwise a stable miss reason plus error
// text when the file could not be read or parsed.
MetadataCheck check_metadata(const fs::path& metadata_path, std::string_view variant_name,
                             std::string_view source_hash, std::string_view driver_key) {
    const FileRead read = read_cache_file(metadata_path);
    if (read.missing) {
        return {std::nullopt, "metadata_missing", std::nullopt};
    }
    if (!read.bytes) {
        return {std::nullopt, "metadata_unreadable", read.error};
    }
    const std::string& text = *read.bytes;
    // Invalid UTF-8 is reported with the offset of the first bad byte and counts as a miss.
    if (const auto offset = first_invalid_utf8_offset(text)) {
        return {std::nullopt, "metadata_invalid_utf8",
                describe_exception(ArgumentError(fmt::format("invalid UTF-8 byte at position {}", *offset)))};
    }
    // The JSON library would skip a byte-order mark; a metadata file never starts with one.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return {std::nullopt, "metadata_invalid_json",
                describe_exception(ArgumentError("Unexpected UTF-8 BOM: line 1 column 1 (char 0)"))};
    }
    SortedJson object;
    try {
        object = SortedJson::parse(text);
    } catch (const SortedJson::exception& error) {
        // Every JSON error, a number beyond double range (out_of_range) included: a damaged file
        // is a miss, never a failure of the start-up.
        return {std::nullopt, "metadata_invalid_json", describe_exception(ArgumentError(error.what()))};
    }
    // Semantic misses carry a reason but no error text, unlike the read and parse misses above.
    const auto miss = [](const char* reason) { return MetadataCheck{std::nullopt, reason, std::nullopt}; };
    if (!object.is_object()) {
        return miss("metadata_not_object");
    }
    const std::optional<std::int64_t> version = json_integer(object, "cache_version");
    if (!version) {
        return miss("cache_version_invalid");
    }
    // A different cache version is a miss, so older entries are ignored rather than loaded.
    if (*version != SHADER_BINARY_CACHE_VERSION) {
        return miss("cache_version_mismatch");
    }
    struct IdentityField {
        const char* key;
        std::string_view expected;
        const char* invalid;
        const char* mismatch;
    };
    // Checked in this order, so the first field that is absent or not a string gives its own
    // reason before later fields are looked at.
    const IdentityField identity[] = {
        {"variant_name", variant_name, "variant_name_invalid", "variant_name_mismatch"},
        {"source_hash", source_hash, "source_hash_invalid", "source_hash_mismatch"},
        {"driver_key", driver_key, "driver_key_invalid", "driver_key_mismatch"},
    };
    for (const IdentityField& field : identity) {
        const std::string* stored = json_text(object, field.key);
        if (stored == nullptr) {
            return miss(field.invalid);
        }
        if (*stored != field.expected) {
            return miss(field.mismatch);
        }
    }
    const std::optional<std::int64_t> format = json_integer(object, "binary_format");
    // The bound 4294967295 is the largest uint32, so the later casts of binary_format to
    // std::uint32_t never lose bits.
    if (!format || *format < 1 || *format > 4294967295LL) {
        return miss("binary_format_invalid");
    }
    const std::optional<std::int64_t> size = json_integer(object, "binary_size");
    // Zero or negative sizes are rejected, so an empty binary is never accepted.
    if (!size || *size < 1) {
        return miss("binary_size_invalid");
    }
    // The checksum is optional: its absence marks legacy metadata, but when present it must be a
    // 64-digit lowercase hex string.
    if (object.contains("binary_sha256")) {
        const std::string* checksum = json_text(object, "binary_sha256");
        if (checksum == nullptr || !is_lower_hex_key(*checksum)) {
            return miss("binary_checksum_invalid");
        }
    }
    return {std::move(object), {}, std::nullopt};
}

// The derived values that locate and validate one cache entry: hashes plus the pair of file paths.
struct Identity {
    std::string source_hash;
    std::string driver_key;
    fs::path metadata_path;
    fs::path binary_path;
};

// Queries the driver strings through gl and derives both cache paths from the hashes.
Identity identity_of(std::string_view variant_name, std::string_view compile_source, const RawOpenGL& gl,
                     const std::optional<fs::path>& cache_dir) {
    Identity identity{shader_source_hash(compile_source), current_driver_key(gl), {}, {}};
    std::tie(identity.metadata_path, identity.binary_path) =
        shader_binary_cache_paths(variant_name, identity.source_hash, identity.driver_key, cache_dir);
    return identity;
}

// Rewriting legacy metadata is best effort, so failure is logged as a warning and the already
// loaded program is still returned.
void warn_upgrade_failed(const fs::path& metadata_path, const std::exception& error) {
    log_to_channel(LogLevel::Warning, fmt::format("Could not upgrade accepted legacy shader cache metadata {}: {}",
                                                  metadata_path.string(), describe_exception(error)));
}

// Two-space indentation, non-ASCII escaped, keys in the library's sorted object order, and a
// trailing newline.
std::string metadata_dump(const SortedJson& object) { return object.dump(2, ' ', true) + "\n"; }

// Fetches the linked program's binary and writes the cache pair, filling the retrieval, write and
// total timings.
ShaderBinaryCacheWriteResult write_program_pair(std::string_view variant_name, RawComputeProgram& program,
                                                const Identity& identity, ShaderProgramBuildTimings timings,
                                                Clock::time_point start, bool release_program) {
    ProgramBinaryRetrievalResult retrieved;
    try {
        retrieved = program.get_binary_with_timings();
    } catch (...) {
        // When this function owns the program, it is released on the failure path too, before the
        // exception propagates.
        if (release_program) {
            program.release();
        }
        throw;
    }
    // The program is released as soon as the binary is in hand, before the slower file writes.
    if (release_program) {
        program.release();
    }
    timings.program_binary_get_ms = retrieved.program_binary_get_ms;
    const ShaderBinaryCacheEntry entry{identity.metadata_path, identity.binary_path, retrieved.binary.binary_format,
                                       identity.source_hash,   identity.driver_key,  std::string(variant_name)};
    const Clock::time_point write_start = Clock::now();
    // Views the retrieved binary's bytes, which stay alive in retrieved for the whole write.
    const std::string_view bytes = as_text(retrieved.binary.data);
    // The metadata records the binary's actual byte count and SHA-256, so a later load can detect
    // truncation or corruption.
    write_shader_binary_cache_pair(
        entry.metadata_path, entry.binary_path, bytes,
        shader_binary_cache_metadata_text(entry, static_cast<std::int64_t>(bytes.size()), sha256_hex(bytes)));
    timings.cache_write_ms = milliseconds_since(write_start);
    timings.total_program_build_ms = milliseconds_since(start);
    return {entry, timings};
}

}  // namespace

// A non-blank environment override wins after whitespace trimming; a blank or unset value falls
// back to the runtime resources folder.
fs::path shader_binary_cache_dir() {
    const char* override_value = std::getenv(SHADER_BINARY_CACHE_DIR_ENV);
    const std::string_view text = trim_whitespace(override_value != nullptr ? override_value : "");
    if (text.empty()) {
        return runtime_resources_dir() / SHADER_BINARY_CACHE_DIRNAME;
    }
    // "~/shaders" becomes home / "shaders"; a bare "~" uses substr(1), an empty tail, so it maps
    // to the home folder itself.
    if (text == "~" || text.starts_with("~/")) {
        return PathContext::current().home / std::string(text.substr(std::min<std::size_t>(2, text.size())));
    }
    return fs::path(std::string(text));
}

std::string shader_source_hash(std::string_view compile_source) { return sha256_hex(compile_source); }

// Vendor, renderer and version joined by "|", so a driver update or a GPU change gives a new key
// and misses old entries.
std::string current_driver_key(const RawOpenGL& gl) {
    return fmt::format("{}|{}|{}", gl.get_string(raw_gl::VENDOR), gl.get_string(raw_gl::RENDERER),
                       gl.get_string(raw_gl::VERSION));
}

// Hashes version, variant, source hash and driver key joined by newlines; any change to one of
// these gives a different file name.
std::string shader_binary_cache_key(std::string_view variant_name, std::string_view source_hash,
                                    std::string_view driver_key) {
    return sha256_hex(fmt::format("{}\n{}\n{}\n{}", SHADER_BINARY_CACHE_VERSION, variant_name, source_hash, driver_key));
}

// Both files share the key as stem, for example key.json and key.bin in the chosen folder.
std::pair<fs::path, fs::path> shader_binary_cache_paths(std::string_view variant_name, std::string_view source_hash,
                                                        std::string_view driver_key,
                                                        const std::optional<fs::path>& cache_dir) {
    const fs::path folder = folder_or_default(cache_dir);
    const std::string key = shader_binary_cache_key(variant_name, source_hash, driver_key);
    return {folder / (key + ".json"), folder / (key + ".bin")};
}

// Recognises names made by write_new_temporary for a cache pair, i.e. ".<64 hex>.bin.<suffix>.tmp"
// or ".<64 hex>.json.<suffix>.tmp"; the length check requires more than 69 characters.
bool is_shader_binary_cache_temporary(std::string_view name) {
    if (!name.starts_with(".") || !name.ends_with(".tmp") || name.size() <= 1 + 64 + 4) {
        return false;
    }
    // Drops the leading dot and the trailing ".tmp": for ".<key>.bin.0123456789abcdef.tmp" this
    // leaves "<key>.bin.0123456789abcdef".
    const std::string_view middle = name.substr(1, name.size() - 5);
    if (!is_lower_hex_key(middle.substr(0, 64))) {
        return false;
    }
    const std::string_view after = middle.substr(64);
    return after.starts_with(".bin.") || after.starts_with(".json.");
}

// Builds the metadata text for a freshly written binary, always including the checksum.
std::string shader_binary_cache_metadata_text(const ShaderBinaryCacheEntry& entry, std::int64_t binary_size,
                                              std::string_view binary_sha256) {
    SortedJson object = SortedJson::object();
    object["binary_format"] = entry.binary_format;
    object["binary_sha256"] = std::string(binary_sha256);
    object["binary_size"] = binary_size;
    object["cache_version"] = SHADER_BINARY_CACHE_VERSION;
    object["driver_key"] = entry.driver_key;
    object["source_hash"] = entry.source_hash;
    object["variant_name"] = entry.variant_name;
    return metadata_dump(object);
}

// Directory creation and the optional sweep come first, then both temporaries are written before
// any live file is touched.
void write_shader_binary_cache_pair(const fs::path& metadata_path, const fs::path& binary_path,
                                    std::string_view binary, std::string_view metadata_text, bool sweep_temporaries,
                                    const AtomicReplaceHooks& hooks) {
    fs::create_directories(binary_path.parent_path());
    if (sweep_temporaries) {
        sweep_old_temporaries(binary_path.parent_path());
    }
    std::vector<std::pair<fs::path, fs::path>> moves;
    try {
        // The binary temporary is created first and its pair comes first in moves, so the binary
        // is moved into place before the metadata.
        moves.emplace_back(write_new_temporary(binary_path, binary), binary_path);
        moves.emplace_back(write_new_temporary(metadata_path, metadata_text), metadata_path);
    } catch (...) {
        for (const auto& [temporary, target] : moves) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
        }
        throw;
    }
    // The old metadata is removed before the binary is replaced, so while the move is in progress
    // the pair reads as metadata_missing rather than describing the wrong binary.
    publish_temporaries(moves, hooks, [&] { remove_if_present(metadata_path); });
}

// Validates a cache entry without creating a GL program and reports either a miss reason or a
// candidate holding the binary's bytes, plus the elapsed time.
ShaderBinaryCachePreflightResult preflight_compute_program_binary_cache(std::string_view variant_name,
                                                                        std::string_view compile_source,
                                                                        std::shared_ptr<RawOpenGL> gl,
                                                                        const std::optional<fs::path>& cache_dir) {
    const Clock::time_point start = Clock::now();
    gl = raw_opengl_or_new(std::move(gl));
    const Identity identity = identity_of(variant_name, compile_source, *gl, cache_dir);
    ShaderBinaryCachePreflightResult result{std::string(variant_name), identity.source_hash, identity.driver_key,
                                            identity.metadata_path,    identity.binary_path, std::nullopt,
                                            std::nullopt,              std::nullopt,         0.0};
    // Sets the outcome fields and elapsed time on the shared result and returns a copy of it.
    const auto finish = [&](std::optional<std::string> reason, std::optional<std::string> error) {
        result.miss_reason = std::move(reason);
        result.error = std::move(error);
        result.elapsed_ms = milliseconds_since(start);
        return result;
    };
    MetadataCheck metadata = check_metadata(identity.metadata_path, variant_name, identity.source_hash,
                                            identity.driver_key);
    if (!metadata.object) {
        return finish(metadata.miss_reason, metadata.error);
    }
    const FileRead binary = read_cache_file(identity.binary_path);
    if (binary.missing) {
        return finish("binary_missing", std::nullopt);
    }
    if (!binary.bytes) {
        return finish("binary_unreadable", binary.error);
    }
    const SortedJson& object = *metadata.object;
    // check_metadata already required an integer binary_size of at least 1, so this optional
    // always holds a value here.
    const std::int64_t size = *json_integer(object, "binary_size");
    if (static_cast<std::int64_t>(binary.bytes->size()) != size) {
        return finish("binary_size_mismatch", std::nullopt);
    }
    const std::string digest = sha256_hex(*binary.bytes);
    const std::string* checksum = json_text(object, "binary_sha256");
    // Without a stored checksum the digest cannot be compared, so the size check is the only
    // content check for legacy entries.
    if (checksum != nullptr && *checksum != digest) {
        return finish("binary_checksum_mismatch", std::nullopt);
    }
    // legacy_metadata is true when the metadata had no checksum; the computed digest is kept so
    // the metadata can be upgraded after a successful load.
    result.candidate = ShaderBinaryCacheCandidate{
        identity.metadata_path,
        identity.binary_path,
        static_cast<std::uint32_t>(*json_integer(object, "binary_format")),
        size,
        digest,
        identity.source_hash,
        identity.driver_key,
        std::string(variant_name),
        checksum == nullptr,
        std::vector<std::uint8_t>(binary.bytes->begin(), binary.bytes->end())};
    return finish(std::nullopt, std::nullopt);
}

// Builds the program from a preflighted candidate, then upgrades legacy metadata; a failed upgrade
// only logs.
std::unique_ptr<RawComputeProgram> load_compute_program_binary_cache_candidate(
    const ShaderBinaryCacheCandidate& candidate, std::shared_ptr<RawOpenGL> gl) {
    auto program = RawComputeProgram::from_binary(ProgramBinary{candidate.binary_format, candidate.binary_data},
                                                  raw_opengl_or_new(std::move(gl)));
    // The upgraded metadata is regenerated from the candidate's fields rather than from the stored
    // JSON, and now includes the checksum.
    if (candidate.legacy_metadata) {
        try {
            write_metadata_only(candidate.metadata_path,
                                shader_binary_cache_metadata_text(candidate.entry(), candidate.binary_size,
                                                                  candidate.binary_sha256));
        } catch (const std::exception& error) {
            warn_upgrade_failed(candidate.metadata_path, error);
        }
    }
    return program;
}

// Deletes both files of a candidate and returns how many actually existed, from 0 to 2; a missing
// file is not an error.
int invalidate_compute_program_binary_cache_candidate(const ShaderBinaryCacheCandidate& candidate) {
    int removed = 0;
    for (const fs::path& path : {candidate.metadata_path, candidate.binary_path}) {
        std::error_code error;
        const bool existed = fs::remove(path, error);
        if (error && error != std::errc::no_such_file_or_directory) {
            throw fs::filesystem_error("Could not remove shader cache file", path, error);
        }
        removed += existed ? 1 : 0;
    }
    return removed;
}

// Compiles and links the source, then caches its binary, recording a timing for each stage from
// start to finish.
ShaderBinaryCacheWriteResult write_compute_program_binary_cache_with_timings(std::string_view variant_name,
                                                                             std::string_view compile_source,
                                                                             std::shared_ptr<RawOpenGL> gl,
                                                                             const std::optional<fs::path>& cache_dir) {
    const Clock::time_point start = Clock::now();
    ShaderProgramBuildTimings timings;
    // The adapter-creation time is recorded only when this call had to create the adapter.
    if (!gl) {
        gl = std::make_shared<RawOpenGL>();
        timings.opengl_adapter_init_ms = milliseconds_since(start);
    }
    Clock::time_point step = Clock::now();
    Identity identity{shader_source_hash(compile_source), {}, {}, {}};
    timings.source_hash_ms = milliseconds_since(step);
    step = Clock::now();
    identity.driver_key = current_driver_key(*gl);
    timings.driver_query_ms = milliseconds_since(step);
    std::tie(identity.metadata_path, identity.binary_path) =
        shader_binary_cache_paths(variant_name, identity.source_hash, identity.driver_key, cache_dir);
    // The folder is created before compiling, so a folder that cannot be created fails before the
    // compile work is done.
    fs::create_directories(identity.binary_path.parent_path());
    RawComputeProgramBuildResult built = RawComputeProgram::from_source_with_timings(compile_source, gl);
    timings.shader_compile_wait_ms = built.timings.shader_compile_wait_ms;
    timings.program_link_wait_ms = built.timings.program_link_wait_ms;
    // Passing true lets write_program_pair release this temporary program once its binary is
    // retrieved.
    return write_program_pair(variant_name, *built.program, identity, timings, start, true);
}

ShaderBinaryCacheEntry write_compute_program_binary_cache(std::string_view variant_name,
                                                          std::string_view compile_source,
                                                          std::shared_ptr<RawOpenGL> gl,
                                                          const std::optional<fs::path>& cache_dir) {
    return write_compute_program_binary_cache_with_timings(variant_name, compile_source, std::move(gl), cache_dir)
        .entry;
}

// Caches the binary of a program the caller already linked; the program stays owned by the caller
// and is not released.
ShaderBinaryCacheWriteResult write_linked_compute_program_binary_cache_with_timings(
    std::string_view variant_name, std::string_view compile_source, RawComputeProgram& program,
    const std::optional<fs::path>& cache_dir) {
    const Clock::time_point start = Clock::now();
    ShaderProgramBuildTimings timings;
    Clock::time_point step = Clock::now();
    Identity identity{shader_source_hash(compile_source), {}, {}, {}};
    timings.source_hash_ms = milliseconds_since(step);
    step = Clock::now();
    // The driver key comes from the program's own GL adapter, so it matches the context the binary
    // came from.
    identity.driver_key = current_driver_key(*program.gl());
    timings.driver_query_ms = milliseconds_since(step);
    std::tie(identity.metadata_path, identity.binary_path) =
        shader_binary_cache_paths(variant_name, identity.source_hash, identity.driver_key, cache_dir);
    fs::create_directories(identity.binary_path.parent_path());
    return write_program_pair(variant_name, program, identity, timings, start, false);
}

// Returns nullptr on any miss, but unlike the preflight path an unreadable binary file throws.
std::unique_ptr<RawComputeProgram> load_compute_program_binary_cache(std::string_view variant_name,
                                                                     std::string_view compile_source,
                                                                     std::shared_ptr<RawOpenGL> gl,
                                                                     const std::optional<fs::path>& cache_dir) {
    gl = raw_opengl_or_new(std::move(gl));
    const Identity identity = identity_of(variant_name, compile_source, *gl, cache_dir);
    MetadataCheck metadata = check_metadata(identity.metadata_path, variant_name, identity.source_hash,
                                            identity.driver_key);
    if (!metadata.object) {
        return nullptr;
    }
    const FileRead binary = read_cache_file(identity.binary_path);
    if (binary.missing) {
        return nullptr;
    }
    // read_cache_file sets error whenever bytes are absent and the file is not missing, so the
    // dereference has a value.
    if (!binary.bytes) {
        throw std::runtime_error(*binary.error);
    }
    SortedJson& object = *metadata.object;
    const std::string digest = sha256_hex(*binary.bytes);
    const std::string* checksum = json_text(object, "binary_sha256");
    // A size or checksum mismatch is a miss: nullptr is returned and the files stay on disk.
    if (static_cast<std::int64_t>(binary.bytes->size()) != *json_integer(object, "binary_size") ||
        (checksum != nullptr && *checksum != digest)) {
        return nullptr;
    }
    auto program = RawComputeProgram::from_binary(
        ProgramBinary{static_cast<std::uint32_t>(*json_integer(object, "binary_format")),
                      std::vector<std::uint8_t>(binary.bytes->begin(), binary.bytes->end())},
        gl);
    // For legacy metadata the checksum is added to the parsed object, so the rewrite keeps its
    // other stored fields.
    if (checksum == nullptr) {
        object["binary_sha256"] = digest;
        try {
            write_metadata_only(identity.metadata_path, metadata_dump(object));
        } catch (const std::exception& error) {
            warn_upgrade_failed(identity.metadata_path, error);
        }
    }
    return program;
}

ShaderBinaryCachePruneResult prune_shader_binary_cache(const std::vector<fs::path>& keep_paths,
                                                       const std::optional<fs::path>& cache_dir) {
    // The folder is made absolute and canonical so that keep paths resolved the same way compare
    // equal.
    const fs::path folder = fs::weakly_canonical(fs::absolute(folder_or_default(cache_dir)));
    ShaderBinaryCachePruneResult result{folder, 0, 0, 0};
    if (!fs::is_directory(folder)) {
        return result;
    }
    std::set<std::string> keep;
    for (const fs::path& path : keep_paths) {
        const fs::path resolved = fs::weakly_canonical(fs::absolute(path));
        const std::string suffix = resolved.extension().string();
        // Only .bin or .json paths directly inside the cache folder count; each adds its stem, so
        // keeping either file keeps the whole pair.
        if (resolved.parent_path() == folder && (suffix == ".bin" || suffix == ".json")) {
            keep.insert(resolved.stem().string());
        }
    }
    // An empty keep set removes nothing, so an empty or unrelated list never wipes the cache.
    if (keep.empty()) {
        return result;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string suffix = entry.path().extension().string();
        const std::string stem = entry.path().stem().string();
        // Only key-named pairs are considered; temporaries such as ".<key>.bin.<suffix>.tmp" have
        // a non-hex stem and are skipped.
        if (!entry.is_regular_file() || (suffix != ".bin" && suffix != ".json") || !is_lower_hex_key(stem)) {
            continue;
        }
        if (keep.contains(stem)) {
            ++result.kept_files;
            continue;
        }
        // The size is read before removal; kept_files counts files, so a kept pair adds 2.
        const auto bytes = static_cast<std::int64_t>(entry.file_size());
        fs::remove(entry.path());
        result.removed_bytes += bytes;
        ++result.removed_files;
    }
    return result;
}

int migrate_legacy_packaged_shader_binary_cache_if_needed() {
    const PathContext context = PathContext::current();
    const char* override_value = std::getenv(SHADER_BINARY_CACHE_DIR_ENV);
    if (!context.packaged || !trim_whitespace(override_value != nullptr ? override_value : "").empty()) {
        return 0;
    }
    return migrate_legacy_shader_binary_cache(runtime_output_root(context) / ".resources" / SHADER_BINARY_CACHE_DIRNAME,
                                              shader_binary_cache_dir());
}

// Copies valid pairs from legacy_dir into an empty cache_dir and returns the count copied; errors
// are logged and never thrown.
int migrate_legacy_shader_binary_cache(const fs::path& legacy_dir, const fs::path& cache_dir) {
    std::vector<fs::path> listed;
    try {
        const auto has_entries = [](const fs::path& folder) {
            return fs::is_directory(folder) && fs::directory_iterator(folder) != fs::directory_iterator();
        };
        // Nothing happens when both paths resolve to the same folder, the destination already has
        // entries, or there is no legacy folder.
        if (fs::weakly_canonical(fs::absolute(cache_dir)) == fs::weakly_canonical(fs::absolute(legacy_dir)) ||
            has_entries(cache_dir) || !fs::is_directory(legacy_dir)) {
            return 0;
        }
        fs::create_directories(cache_dir);
        // Checked again after creating the folder, so entries that appeared in the meantime are
        // never overwritten.
        if (has_entries(cache_dir)) {
            return 0;
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(legacy_dir)) {
            if (entry.path().extension() == ".json") {
                listed.push_back(entry.path());
            }
        }
        // Sorting fixes the copy order, so with partial failures the same pairs are attempted in
        // the same order on each run.
        std::sort(listed.begin(), listed.end());
    } catch (const std::exception& error) {
        log_to_channel(LogLevel::Warning,
                       fmt::format("Could not inspect the legacy shader cache: {}", describe_exception(error)));
        return 0;
    }
    int copied = 0;
    for (const fs::path& metadata : listed) {
        const std::string stem = metadata.stem().string();
        const fs::path binary = legacy_dir / (stem + ".bin");
        try {
            const auto plain_file = [](const fs::path& path) {
                // symlink_status does not follow links, so a symbolic link is never treated as a
                // plain file and is not copied.
                return fs::is_regular_file(fs::symlink_status(path));
            };
            // A pair is copied only if both legacy files are plain files, the stem is a cache key,
            // and neither destination name exists in any form.
            if (!plain_file(metadata) || !is_lower_hex_key(stem) || !plain_file(binary) ||
                fs::exists(fs::symlink_status(cache_dir / metadata.filename())) ||
                fs::exists(fs::symlink_status(cache_dir / binary.filename()))) {
                continue;
            }
            // The metadata is copied unchanged, and the sweep is off because cache_dir was empty
            // when migration began.
            write_shader_binary_cache_pair(cache_dir / metadata.filename(), cache_dir / binary.filename(),
                                           read_file_bytes(binary), read_file_bytes(metadata), false);
            ++copied;
        } catch (const std::exception& error) {
            log_to_channel(LogLevel::Warning, fmt::format("Could not copy legacy shader cache entry {}: {}", stem,
                                                          describe_exception(error)));
        }
    }
    if (copied > 0) {
        log_to_channel(LogLevel::Info, fmt::format("Copied {} legacy shader cache {} to {}", copied,
                                                   copied == 1 ? "entry" : "entries", cache_dir.string()));
    }
    return copied;
}

}  // namespace voxmire
