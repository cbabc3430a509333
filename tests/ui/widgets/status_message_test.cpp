/*
 * Tests the status message fade. fading_status_alpha keeps full alpha for 3 seconds and then falls
 * linearly to 0 over the next 0.8. ApplyStatus either sums the frame times passed to update(), or,
 * given a clock provider, measures elapsed time from the clock reading at show().
 */
#include "ui/widgets/status_message.hpp"

#include <gtest/gtest.h>

namespace voxmire::ui {
namespace {

TEST(StatusMessageTest, AlphaFadesAfterTheVisibleTime) {
    struct Case {
        double elapsed;
        int alpha;
        bool expired;
    };
    // At 3.2 s a quarter of the fade has passed: 255 × 0.75 = 191.25 gives 191, and 3.4 gives
    // 127.5, which rounds to 128.
    const Case cases[] = {{0.0, 255, false}, {3.0, 255, false}, {3.2, 191, false},
                          {3.4, 128, false}, {3.6, 64, false},  {3.8, 0, true},
                          {9.0, 0, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(fading_status_alpha(c.elapsed), c.alpha) << c.elapsed;
        EXPECT_EQ(status_has_expired(c.elapsed), c.expired) << c.elapsed;
    }
    EXPECT_EQ(fading_status_alpha(1.5, 1.0, 1.0), 128);
}

TEST(StatusMessageTest, FrameTimeDrivesTheFadeWithoutAProvider) {
    ApplyStatus status;
    EXPECT_EQ(status.alpha(), 0);
    status.show("Settings Applied");
    status.update(3.4);
    EXPECT_EQ(status.alpha(), 128);
    status.update(0.4);
    EXPECT_EQ(status.message(), "");
    EXPECT_EQ(status.alpha(), 0);

    status.show("Again");
    status.update(1.0);
    status.show("Restarted");
    EXPECT_EQ(status.elapsed_seconds(), 0.0);
    status.clear();
    status.update(1.0);
    EXPECT_EQ(status.elapsed_seconds(), 0.0);
    status.show("");
    EXPECT_EQ(status.alpha(), 0);
}

TEST(StatusMessageTest, AProviderDrivesTheFadeByItsClock) {
    double now = 100.0;
    ApplyStatus status([&] { return now; });
    status.show("Saved");
    EXPECT_EQ(status.started_at_seconds(), 100.0);
    now = 103.25;
    // Read afresh, with no update in between.
    EXPECT_EQ(status.alpha(), 175);
    // A clock behind the start time reads as no time passed, and update's frame time is ignored
    // while a provider exists.
    now = 99.0;
    EXPECT_EQ(status.alpha(), 255);
    status.update(50.0);
    EXPECT_EQ(status.message(), "Saved");
    EXPECT_EQ(status.elapsed_seconds(), 0.0);
    now = 104.0;
    status.update(0.0);
    EXPECT_EQ(status.message(), "");

    std::uint32_t ticks = 1500;
    // Ticks count milliseconds: 1500 is 1.5 s, and 4750 is 3.25 s after show, giving alpha 255 ×
    // 0.6875 ≈ 175.
    ApplyStatus by_ticks(time_provider_from_ticks([&] { return ticks; }));
    by_ticks.show("Settings Applied");
    EXPECT_EQ(by_ticks.started_at_seconds(), 1.5);
    ticks = 4750;
    EXPECT_EQ(by_ticks.alpha(), 175);
}

}  // namespace
}  // namespace voxmire::ui
