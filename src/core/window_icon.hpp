// The game's window icon: "packaging/icons/voxmire.svg" among the resources, read with the
// image library. Used by the game window and by the start menu's window.
#pragma once

#include <filesystem>
#include <memory>

struct SDL_Surface;
struct SDL_Window;

namespace voxmire {

std::filesystem::path game_window_icon_path();

class WindowIcon {
public:
    // Reads the image; fails with the image library's error when it is missing or unreadable.
    explicit WindowIcon(const std::filesystem::path& path = game_window_icon_path());

    void apply_to(SDL_Window* window) const;
    int width() const;
    int height() const;

private:
    struct SurfaceDeleter {
        void operator()(SDL_Surface* surface) const;
    };
    std::unique_ptr<SDL_Surface, SurfaceDeleter> surface_;
};

// Reads the game's icon and sets it on `window`.
void set_game_window_icon(SDL_Window* window);

}  // namespace voxmire
