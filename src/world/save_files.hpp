// How every JSON file of the save folder is written: two-space indentation, one member or
// element per line, members in the object's order, non-ASCII characters as \u escapes,
// integers without a fraction, floats with a fraction or an exponent, one final newline; then
// placed with the temporary-file rule of core/atomic_file.hpp.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/atomic_file.hpp"

namespace voxmire {

// The file text of a JSON value. A NaN or infinite number anywhere in it is an ArgumentError
// naming where it lies: JSON cannot hold it, and writing null instead would lose the value.
std::string save_json_text(const nlohmann::ordered_json& value);

// A stored value as messages show it: text quoted ('Beta'), null, true and false as None,
// True and False (the names the saves' messages have always used), floats as format_float
// writes them, anything else as JSON.
std::string json_literal_text(const nlohmann::ordered_json& value);

// Writes the value to `path`. Any failure, the value's own included, raises SaveLoadError
// "Could not write JSON file: {path}" with the failure nested as its cause; the previous file
// stays intact and no temporary file is left.
void write_json_atomically(const std::filesystem::path& path, const nlohmann::ordered_json& value,
                           const AtomicReplaceHooks& hooks = default_atomic_replace_hooks());

}  // namespace voxmire
