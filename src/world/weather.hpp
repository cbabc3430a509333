// The weather: every game day draws one of eight profiles from the world seed and the day's
// index, and each day blends into the next over its course. Pure functions of (world seed,
// elapsed seconds, day length); the scene owns one manager and sets it on the main thread every
// fixed step, the renderer and the rain sound read its state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/color_utils.hpp"
#include "world/world_time.hpp"

namespace voxmire {

inline constexpr double DEFAULT_CLOUD_COVERAGE = 0.46;
inline constexpr double DEFAULT_CLOUD_OPACITY = 0.72;
inline constexpr double DEFAULT_CLOUD_SHADOW_STRENGTH = 0.16;
inline constexpr Rgb DEFAULT_CLOUD_TINT{1.0, 1.0, 1.0};
inline constexpr std::array<double, 2> DEFAULT_WIND_VELOCITY{0.55, 0.18};
inline constexpr double DEFAULT_RAIN_STRENGTH = 0.0;
inline constexpr std::string_view DEFAULT_WEATHER_PROFILE = "default";
inline constexpr double DEFAULT_WEATHER_DAY_LENGTH_SECONDS = DEFAULT_DAY_LENGTH_SECONDS;

struct WeatherProfile {
    std::string_view name;
    double probability;
    double cloud_coverage;
    double cloud_opacity;
    double cloud_shadow_strength;
    Rgb cloud_tint;
    double min_wind_speed;
    double max_wind_speed;
    double rain_strength;
};

inline constexpr std::array<WeatherProfile, 8> WEATHER_PROFILES{{
    {"calm_sunny", 0.14, 0.0, 0.0, 0.0, {1.0, 1.0, 1.0}, 0.02, 0.1, 0.0},
    {"clear", 0.12, 0.04, 0.45, 0.03, {1.0, 1.0, 1.0}, 0.25, 0.45, 0.0},
    {"scattered", 0.23, 0.32, 0.62, 0.1, {0.96, 0.98, 1.0}, 0.35, 0.7, 0.0},
    {"calm_cloudy", 0.16, 0.62, 0.74, 0.14, {0.9, 0.92, 0.92}, 0.03, 0.16, 0.0},
    {"cloudy", 0.17, 0.58, 0.76, 0.17, {0.88, 0.9, 0.92}, 0.45, 0.85, 0.0},
    {"overcast", 0.07, 0.82, 0.84, 0.24, {0.74, 0.76, 0.78}, 0.35, 0.65, 0.0},
    {"rainy_cloudy", 0.06, 0.92, 0.9, 0.3, {0.5, 0.52, 0.55}, 0.9, 1.35, 0.7},
    {"thunderstorm", 0.05, 0.99, 0.68, 0.42, {0.34, 0.35, 0.41}, 1.25, 2.0, 1.0},
}};

// Immutable; construction clamps coverage, opacity, shadow strength, rain strength and each tint
// channel to 0..1. The wind (X, Z in blocks per second) is not clamped.
class WeatherState {
public:
    WeatherState()
        : WeatherState(DEFAULT_CLOUD_COVERAGE, DEFAULT_CLOUD_OPACITY, DEFAULT_CLOUD_SHADOW_STRENGTH, DEFAULT_CLOUD_TINT,
                       DEFAULT_WIND_VELOCITY, DEFAULT_RAIN_STRENGTH, std::string(DEFAULT_WEATHER_PROFILE)) {}
    WeatherState(double cloud_coverage, double cloud_opacity, double cloud_shadow_strength, const Rgb& cloud_tint,
                 const std::array<double, 2>& wind_velocity, double rain_strength, std::string weather_profile);

    double cloud_coverage() const { return cloud_coverage_; }
    double cloud_opacity() const { return cloud_opacity_; }
    double cloud_shadow_strength() const { return cloud_shadow_strength_; }
    const Rgb& cloud_tint() const { return cloud_tint_; }
    const std::array<double, 2>& wind_velocity() const { return wind_velocity_; }
    double rain_strength() const { return rain_strength_; }
    const std::string& weather_profile() const { return weather_profile_; }

    bool operator==(const WeatherState&) const = default;

private:
    double cloud_coverage_;
    double cloud_opacity_;
    double cloud_shadow_strength_;
    Rgb cloud_tint_;
    std::array<double, 2> wind_velocity_;
    double rain_strength_;
    std::string weather_profile_;
};

class WeatherManager {
public:
    // Fails with ArgumentError "weather day length must be positive." for a day length of 0 or
    // less (or NaN).
    explicit WeatherManager(std::int64_t world_seed = 0,
                            double day_length_seconds = DEFAULT_WEATHER_DAY_LENGTH_SECONDS);

    // elapsed := max(0, elapsed) (NaN counts as 0); the state is rebuilt from that time alone.
    // Fails with ArgumentError for an infinite time.
    const WeatherState& set_time(double elapsed_seconds);
    const WeatherState& update(double dt) { return set_time(elapsed_seconds_ + dt); }

    // The blend of day d's and day d + 1's weather at elapsed time T, d = floor(T / day length);
    // does not change the manager. Fails with ArgumentError for an infinite time.
    WeatherState state_at(double elapsed_seconds) const;
    // The weather drawn for one day; day indices are read modulo 2^64 like every seed input.
    WeatherState daily_target(std::int64_t day_index) const;

    std::int64_t world_seed() const { return world_seed_; }
    double day_length_seconds() const { return day_length_seconds_; }
    double elapsed_seconds() const { return elapsed_seconds_; }
    const WeatherState& state() const { return state_; }

private:
    std::int64_t world_seed_;
    double day_length_seconds_;
    double elapsed_seconds_ = 0.0;
    WeatherState state_;
};

}  // namespace voxmire
