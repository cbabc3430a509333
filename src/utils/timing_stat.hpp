// A series of timings reduced to its count, sum and largest value: what a diagnostics collector
// keeps per counter between two snapshots, to report the mean and the maximum.
#pragma once

#include <algorithm>
#include <cstdint>

namespace voxmire {

struct TimingStat {
    std::int64_t count = 0;
    double sum = 0.0;
    double max = 0.0;

    void add(double value) { add(1, value, value); }

    // A batch measured as one: `samples` samples taking `total` together, the largest of them
    // `largest` (a share of the total when only the total was measured).
    void add(std::int64_t samples, double total, double largest) {
        count += samples;
        sum += total;
        max = std::max(max, largest);
    }

    // 0.0 without samples.
    double mean() const { return count > 0 ? sum / static_cast<double>(count) : 0.0; }

    bool operator==(const TimingStat&) const = default;
};

}  // namespace voxmire
