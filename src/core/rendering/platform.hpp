// The platform test that picks the renderer backend, and the OpenGL context requests that must
// precede the game window (and a precompile worker's hidden window) on macOS, where only a 4.1
// core, forward-compatible context reaches the modern feature set. Main thread only.
#pragma once

#include "core/opengl_context.hpp"
#include "core/paths.hpp"

namespace voxmire {

// True on macOS.
bool is_macos(PlatformKind platform = current_platform());

}  // namespace voxmire
