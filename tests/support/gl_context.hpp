// A hidden window with an OpenGL context made current, for GL tests of programs that draw
// nothing on screen: the 4.3 core context of the compute backend, or the 4.1 core,
// forward-compatible context a macOS start requests (through the game's own platform set-up;
// Mesa grants it under Xvfb). Plus a storage buffer that compute fixtures write and tests read back.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/rendering/platform.hpp"

namespace voxmire::testing {

enum class GlContextVersion { Core43, MacOS41 };

class HiddenGlContext {
public:
    // A single-buffered window lets tests read back the front buffer, which a hidden
    // double-buffered window on Xvfb leaves black.
    explicit HiddenGlContext(int width = 16, int height = 16, bool single_buffered = false,
                             GlContextVersion version = GlContextVersion::Core43) {
        if (version == GlContextVersion::MacOS41) {
            configure_platform_opengl(PlatformKind::MacOS);
        } else {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
                throw std::runtime_error(SDL_GetError());
            }
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        }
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
    HiddenGlContext(const HiddenGlContext&) = delete;
    HiddenGlContext& operator=(const HiddenGlContext&) = delete;
    ~HiddenGlContext() {
        SDL_GL_DeleteContext(context_);
        SDL_DestroyWindow(window_);
        SDL_GL_ResetAttributes();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

// A zero-filled shader storage buffer bound at `binding`.
class StorageBuffer {
public:
    StorageBuffer(GLuint binding, std::size_t bytes) : bytes_(bytes) {
        glGenBuffers(1, &buffer_);
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer_);
        const std::vector<std::uint8_t> zeros(bytes, 0);
        glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(bytes), zeros.data(), GL_DYNAMIC_READ);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffer_);
    }
    StorageBuffer(const StorageBuffer&) = delete;
    StorageBuffer& operator=(const StorageBuffer&) = delete;
    ~StorageBuffer() { glDeleteBuffers(1, &buffer_); }

    // The buffer's contents as values of T, after the dispatches before the call have finished.
    template <typename T>
    std::vector<T> read() const {
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        std::vector<T> values(bytes_ / sizeof(T));
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer_);
        glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(values.size() * sizeof(T)),
                           values.data());
        return values;
    }

private:
    GLuint buffer_ = 0;
    std::size_t bytes_;
};

}  // namespace voxmire::testing
