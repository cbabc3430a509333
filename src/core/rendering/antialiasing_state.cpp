/*
 * Normalises anti-aliasing inputs and applies mode and sample changes through the backend
 * listener. Sample counts collapse to 1, 2 or 4, and mode text is parsed without regard to case or
 * surrounding spaces. adopt stores the initial values silently. set_samples and set_mode each
 * store a value and then run after_change, which uploads uniforms, reconciles the adaptive targets
 * with the render size and then notifies the listener, in that order.
 */
#include "core/rendering/antialiasing_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "utils/errors.hpp"
#include "utils/text_format.hpp"
#include "utils/value_conversion.hpp"

namespace voxmire {
namespace {

// Strips surrounding whitespace and lowercases each byte, so " Adaptive\n" becomes "adaptive"; an
// all-whitespace text gives an empty string.
std::string trim_lower(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\n\r\f\v");
    std::string result(text.substr(first, last - first + 1));
    // The unsigned char lambda parameter keeps bytes above 127 non-negative when they reach
    // std::tolower.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

}  // namespace

int AntialiasingState::normalize_samples(double samples) {
    // NaN and the infinities give 1 before truncation is tried.
    if (!std::isfinite(samples)) {
        return 1;
    }
    const double whole = std::trunc(samples);
    if (whole <= 1.0) {
        return 1;
    }
    // Worked cases: 1.9 truncates to 1 and gives 1; 2.7 truncates to 2 and gives 2; 3.0 gives 4;
    // -5 gives 1.
    return whole == 2.0 ? 2 : 4;
}

int AntialiasingState::normalize_samples(std::string_view samples) {
    const auto whole = whole_number_from_text(samples);
    // A parsed whole number goes through the double overload, so "8" gives 4; text that yields no
    // whole number gives 1.
    return whole ? normalize_samples(static_cast<double>(*whole)) : 1;
}

AntialiasingMode AntialiasingState::normalize_mode(std::string_view mode) {
    if (const auto parsed = antialiasing_mode_from_text(trim_lower(mode))) {
        return *parsed;
    }
    throw ArgumentError(
        fmt::format("Unknown antialiasing mode {}; expected off, uniform, or adaptive.", repr_text(mode)));
}

void AntialiasingState::adopt(AntialiasingMode mode, double samples, bool fxaa_enabled) {
    // Skips after_change entirely: no uniform upload, no target sync and no notification.
    mode_ = mode;
    samples_ = normalize_samples(samples);
    fxaa_enabled_ = fxaa_enabled;
}

void AntialiasingState::set_samples(double samples, PixelSize render_size) {
    samples_ = normalize_samples(samples);
    after_change(render_size);
}

void AntialiasingState::set_mode(AntialiasingMode mode, PixelSize render_size) {
    mode_ = mode;
    after_change(render_size);
}

void AntialiasingState::after_change(PixelSize render_size) {
    // Uniforms go up before the targets are synced, and the listener hears of the change only
    // after both steps.
    listener_._upload_antialiasing_uniforms();
    sync_adaptive_targets(render_size);
    listener_._after_antialiasing_settings_changed();
}

bool AntialiasingState::uses_adaptive_targets() {
    // All three must hold. With one sample, or any mode but ADAPTIVE, no adaptive targets are
    // used.
    return listener_._adaptive_antialiasing_variants_ready() && mode_ == AntialiasingMode::ADAPTIVE && samples_ > 1;
}

void AntialiasingState::forget_adaptive_targets() {
    listener_._reset_adaptive_antialiasing_target_refs();
    adaptive_target_size_.reset();
}

void AntialiasingState::sync_adaptive_targets(PixelSize render_size) {
    // When the targets are not in use, they are released even if none exist.
    if (!uses_adaptive_targets()) {
        listener_._release_adaptive_antialiasing_targets();
        return;
    }
    // Current targets are kept, and adaptive_target_size_ is left as it was.
    if (listener_._has_current_adaptive_antialiasing_targets()) {
        return;
    }
    // Stale targets are released before new ones are created, and the size is recorded only once
    // creation has returned.
    listener_._release_adaptive_antialiasing_targets();
    listener_._create_adaptive_antialiasing_targets();
    adaptive_target_size_ = render_size;
}

}  // namespace voxmire
