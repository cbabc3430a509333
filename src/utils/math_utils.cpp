/*
 * Implements the scalar and vector helpers declared alongside it; each is a pure function of its
 * arguments.
 */
#include "utils/math_utils.hpp"

#include <cmath>
#include <numbers>

#include "utils/errors.hpp"

namespace voxmire {

double clamp_unit_interval(double value) {
    // Upper limit first, so NaN (which compares false) ends as 1.0.
    const double upper = (value < 1.0) ? value : 1.0;
    return (0.0 > upper) ? 0.0 : upper;
}

double mix(double start, double end, double factor) {
    const double t = clamp_unit_interval(factor);
    return start * (1.0 - t) + end * t;
}

double smoothstep(double edge0, double edge1, double value) {
    // Equal edges would divide by zero below, so they are answered as a step first.
    if (edge0 == edge1) {
        return value >= edge1 ? 1.0 : 0.0;
    }
    // With edges 0 and 1, value 0.5 gives t = 0.5 and 0.25 * 2 = 0.5.
    const double t = clamp_unit_interval((value - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}

Vec3 normalized_vector3_or_default(std::span<const double> vector, const Vec3& fallback, double threshold) {
    if (vector.size() < 3) {
        throw ArgumentError("vector must contain at least 3 components.");
    }
    const double x = vector[0];
    const double y = vector[1];
    const double z = vector[2];
    const double length = std::sqrt(x * x + y * y + z * z);
    // Written negated so that a NaN length, which fails every comparison, also returns the
    // fallback.
    if (!(length > threshold)) {
        return fallback;
    }
    return {x / length, y / length, z / length};
}

double disk_cos_radius(double angular_diameter_degrees) {
    const double radians = angular_diameter_degrees * (std::numbers::pi / 180.0);
    return std::cos(radians * 0.5);
}

}  // namespace voxmire
