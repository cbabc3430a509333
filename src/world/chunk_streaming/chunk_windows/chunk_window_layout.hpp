// The shape of the chunk window around a centre chunk and all its coordinate arithmetic: world
// position to chunk coordinate, the near-to-far order of the window's chunks, the chunks that
// enter when the centre moves, and the voxel bounds the renderer is given.
//
// A layout is immutable and shared as std::shared_ptr<const ChunkWindowLayout>; the facade
// replaces it on a render-distance change, and the plan rule compares the very object. The
// near-to-far order and the entering slabs of the six one-chunk moves are computed once, when
// the layout is built, so a normal move walks only its slab.
#pragma once

#include <array>
#include <cstdint>
#include <ranges>
#include <vector>

#include "world/chunk_coord.hpp"
#include "world/chunk_streaming/chunk_upload_renderer.hpp"
#include "world/lighting/sky_light.hpp"

namespace voxmire {

constexpr ChunkCoord operator+(const ChunkCoord& a, const ChunkCoord& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr ChunkCoord operator-(const ChunkCoord& a, const ChunkCoord& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// An inclusive box of chunk coordinates.
struct ChunkBox {
    ChunkCoord min;
    ChunkCoord max;
};

// The coordinates of `new_box` that are not in `old_box`, each once, as disjoint slabs: X
// outside parts first, then Y outside parts within the X overlap, then Z outside parts within
// both overlaps. Only the changed volume is walked. Appends to `out`.
void append_chunk_box_difference(const ChunkBox& new_box, const ChunkBox& old_box, std::vector<ChunkCoord>& out);

// Squared chunk distance between two coordinates.
constexpr std::int64_t squared_chunk_distance(const ChunkCoord& coord, const ChunkCoord& center) {
    const ChunkCoord d = coord - center;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Sorts in place by (squared distance to the centre, coordinate).
void sort_near_to_far(std::vector<ChunkCoord>& coords, const ChunkCoord& center);

class ChunkWindowLayout {
public:
    // The unit moves in the order their slabs are kept.
    static constexpr std::array<ChunkCoord, 6> unit_moves{{
        {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
    }};

    // ArgumentError "chunk_size must be greater than zero.", "render_distance must be zero or
    // greater." or "vertical_render_distance must be zero or greater.", tested in that order.
    ChunkWindowLayout(int chunk_size, int render_distance, int vertical_render_distance);

    int chunk_size() const { return chunk_size_; }
    int render_distance() const { return render_distance_; }
    int vertical_render_distance() const { return vertical_render_distance_; }

    // The chunk holding a world position: floor(position / chunk size) per axis, a real
    // division, so -0.5 lies in chunk -1. A non-finite position is an ArgumentError.
    ChunkCoord get_chunk_coord(double x, double y, double z) const;
    ChunkCoord get_chunk_coord(const WorldCell& cell) const;

    // The window's offsets from its centre, near to far.
    const std::vector<ChunkCoord>& near_to_far_offsets() const { return near_to_far_offsets_; }
    // The window's coordinates around `center`, one by one, near to far.
    auto iter_chunk_window_near_to_far(const ChunkCoord& center) const {
        return near_to_far_offsets_ | std::views::transform([center](const ChunkCoord& offset) { return center + offset; });
    }
    ChunkCoordSet build_chunk_window(const ChunkCoord& center) const;
    ChunkBox chunk_window_box(const ChunkCoord& center) const;

    // The coordinates of the window around `new_center` that are not in the one around
    // `previous_center`, near to far around the new centre; empty for equal centres.
    std::vector<ChunkCoord> entering_chunk_coords_near_to_far(const ChunkCoord& new_center,
                                                              const ChunkCoord& previous_center) const;

    template <std::ranges::input_range Coords>
    std::vector<ChunkCoord> sort_chunk_coords_near_to_far(const Coords& coords, const ChunkCoord& center) const {
        std::vector<ChunkCoord> sorted(std::ranges::begin(coords), std::ranges::end(coords));
        sort_near_to_far(sorted, center);
        return sorted;
    }

    LoadedWorldBounds loaded_world_bounds_for_chunk_window(const ChunkCoord& center) const;
    std::int64_t chunk_window_capacity() const;
    static std::int64_t distance_to_chunk_window_center(const ChunkCoord& coord, const ChunkCoord& center) {
        return squared_chunk_distance(coord, center);
    }

    friend bool operator==(const ChunkWindowLayout& a, const ChunkWindowLayout& b) {
        return a.chunk_size_ == b.chunk_size_ && a.render_distance_ == b.render_distance_ &&
               a.vertical_render_distance_ == b.vertical_render_distance_;
    }

private:
    int chunk_size_;
    int render_distance_;
    int vertical_render_distance_;
    std::vector<ChunkCoord> near_to_far_offsets_;
    std::array<std::vector<ChunkCoord>, unit_moves.size()> entering_slab_offsets_;
};

}  // namespace voxmire
