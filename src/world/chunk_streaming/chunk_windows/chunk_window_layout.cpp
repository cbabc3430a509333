/*
 * Implements the window geometry declared with the layout: inclusive chunk ranges and boxes, their
 * set difference walked slab by slab, and near-to-far ordering by squared distance with the
 * coordinate as tie-breaker. The constructor checks its arguments, then precomputes every offset
 * of the window around the origin and, for each of the six unit moves, the sorted slab that
 * enters. Later calls translate those offsets by a centre instead of recomputing them. Only moves
 * other than a single unit step fall back to computing and sorting the box difference.
 */
#include "world/chunk_streaming/chunk_windows/chunk_window_layout.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include "utils/errors.hpp"

namespace voxmire {

namespace {

// An inclusive range of chunks on one axis; lo greater than hi means empty, so [3, 2] holds
// nothing.
struct Range {
    std::int64_t lo;
    std::int64_t hi;
    bool empty() const { return lo > hi; }
};

// The parts of [a, b] outside [c, d], each non-empty.
std::vector<Range> outside_parts(const Range& range, const Range& other) {
    std::vector<Range> parts;
    // The part below comes first, then the part above. With range [0, 4] and other [2, 3] this
    // yields [0, 1] and [4, 4]; with other [5, 9], which lies wholly above, the clamp to range.hi
    // leaves the single part [0, 4].
    if (range.lo < other.lo) {
        parts.push_back({range.lo, std::min(range.hi, other.lo - 1)});
    }
    if (range.hi > other.hi) {
        parts.push_back({std::max(range.lo, other.hi + 1), range.hi});
    }
    // Drops inverted parts, which can only come from an input range that is itself empty.
    std::erase_if(parts, [](const Range& part) { return part.empty(); });
    return parts;
}

// The intersection, or nothing when the ranges do not meet; [1, 3] and [3, 6] give [3, 3].
std::optional<Range> overlap(const Range& range, const Range& other) {
    const Range both{std::max(range.lo, other.lo), std::min(range.hi, other.hi)};
    return both.empty() ? std::nullopt : std::optional<Range>(both);
}

// Appends every coordinate of the inclusive box in x, then y, then z order; the constructor's
// stable sort relies on this lexicographic order.
void append_box(const Range& xs, const Range& ys, const Range& zs, std::vector<ChunkCoord>& out) {
    for (std::int64_t x = xs.lo; x <= xs.hi; ++x) {
        for (std::int64_t y = ys.lo; y <= ys.hi; ++y) {
            for (std::int64_t z = zs.lo; z <= zs.hi; ++z) {
                out.push_back({x, y, z});
            }
        }
    }
}

// A strict order on (squared distance, coordinate), so equally distant chunks still have a fixed
// order and every sort gives the same result.
bool near_to_far_less(const ChunkCoord& a, const ChunkCoord& b, const ChunkCoord& center) {
    return std::tuple(squared_chunk_distance(a, center), a) < std::tuple(squared_chunk_distance(b, center), b);
}

// Rejects NaN and infinities before the cast, where converting them to std::int64_t would be
// undefined; chunk_size is positive because the constructor checked it.
std::int64_t floor_chunk(double position, int chunk_size) {
    if (!std::isfinite(position)) {
        throw ArgumentError("world position must be finite.");
    }
    return static_cast<std::int64_t>(std::floor(position / static_cast<double>(chunk_size)));
}

}  // namespace

// Worked case on x alone: new [1, 3] against old [0, 2] appends the slab x = 3 over the new box's
// full y and z, then narrows x to the overlap [1, 2] for the y and z passes, so no coordinate is
// appended twice.
void append_chunk_box_difference(const ChunkBox& new_box, const ChunkBox& old_box, std::vector<ChunkCoord>& out) {
    const Range new_x{new_box.min.x, new_box.max.x}, old_x{old_box.min.x, old_box.max.x};
    const Range new_y{new_box.min.y, new_box.max.y}, old_y{old_box.min.y, old_box.max.y};
    const Range new_z{new_box.min.z, new_box.max.z}, old_z{old_box.min.z, old_box.max.z};
    // A new box that is empty on any axis contributes nothing.
    if (new_x.empty() || new_y.empty() || new_z.empty()) {
        return;
    }
    for (const Range& part : outside_parts(new_x, old_x)) {
        append_box(part, new_y, new_z, out);
    }
    const std::optional<Range> x_overlap = overlap(new_x, old_x);
    // Without an x overlap the boxes are disjoint, and the x pass has already appended the whole
    // new box.
    if (!x_overlap) {
        return;
    }
    for (const Range& part : outside_parts(new_y, old_y)) {
        append_box(*x_overlap, part, new_z, out);
    }
    const std::optional<Range> y_overlap = overlap(new_y, old_y);
    // Likewise for y: without a y overlap the y pass has covered everything that was left.
    if (!y_overlap) {
        return;
    }
    for (const Range& part : outside_parts(new_z, old_z)) {
        append_box(*x_overlap, *y_overlap, part, out);
    }
}

// std::sort is enough here because near_to_far_less has no ties between distinct coordinates.
void sort_near_to_far(std::vector<ChunkCoord>& coords, const ChunkCoord& center) {
    std::sort(coords.begin(), coords.end(),
              [&center](const ChunkCoord& a, const ChunkCoord& b) { return near_to_far_less(a, b, center); });
}

ChunkWindowLayout::ChunkWindowLayout(int chunk_size, int render_distance, int vertical_render_distance)
    : chunk_size_(chunk_size), render_distance_(render_distance), vertical_render_distance_(vertical_render_distance) {
    if (chunk_size <= 0) {
        throw ArgumentError("chunk_size must be greater than zero.");
    }
    if (render_distance < 0) {
        throw ArgumentError("render_distance must be zero or greater.");
    }
    if (vertical_render_distance < 0) {
        throw ArgumentError("vertical_render_distance must be zero or greater.");
    }
    const ChunkCoord origin{0, 0, 0};
    // Reserves the exact offset count; render distance 2 with vertical distance 1 gives 5 x 5 x 3
    // = 75.
    near_to_far_offsets_.reserve(static_cast<std::size_t>(chunk_window_capacity()));
    append_box({-render_distance, render_distance}, {-vertical_render_distance, vertical_render_distance},
               {-render_distance, render_distance}, near_to_far_offsets_);
    // Generated in lexicographic order, so a stable sort by length alone leaves equal lengths
    // in coordinate order.
    std::stable_sort(near_to_far_offsets_.begin(), near_to_far_offsets_.end(),
                     [&origin](const ChunkCoord& a, const ChunkCoord& b) {
                         return squared_chunk_distance(a, origin) < squared_chunk_distance(b, origin);
                     });
    // The slab for move m is what the window at the origin gains over the window centred at -m,
    // which is what enters when the centre steps by m. With render distance 2, the +x slab is x =
    // 2 over every y in [-v, v] and every z in [-2, 2].
    for (std::size_t i = 0; i < unit_moves.size(); ++i) {
        std::vector<ChunkCoord>& slab = entering_slab_offsets_[i];
        append_chunk_box_difference(chunk_window_box(origin), chunk_window_box(origin - unit_moves[i]), slab);
        sort_near_to_far(slab, origin);
    }
}

ChunkCoord ChunkWindowLayout::get_chunk_coord(double x, double y, double z) const {
    return {floor_chunk(x, chunk_size_), floor_chunk(y, chunk_size_), floor_chunk(z, chunk_size_)};
}

// The integer overload applies floor_div on each axis and has no finiteness check to make.
ChunkCoord ChunkWindowLayout::get_chunk_coord(const WorldCell& cell) const {
    return {floor_div<std::int64_t>(cell.x, chunk_size_), floor_div<std::int64_t>(cell.y, chunk_size_),
            floor_div<std::int64_t>(cell.z, chunk_size_)};
}

// One insertion per precomputed offset, translated by the centre; the offsets are distinct, so the
// set ends with chunk_window_capacity() coordinates.
ChunkCoordSet ChunkWindowLayout::build_chunk_window(const ChunkCoord& center) const {
    ChunkCoordSet window;
    window.reserve(near_to_far_offsets_.size());
    for (const ChunkCoord& offset : near_to_far_offsets_) {
        window.insert(center + offset);
    }
    return window;
}

// Inclusive at both ends, so render distance 2 around x = 5 spans chunks 3 to 7.
ChunkBox ChunkWindowLayout::chunk_window_box(const ChunkCoord& center) const {
    const ChunkCoord reach{render_distance_, vertical_render_distance_, render_distance_};
    return {center - reach, center + reach};
}

std::vector<ChunkCoord> ChunkWindowLayout::entering_chunk_coords_near_to_far(const ChunkCoord& new_center,
                                                                             const ChunkCoord& previous_center) const {
    const ChunkCoord move = new_center - previous_center;
    std::vector<ChunkCoord> entering;
    // A unit move reuses the slab sorted around the origin. Translating every offset by new_center
    // keeps both the squared distances and the order of tied coordinates, so no re-sort is needed.
    const auto unit = std::find(unit_moves.begin(), unit_moves.end(), move);
    if (unit != unit_moves.end()) {
        const auto& slab = entering_slab_offsets_[static_cast<std::size_t>(unit - unit_moves.begin())];
        entering.reserve(slab.size());
        for (const ChunkCoord& offset : slab) {
            entering.push_back(new_center + offset);
        }
        return entering;
    }
    // Every other move, including zero and multi-chunk jumps, takes the general difference. Equal
    // centres give equal boxes and an empty result; disjoint boxes give the whole new window.
    append_chunk_box_difference(chunk_window_box(new_center), chunk_window_box(previous_center), entering);
    sort_near_to_far(entering, new_center);
    return entering;
}

LoadedWorldBounds ChunkWindowLayout::loaded_world_bounds_for_chunk_window(const ChunkCoord& center) const {
    const ChunkBox box = chunk_window_box(center);
    const std::int64_t s = chunk_size_;
    // The minimum is the first voxel of the lowest chunk and the maximum is the first voxel past
    // the highest: centre 0, render distance 2 and chunk size 16 give x from -32 up to 48.
    return {{box.min.x * s, box.min.y * s, box.min.z * s}, {(box.max.x + 1) * s, (box.max.y + 1) * s, (box.max.z + 1) * s}};
}

std::int64_t ChunkWindowLayout::chunk_window_capacity() const {
    // Computed in 64 bits so that large distances cannot overflow int; the count is (2r + 1)^2 (2v
    // + 1).
    const std::int64_t horizontal = 2 * static_cast<std::int64_t>(render_distance_) + 1;
    return horizontal * horizontal * (2 * static_cast<std::int64_t>(vertical_render_distance_) + 1);
}

}  // namespace voxmire
