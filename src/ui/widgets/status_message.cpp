/*
 * Times status messages: a message stays fully opaque for visible_seconds, then its alpha falls
 * linearly to zero over fade_seconds, and ApplyStatus clears it once both have passed. With a time
 * provider, ApplyStatus measures elapsed time from the clock reading taken in show; without one it
 * sums the deltas passed to update.
 */
#include "ui/widgets/status_message.hpp"

#include <algorithm>
#include <utility>

#include "utils/numeric.hpp"

namespace voxmire::ui {

int fading_status_alpha(double elapsed_seconds, double visible_seconds, double fade_seconds) {
    if (elapsed_seconds <= visible_seconds) {
        return 255;
    }
    // With visible 2, fade 1 and elapsed 2.5, remaining is 0.5, so the alpha is 127.5 before
    // round_half_even.
    const double remaining = std::max(0.0, 1.0 - (elapsed_seconds - visible_seconds) / fade_seconds);
    return std::clamp(static_cast<int>(round_half_even(255.0 * remaining)), 0, 255);
}

bool status_has_expired(double elapsed_seconds, double visible_seconds, double fade_seconds) {
    return elapsed_seconds >= visible_seconds + fade_seconds;
}

TimeProvider time_provider_from_ticks(TickSource ticks) {
    return [ticks = std::move(ticks)] { return ticks() / 1000.0; };
}

ApplyStatus::ApplyStatus(TimeProvider time_provider) : time_provider_(std::move(time_provider)) {}

void ApplyStatus::show(std::string message) {
    message_ = std::move(message);
    elapsed_seconds_ = 0.0;
    if (time_provider_) {
        started_at_seconds_ = time_provider_();
    }
}

void ApplyStatus::clear() {
    message_.clear();
    elapsed_seconds_ = 0.0;
    started_at_seconds_ = 0.0;
}

void ApplyStatus::update(double delta_seconds) {
    if (message_.empty()) {
        return;
    }
    if (time_provider_) {
        // Clamped at zero in case the clock reads earlier than the start.
        elapsed_seconds_ = std::max(0.0, time_provider_() - started_at_seconds_);
    } else {
        elapsed_seconds_ += delta_seconds;
    }
    if (status_has_expired(elapsed_seconds_)) {
        clear();
    }
}

int ApplyStatus::alpha() const {
    if (message_.empty()) {
        return 0;
    }
    // alpha reads the clock itself, so it can run ahead of the last update.
    const double elapsed =
        time_provider_ ? std::max(0.0, time_provider_() - started_at_seconds_) : elapsed_seconds_;
    return fading_status_alpha(elapsed);
}

}  // namespace voxmire::ui
