/*
 * Derives the shown fraction and percentage, treating a task without steps as finished.
 */
#include "core/loading_progress.hpp"

#include <algorithm>

#include "utils/numeric.hpp"

namespace voxmire {

double LoadingProgress::ratio() const {
    if (total_steps <= 0) {
        return 1.0;
    }
    const double value = static_cast<double>(completed_steps) / static_cast<double>(total_steps);
    // Clamping keeps over-reported progress in range, e.g. 5 of 4 gives 1.0.
    return std::clamp(value, 0.0, 1.0);
}

int LoadingProgress::percentage() const {
    return static_cast<int>(round_half_even(ratio() * 100.0));
}

}  // namespace voxmire
