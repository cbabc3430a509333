// Integer and rounding rules shared by every coordinate computation: division and modulo floor
// toward negative infinity, and "rounded to the nearest whole number" sends halves to even.
#pragma once

#include <cmath>
#include <concepts>

namespace voxmire {

// a / b rounded toward negative infinity; b must not be 0.
template <std::integral T>
constexpr T floor_div(T a, T b) {
    T q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// The remainder that goes with floor_div: it has the sign of b (0..b-1 for a positive b).
template <std::integral T>
constexpr T floor_mod(T a, T b) {
    T r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) {
        r += b;
    }
    return r;
}

// The floating remainder that goes with floor division: 0 <= result < b for a positive b
// (-5.0 mod 360.0 is 355.0). A tiny negative `a` whose sum with b rounds to b gives 0; a zero
// result has the sign of b.
template <std::floating_point T>
T floor_mod(T a, T b) {
    T r = std::fmod(a, b);
    if (r != 0 && ((r < 0) != (b < 0))) {
        r += b;
    }
    if (r == 0 || r == b) {
        r = std::copysign(T(0), b);
    }
    return r;
}

// The nearest whole number as a double, halves to even (2.5 -> 2.0, 3.5 -> 4.0, -0.5 -> -0.0).
// Built from floor and exact comparisons, so the thread's rounding mode (which a library may
// have changed with fesetround) cannot change generated or saved data.
inline double round_half_even(double value) {
    // From 2^52 on every double is whole; NaN and infinities pass through as they are.
    if (!(std::fabs(value) < 4503599627370496.0)) {
        return value;
    }
    const double below = std::floor(value);
    const double midpoint = below + 0.5;  // exact below 2^52
    double rounded = below;
    if (value > midpoint || (value == midpoint && std::fmod(below, 2.0) != 0.0)) {
        rounded = below + 1.0;
    }
    return std::copysign(rounded, value);
}

}  // namespace voxmire
