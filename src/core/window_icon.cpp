/*
 * Loads the icon image into an SDL surface that SurfaceDeleter frees, and sets it on windows. A
 * failed load throws with IMG_GetError's text.
 */
#include "core/window_icon.hpp"

#include <stdexcept>

#include <SDL.h>
#include <SDL_image.h>

#include "core/paths.hpp"

namespace voxmire {

std::filesystem::path game_window_icon_path() { return resource_path("packaging", "icons", "voxmire.svg"); }

void WindowIcon::SurfaceDeleter::operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }

WindowIcon::WindowIcon(const std::filesystem::path& path) : surface_(IMG_Load(path.string().c_str())) {
    if (!surface_) {
        throw std::runtime_error(IMG_GetError());
    }
}

void WindowIcon::apply_to(SDL_Window* window) const { SDL_SetWindowIcon(window, surface_.get()); }

// The constructor throws rather than keep a null surface, so width and height read it without a
// check.
int WindowIcon::width() const { return surface_->w; }

int WindowIcon::height() const { return surface_->h; }

void set_game_window_icon(SDL_Window* window) { WindowIcon().apply_to(window); }

}  // namespace voxmire
