// Golden values come from tools/golden_world_randomness.py, written from the algorithm.
#include "world/environment.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "utils/errors.hpp"
#include "support/ulp_near.hpp"

namespace voxmire {
namespace {

// Fixes the order the reference arrays use: sun direction, moon direction, sky day factor, sunset
// factor, sun and moon intensity, sun color, then ambient light. Changing this order misaligns
// every expected value in the table below.
std::array<double, 16> environment_flatten(const DayNightState& s) {
    return {s.sun.direction[0],  s.sun.direction[1],  s.sun.direction[2], s.moon.direction[0],
            s.moon.direction[1], s.moon.direction[2], s.sky_day_factor,   s.sunset_factor,
            s.sun.intensity,     s.moon.intensity,    s.sun.color[0],     s.sun.color[1],
            s.sun.color[2],      s.ambient_light[0],  s.ambient_light[1], s.ambient_light[2]};
}

// One cycle is reused across all cases, so any state left over from the previous set_time would
// show up as a mismatch. Each of the sixteen values is compared with testing::near_in_ulps rather
// than exactly, while world_time must come back exactly as it was set.
TEST(DayNightCycleTest, StatesMatchReference) {
    struct Case {
        double time;
        std::array<double, 16> expected;
    };
    // Times and expected values are hex float literals, so every case names exact double bit
    // patterns rather than rounded decimals.
    const std::vector<Case> cases{
        {0x0.0p+0,
         {0x0.0p+0, 0x1.0000000000000p+0, -0x0.0p+0, -0x0.0p+0, -0x1.0000000000000p+0, 0x0.0p+0, 0x1.0000000000000p+0,
          0x0.0p+0, 0x1.0000000000000p+0, 0x0.0p+0, 0x1.0000000000000p+0, 0x1.dc28f5c28f5c3p-1, 0x1.8f5c28f5c28f6p-1,
          0x1.eb851eb851eb8p-3, 0x1.0000000000000p-2, 0x1.eb851eb851eb8p-3}},
        {0x1.2c00000000000p+5,
         {0x0.0p+0, 0x1.963268b572492p-1, -0x1.37af93f9513eap-1, -0x0.0p+0, -0x1.963268b572492p-1, 0x1.37af93f9513eap-1,
          0x1.0000000000000p+0, 0x0.0p+0, 0x1.0000000000000p+0, 0x0.0p+0, 0x1.0000000000000p+0, 0x1.dc28f5c28f5c3p-1,
          0x1.8f5c28f5c28f6p-1, 0x1.eb851eb851eb8p-3, 0x1.0000000000000p-2, 0x1.eb851eb851eb8p-3}},
        {0x1.6800000000000p+6,
         {0x0.0p+0, 0x1.1a62633145c07p-54, -0x1.0000000000000p+0, -0x0.0p+0, -0x1.1a62633145c07p-54,
          0x1.0000000000000p+0, 0x1.4000000000005p-3, 0x1.ffffffffffffep-1, 0x0.0p+0, 0x0.0p+0, 0x1.0000000000000p+0,
          0x1.ccccccccccccfp-2, 0x1.70a3d70a3d70fp-3, 0x1.0bf7ced916872p-3, 0x1.94dd2f1a9fbe8p-4,
          0x1.51a9fbe76c8b5p-4}},
        {0x1.ed9999999999ap+6,
         {0x0.0p+0, -0x1.19d89c8f7c61ap-1, -0x1.ab712ddbb4209p-1, -0x0.0p+0, 0x1.19d89c8f7c61ap-1, 0x1.ab712ddbb4209p-1,
          0x0.0p+0, 0x0.0p+0, 0x0.0p+0, 0x1.47ae147ae147bp-3, 0x1.0000000000000p+0, 0x1.dc28f5c28f5c3p-1,
          0x1.8f5c28f5c28f6p-1, 0x1.eb851eb851eb8p-6, 0x1.47ae147ae147bp-5, 0x1.eb851eb851eb8p-5}},
        {0x1.6800000000000p+7,
         {0x0.0p+0, -0x1.0000000000000p+0, -0x1.1a62633145c07p-53, -0x0.0p+0, 0x1.0000000000000p+0,
          0x1.1a62633145c07p-53, 0x0.0p+0, 0x0.0p+0, 0x0.0p+0, 0x1.47ae147ae147bp-3, 0x1.0000000000000p+0,
          0x1.dc28f5c28f5c3p-1, 0x1.8f5c28f5c28f6p-1, 0x1.eb851eb851eb8p-6, 0x1.47ae147ae147bp-5,
          0x1.eb851eb851eb8p-5}},
        {0x1.2c00000000000p+8,
         {0x0.0p+0, 0x1.0000000000001p-1, 0x1.bb67ae8584caap-1, -0x0.0p+0, -0x1.0000000000001p-1, -0x1.bb67ae8584caap-1,
          0x1.0000000000000p+0, 0x0.0p+0, 0x1.0000000000000p+0, 0x0.0p+0, 0x1.0000000000000p+0, 0x1.dc28f5c28f5c3p-1,
          0x1.8f5c28f5c28f6p-1, 0x1.eb851eb851eb8p-3, 0x1.0000000000000p-2, 0x1.eb851eb851eb8p-3}},
        {0x1.67ffbe76c8b44p+8,
         {0x0.0p+0, 0x1.fffffffeb111dp-1, 0x1.24d1521151cc9p-16, -0x0.0p+0, -0x1.fffffffeb111dp-1,
          -0x1.24d1521151cc9p-16, 0x1.0000000000000p+0, 0x0.0p+0, 0x1.0000000000000p+0, 0x0.0p+0, 0x1.0000000000000p+0,
          0x1.dc28f5c28f5c3p-1, 0x1.8f5c28f5c28f6p-1, 0x1.eb851eb851eb8p-3, 0x1.0000000000000p-2,
          0x1.eb851eb851eb8p-3}},
    };
    DayNightCycle cycle;
    for (const Case& c : cases) {
        cycle.set_time(c.time);
        const std::array<double, 16> actual = environment_flatten(cycle.state());
        for (std::size_t k = 0; k < actual.size(); ++k) {
            // The time and the value index are streamed so that a failure names both the case and
            // the field that drifted.
            EXPECT_TRUE(testing::near_in_ulps(actual[k], c.expected[k])) << c.time << " value " << k;
        }
        EXPECT_EQ(cycle.state().world_time, c.time);
    }
}

// For each negative time, including exactly minus one day, the state must equal the state one day
// length later, and day_fraction must stay in [0, 1).
TEST(DayNightCycleTest, NegativeTimesGiveTheStateOneDayLater) {
    for (const double time : {-5.0, -90.0, -0.1, -359.5, -360.0, -1000.25}) {
        const DayNightState state = day_night_state_at(time, DAY_LENGTH_SECONDS);
        EXPECT_EQ(state, day_night_state_at(time + DAY_LENGTH_SECONDS, DAY_LENGTH_SECONDS)) << time;
        EXPECT_GE(state.day_fraction, 0.0) << time;
        EXPECT_LT(state.day_fraction, 1.0) << time;
    }
    // So small that one day later rounds to a whole day: still the start of a day.
    EXPECT_EQ(day_night_state_at(-1e-20, DAY_LENGTH_SECONDS).day_fraction, 0.0);
}

// A default cycle starts at noon: sun straight up and visible, moon straight down and hidden, full
// sun intensity and day ambient light. The disk radii are compared against disk_cos_radius of 7
// and 6 degrees.
TEST(DayNightCycleTest, NoonMidnightAndSunset) {
    DayNightCycle cycle;
    const DayNightState& noon = cycle.state();
    EXPECT_EQ(noon.sun_direction(), (Vec3{0.0, 1.0, 0.0}));
    EXPECT_EQ(noon.moon_direction()[1], -1.0);
    EXPECT_TRUE(noon.sun.visible);
    EXPECT_FALSE(noon.moon.visible);
    EXPECT_EQ(noon.sun_intensity(), 1.0);
    EXPECT_EQ(noon.moon_intensity(), 0.0);
    EXPECT_EQ(noon.ambient_light, DAY_AMBIENT_COLOR);
    EXPECT_EQ(noon.sun.disk_cos_radius, disk_cos_radius(7.0));
    EXPECT_EQ(noon.moon.disk_cos_radius, disk_cos_radius(6.0));
    EXPECT_EQ(noon.sun.angular_size_degrees, SUN_ANGULAR_SIZE_DEGREES);
    EXPECT_EQ(noon.moon_color(), MOON_COLOR);

    // With the day length of 360 seconds that the wrap test relies on, 180 is half a day. The moon
    // is straight up at its maximum intensity, and the ambient light is the night color.
    cycle.set_time(180.0);
    EXPECT_EQ(cycle.state().moon_direction()[1], 1.0);
    EXPECT_DOUBLE_EQ(cycle.state().moon_intensity(), MOON_MAX_INTENSITY);
    EXPECT_FALSE(cycle.state().sun.visible);
    EXPECT_EQ(cycle.state().ambient_light, NIGHT_AMBIENT_COLOR);

    // At a quarter day the sun sits on the horizon: the sunset factor peaks at 1, sun intensity is
    // zero and the sun color is the sunset color. A 1e-12 tolerance absorbs trigonometric rounding
    // near the horizon.
    cycle.set_time(90.0);
    EXPECT_NEAR(cycle.state().sunset_factor, 1.0, 1e-12);
    EXPECT_NEAR(cycle.state().sky_day_factor, 0.15625, 1e-12);
    EXPECT_EQ(cycle.state().sun_intensity(), 0.0);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(cycle.state().sun_color()[k], SUNSET_SUN_COLOR[k], 1e-12);
    }
}

// set_time clamps a negative time to 0 instead of wrapping it as day_night_state_at does, and 360
// wraps back to the state at 0. 1000.5 minus two days gives 280.5, and update(100) then gives
// 380.5, which wraps to 20.5. NaN resets the time to 0, and a zero day length throws
// ArgumentError.
TEST(DayNightCycleTest, TimeWrapsAndClampsAndLengthIsChecked) {
    DayNightCycle cycle;
    cycle.set_time(-5.0);
    EXPECT_EQ(cycle.world_time(), 0.0);
    const DayNightState at_zero = cycle.state();
    cycle.set_time(360.0);
    EXPECT_EQ(cycle.state(), at_zero);
    cycle.set_time(1000.5);
    EXPECT_EQ(cycle.world_time(), 280.5);
    cycle.update(100.0);
    EXPECT_EQ(cycle.world_time(), 20.5);
    EXPECT_EQ(cycle.state().day_fraction, 20.5 / 360.0);
    cycle.set_time(std::nan(""));
    EXPECT_EQ(cycle.world_time(), 0.0);
    EXPECT_THROW(DayNightCycle(0.0), ArgumentError);
    EXPECT_EQ(DayNightCycle(100.0).day_length_seconds(), 100.0);
}

}  // namespace
}  // namespace voxmire
