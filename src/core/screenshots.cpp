/*
 * Builds timestamped PNG paths in the output root's screenshots folder and writes a captured
 * surface to one of them. next_screenshot_path joins a folder with the name from
 * screenshot_file_name, and save_screenshot_surface then makes that folder, converts the picture
 * and writes it.
 */
#include "core/screenshots.hpp"

#include <memory>
#include <stdexcept>

#include <SDL.h>
#include <SDL_image.h>
#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/logger.hpp"

namespace voxmire {

std::filesystem::path screenshot_directory(const PathContext& context) {
    return runtime_output_root(context) / "screenshots";
}

std::string screenshot_file_name(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto whole_seconds = floor<seconds>(now);
    // The fraction below the whole second, so a time 0.000042 s past a second ends the name in
    // _000042, and two shots within one second get different names unless they share a
    // microsecond.
    const auto microseconds_part = duration_cast<microseconds>(now - whole_seconds).count();
    const std::tm local = fmt::localtime(system_clock::to_time_t(whole_seconds));
    return fmt::format("voxmire_{:%Y%m%d_%H%M%S}_{:06d}.png", local, microseconds_part);
}

std::filesystem::path next_screenshot_path(std::chrono::system_clock::time_point now,
                                           const std::filesystem::path& directory) {
    return directory / screenshot_file_name(now);
}

void save_screenshot_surface(SDL_Surface& surface, const std::filesystem::path& screenshot_path) {
    if (const auto folder = screenshot_path.parent_path(); !folder.empty()) {
        std::filesystem::create_directories(folder);
    }
    // The pointer frees the converted copy on every exit, including the throw after a failed
    // write.
    const std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> rgb(
        SDL_ConvertSurfaceFormat(&surface, SDL_PIXELFORMAT_RGB24, 0), &SDL_FreeSurface);
    if (!rgb) {
        throw std::runtime_error(SDL_GetError());
    }
    if (IMG_SavePNG(rgb.get(), screenshot_path.string().c_str()) != 0) {
        throw std::runtime_error(IMG_GetError());
    }
    log_to_channel(LogLevel::Info, fmt::format("Screenshot saved: {}", screenshot_path.string()));
}

}  // namespace voxmire
