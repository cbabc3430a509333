/*
 * Turns a time into the day/night state and keeps that state for the cycle. day_night_state_at is
 * a pure function of the time and the day length. DayNightCycle holds the wrapped world time and
 * rebuilds its state on construction and on each set_time or update.
 */
#include "world/environment.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "utils/errors.hpp"
#include "utils/numeric.hpp"

namespace voxmire {
namespace {

CelestialBodyState body(const Vec3& direction, double angular_size, const Rgb& color, double intensity) {
    return CelestialBodyState{direction,   disk_cos_radius(angular_size), color, intensity, direction[1] > 0.0,
                              angular_size};
}

}  // namespace

DayNightState day_night_state_at(double time, double day_length_seconds) {
    // A floor modulo keeps time_of_day in [0, day length), even for negative times.
    const double time_of_day = floor_mod(time, day_length_seconds);
    const double fraction = time_of_day / day_length_seconds;
    const double angle = (fraction * 2.0) * std::numbers::pi;
    // At fraction 0 the sun is (0, 1, 0), the zenith; at 0.25 it is (0, 0, -1), on the horizon
    // towards -Z.
    const Vec3 raw_sun{0.0, std::cos(angle), -std::sin(angle)};
    const Vec3 sun_direction = normalized_vector3_or_default(raw_sun);
    const Vec3 raw_moon{-sun_direction[0], -sun_direction[1], -sun_direction[2]};
    const Vec3 moon_direction = normalized_vector3_or_default(raw_moon);
    const double sun_height = sun_direction[1];
    const double moon_height = moon_direction[1];

    const double sky_day_factor = smoothstep(-0.1, 0.3, sun_height);
    // This is 1 with the sun on the horizon and falls to 0 at a height of 0.45 either way; at
    // height 0.225 it is (1 - 0.5)^2 = 0.25.
    const double sunset_factor = std::pow(1.0 - std::min(1.0, std::fabs(sun_height) / 0.45), 2.0);
    const double sun_intensity = smoothstep(0.02, 0.35, sun_height);
    const double moon_intensity = MOON_MAX_INTENSITY * smoothstep(0.04, 0.45, moon_height);
    const Rgb sun_color = mix_rgb_color(SUN_DAY_COLOR, SUNSET_SUN_COLOR, sunset_factor);
    // The night-to-day ambient is mixed first, then pulled towards the sunset colour by up to 0.7
    // of the sunset factor.
    const Rgb ambient = mix_rgb_color(mix_rgb_color(NIGHT_AMBIENT_COLOR, DAY_AMBIENT_COLOR, sky_day_factor),
                                      SUNSET_AMBIENT_COLOR, sunset_factor * 0.7);
    return DayNightState{
        time_of_day,
        fraction,
        body(sun_direction, SUN_ANGULAR_SIZE_DEGREES, sun_color, sun_intensity),
        body(moon_direction, MOON_ANGULAR_SIZE_DEGREES, MOON_COLOR, moon_intensity),
        ambient,
        sky_day_factor,
        sunset_factor,
    };
}

DayNightCycle::DayNightCycle(double day_length_seconds) : day_length_seconds_(day_length_seconds) {
    // The test is negated so that a NaN day length is rejected as well.
    if (!(day_length_seconds > 0.0)) {
        throw ArgumentError("day length must be positive.");
    }
    state_ = day_night_state_at(world_time_, day_length_seconds_);
}

void DayNightCycle::set_time(double elapsed_seconds) {
    // A NaN compares false and counts as 0, like a negative time.
    const double clamped = elapsed_seconds > 0.0 ? elapsed_seconds : 0.0;
    // The clamped time is never negative, so fmod here gives the same result as a floor modulo.
    world_time_ = std::fmod(clamped, day_length_seconds_);
    state_ = day_night_state_at(world_time_, day_length_seconds_);
}

}  // namespace voxmire
