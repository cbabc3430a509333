#include "core/render_distances.hpp"

#include <cmath>

#include "utils/errors.hpp"

namespace voxmire {
namespace {

// 2^31: the first whole number an int cannot hold; the comparison is false for NaN too.
constexpr double INT_LIMIT = 2147483648.0;

int whole_chunks(double distance) {
    if (!(distance < INT_LIMIT)) {
        throw ArgumentError("render distances must be finite and below 2147483648 chunks.");
    }
    const double whole = std::trunc(distance);
    if (whole < 0.0) {
        throw ArgumentError("render distances must be zero or greater.");
    }
    return static_cast<int>(whole);
}

}  // namespace

RenderDistances RenderDistances::from_chunks(double render_distance, std::optional<double> vertical_render_distance) {
    const int horizontal = whole_chunks(render_distance);
    const int vertical = vertical_render_distance ? whole_chunks(*vertical_render_distance) : horizontal;
    return {horizontal, vertical};
}

}  // namespace voxmire
