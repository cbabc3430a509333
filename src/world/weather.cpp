/*
 * Rebuilds the weather from the world seed and the elapsed time alone, keeping no history. Each
 * day's target comes from a generator seeded by the world seed and the day's index; the target
 * draws a profile from the table by cumulative probability, then a wind speed within the profile's
 * range, then a wind direction. state_at then blends that day's target into the next day's with a
 * smoothstep over the day's fraction. The manager stores only the last clamped time and the state
 * built from it.
 */
#include "world/weather.hpp"

#include <cmath>
#include <numbers>
#include <utility>

#include "utils/errors.hpp"
#include "utils/feature_hash.hpp"
#include "utils/math_utils.hpp"
#include "utils/mersenne_twister.hpp"
#include "utils/seed_words.hpp"

namespace voxmire {
namespace {

// The correctly rounded sum of the table's probabilities; a plain left-to-right sum would give
// 1.0000000000000002.
constexpr double WEATHER_PROBABILITY_TOTAL = 1.0;

// Negative times and NaN both come back as 0, because NaN > 0.0 is false. Either infinity is
// refused.
double non_negative_time(double elapsed_seconds) {
    if (std::isinf(elapsed_seconds)) {
        throw ArgumentError("weather time must be finite.");
    }
    return elapsed_seconds > 0.0 ? elapsed_seconds : 0.0;
}

// floor(position) for a finite position >= 0, as its residue modulo 2^64 (fmod is exact).
std::int64_t day_index_of(double day_floor) {
    // Below 2^63 a direct cast is exact. Above it, the residue modulo 2^64 is converted to
    // unsigned and then wraps into the signed range. For example, 3 * 2^63 leaves a residue of
    // 2^63, which becomes the most negative index.
    constexpr double TWO_POW_63 = 9223372036854775808.0;
    if (day_floor < TWO_POW_63) {
        return static_cast<std::int64_t>(day_floor);
    }
    const double residue = std::fmod(day_floor, 2.0 * TWO_POW_63);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(residue));
}

// Walks the cumulative probabilities. A roll of 0.3 passes 0.14 and 0.26 and stops at 0.49,
// "scattered"; a roll of 0 picks the first profile. The last profile catches a roll that rounding
// leaves above the final running sum.
const WeatherProfile& choose_profile(double roll) {
    double running = 0.0;
    for (const WeatherProfile& profile : WEATHER_PROFILES) {
        running += profile.probability;
        if (running >= roll) {
            return profile;
        }
    }
    return WEATHER_PROFILES.back();
}

double uniform(Mt19937& generator, double low, double high) { return low + (high - low) * generator.next_double(); }

// While the two days differ and the blend is strictly between 0 and 1, the name reads, for
// example, "clear -> cloudy".
std::string blended_profile_name(const std::string& current, const std::string& next, double blend) {
    if (current == next || blend <= 0.0) {
        return current;
    }
    if (blend >= 1.0) {
        return next;
    }
    return current + " -> " + next;
}

}  // namespace

WeatherState::WeatherState(double cloud_coverage, double cloud_opacity, double cloud_shadow_strength,
                           const Rgb& cloud_tint, const std::array<double, 2>& wind_velocity, double rain_strength,
                           std::string weather_profile)
    : cloud_coverage_(clamp_unit_interval(cloud_coverage)),
      cloud_opacity_(clamp_unit_interval(cloud_opacity)),
      cloud_shadow_strength_(clamp_unit_interval(cloud_shadow_strength)),
      cloud_tint_(normalize_rgb_tuple(cloud_tint)),
      wind_velocity_(wind_velocity),
      rain_strength_(clamp_unit_interval(rain_strength)),
      weather_profile_(std::move(weather_profile)) {}

WeatherManager::WeatherManager(std::int64_t world_seed, double day_length_seconds)
    : world_seed_(world_seed), day_length_seconds_(day_length_seconds) {
    // Written as a negated comparison so that NaN fails too.
    if (!(day_length_seconds > 0.0)) {
        throw ArgumentError("weather day length must be positive.");
    }
    // The state is built once at time 0, so state() is valid straight after construction.
    state_ = state_at(elapsed_seconds_);
}

const WeatherState& WeatherManager::set_time(double elapsed_seconds) {
    const double clamped = non_negative_time(elapsed_seconds);
    // The stored time is the clamped one, so update's next dt adds to 0 rather than to a negative
    // or NaN time.
    state_ = state_at(clamped);
    elapsed_seconds_ = clamped;
    return state_;
}

WeatherState WeatherManager::daily_target(std::int64_t day_index) const {
    // The draws are taken in a fixed order: profile, speed, angle. Reordering them changes every
    // day's weather for every seed.
    Mt19937 generator(seed_entropy_words(stable_day_seed(world_seed_, day_index)));
    const WeatherProfile& profile = choose_profile(generator.next_double() * WEATHER_PROBABILITY_TOTAL);
    const double speed = uniform(generator, profile.min_wind_speed, profile.max_wind_speed);
    const double angle = uniform(generator, 0.0, 2.0 * std::numbers::pi);
    return WeatherState(profile.cloud_coverage, profile.cloud_opacity, profile.cloud_shadow_strength,
                        profile.cloud_tint, {std::cos(angle) * speed, std::sin(angle) * speed}, profile.rain_strength,
                        std::string(profile.name));
}

WeatherState WeatherManager::state_at(double elapsed_seconds) const {
    // For example, with a day length of 1200 s, T = 1800 gives position 1.5: day 1, fraction 0.5.
    // The smoothstep blend is 0.5, so each value lands midway between day 1's and day 2's.
    const double position = non_negative_time(elapsed_seconds) / day_length_seconds_;
    const double day_floor = std::floor(position);
    const std::int64_t day = day_index_of(day_floor);
    const double fraction = position - day_floor;
    const WeatherState current = daily_target(day);
    // Day indices wrap modulo 2^64 like the seeds they are mixed with.
    const WeatherState next = daily_target(offset_seed(day, 1));
    const double blend = smoothstep(0.0, 1.0, fraction);
    return WeatherState(mix(current.cloud_coverage(), next.cloud_coverage(), blend),
                        mix(current.cloud_opacity(), next.cloud_opacity(), blend),
                        mix(current.cloud_shadow_strength(), next.cloud_shadow_strength(), blend),
                        mix_rgb_color(current.cloud_tint(), next.cloud_tint(), blend),
                        {mix(current.wind_velocity()[0], next.wind_velocity()[0], blend),
                         mix(current.wind_velocity()[1], next.wind_velocity()[1], blend)},
                        mix(current.rain_strength(), next.rain_strength(), blend),
                        blended_profile_name(current.weather_profile(), next.weather_profile(), blend));
}

}  // namespace voxmire
