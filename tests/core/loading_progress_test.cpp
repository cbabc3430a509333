#include "core/loading_progress.hpp"

#include <gtest/gtest.h>

namespace voxmire {
namespace {

struct ProgressCase {
    std::int64_t completed;
    std::int64_t total;
    double ratio;
    int percentage;
    bool final;
};

TEST(LoadingProgressTest, RatioPercentageAndFinalUpdates) {
    const ProgressCase cases[] = {
        {0, 0, 1.0, 100, true},     // no steps counts as done
        {3, -2, 1.0, 100, true},    // nor does a negative total
        {5, 3, 1.0, 100, true},     // clamped above
        {-1, 4, 0.0, 0, false},     // clamped below
        {1, 8, 0.125, 12, false},   // 12.5 rounds to even
        {3, 8, 0.375, 38, false},   // 37.5 rounds to even
        {1, 3, 1.0 / 3.0, 33, false},
        {2, 3, 2.0 / 3.0, 67, false},
        {4, 4, 1.0, 100, true},
    };
    for (const auto& entry : cases) {
        const LoadingProgress progress{"Loading chunks", entry.completed, entry.total, std::nullopt};
        SCOPED_TRACE(::testing::Message() << entry.completed << " of " << entry.total);
        EXPECT_DOUBLE_EQ(progress.ratio(), entry.ratio);
        EXPECT_EQ(progress.percentage(), entry.percentage);
        EXPECT_EQ(progress.is_final(), entry.final);
    }
}

}  // namespace
}  // namespace voxmire
