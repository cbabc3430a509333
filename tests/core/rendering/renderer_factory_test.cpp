#include "core/rendering/renderer_factory.hpp"

#include <gtest/gtest.h>

#include "utils/errors.hpp"

namespace voxmire {
namespace {

// The macOS backend is built for real in its own GL suite; without a context it refuses to start.
TEST(RendererFactoryTest, MacOSBackendNeedsACurrentContext) {
    try {
        create_renderer(PlatformKind::MacOS, {64, 48});
        ADD_FAILURE();
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "The macOS renderer needs an OpenGL context made current on the game window.");
    }
}

}  // namespace
}  // namespace voxmire
