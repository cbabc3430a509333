/*
 * Expands GLSL include lines on the CPU, recursively. Each line is tested by include_path.
 * Ordinary lines are copied with their own breaks, and an include line is replaced by the included
 * file's expansion, framed by begin and end comments and #line directives. IncludeExpander keeps
 * the stack of including files, which lets it refuse cycles. It also maps every resolved path to a
 * number that serves as the #line source id. read_shader_file supplies the bytes and insists on
 * UTF-8.
 */
#include "core/shader_compiler/shader_include_expansion.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "utils/errors.hpp"
#include "utils/utf8.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;

// Resolving to absolute, canonical form lets the same file reached by different spellings compare
// equal in the cycle check and share one source id.
fs::path resolved(const fs::path& path) { return fs::weakly_canonical(fs::absolute(path)); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The quoted path of an include line: optional blanks, "#include", at least one blank, a
// non-empty path in double quotes, optional blanks; the line's break already removed.
std::optional<std::string_view> include_path(std::string_view line) {
    // For example, `  #include\t"a.glsl"  ` yields a.glsl. `#include"a.glsl"`, `#include ""` and a
    // line ending in `// note` are not includes and are copied as they are.
    std::size_t at = 0;
    while (at < line.size() && is_blank(line[at])) {
        ++at;
    }
    constexpr std::string_view directive = "#include";
    if (line.substr(at, directive.size()) != directive) {
        return std::nullopt;
    }
    at += directive.size();
    const std::size_t blanks_start = at;
    while (at < line.size() && is_blank(line[at])) {
        ++at;
    }
    // At least one blank must follow the directive, and the path must open with a quote.
    if (at == blanks_start || at >= line.size() || line[at] != '"') {
        return std::nullopt;
    }
    const std::size_t close = line.find('"', at + 1);
    // An unclosed quote or an empty path makes the line ordinary text.
    if (close == std::string_view::npos || close == at + 1) {
        return std::nullopt;
    }
    // Anything but blanks after the closing quote rejects the line.
    for (std::size_t rest = close + 1; rest < line.size(); ++rest) {
        if (!is_blank(line[rest])) {
            return std::nullopt;
        }
    }
    return line.substr(at + 1, close - at - 1);
}

// Splits into lines, each keeping its own break (LF, CR LF or a lone CR).
std::vector<std::string_view> split_lines_keeping_breaks(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\n' || text[at] == '\r') {
            // A CR LF pair ends a single line, so "a\r\nb" splits into "a\r\n" and "b".
            if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
                ++at;
            }
            lines.push_back(text.substr(start, at + 1 - start));
            start = at + 1;
        }
    }
    // Keeps a last line that has no break.
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// Removes every trailing CR or LF, so an include line's break never reaches the quote and
// trailing-blank checks.
std::string_view without_line_break(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

class IncludeExpander {
public:
    std::string expand(std::string_view text, const fs::path& shader_path) {
        const fs::path current = resolved(shader_path);
        // The current file is registered before any of its includes, so the top-level file of a
        // fresh expander always gets id 1.
        const int current_id = source_id(current);
        std::string output;
        int line_number = 0;
        for (std::string_view line : split_lines_keeping_breaks(text)) {
            ++line_number;
            const std::optional<std::string_view> include = include_path(without_line_break(line));
            if (!include) {
                output += line;
                continue;
            }
            // The path is taken relative to the including file's folder. An absolute include path
            // replaces that folder, as path's operator/ does.
            const fs::path included = resolved(current.parent_path() / fs::path(std::string(*include)));
            // The cycle check runs before the existence check.
            check_not_on_stack(current, included);
            if (!fs::is_regular_file(included)) {
                throw LookupError(fmt::format("Shader include '{}' not found from {}", *include, current.string()));
            }
            // The id is taken before recursing, so an included file gets a lower number than its
            // own includes.
            const int included_id = source_id(included);
            stack_.push_back(current);
            std::string expanded = expand(read_shader_file(included), included);
            stack_.pop_back();
            output += fmt::format("// begin include \"{}\"\n#line 1 {}\n", *include, included_id);
            output += expanded;
            // Adds a break when the included file did not end with one, so the end comment starts
            // its own line.
            if (!expanded.empty() && expanded.back() != '\n' && expanded.back() != '\r') {
                output += '\n';
            }
            output += fmt::format("// end include \"{}\"\n#line {} {}\n", *include, line_number + 1, current_id);
        }
        return output;
    }

private:
    int source_id(const fs::path& path) {
        // emplace keeps an existing entry, so a file included twice shares one id, and new paths
        // get 1, 2, 3 in first-seen order.
        const auto [entry, inserted] = source_ids_.emplace(path.string(), static_cast<int>(source_ids_.size()) + 1);
        return entry->second;
    }

    // Only nesting counts as a cycle: the included file equal to the current one or to any outer
    // file. The same file included twice one after the other is allowed.
    void check_not_on_stack(const fs::path& current, const fs::path& included) const {
        bool repeated = included == current;
        for (const fs::path& outer : stack_) {
            repeated = repeated || outer == included;
        }
        if (!repeated) {
            return;
        }
        // The message lists the outer files, then the current one, then the included one.
        std::string chain;
        for (const fs::path& outer : stack_) {
            chain += outer.string() + " -> ";
        }
        chain += current.string() + " -> " + included.string();
        throw ArgumentError("Shader include cycle detected: " + chain);
    }

    // Holds the files enclosing the current one during recursion. The current file is not on it;
    // that is why it is compared separately.
    std::vector<fs::path> stack_;
    // Maps a resolved path's string to its #line source id.
    std::map<std::string, int> source_ids_;
};

}  // namespace

std::string read_shader_file(const fs::path& path) {
    // Binary mode keeps CR bytes, so break styles reach the expander unchanged.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // Uses errno from the failed open for the error code.
        throw fs::filesystem_error("Cannot read shader file", path, std::error_code(errno, std::generic_category()));
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // bad() after reading to the end signals an I/O failure, not a short file.
    if (file.bad()) {
        throw fs::filesystem_error("Cannot read shader file", path, std::make_error_code(std::errc::io_error));
    }
    // The whole file is checked, and the message gives the offset of the first invalid byte.
    if (const std::optional<std::size_t> offset = first_invalid_utf8_offset(bytes)) {
        throw ArgumentError(fmt::format("Shader file is not valid UTF-8 (byte {}): {}", *offset, path.string()));
    }
    return bytes;
}

std::string expand_shader_includes(std::string_view text, const fs::path& shader_path) {
    // A fresh expander per call means the stack and source ids start empty, and the top file is
    // always id 1.
    return IncludeExpander().expand(text, shader_path);
}

std::string load_expanded_shader_file(const fs::path& shader_path) {
    return expand_shader_includes(read_shader_file(shader_path), shader_path);
}

}  // namespace voxmire
