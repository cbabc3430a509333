/*
 * Normalises renderer setting values. It clamps scale and gamma, and truncates and validates the
 * maximum resolution. It also turns a field of view into a projection-plane scale and derives the
 * internal render size from the window, scale and optional maximum. compute_render_size builds on
 * effective_render_scale. graphics_toggle_row looks a key up and, on a miss, lists every
 * registered toggle key in its error.
 */
#include "core/rendering/renderer_normalizers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "utils/errors.hpp"
#include "utils/numeric.hpp"
#include "utils/text_format.hpp"

namespace voxmire {

double normalize_render_scale(double scale) { return std::clamp(scale, 0.25, 1.0); }

std::optional<PixelSize> normalize_maximum_render_resolution(const std::optional<std::vector<double>>& value) {
    if (!value) {
        return std::nullopt;
    }
    if (value->size() != 2) {
        throw ArgumentError("maximum render resolution must contain width and height.");
    }
    // Truncation comes before the check, so 0.9 becomes 0 and is rejected. NaN is rejected too,
    // because any comparison with NaN is false.
    const double width = std::trunc((*value)[0]);
    const double height = std::trunc((*value)[1]);
    if (!(width > 0.0) || !(height > 0.0)) {
        throw ArgumentError("maximum render resolution dimensions must be greater than zero.");
    }
    return PixelSize{static_cast<int>(width), static_cast<int>(height)};
}

// Routes through the vector overload so the integer resolution gets the same positivity check.
std::optional<PixelSize> normalize_maximum_render_resolution(const std::optional<RenderResolution>& value) {
    if (!value) {
        return std::nullopt;
    }
    return normalize_maximum_render_resolution(
        std::vector<double>{static_cast<double>(value->width), static_cast<double>(value->height)});
}

double normalize_gamma_correction(double gamma) { return std::clamp(gamma, 1.0, 2.3); }

double projection_plane_scale_for_field_of_view(double field_of_view) {
    const int degrees = normalize_field_of_view(field_of_view);
    // The default angle returns exactly 1.0 instead of the computed tangent, which could differ
    // from it in the last bits.
    if (degrees == DEFAULT_FIELD_OF_VIEW) {
        return 1.0;
    }
    // Tangent of the half angle. For example, 60 degrees gives tan(30°) ≈ 0.577, a narrower plane
    // than the default.
    return std::tan(static_cast<double>(degrees) * std::numbers::pi / 180.0 / 2.0);
}

double effective_render_scale(PixelSize window, double render_scale, const std::optional<PixelSize>& maximum) {
    if (!maximum) {
        return render_scale;
    }
    // Each window side is floored at 1, so a minimised 0×0 window cannot divide by zero. Example:
    // a 1920×1080 window with a 1280×720 maximum gives min(1, 0.667, 0.667) = 0.667, and with
    // render scale 1.0 the result is 0.667.
    const double width = std::max(1, window.width);
    const double height = std::max(1, window.height);
    const double resolution_scale = std::min({1.0, maximum->width / width, maximum->height / height});
    return std::min(render_scale, resolution_scale);
}

PixelSize compute_render_size(PixelSize window, double render_scale, const std::optional<PixelSize>& maximum) {
    const double scale = effective_render_scale(window, render_scale, maximum);
    const auto rounded = [](double value) { return static_cast<int>(round_half_even(value)); };
    // Continuing the example, 1920×0.667 and 1080×0.667 round to 1280×720. The clamp below keeps
    // rounding from pushing either side past the maximum.
    PixelSize size{std::max(1, rounded(window.width * scale)), std::max(1, rounded(window.height * scale))};
    if (maximum) {
        size.width = std::min(size.width, maximum->width);
        size.height = std::min(size.height, maximum->height);
    }
    return size;
}

const GraphicsToggleRow& graphics_toggle_row(GraphicsSettings key) {
    if (const GraphicsToggleRow* row = toggle_row_of(key)) {
        return *row;
    }
    std::string expected;
    // Builds "a, b, or c": the first key has no separator, middle keys get ", " and the last gets
    // ", or ". With two keys this gives "a, or b"; with one key it gives just "a".
    for (std::size_t index = 0; index < GRAPHICS_TOGGLES.size(); ++index) {
        const bool last = index + 1 == GRAPHICS_TOGGLES.size();
        expected += fmt::format("{}{}", index == 0 ? "" : (last ? ", or " : ", "), to_text(GRAPHICS_TOGGLES[index].key));
    }
    throw ArgumentError(fmt::format("Unknown graphics switch {}; expected {}.", repr_text(to_text(key)), expected));
}

}  // namespace voxmire
