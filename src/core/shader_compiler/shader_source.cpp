/*
 * Produces GLSL text for compiling. It loads a shader either from disk or from a table of embedded
 * sources, inserts #define lines right after the #version line, and can compact the text by
 * removing comments, trailing whitespace and blank lines. Environment switches can override both
 * the choice of source and compaction, and a benchmark nonce can come from an argument or from the
 * environment. prepare_shader_compile_source chains these steps: load, apply the nonce, then
 * compact if asked, timing each stage.
 */
#include "core/shader_compiler/shader_source.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "core/paths.hpp"
#include "core/shader_compiler/shader_include_expansion.hpp"
#include "utils/errors.hpp"
#include "utils/text_format.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;

// The variable's value trimmed and in lower case; empty when unset.
std::string environment_switch(const char* name) {
    // An unset variable and a blank one both come back empty, and empty matches neither word list
    // in the callers.
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return {};
    }
    std::string text(trim_whitespace(value));
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

template <std::size_t N>
bool is_one_of(const std::string& value, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), value) != words.end();
}

// The environment switch wins in either direction. For example, "EMBED" is lowercased to "embed"
// and forces the table. Any other value falls back to using the table only when running packaged
// and a table exists.
bool use_builtin_table(const ShaderSourceTable* table, bool packaged) {
    const std::string choice = environment_switch(SHADER_SOURCE_OVERRIDE_ENV);
    if (is_one_of(choice, std::array<std::string_view, 5>{"1", "yes", "true", "embed", "embedded"})) {
        return true;
    }
    if (is_one_of(choice, std::array<std::string_view, 5>{"0", "no", "file", "false", "files"})) {
        return false;
    }
    return packaged && table != nullptr;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// The first line with its break (one is added when the text has none) and the rest.
std::pair<std::string, std::string_view> split_first_line(std::string_view text) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) {
        return {std::string(text) + "\n", {}};
    }
    // A CRLF pair stays with the first line as two characters, while a lone CR or LF is one.
    // "#version 430\r\nvoid" splits before "void".
    const std::size_t rest = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1;
    return {std::string(text.substr(0, rest)), text.substr(rest)};
}

// " 007" -> "7", "+5" -> "5", "-0" -> "0"; nothing for text that is not a decimal whole number.
std::optional<std::string> plain_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // All zeros, such as "000" or "-0", collapses to "0" without a sign.
    const std::size_t first_nonzero = text.find_first_not_of('0');
    if (first_nonzero == std::string_view::npos) {
        return "0";
    }
    return (negative ? "-" : "") + std::string(text.substr(first_nonzero));
}

// With no lines to insert, the source is returned unchanged and is not checked for #version.
std::string insert_define_lines(std::string_view source, const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return std::string(source);
    }
    // Only leading whitespace is skipped before the check, so a comment or blank line before
    // #version makes the source rejected.
    std::string_view first = source.substr(0, source.find_first_of("\r\n"));
    while (!first.empty() && is_blank(first.front())) {
        first.remove_prefix(1);
    }
    if (!first.starts_with("#version")) {
        throw ArgumentError("GLSL shader source must start with a #version directive.");
    }
    // The define lines go directly after the version line, in the given order, because GLSL
    // requires #version before anything else.
    auto [version_line, rest] = split_first_line(source);
    std::string result = std::move(version_line);
    for (const std::string& line : lines) {
        result += line;
    }
    result += rest;
    return result;
}

// Drops comments outside quoted runs; a line break inside a block comment stays as one LF.
std::string strip_comments(std::string_view source) {
    std::string output;
    output.reserve(source.size());
    std::size_t at = 0;
    while (at < source.size()) {
        const char c = source[at];
        // Inside quotes, a backslash copies itself and the next character, so an escaped quote
        // does not end the run. An unterminated quote copies through to the end.
        if (c == '"' || c == '\'') {
            output += c;
            ++at;
            while (at < source.size()) {
                const char quoted = source[at];
                if (quoted == '\\' && at + 1 < source.size()) {
                    output.append(source.substr(at, 2));
                    at += 2;
                    continue;
                }
                output += quoted;
                ++at;
                if (quoted == c) {
                    break;
                }
            }
        } else if (source.substr(at, 2) == "//") {
            // The comment body is dropped, but the line break that ends it is kept.
            at = std::min(source.find_first_of("\r\n", at), source.size());
        } else if (source.substr(at, 2) == "/*") {
            if (!output.empty() && !is_blank(output.back())) {
                output += ' ';
            }
            const std::size_t close = source.find("*/", at + 2);
            const std::size_t end = close == std::string_view::npos ? source.size() : close;
            for (std::size_t k = at + 2; k < end; ++k) {
                // A CR immediately followed by LF is skipped, so a CRLF inside the comment yields
                // one LF, not two.
                if (source[k] == '\n' || (source[k] == '\r' && (k + 1 >= end || source[k + 1] != '\n'))) {
                    output += '\n';
                }
            }
            // An unclosed block comment consumes the rest of the source.
            at = close == std::string_view::npos ? source.size() : close + 2;
        } else {
            output += c;
            ++at;
        }
    }
    return output;
}

}  // namespace

std::string shader_asset_name(const fs::path& shader_path) {
    const std::vector<fs::path> parts(shader_path.begin(), shader_path.end());
    // Searches from the end, so the last assets/shaders pair wins.
    // "/x/assets/shaders/post/blur.comp" gives "post/blur.comp", and a path that ends at shaders
    // gives an empty name.
    for (std::size_t index = parts.size(); index >= 2; --index) {
        if (parts[index - 2] == "assets" && parts[index - 1] == "shaders") {
            std::string name;
            for (std::size_t rest = index; rest < parts.size(); ++rest) {
                name += (name.empty() ? "" : "/") + parts[rest].string();
            }
            return name;
        }
    }
    throw ArgumentError(fmt::format("Shader path does not contain an assets/shaders file: {}", shader_path.string()));
}

std::string load_shader_source(const fs::path& shader_path) {
    return load_shader_source(shader_path, builtin_shader_table(), PathContext::current().packaged);
}

std::string load_shader_source(const fs::path& shader_path, const ShaderSourceTable* table, bool packaged) {
    if (!use_builtin_table(table, packaged)) {
        return load_expanded_shader_file(shader_path);
    }
    if (table == nullptr) {
        // Reached when the environment forces the embedded table but no table is bundled.
        throw std::runtime_error("Embedded shader sources are enabled, but generated shader sources are not bundled.");
    }
    const std::string name = shader_asset_name(shader_path);
    const auto found = table->find(name);
    if (found == table->end()) {
        throw LookupError(fmt::format("Embedded shader '{}' was not generated.", name));
    }
    return found->second;
}

std::string build_shader_variant_source(std::string_view source, const ShaderDefines& defines) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : defines) {
        // Booleans become 1 or 0 and integers are written as they are, one line per define in the
        // iteration order of `defines`.
        const std::int64_t number = std::holds_alternative<bool>(value) ? (std::get<bool>(value) ? 1 : 0)
                                                                         : std::get<std::int64_t>(value);
        lines.push_back(fmt::format("#define {} {}\n", name, number));
    }
    return insert_define_lines(source, lines);
}

std::string apply_shader_benchmark_source_nonce(std::string_view source, std::optional<std::string_view> nonce) {
    const char* variable = std::getenv(SHADER_BENCHMARK_SOURCE_NONCE_ENV);
    // An explicit nonce takes precedence over the variable even when it is blank, in which case
    // the source is returned unchanged.
    const std::string_view text = trim_whitespace(nonce ? *nonce : (variable != nullptr ? variable : ""));
    if (text.empty()) {
        return std::string(source);
    }
    const std::optional<std::string> number = plain_decimal(text);
    if (!number) {
        throw ArgumentError(fmt::format("The shader benchmark source nonce must be a whole number, got {}.",
                                        repr_text(text)));
    }
    // " 007" is inserted as the number 7, so differently written forms of the same value produce
    // the same source.
    return insert_define_lines(source, {fmt::format("#define {} {}\n", SHADER_BENCHMARK_SOURCE_NONCE_DEFINE, *number)});
}

std::string apply_shader_benchmark_source_nonce(std::string_view source, std::int64_t nonce) {
    return apply_shader_benchmark_source_nonce(source, std::to_string(nonce));
}

std::string strip_shader_compile_source(std::string_view source) {
    const std::string stripped = strip_comments(source);
    std::string output;
    output.reserve(stripped.size());
    std::size_t start = 0;
    // `<=` lets the last segment be processed even when it has no line break; `last` then ends the
    // loop. Lines keep their leading whitespace, empty lines are dropped, and each kept line ends
    // in a single LF.
    while (start <= stripped.size()) {
        std::size_t end = stripped.find_first_of("\r\n", start);
        const bool last = end == std::string::npos;
        end = last ? stripped.size() : end;
        std::string_view line(stripped.data() + start, end - start);
        while (!line.empty() && is_blank(line.back())) {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            output.append(line);
            output += '\n';
        }
        if (last) {
            break;
        }
        // Steps over CRLF as one break, so it does not produce an extra empty line, which would be
        // dropped anyway.
        start = stripped[end] == '\r' && end + 1 < stripped.size() && stripped[end + 1] == '\n' ? end + 2 : end + 1;
    }
    return output;
}

bool should_compact_shader_compile_source(bool default_value) {
    const std::string choice = environment_switch(SHADER_COMPILE_SOURCE_COMPACTION_ENV);
    // The environment overrides the caller's default in either direction; an unset or unrecognised
    // value keeps the default.
    if (is_one_of(choice, std::array<std::string_view, 5>{"1", "on", "yes", "true", "compact"})) {
        return true;
    }
    if (is_one_of(choice, std::array<std::string_view, 5>{"0", "no", "off", "false", "readable"})) {
        return false;
    }
    return default_value;
}

PreparedShaderSource prepare_shader_compile_source(const std::filesystem::path& shader_path, bool compact,
                                                   std::optional<std::string_view> nonce) {
    using Clock = std::chrono::steady_clock;
    const auto ms_since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    PreparedShaderSource prepared;
    const auto load_start = Clock::now();
    // load_ms covers both the file or table load and the nonce insertion.
    prepared.readable_source = apply_shader_benchmark_source_nonce(load_shader_source(shader_path), nonce);
    prepared.load_ms = ms_since(load_start);
    // Without compaction, the compile source is a copy of the readable source, and compaction_ms
    // and compacted keep their defaults.
    if (!compact) {
        prepared.compile_source = prepared.readable_source;
        return prepared;
    }
    const auto compaction_start = Clock::now();
    prepared.compile_source = strip_shader_compile_source(prepared.readable_source);
    prepared.compaction_ms = ms_since(compaction_start);
    prepared.compacted = true;
    return prepared;
}

}  // namespace voxmire
