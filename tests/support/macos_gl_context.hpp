// A hidden window with the OpenGL context a macOS start requests (4.1 core, forward
// compatible, through the game's own platform set-up), made current; Mesa grants it under Xvfb.
#pragma once

#include <SDL.h>

#include <stdexcept>

#include "core/rendering/platform.hpp"

namespace voxmire::testing {

class MacOSGlWindow {
public:
    explicit MacOSGlWindow(int width, int height, bool single_buffered = false) {
        configure_platform_opengl(PlatformKind::MacOS);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, single_buffered ? 0 : 1);
        window_ = SDL_CreateWindow("Voxmire", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window_ == nullptr) {
            throw std::runtime_error(SDL_GetError());
        }
        context_ = SDL_GL_CreateContext(window_);
        if (context_ == nullptr) {
            SDL_DestroyWindow(window_);
            throw std::runtime_error(SDL_GetError());
        }
    }
    MacOSGlWindow(const MacOSGlWindow&) = delete;
    MacOSGlWindow& operator=(const MacOSGlWindow&) = delete;
    ~MacOSGlWindow() {
        SDL_GL_DeleteContext(context_);
        SDL_DestroyWindow(window_);
        SDL_GL_ResetAttributes();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

}  // namespace voxmire::testing
