// The record every blocking loading task (the first loading frame, the initial or reloaded
// chunk window, shader-family loading and prewarming) reports to its progress callback, and
// that the loading screen and the pause menu show.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace voxmire {

struct LoadingProgress {
    std::string phase;
    std::int64_t completed_steps = 0;
    std::int64_t total_steps = 0;
    std::optional<std::string> detail;

    // 1.0 when there are no steps (total 0 or less), else completed / total clamped to 0..1.
    double ratio() const;
    // ratio() * 100 rounded to the nearest whole number, halves to even (12.5 gives 12).
    int percentage() const;
    // A final update reaches its total; final updates are never throttled.
    bool is_final() const { return completed_steps >= total_steps; }

    bool operator==(const LoadingProgress&) const = default;
};

// What a blocking task calls with each update. Forced and final updates must always be shown;
// the others may be throttled by the receiver.
using LoadingProgressCallback = std::function<void(const LoadingProgress& progress, bool force)>;

}  // namespace voxmire
