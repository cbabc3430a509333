/*
 * Checks platform detection, and that OpenGL context attributes change only for macOS, which asks
 * SDL for a 4.1 core, forward-compatible context. Other kinds leave both SDL's initialised
 * subsystems and its attributes as they were.
 */
#include "core/rendering/platform.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

namespace voxmire {
namespace {

TEST(PlatformTest, OnlyMacOsIsMacOs) {
    EXPECT_TRUE(is_macos(PlatformKind::MacOS));
    EXPECT_FALSE(is_macos(PlatformKind::Windows));
    EXPECT_FALSE(is_macos(PlatformKind::Other));
    EXPECT_EQ(is_macos(), current_platform() == PlatformKind::MacOS);
}

TEST(PlatformTest, OtherPlatformsKeepTheLibraryAsItIs) {
    // SDL_WasInit(0) returns the mask of every subsystem that is initialised.
    const Uint32 started = SDL_WasInit(0);
    configure_platform_opengl(PlatformKind::Other);
    configure_platform_opengl(PlatformKind::Windows);
    EXPECT_EQ(SDL_WasInit(0), started);
}

int gl_attribute(SDL_GLattr attribute) {
    // The value stays at −1 if SDL cannot report the attribute.
    int value = -1;
    SDL_GL_GetAttribute(attribute, &value);
    return value;
}

TEST(PlatformGlTest, MacOsRequestsA41CoreForwardCompatibleContext) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    const int default_major = gl_attribute(SDL_GL_CONTEXT_MAJOR_VERSION);
    configure_platform_opengl(PlatformKind::Other);
    EXPECT_EQ(gl_attribute(SDL_GL_CONTEXT_MAJOR_VERSION), default_major);

    configure_platform_opengl(PlatformKind::MacOS);
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(gl_attribute(SDL_GL_CONTEXT_MAJOR_VERSION), 4);
    EXPECT_EQ(gl_attribute(SDL_GL_CONTEXT_MINOR_VERSION), 1);
    EXPECT_EQ(gl_attribute(SDL_GL_CONTEXT_PROFILE_MASK), SDL_GL_CONTEXT_PROFILE_CORE);
    EXPECT_EQ(gl_attribute(SDL_GL_CONTEXT_FLAGS), SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    // Resets the attributes and shuts SDL down so that later tests start from the defaults.
    SDL_GL_ResetAttributes();
    SDL_Quit();
}

}  // namespace
}  // namespace voxmire
