// The search for the nearest way down that steers sideways flow: among the candidate first steps
// of a cell, those that begin a shortest path (along cells at the cell's own height) to a cell
// with an opening below. Works on flat byte grids of at most 9 x 9 cells with one mask bit per
// candidate, so equally short paths from different first steps merge and keep every direction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace voxmire {

inline constexpr std::uint8_t DROP_SEARCH_PASSABLE = 1;
inline constexpr std::uint8_t DROP_SEARCH_DOWNWARD_OPENING = 2;
inline constexpr std::uint8_t DROP_SEARCH_KNOWN = 4;
inline constexpr int MAX_DROP_SEARCH_DISTANCE = 4;

// Side steps as (dx, dz), in the order of every horizontal scan: +x, -x, +z, -z.
inline constexpr std::array<std::array<int, 2>, 4> DROP_SEARCH_SIDE_STEPS = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

// Candidate first steps as indices into DROP_SEARCH_SIDE_STEPS, in candidate order.
struct DropSearchCandidates {
    std::array<std::uint8_t, 4> directions{};
    std::size_t count = 0;
};

// The chosen candidates as a bit set over candidate positions (bit i = directions[i]).
// `flags_at(dx, dz)` gives the flags of the cell at that offset from the searching cell; it is
// asked at most once per cell. `distance` must not exceed MAX_DROP_SEARCH_DISTANCE.
template <class FlagsAt>
std::uint8_t directions_toward_nearest_drop(const DropSearchCandidates& candidates, int distance, FlagsAt&& flags_at) {
    const auto all_candidates = static_cast<std::uint8_t>((1u << candidates.count) - 1u);
    if (candidates.count <= 1 || distance <= 0) {
        return all_candidates;
    }
    constexpr int max_side = 2 * MAX_DROP_SEARCH_DISTANCE + 1;
    constexpr std::uint8_t VISITED = 1;
    constexpr std::uint8_t REACHED_NOW = 2;
    const int side = 2 * distance + 1;
    std::array<std::uint8_t, max_side * max_side> masks{};
    std::array<std::uint8_t, max_side * max_side> flags{};
    std::array<std::uint8_t, max_side * max_side> marks{};
    std::array<std::uint8_t, max_side * max_side> frontier{};
    std::array<std::uint8_t, max_side * max_side> next_frontier{};
    std::size_t frontier_size = 0;
    const auto index_of = [&](int dx, int dz) { return static_cast<std::size_t>((dz + distance) * side + dx + distance); };

    marks[index_of(0, 0)] = VISITED;
    for (std::size_t i = 0; i < candidates.count; ++i) {
        const auto [dx, dz] = DROP_SEARCH_SIDE_STEPS[candidates.directions[i]];
        const std::size_t index = index_of(dx, dz);
        masks[index] = static_cast<std::uint8_t>(1u << i);
        flags[index] = flags_at(dx, dz);
        marks[index] = VISITED;
        frontier[frontier_size++] = static_cast<std::uint8_t>(index);
    }
    for (int k = 1; k <= distance; ++k) {
        std::uint8_t found = 0;
        for (std::size_t f = 0; f < frontier_size; ++f) {
            if ((flags[frontier[f]] & DROP_SEARCH_DOWNWARD_OPENING) != 0) {
                found |= masks[frontier[f]];
            }
        }
        if (found != 0) {
            return found;
        }
        if (k == distance) {
            break;
        }
        std::size_t next_size = 0;
        for (std::size_t f = 0; f < frontier_size; ++f) {
            const int cell = frontier[f];
            const int cx = cell % side - distance;
            const int cz = cell / side - distance;
            for (const auto& [sx, sz] : DROP_SEARCH_SIDE_STEPS) {
                const std::size_t index = index_of(cx + sx, cz + sz);
                if (marks[index] == VISITED) {
                    continue;
                }
                if (marks[index] == REACHED_NOW) {
                    masks[index] |= masks[cell];
                    continue;
                }
                flags[index] = flags_at(cx + sx, cz + sz);
                if ((flags[index] & DROP_SEARCH_PASSABLE) == 0) {
                    marks[index] = VISITED;
                    continue;
                }
                masks[index] = masks[cell];
                marks[index] = REACHED_NOW;
                next_frontier[next_size++] = static_cast<std::uint8_t>(index);
            }
        }
        if (next_size == 0) {
            break;
        }
        for (std::size_t f = 0; f < next_size; ++f) {
            marks[next_frontier[f]] = VISITED;
        }
        frontier = next_frontier;
        frontier_size = next_size;
    }
    return all_candidates;
}

}  // namespace voxmire
