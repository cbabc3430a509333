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

// The nearest whole number as a double, halves to even (2.5 -> 2.0, 3.5 -> 4.0); relies on the
// default rounding mode, which the program never changes.
inline double round_half_even(double value) {
    return std::nearbyint(value);
}

}  // namespace voxmire
