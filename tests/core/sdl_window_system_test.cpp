#include "core/sdl_window_system.hpp"

#include <gtest/gtest.h>

namespace voxmire {

TEST(SdlWindowSystemTest, WindowlessDriversOnlyWhenAskedFor) {
    struct Case {
        const char* driver;
        const char* requested;
        bool allowed;
    };
    const Case cases[] = {
        {"x11", nullptr, true},
        {"wayland", "", true},
        {"offscreen", nullptr, false},
        {"dummy", nullptr, false},
        {"offscreen", "", false},
        {"offscreen", "x11,wayland", false},
        {"offscreen", "offscreen", true},
        {"offscreen", "x11,OffScreen", true},
        {"dummy", "dummy,", true},
        {"dummy", "dumm", false},
        {"OFFSCREEN", "offscreen", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(video_driver_shows_windows(c.driver, c.requested), c.allowed)
            << c.driver << " with SDL_VIDEODRIVER " << (c.requested != nullptr ? c.requested : "unset");
    }
}

}  // namespace voxmire
