// The OpenGL context requests that must precede a window of the game (the game window and a
// precompile worker's hidden window), declared here for the window code that makes them and
// defined beside the renderer backend choice (core/rendering/platform.cpp), which decides them
// by platform. Main thread only, before the window is created.
#pragma once

#include "core/paths.hpp"

namespace voxmire {

// On macOS: re-opens the window library's video module and requests an OpenGL 4.1 core,
// forward-compatible context for the next window; fails with the library's error when the
// module does not open. Elsewhere nothing changes and the library's default context is used.
void configure_platform_opengl(PlatformKind platform = current_platform());

// The context of every window whose programs meet in the program-binary cache: the game window and
// the precompile workers' hidden windows. A cached binary is keyed by the context's version text,
// so a worker's binaries load in the game only when both ask for the same kind of context: 4.3
// core here, the 4.1 core context of `configure_platform_opengl` on macOS. Call it before the window
// is created, after the video module has started.
void request_cache_sharing_opengl_context(PlatformKind platform = current_platform());

}  // namespace voxmire
