// Screenshots read back as 8-bit RGB pictures, and the folder rendering tests save them in.
#pragma once

#include <SDL.h>
#include <SDL_image.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace voxmire::testing {

// 8-bit RGB pictures as the renderers' screenshots hold them.
using Rgb8 = std::array<int, 3>;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb8> pixels;  // top row first
    const Rgb8& at(int x, int row) const { return pixels[static_cast<std::size_t>(row * width + x)]; }
    bool operator==(const Picture&) const = default;
};

inline Picture read_picture_png(const std::filesystem::path& path) {
    SDL_Surface* loaded = IMG_Load(path.string().c_str());
    if (loaded == nullptr) {
        throw std::runtime_error(IMG_GetError());
    }
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    Picture picture{rgb->w, rgb->h, {}};
    const auto* bytes = static_cast<const std::uint8_t*>(rgb->pixels);
    for (int row = 0; row < rgb->h; ++row) {
        for (int x = 0; x < rgb->w; ++x) {
            const std::uint8_t* p = bytes + row * rgb->pitch + x * 3;
            picture.pixels.push_back({p[0], p[1], p[2]});
        }
    }
    SDL_FreeSurface(rgb);
    return picture;
}

inline std::filesystem::path pictures_folder() {
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pictures";
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace voxmire::testing
