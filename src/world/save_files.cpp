/*
 * Renders ordered JSON into the save folder's text layout and writes it with atomic replacement.
 * append_json walks the value depth-first and carries a slash-separated path that is used only in
 * error messages; save_json_text adds the final newline. write_json_atomically builds the whole
 * text before touching the file, so a non-finite number fails before anything is written.
 * json_literal_text gives the form of a single value that messages show.
 */
#include "world/save_files.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/errors.hpp"
#include "utils/text_format.hpp"

namespace voxmire {
namespace {

using Json = nlohmann::ordered_json;

// Two spaces per depth level.
void append_indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

// Floats go through format_float, the project's one float text, so a file shows the same
// number as every log line; nlohmann's own form switches to exponents earlier.
void append_json(std::string& out, const Json& value, int depth, const std::string& where) {
    if (value.is_number_float()) {
        // A NaN or infinity throws ArgumentError with its path, e.g. "/items/2/scale".
        if (!std::isfinite(value.get<double>())) {
            throw ArgumentError(fmt::format("JSON value at '{}' is not a finite number.", where));
        }
        out += format_float(value.get<double>());
        return;
    }
    const bool object = value.is_object();
    if (!object && !value.is_array()) {
        out += value.dump(-1, ' ', true);
        return;
    }
    // Empty containers stay on one line instead of opening a block.
    if (value.empty()) {
        out += object ? "{}" : "[]";
        return;
    }
    out += object ? "{\n" : "[\n";
    std::size_t index = 0;
    for (auto it = value.begin(); it != value.end(); ++it, ++index) {
        if (index > 0) {
            out += ",\n";
        }
        append_indent(out, depth + 1);
        // Builds the child path from the parent path: the root is "", key "a" gives "/a", and its
        // element 2 gives "/a/2".
        std::string child = where + "/";
        if (object) {
            // Keys are dumped as JSON strings, so their quoting and escaping follow the same rules
            // as values.
            out += Json(it.key()).dump(-1, ' ', true);
            out += ": ";
            child += it.key();
        } else {
            child += std::to_string(index);
        }
        append_json(out, *it, depth + 1, child);
    }
    out += '\n';
    append_indent(out, depth);
    out += object ? '}' : ']';
}

}  // namespace

std::string json_literal_text(const Json& value) {
    if (value.is_string()) {
        return repr_text(value.get<std::string>());
    }
    if (value.is_null()) {
        return "None";
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? "True" : "False";
    }
    if (value.is_number_float()) {
        return format_float(value.get<double>());
    }
    // Integers and containers fall through to a compact ASCII dump; floats nested inside a
    // container come out in nlohmann's own form, not through format_float.
    return value.dump(-1, ' ', true);
}

std::string save_json_text(const Json& value) {
    std::string out;
    append_json(out, value, 0, "");
    out += '\n';
    return out;
}

void write_json_atomically(const std::filesystem::path& path, const nlohmann::ordered_json& value,
                           const AtomicReplaceHooks& hooks) {
    // Also catches the ArgumentError from save_json_text; throw_with_nested keeps the original
    // failure as the nested cause.
    try {
        write_file_atomically(path, save_json_text(value), hooks);
    } catch (const std::exception&) {
        std::throw_with_nested(SaveLoadError("Could not write JSON file: " + path.string()));
    }
}

}  // namespace voxmire
