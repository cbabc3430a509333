// Turns a shader entry file into the compile source handed to the driver: the full text (from
// the built-in table or from the files with includes expanded), variant defines after the
// version line, the benchmark nonce, and optional compaction. The compile source of a compute
// variant must come out byte for byte the same in the game and in the precompile workers: its
// digest is part of the program-binary cache key.
//
// The environment switches are read afresh on every call, trimmed and compared without regard
// to case. Pure functions otherwise; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/shader_compiler/shader_source_table.hpp"

namespace voxmire {

inline constexpr const char* SHADER_SOURCE_OVERRIDE_ENV = "VOXMIRE_SHADER_SOURCE";
inline constexpr const char* SHADER_COMPILE_SOURCE_COMPACTION_ENV = "VOXMIRE_COMPACT_SHADER_COMPILE_SOURCE";
inline constexpr const char* SHADER_BENCHMARK_SOURCE_NONCE_ENV = "VOXMIRE_SHADER_PRECOMPILE_BENCHMARK_NONCE";
// No shader reads it: it only changes the text, its digest and so every cache identity.
inline constexpr const char* SHADER_BENCHMARK_SOURCE_NONCE_DEFINE = "VOXMIRE_SHADER_PRECOMPILE_BENCHMARK_NONCE";

// The full text of the entry file at `shader_path` (normally resource_path("assets", "shaders",
// name)): from the built-in table when VOXMIRE_SHADER_SOURCE says "1", "yes", "true", "embed" or
// "embedded", from the files when it says "0", "no", "file", "false" or "files", otherwise from
// the table in a packaged run that has one and from the files elsewhere.
// Table failures: std::runtime_error "Embedded shader sources are enabled, but generated shader
// sources are not bundled.", ArgumentError "Shader path does not contain an assets/shaders file:
// {path}", LookupError "Embedded shader '{name}' was not generated."; file failures as
// load_expanded_shader_file.
std::string load_shader_source(const std::filesystem::path& shader_path);
// The same over a given table (nullptr: none) and kind of run.
std::string load_shader_source(const std::filesystem::path& shader_path, const ShaderSourceTable* table,
                               bool packaged);

// The table key of an entry path: its parts after the last consecutive "assets", "shaders"
// pair, joined by "/" (so an installation below another folder named "shaders" still finds its
// programs); ArgumentError as above for a path without such a pair.
std::string shader_asset_name(const std::filesystem::path& shader_path);

using ShaderDefineValue = std::variant<bool, std::int64_t>;
using ShaderDefines = std::vector<std::pair<std::string, ShaderDefineValue>>;

// One "#define NAME VALUE" line per define, in order, right after the first line, which must
// begin with "#version" after leading white space (ArgumentError "GLSL shader source must start
// with a #version directive." otherwise). No defines: the text unchanged, whatever it holds.
std::string build_shader_variant_source(std::string_view source, const ShaderDefines& defines);

// The nonce text is `nonce` when given, else VOXMIRE_SHADER_PRECOMPILE_BENCHMARK_NONCE; blank:
// the source unchanged; otherwise a decimal whole number with an optional sign (ArgumentError
// otherwise), inserted as the nonce define in plain decimal (" 007" gives 7, "+5" gives 5, any
// number of digits).
std::string apply_shader_benchmark_source_nonce(std::string_view source,
                                                std::optional<std::string_view> nonce = std::nullopt);
std::string apply_shader_benchmark_source_nonce(std::string_view source, std::int64_t nonce);

// Comments removed outside quoted runs, then blank lines dropped, trailing white space removed
// and lines joined by line feeds with a final one (the empty text when nothing remains).
// Directives, `#line` among them, stay as they are.
std::string strip_shader_compile_source(std::string_view source);

// VOXMIRE_COMPACT_SHADER_COMPILE_SOURCE: "1", "on", "yes", "true" or "compact" give true; "0",
// "no", "off", "false" or "readable" false; anything else the default.
bool should_compact_shader_compile_source(bool default_value = true);

// A program's two texts: the readable source (the entry loaded with its includes, then the
// benchmark nonce) and the compile source handed to the driver (the readable source, compacted
// when `compact`), with the milliseconds each step took.
struct PreparedShaderSource {
    std::string readable_source;
    std::string compile_source;
    double load_ms = 0.0;
    double compaction_ms = 0.0;
    bool compacted = false;
};

// The one way every compile source is built: the start-up loader, the family loader, the cache
// prune planning and the precompile workers all call it, so their cache identities agree.
// `nonce` as for apply_shader_benchmark_source_nonce (absent: the environment's).
PreparedShaderSource prepare_shader_compile_source(const std::filesystem::path& shader_path, bool compact,
                                                   std::optional<std::string_view> nonce = std::nullopt);

}  // namespace voxmire
