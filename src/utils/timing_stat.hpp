// A series of values reduced to its count, sum and largest value: what a diagnostics collector
// keeps per counter between two snapshots, to report the mean and the maximum. TimingStat holds
// times; a series of whole numbers (chunks per commit) keeps its sum exact.
#pragma once

#include <algorithm>
#include <cstdint>

namespace voxmire {

template <typename Value>
struct SeriesStat {
    std::int64_t count = 0;
    Value sum = 0;
    Value max = 0;

    void add(Value value) { add(1, value, value); }

    // A batch measured as one: `samples` samples taking `total` together, the largest of them
    // `largest` (a share of the total when only the total was measured).
    void add(std::int64_t samples, Value total, Value largest) {
        count += samples;
        sum += total;
        max = std::max(max, largest);
    }

    // 0.0 without samples.
    double mean() const { return count > 0 ? static_cast<double>(sum) / static_cast<double>(count) : 0.0; }

    bool operator==(const SeriesStat&) const = default;
};

using TimingStat = SeriesStat<double>;

}  // namespace voxmire
