#include "core/rendering/renderer_factory.hpp"

#include <gtest/gtest.h>

#include "utils/errors.hpp"

namespace voxmire {
namespace {

TEST(RendererFactoryTest, MacOSDoesNotGetTheComputeBackend) {
    try {
        create_renderer(PlatformKind::MacOS, {64, 48});
        ADD_FAILURE();
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "The macOS fragment-shader renderer is not part of this build.");
    }
}

}  // namespace
}  // namespace voxmire
