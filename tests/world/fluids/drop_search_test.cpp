/*
 * Checks directions_toward_nearest_drop against a breadth-first reference on random square grids
 * of cell flags centred on the current cell. Each trial builds a grid, picks a nonempty set of
 * side candidates and compares the returned bit mask with the reference. It also counts reads
 * through the lookup callback and requires that no cell is read more than once. The grid is
 * indexed as (dz + distance) * side + dx + distance, so offset (0, 0) is the centre.
 */
#include "world/fluids/drop_search.hpp"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace voxmire {
namespace {

// The answer written from the rule: the candidates whose shortest path (through passable cells
// of the grid, never through the centre) reaches a cell with an opening below in the fewest
// steps, at most `distance`; every candidate when none does.
std::uint8_t reference_drop_directions(const DropSearchCandidates& candidates, int distance,
                                       const std::vector<std::uint8_t>& grid) {
    // For distance 4 this gives a 9 by 9 grid of 81 cells, with the centre at index 40.
    const int side = 2 * distance + 1;
    const auto at = [&](int dx, int dz) { return grid[static_cast<std::size_t>((dz + distance) * side + dx + distance)]; };
    // One bit per candidate index, not per direction: three candidates give 0b111, which is 7.
    const auto all = static_cast<std::uint8_t>((1u << candidates.count) - 1u);
    // With zero or one candidate there is nothing to choose between, so the full mask comes back
    // without searching.
    if (candidates.count <= 1) {
        return all;
    }
    // distance + 1 marks a candidate whose search found no opening within reach.
    std::vector<int> shortest(candidates.count, distance + 1);
    for (std::size_t i = 0; i < candidates.count; ++i) {
        const auto [sx, sz] = DROP_SEARCH_SIDE_STEPS[candidates.directions[i]];
        // Zero means unvisited. The candidate's own cell counts as step 1, so an opening right
        // beside the centre scores 1.
        std::vector<int> steps(grid.size(), 0);
        std::vector<std::pair<int, int>> queue = {{sx, sz}};
        steps[static_cast<std::size_t>((sz + distance) * side + sx + distance)] = 1;
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const auto [x, z] = queue[head];
            const int k = steps[static_cast<std::size_t>((z + distance) * side + x + distance)];
            // Cells leave the queue in nondecreasing step order, so the first cell with an opening
            // gives this candidate's shortest path.
            if ((at(x, z) & DROP_SEARCH_DOWNWARD_OPENING) != 0) {
                shortest[i] = k;
                break;
            }
            for (const auto& [dx, dz] : DROP_SEARCH_SIDE_STEPS) {
                const int nx = x + dx;
                const int nz = z + dz;
                // Skips cells outside the grid, the centre, and any step that would go past the
                // distance limit.
                if (std::abs(nx) > distance || std::abs(nz) > distance || (nx == 0 && nz == 0) || k + 1 > distance) {
                    continue;
                }
                const auto index = static_cast<std::size_t>((nz + distance) * side + nx + distance);
                // The steps check keeps each cell enqueued once. The candidate's start cell is not
                // checked for passability, although the test marks it passable anyway.
                if (steps[index] == 0 && (grid[index] & DROP_SEARCH_PASSABLE) != 0) {
                    steps[index] = k + 1;
                    queue.emplace_back(nx, nz);
                }
            }
        }
    }
    const int best = *std::min_element(shortest.begin(), shortest.end());
    // If no candidate found an opening in reach, every candidate is returned.
    if (best > distance) {
        return all;
    }
    std::uint8_t chosen = 0;
    // Ties keep every candidate at the best length: shortest {2, 3, 2} gives 0b101, which is 5.
    for (std::size_t i = 0; i < candidates.count; ++i) {
        if (shortest[i] == best) {
            chosen = static_cast<std::uint8_t>(chosen | (1u << i));
        }
    }
    return chosen;
}

TEST(DropSearchTest, AgreesWithABreadthFirstSearch) {
    std::mt19937 random(20261214);
    for (int trial = 0; trial < 4000; ++trial) {
        // Even trials use distance 4 and odd ones distance 2, so both grid sizes are covered.
        const int distance = trial % 2 == 0 ? 4 : 2;
        const int side = 2 * distance + 1;
        const double passable_share = std::uniform_real_distribution<double>(0.3, 0.9)(random);
        const double drop_share = std::uniform_real_distribution<double>(0.0, 0.15)(random);
        std::vector<std::uint8_t> grid(static_cast<std::size_t>(side * side));
        for (std::uint8_t& flags : grid) {
            flags = DROP_SEARCH_KNOWN;
            if (std::bernoulli_distribution(passable_share)(random)) {
                flags |= DROP_SEARCH_PASSABLE;
            }
            if (std::bernoulli_distribution(drop_share)(random)) {
                flags |= DROP_SEARCH_DOWNWARD_OPENING;
            }
        }
        DropSearchCandidates candidates;
        // A value from 1 to 15 picks a nonempty subset of the four directions. Candidates keep
        // direction order, so bit i of the result refers to the i-th chosen direction, not to
        // direction i.
        const unsigned subset = std::uniform_int_distribution<unsigned>(1, 15)(random);
        for (std::uint8_t direction = 0; direction < 4; ++direction) {
            if ((subset & (1u << direction)) != 0) {
                candidates.directions[candidates.count++] = direction;
                const auto [dx, dz] = DROP_SEARCH_SIDE_STEPS[direction];
                // Each candidate cell is made passable so that it is a valid start for the search.
                grid[static_cast<std::size_t>((dz + distance) * side + dx + distance)] |= DROP_SEARCH_PASSABLE;
            }
        }
        std::vector<int> reads(grid.size(), 0);
        const std::uint8_t chosen = directions_toward_nearest_drop(candidates, distance, [&](int dx, int dz) {
            const auto index = static_cast<std::size_t>((dz + distance) * side + dx + distance);
            ++reads[index];
            return grid[index];
        });
        ASSERT_EQ(chosen, reference_drop_directions(candidates, distance, grid)) << "trial " << trial;
        ASSERT_LE(*std::max_element(reads.begin(), reads.end()), 1) << "trial " << trial;
    }
}

}  // namespace
}  // namespace voxmire
