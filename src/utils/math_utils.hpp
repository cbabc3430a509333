// Scalar and 3-vector helpers shared by the day/night cycle, the weather, the clouds, block
// lighting and the scene. All scalars are doubles.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

namespace voxmire {

using Vec3 = std::array<double, 3>;

// max(0, min(1, value)); a NaN gives 1.0 because the upper limit is taken first.
double clamp_unit_interval(double value);

// start * (1 - t) + end * t with t the clamped factor; the endpoints are not clamped.
double mix(double start, double end, double factor);

// Hermite step between the edges; equal edges give a step (1.0 when value >= edge1), reversed
// edges a falling curve.
double smoothstep(double edge0, double edge1, double value);

// The first three components divided by their length, or the default when the length is at
// most the threshold. Fails with ArgumentError when fewer than three components are given.
Vec3 normalized_vector3_or_default(std::span<const double> vector, const Vec3& fallback = {0.0, 1.0, 0.0},
                                   double threshold = 1e-08);

// cos(angular diameter in radians / 2): the cosine of a disk's angular radius.
double disk_cos_radius(double angular_diameter_degrees);

// The single-precision copy that geometry and the GPU records hold.
inline std::array<float, 3> to_float3(const Vec3& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// The whole-number cell holding a world coordinate.
inline std::int64_t cell_of(double coordinate) {
    return static_cast<std::int64_t>(std::floor(coordinate));
}

}  // namespace voxmire
