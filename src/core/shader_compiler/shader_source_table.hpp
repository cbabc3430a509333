// The built-in table of shader sources: asset name (the path below "assets" / "shaders" with
// "/" between its parts, such as "macos/raytracer.frag") to the program's full text with every
// include expanded. The build generates it from the shader files; a build without shader files
// has none.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace voxmire {

using ShaderSourceTable = std::map<std::string, std::string, std::less<>>;

// This build's table, or nullptr when it has none. Built on first use; safe from any thread.
const ShaderSourceTable* builtin_shader_table();

}  // namespace voxmire
