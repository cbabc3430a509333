// Which of the scene's boxes camera rays have to test: the candidates (boxes that some camera ray
// of the image, widened by a pixel, can reach: the camera ray cone's box test) and, per screen
// tile, the candidates whose conservative screen rectangle touches that tile. Both lists may hold
// boxes that no ray hits but never leave out one that a ray hits. Doubtful input (a non-finite
// value, an impossible camera or render size, a negative box size) keeps the box as a candidate
// and lists it in every tile, as the cone does. Pure functions in double precision from what the
// rays test: the records' 32-bit corners and the camera's 32-bit position. The compute backend
// calls them on the main thread when the camera, the box records or the render size change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/rendering/camera_view.hpp"
#include "core/rendering/render_scene_layout.hpp"
#include "core/rendering/scene_uploads.hpp"
#include "core/rendering/visibility.hpp"

namespace voxmire {

struct PixelSize;

// One rounding margin for the cone and the screen projection, so the two tests agree.
inline constexpr double PRIMARY_BOX_CONE_ROUNDING_FACTOR = CAMERA_CONE_ROUNDING_FACTOR;
static_assert(PRIMARY_BOX_CONE_ROUNDING_FACTOR == 8.0 * std::numeric_limits<float>::epsilon());

// The tile lists of one grid: a (first index, count) range per tile in tile order (tile = row x
// columns + column, row 0 at the bottom of the picture) and the concatenated lists, each in
// ascending box order.
struct PrimaryBoxTileLists {
    std::vector<TileRange> ranges;
    std::vector<std::uint32_t> indices;
    TileGridSize grid_size = DEFAULT_PRIMARY_BOX_TILE_GRID_SIZE;

    bool operator==(const PrimaryBoxTileLists&) const = default;
};

// Candidate indices in ascending order. `camera_plane_scale` is tan(field of view / 2).
std::vector<std::uint32_t> conservative_primary_box_indices(std::span<const std::shared_ptr<Box>> boxes,
                                                            const CameraView& camera, PixelSize render_size,
                                                            double camera_plane_scale);

// The tile lists of the candidates on the requested grid, or on the first coarser grid whose
// lists fit PRIMARY_BOX_TILE_INDEX_CAPACITY; nothing when no grid fits or lists would not help
// (every box on every tile): camera rays then test the candidate list. The local player's box is
// never listed. `primary_box_indices` holds each box at most once, in ascending order, as the
// candidate test gives them. A grid outside 1 x 1 .. 32 x 18 is an ArgumentError, and so is an
// index past the boxes.
std::optional<PrimaryBoxTileLists> conservative_primary_box_tile_lists(
    std::span<const std::shared_ptr<Box>> boxes, std::span<const std::uint32_t> primary_box_indices,
    const CameraView& camera, PixelSize render_size, double camera_plane_scale,
    TileGridSize tile_grid_size = DEFAULT_PRIMARY_BOX_TILE_GRID_SIZE);

// --- The steps, for the tests and benchmarks ----------------------------------------------

struct ProjectionInterval {
    double lower = 0.0;
    double upper = 0.0;

    bool operator==(const ProjectionInterval&) const = default;
};

// The interval covering the projections of a box (centre relative to the camera, half sizes)
// onto the unit axis, widened by the rounding margin.
ProjectionInterval conservative_projection_interval(const Vec3& center_offset, const Vec3& half_size,
                                                    const Vec3& axis);

// Bounds of n / d for n in `numerator` and d in `denominator`, whose lower end is above 0.
ProjectionInterval positive_denominator_ratio_bounds(const ProjectionInterval& numerator,
                                                     const ProjectionInterval& denominator);

// Tile and pixel bounds are inclusive; a box that covers all tiles has the whole grid and image.
struct ProjectedPrimaryBox {
    std::uint32_t box_index = 0;
    int first_tile_column = 0;
    int last_tile_column = 0;
    int first_tile_row = 0;
    int last_tile_row = 0;
    int first_pixel_column = 0;
    int last_pixel_column = 0;
    int first_pixel_row = 0;
    int last_pixel_row = 0;
    bool covers_all_tiles = false;

    bool operator==(const ProjectedPrimaryBox&) const = default;
};

// The candidates on screen, in candidate order; `eligible_count` counts every candidate but the
// local player's box (also those off screen), `reference_total` the tiles all of them touch.
struct PrimaryBoxScreenProjection {
    std::vector<ProjectedPrimaryBox> boxes;
    std::size_t eligible_count = 0;
    std::int64_t reference_total = 0;
};

PrimaryBoxScreenProjection project_primary_boxes_to_screen(std::span<const std::shared_ptr<Box>> boxes,
                                                           std::span<const std::uint32_t> primary_box_indices,
                                                           const CameraView& camera, PixelSize render_size,
                                                           double camera_plane_scale, TileGridSize tile_grid_size);

// Every grid up to the requested one but itself, in the order overflowing lists try them: more
// tiles first, then the closer aspect, then more columns, then more rows.
std::vector<TileGridSize> coarser_primary_box_tile_grids(TileGridSize requested);

}  // namespace voxmire
