// Windows answers for the path rules: the user's profile folder and the running executable.
// Compiled only on Windows.
#pragma once

#include <filesystem>

namespace voxmire {

std::filesystem::path windows_home_folder();
std::filesystem::path windows_executable_path();

}  // namespace voxmire
