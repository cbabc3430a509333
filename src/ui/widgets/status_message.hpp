// The status message beside an Apply button: opaque for a while, then fading out, then gone.
// The start menu's footer drives it by frame time; the in-game menu gives it a clock so that it
// fades by wall time whatever the update rate.
#pragma once

#include <functional>
#include <string>

#include "ui/drawing/events.hpp"

namespace voxmire::ui {

inline constexpr double APPLY_STATUS_VISIBLE_SECONDS = 3.0;
inline constexpr double APPLY_STATUS_FADE_SECONDS = 0.8;

// 255 while elapsed <= visible, then linearly down to 0 over `fade` seconds (halves to even).
int fading_status_alpha(double elapsed_seconds, double visible_seconds = APPLY_STATUS_VISIBLE_SECONDS,
                        double fade_seconds = APPLY_STATUS_FADE_SECONDS);
bool status_has_expired(double elapsed_seconds, double visible_seconds = APPLY_STATUS_VISIBLE_SECONDS,
                        double fade_seconds = APPLY_STATUS_FADE_SECONDS);

// Returns the current time in seconds.
using TimeProvider = std::function<double()>;

// A clock in seconds over a millisecond tick source (the window library's ticks in the game).
TimeProvider time_provider_from_ticks(TickSource ticks);

class ApplyStatus {
public:
    explicit ApplyStatus(TimeProvider time_provider = {});

    // Shows the message from the start (an empty one shows nothing).
    void show(std::string message);
    void clear();
    // Advances the fade by delta_seconds, or reads the provider when there is one; clears the
    // message once it has expired.
    void update(double delta_seconds);
    // 0 while empty; with a provider the elapsed time is read afresh, so the fade moves between updates.
    int alpha() const;

    const std::string& message() const { return message_; }
    double elapsed_seconds() const { return elapsed_seconds_; }
    double started_at_seconds() const { return started_at_seconds_; }

private:
    TimeProvider time_provider_;
    std::string message_;
    double elapsed_seconds_ = 0.0;
    double started_at_seconds_ = 0.0;
};

}  // namespace voxmire::ui
