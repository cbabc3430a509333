// Screenshot file names and saving. The game loop takes the next path when a screenshot is
// requested; the renderer captures its back buffer into a surface and saves it here just
// before it presents the frame.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "core/paths.hpp"

struct SDL_Surface;

namespace voxmire {

// The output root's "screenshots" folder.
std::filesystem::path screenshot_directory(const PathContext& context = PathContext::current());

// "voxmire_{timestamp}.png" with the local time as "%Y%m%d_%H%M%S_%f" (six-digit microseconds).
std::string screenshot_file_name(std::chrono::system_clock::time_point now);

std::filesystem::path next_screenshot_path(std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
                                           const std::filesystem::path& directory = screenshot_directory());

// Creates the folder and its parents, writes the image as an RGB PNG file (whatever the
// surface's format; a back buffer's alpha is not part of the picture) and logs
// "Screenshot saved: {path}". Failures propagate to the caller.
void save_screenshot_surface(SDL_Surface& surface, const std::filesystem::path& screenshot_path);

}  // namespace voxmire
