// Include expansion of GLSL files on the CPU (driver support for includes varies): every
// `#include "path"` line is replaced by the included file, expanded in turn, between begin and
// end comments and `#line` directives that keep the driver's line numbers pointing at the
// files. The build's shader table generator links this same code, so the built-in table holds
// exactly what expanding the files gives.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace voxmire {

// The file's bytes, which must be UTF-8: a file that cannot be read fails with a
// std::filesystem::filesystem_error naming it, bytes that are not UTF-8 with an ArgumentError
// "Shader file is not valid UTF-8 (byte {offset}): {path}".
std::string read_shader_file(const std::filesystem::path& path);

// The text of the file at `shader_path` with every include expanded. An include of a file that
// is being expanded fails with ArgumentError "Shader include cycle detected: {a} -> {b} -> ...",
// a missing include with LookupError "Shader include '{as written}' not found from {including
// file}" (absolute paths with links resolved).
std::string expand_shader_includes(std::string_view text, const std::filesystem::path& shader_path);

// read_shader_file then expand_shader_includes.
std::string load_expanded_shader_file(const std::filesystem::path& shader_path);

}  // namespace voxmire
