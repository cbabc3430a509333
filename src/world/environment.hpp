// The day/night cycle: the time of day turned into the sun's and moon's directions, colours and
// intensities, the ambient light and the sky factors. Pure functions of the time; the scene owns
// one cycle, sets it on the main thread every fixed step, and the renderer copies its state.
#pragma once

#include "utils/color_utils.hpp"
#include "utils/math_utils.hpp"
#include "world/world_time.hpp"

namespace voxmire {

inline constexpr double DAY_LENGTH_SECONDS = DEFAULT_DAY_LENGTH_SECONDS;
inline constexpr double SUN_ANGULAR_SIZE_DEGREES = 7.0;
inline constexpr double MOON_ANGULAR_SIZE_DEGREES = 6.0;
inline constexpr Rgb NIGHT_AMBIENT_COLOR{0.03, 0.04, 0.06};
inline constexpr Rgb DAY_AMBIENT_COLOR{0.24, 0.25, 0.24};
inline constexpr Rgb SUNSET_AMBIENT_COLOR{0.16, 0.11, 0.08};
inline constexpr Rgb SUN_DAY_COLOR{1.0, 0.93, 0.78};
inline constexpr Rgb SUNSET_SUN_COLOR{1.0, 0.45, 0.18};
inline constexpr Rgb MOON_COLOR{0.34, 0.4, 0.58};
inline constexpr double MOON_MAX_INTENSITY = 0.16;

// The sun or the moon as seen from the world.
struct CelestialBodyState {
    Vec3 direction{0.0, 1.0, 0.0};  // unit vector from the viewer towards the body
    double disk_cos_radius = 1.0;   // cosine of the disk's angular radius
    Rgb color{1.0, 1.0, 1.0};
    double intensity = 0.0;
    bool visible = false;  // above the horizon
    double angular_size_degrees = 0.0;

    bool operator==(const CelestialBodyState&) const = default;
};

struct DayNightState {
    double world_time = 0.0;    // seconds into the current day
    double day_fraction = 0.0;  // 0 to below 1
    CelestialBodyState sun;
    CelestialBodyState moon;
    Rgb ambient_light{};
    double sky_day_factor = 0.0;  // 0 to 1
    double sunset_factor = 0.0;   // 0 to 1

    const Vec3& sun_direction() const { return sun.direction; }
    const Rgb& sun_color() const { return sun.color; }
    double sun_intensity() const { return sun.intensity; }
    const Vec3& moon_direction() const { return moon.direction; }
    const Rgb& moon_color() const { return moon.color; }
    double moon_intensity() const { return moon.intensity; }

    bool operator==(const DayNightState&) const = default;
};

// The state at `time` seconds, taken modulo the day of `day_length_seconds` (> 0) with a floor
// modulo, so a negative time gives the state one day later. The sun is at the zenith at 0, sets
// towards -Z at a quarter day and rises from +Z at three quarters; the moon is always opposite.
DayNightState day_night_state_at(double time, double day_length_seconds);

class DayNightCycle {
public:
    // Starts at time 0 (noon). Fails with ArgumentError when the day length is not positive.
    explicit DayNightCycle(double day_length_seconds = DAY_LENGTH_SECONDS);

    // world_time := max(0, elapsed) floor-modulo the day length; the state is rebuilt, so it
    // never depends on earlier calls.
    void set_time(double elapsed_seconds);
    void update(double dt) { set_time(world_time_ + dt); }

    double world_time() const { return world_time_; }
    double day_length_seconds() const { return day_length_seconds_; }
    const DayNightState& state() const { return state_; }

private:
    double world_time_ = 0.0;
    double day_length_seconds_;
    DayNightState state_;
};

}  // namespace voxmire
