// Golden values come from tools/golden_world_randomness.py, an independent reference whose
// MT19937 is checked against Python's random module.
#include "world/weather.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "utils/errors.hpp"
#include "support/error_message.hpp"
#include "support/ulp_near.hpp"

namespace voxmire {
namespace {

// Positions of the wind's X and Z in the array weather_flatten builds. The blended-state test
// compares only these two slots by ULP distance and every other slot exactly, so they must stay in
// step with the order in weather_flatten.
constexpr std::size_t WIND_X = 6;
constexpr std::size_t WIND_Z = 7;

// Lays out a state's nine scalar outputs in one fixed order: coverage, opacity, shadow strength,
// tint red, green and blue, wind X and Z, then rain. A whole state can then be compared with a
// golden row or a literal array in one expression.
std::array<double, 9> weather_flatten(const WeatherState& s) {
    return {s.cloud_coverage(), s.cloud_opacity(),    s.cloud_shadow_strength(), s.cloud_tint()[0], s.cloud_tint()[1],
            s.cloud_tint()[2],  s.wind_velocity()[0], s.wind_velocity()[1],      s.rain_strength()};
}

// Profile names of days 0 to 5 for three seeds, zero and a negative seed among them. daily_target
// is called on a const manager, so it depends only on the seed and the day index, never on the
// manager's current time.
TEST(WeatherTest, DailyProfilesOfKnownSeeds) {
    struct Case {
        std::int64_t seed;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases{
        {1337, {"scattered", "thunderstorm", "thunderstorm", "calm_cloudy", "calm_sunny", "calm_sunny"}},
        {0, {"clear", "calm_sunny", "clear", "scattered", "calm_cloudy", "cloudy"}},
        {-7, {"calm_sunny", "calm_sunny", "overcast", "thunderstorm", "cloudy", "calm_cloudy"}},
    };
    for (const Case& c : cases) {
        const WeatherManager manager(c.seed);
        for (std::size_t day = 0; day < c.names.size(); ++day) {
            // The stream names the seed and the day, so a failing row can be found among the
            // eighteen checks.
            EXPECT_EQ(manager.daily_target(static_cast<std::int64_t>(day)).weather_profile(), c.names[day])
                << c.seed << " " << day;
        }
    }
}

// A day's target wind is checked by ULP nearness because it passes through cos and sin. The row
// for day 1,000,000 shows that a large day index still matches the reference.
TEST(WeatherTest, DailyTargetsMatchReference) {
    struct Case {
        std::int64_t seed;
        std::int64_t day;
        std::string name;
        double wind_x;
        double wind_z;
    };
    const std::vector<Case> cases{
        {1337LL, 0LL, "scattered", 0x1.bbc8489f220b3p-5, 0x1.8acf01da87d1fp-2},
        {1337LL, 1LL, "thunderstorm", 0x1.43b5695797bcbp+0, -0x1.266660f114a2fp-2},
        {0LL, 4LL, "calm_cloudy", 0x1.0b865c52a9051p-3, 0x1.31e01f984fe38p-6},
        {-7LL, 2LL, "overcast", 0x1.6fa276750519fp-2, 0x1.f5721c175d0e6p-6},
        {1337LL, 1000000LL, "cloudy", 0x1.c79e29b24bb30p-2, -0x1.7130d43fc4513p-2},
    };
    // Each row uses a temporary manager, since daily_target needs no time set before it.
    for (const Case& c : cases) {
        const WeatherState target = WeatherManager(c.seed).daily_target(c.day);
        EXPECT_EQ(target.weather_profile(), c.name);
        EXPECT_TRUE(testing::near_in_ulps(target.wind_velocity()[0], c.wind_x)) << c.seed << " " << c.day;
        EXPECT_TRUE(testing::near_in_ulps(target.wind_velocity()[1], c.wind_z)) << c.seed << " " << c.day;
    }
}

// Each row sets a time on a fresh manager and checks the name and all nine outputs. Blended rows
// carry "a -> b" names.
TEST(WeatherTest, BlendedStatesMatchReference) {
    struct Case {
        std::int64_t seed;
        double time;
        std::string name;
        std::array<double, 9> expected;
    };
    // The last row's negative time gives bit for bit the first row's values at time zero, so times
    // before the start give the start's state.
    const std::vector<Case> cases{
        {1337LL,
         0x0.0p+0,
         "scattered",
         {0x1.47ae147ae147bp-2, 0x1.3d70a3d70a3d7p-1, 0x1.999999999999ap-4, 0x1.eb851eb851eb8p-1, 0x1.f5c28f5c28f5cp-1,
          0x1.0000000000000p+0, 0x1.bbc8489f220b3p-5, 0x1.8acf01da87d1fp-2, 0x0.0p+0}},
        {1337LL,
         0x1.6800000000000p+7,
         "scattered -> thunderstorm",
         {0x1.4f5c28f5c28f6p-1, 0x1.4cccccccccccdp-1, 0x1.0a3d70a3d70a4p-2, 0x1.4cccccccccccdp-1, 0x1.547ae147ae148p-1,
          0x1.68f5c28f5c28fp-1, 0x1.5193ab9c90cd1p-1, 0x1.91a283a5ccbc0p-5, 0x1.0000000000000p-1}},
        {1337LL,
         0x1.67e6666666666p+8,
         "scattered -> thunderstorm",
         {0x1.fae1427a176b7p-1, 0x1.5c28f54b4706cp-1, 0x1.ae1475e8eec96p-2, 0x1.5c28ff63bb974p-2, 0x1.6666702f55689p-2,
          0x1.a3d7136754897p-2, 0x1.43b564a483bf0p+0, -0x1.2666567cf4aeap-2, 0x1.fffff83bf51abp-1}},
        {1337LL,
         0x1.6800000000000p+8,
         "thunderstorm",
         {0x1.fae147ae147aep-1, 0x1.5c28f5c28f5c3p-1, 0x1.ae147ae147ae1p-2, 0x1.5c28f5c28f5c3p-2, 0x1.6666666666666p-2,
          0x1.a3d70a3d70a3dp-2, 0x1.43b5695797bcbp+0, -0x1.266660f114a2fp-2, 0x1.0000000000000p+0}},
        {1337LL,
         0x1.f440000000000p+9,
         "thunderstorm -> calm_cloudy",
         {0x1.55133bfc96f6ap-1, 0x1.770c1a403502fp-1, 0x1.6643a1ee7b339p-3, 0x1.a90724cb51c27p-1, 0x1.b2a10ddcd8e35p-1,
          0x1.b6763b4ab85b5p-1, 0x1.322103eb4bb1bp-2, -0x1.25c3ce839e63fp-4, 0x1.ff07a939b9270p-4}},
        {0LL,
         0x1.1d72000000000p+12,
         "scattered -> calm_cloudy",
         {0x1.199bcac656612p-1, 0x1.6c8c240dcc892p-1, 0x1.0b9c226b2531cp-3, 0x1.d3f75e9cf0c5bp-1, 0x1.de34cf40c7cffp-1,
          0x1.e0985530d3cd9p-1, -0x1.84e771a97c8b8p-9, -0x1.bca4dea16ab90p-4, 0x0.0p+0}},
        {-7LL,
         0x1.8480000000000p+9,
         "overcast -> thunderstorm",
         {0x1.a9b1f58532ea3p-1, 0x1.a891bb8eaef37p-1, 0x1.0228bdd60099cp-2, 0x1.6d1a695f96a83p-1, 0x1.76ffae0e4426dp-1,
          0x1.829dce86c15fcp-1, 0x1.3611f2b14cfb6p-2, -0x1.8f950c64ad2c0p-4, 0x1.13895e21d475ap-4}},
        {1337LL,
         -0x1.4000000000000p+2,
         "scattered",
         {0x1.47ae147ae147bp-2, 0x1.3d70a3d70a3d7p-1, 0x1.999999999999ap-4, 0x1.eb851eb851eb8p-1, 0x1.f5c28f5c28f5cp-1,
          0x1.0000000000000p+0, 0x1.bbc8489f220b3p-5, 0x1.8acf01da87d1fp-2, 0x0.0p+0}},
    };
    for (const Case& c : cases) {
        WeatherManager manager(c.seed);
        // set_time returns a reference into the manager's own state, read here before any other
        // call could change it.
        const WeatherState& state = manager.set_time(c.time);
        EXPECT_EQ(state.weather_profile(), c.name) << c.seed << " " << c.time;
        // The wind goes through cos and sin; every other value is exact.
        const std::array<double, 9> actual = weather_flatten(state);
        for (std::size_t k = 0; k < actual.size(); ++k) {
            if (k == WIND_X || k == WIND_Z) {
                EXPECT_TRUE(testing::near_in_ulps(actual[k], c.expected[k])) << c.seed << " " << c.time << " wind";
            } else {
                EXPECT_EQ(actual[k], c.expected[k]) << c.seed << " " << c.time << " value " << k;
            }
        }
        // The const query state_at must give the same state that set_time stored, so both paths
        // turn a time into a state the same way.
        EXPECT_EQ(manager.state_at(c.time), state);
    }
}

TEST(WeatherTest, DayBoundariesHalfwayAndIndependenceFromHistory) {
    WeatherManager manager(1337);
    // The state at 360 seconds equals day 1's target exactly, so a default day lasts 360 seconds
    // and a day boundary gives the next target unblended.
    const WeatherState day1 = manager.daily_target(1);
    EXPECT_EQ(manager.state_at(360.0), day1);

    const WeatherState day0 = manager.daily_target(0);
    // At 180 seconds, half of day 0, the blend is named after both targets.
    const WeatherState half = manager.state_at(180.0);
    EXPECT_EQ(half.weather_profile(), "scattered -> thunderstorm");
    // Rain lies exactly halfway between the scattered day's 0 and the thunderstorm's 1, a value
    // that is exact in binary.
    EXPECT_EQ(half.rain_strength(), 0.5);
    // EXPECT_DOUBLE_EQ allows a few ULPs, since coverage is a linear mix of two arbitrary values.
    EXPECT_DOUBLE_EQ(half.cloud_coverage(), (day0.cloud_coverage() + day1.cloud_coverage()) / 2.0);

    // The state depends on the time alone. Jumping far ahead, updating by a negative step and then
    // coming back to 180 gives the same state as a direct query.
    WeatherManager other(1337);
    other.set_time(99999.0);
    other.update(-5.0);
    other.set_time(180.0);
    EXPECT_EQ(other.state(), half);
    // Negative times clamp to zero, both for the stored elapsed seconds and for the state.
    other.set_time(-30.0);
    EXPECT_EQ(other.elapsed_seconds(), 0.0);
    EXPECT_EQ(other.state(), manager.state_at(0.0));
    // The second constructor argument is the day length. At 720 seconds a day, time 360 is halfway
    // from day 0 to day 1, so the blend follows the fraction of the day, not the seconds.
    EXPECT_EQ(WeatherManager(1337, 720.0).state_at(360.0), half);
}

TEST(WeatherTest, DefaultsNormalisationAndErrors) {
    const WeatherState defaults;
    EXPECT_EQ(defaults.cloud_coverage(), DEFAULT_CLOUD_COVERAGE);
    EXPECT_EQ(defaults.wind_velocity(), DEFAULT_WIND_VELOCITY);
    EXPECT_EQ(defaults.weather_profile(), "default");
    // Construction clamps coverage, opacity, tint and rain into 0..1 (1.5 becomes 1, -0.5 becomes
    // 0, 7 becomes 1), turns a NaN shadow strength into 1, and leaves the wind as given.
    const WeatherState clamped(1.5, -0.5, std::nan(""), {2.0, -1.0, 0.5}, {-3.0, 4.0}, 7.0, "x");
    EXPECT_EQ(weather_flatten(clamped), (std::array<double, 9>{1.0, 0.0, 1.0, 1.0, 0.0, 0.5, -3.0, 4.0, 1.0}));

    // Zero, negative and NaN day lengths are all refused with one message, so the check rejects
    // NaN as well as values at or below zero.
    for (const double length : {0.0, -1.0, std::nan("")}) {
        EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { WeatherManager(0, length); }),
                  "weather day length must be positive.");
    }
    // An infinite time is refused, while huge finite times wrap their day index. Worked: 1.5 *
    // 2^64 days and 2^63 days differ by 2^64, so after wrapping to 64 bits both give day 2^63 and
    // the same state.
    WeatherManager manager(5);
    EXPECT_THROW(manager.set_time(std::numeric_limits<double>::infinity()), ArgumentError);
    // Day indices beyond 64 bits wrap like every other seed input instead of overflowing.
    EXPECT_EQ(manager.state_at(0x1.8p+64 * 360.0), manager.state_at(0x1.0p+63 * 360.0));
}

}  // namespace
}  // namespace voxmire
