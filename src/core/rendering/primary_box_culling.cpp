/*
 * Decides which boxes camera rays must test, working in double precision from the same 32-bit
 * values the shaders use. conservative_primary_box_indices keeps the boxes whose corners meet the
 * camera ray cone. conservative_primary_box_tile_lists projects each listed box onto a
 * conservative pixel rectangle, maps that rectangle to tiles and counting-sorts the box indices
 * into one list per tile. When the total tile references pass the index capacity, per-grid counts
 * computed from the stored pixel rectangles pick the first coarser grid, in
 * coarser_primary_box_tile_grids order, that fits. The only shared state is the cached grid order
 * for the default grid.
 */
#include "core/rendering/primary_box_culling.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include <fmt/format.h>

#include "core/rendering/renderer_base.hpp"
#include "utils/errors.hpp"
#include "utils/numeric.hpp"

namespace voxmire {
namespace {

// Held as a signed 64-bit value so that reference sums, which are built in std::int64_t, compare
// with it directly.
constexpr auto TILE_REFERENCE_CAPACITY = static_cast<std::int64_t>(PRIMARY_BOX_TILE_INDEX_CAPACITY);

// A box's tile bounds (inclusive) on one grid.
struct MappedPrimaryBox {
    std::uint32_t box_index = 0;
    int first_column = 0;
    int last_column = 0;
    int first_row = 0;
    int last_row = 0;
};

// The box that camera rays test: the record's 32-bit corners, whose centre and size are exact
// in double (origin and size are rounded once more when the corners are made).
struct PrimaryBoxBounds {
    Vec3 center;
    Vec3 size;
};

PrimaryBoxBounds primary_box_bounds(const Box& box) {
    const auto record = box.get_data();
    PrimaryBoxBounds bounds{};
    for (int axis = 0; axis < 3; ++axis) {
        // The record keeps the low corner in slots 0 to 2 and the high corner in slots 4 to 6.
        const double low = record[axis];
        const double high = record[4 + axis];
        bounds.center[axis] = (low + high) / 2.0;
        bounds.size[axis] = high - low;
    }
    return bounds;
}

// The value a float uniform or record holds.
double rounded_to_shader_float(double value) { return static_cast<float>(value); }

// The shaders cast rays from the 32-bit camera position; far from the world origin its rounding
// is larger than a pixel near the camera.
CameraView camera_at_shader_position(const CameraView& camera) {
    // Only the position is rounded; the orientation vectors are copied unchanged.
    CameraView rounded = camera;
    rounded.position = {rounded_to_shader_float(camera.position[0]), rounded_to_shader_float(camera.position[1]),
                        rounded_to_shader_float(camera.position[2])};
    return rounded;
}

bool primary_box_vector_finite(const Vec3& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool primary_box_intervals_finite(std::initializer_list<ProjectionInterval> intervals) {
    return std::ranges::all_of(intervals, [](const ProjectionInterval& interval) {
        return std::isfinite(interval.lower) && std::isfinite(interval.upper);
    });
}

void check_primary_box_tile_grid(TileGridSize grid) {
    if (grid.columns < 1 || grid.columns > PRIMARY_BOX_TILE_MAX_COLUMNS || grid.rows < 1 ||
        grid.rows > PRIMARY_BOX_TILE_MAX_ROWS) {
        throw ArgumentError(fmt::format("Primary box tile grid exceeds its fixed GPU layout: grid=({}, {}), "
                                        "maximum=({}, {})",
                                        grid.columns, grid.rows, PRIMARY_BOX_TILE_MAX_COLUMNS,
                                        PRIMARY_BOX_TILE_MAX_ROWS));
    }
}

// The tile of a pixel by the integer rule: pixel x tiles / pixels, rounded down.
int tile_of_pixel(int pixel, int tiles, int pixels) {
    // The product is formed in 64 bits so that pixel times tiles cannot overflow int. For example,
    // pixel 100 on a 1280-pixel row with 32 tiles gives 3200 / 1280 = 2.5, so tile 2.
    return static_cast<int>(floor_div(std::int64_t{pixel} * tiles, std::int64_t{pixels}));
}

std::int64_t tile_span(int first_pixel, int last_pixel, int tiles, int pixels) {
    // Counts the tiles an inclusive pixel range touches. For example, pixels 0..639 of 1280 span
    // one tile at 2 columns (639 x 2 / 1280 = 0) but two tiles at 3 columns (1917 / 1280 = 1).
    return tile_of_pixel(last_pixel, tiles, pixels) - tile_of_pixel(first_pixel, tiles, pixels) + 1;
}

// Clamped while still a double: an overflowing quotient is an infinity here, never an integer.
int clamped_pixel(double screen_position, int pixels) {
    // Floors first, then clamps into the image: -3.7 becomes 0, and 1300.2 on a 1280-pixel row
    // becomes 1279.
    return static_cast<int>(std::clamp(std::floor(screen_position), 0.0, pixels - 1.0));
}

ProjectedPrimaryBox covering_all_tiles(std::uint32_t box_index, PixelSize render_size, TileGridSize grid) {
    // The whole grid and the whole image. std::max keeps the last pixel at 0 when a render size is
    // zero or negative.
    return ProjectedPrimaryBox{box_index,
                               0,
                               grid.columns - 1,
                               0,
                               grid.rows - 1,
                               0,
                               std::max(render_size.width - 1, 0),
                               0,
                               std::max(render_size.height - 1, 0),
                               true};
}

struct ScreenRange {
    double start = 0.0;
    double end = 0.0;
};

// A ratio range on the projection plane as pixel positions, one pixel of margin on each side.
ScreenRange screen_range(const ProjectionInterval& ratio, double plane_scale, int pixels) {
    // Dividing by the plane scale maps the ratio into -1..1 across the image, then into 0..pixels.
    // For example, a ratio of -0.5 with scale 1 on 1280 pixels starts at 320 - 1 = 319.
    return {(ratio.lower / plane_scale + 1.0) * 0.5 * pixels - 1.0,
            (ratio.upper / plane_scale + 1.0) * 0.5 * pixels + 1.0};
}

// Projects one eligible box; nothing when it lies off screen.
std::optional<ProjectedPrimaryBox> project_primary_box(std::uint32_t box_index, const Box& box,
                                                       const CameraView& camera, PixelSize render_size,
                                                       double camera_plane_scale, TileGridSize grid) {
    const PrimaryBoxBounds bounds = primary_box_bounds(box);
    const Vec3 offset{bounds.center[0] - camera.position[0], bounds.center[1] - camera.position[1],
                      bounds.center[2] - camera.position[2]};
    const Vec3 half{bounds.size[0] / 2.0, bounds.size[1] / 2.0, bounds.size[2] / 2.0};
    // Non-finite offsets or sizes, or a negative size, cannot be bounded on screen, so the box is
    // listed on every tile instead of being dropped.
    if (!primary_box_vector_finite(offset) || !primary_box_vector_finite(half) || half[0] < 0.0 || half[1] < 0.0 ||
        half[2] < 0.0) {
        return covering_all_tiles(box_index, render_size, grid);
    }
    // Conservative bounds of the box's distance along the view direction and of its offsets to the
    // right and up.
    const ProjectionInterval depth = conservative_projection_interval(offset, half, camera.front);
    const ProjectionInterval across = conservative_projection_interval(offset, half, camera.right);
    const ProjectionInterval along_up = conservative_projection_interval(offset, half, camera.up);
    // A depth interval reaching zero or below means part of the box may lie at or behind the
    // camera plane. There the perspective ratio has no bound, so the box covers every tile.
    if (!primary_box_intervals_finite({depth, across, along_up}) || depth.lower <= 0.0) {
        return covering_all_tiles(box_index, render_size, grid);
    }
    const int width = render_size.width;
    const int height = render_size.height;
    // The horizontal half-extent of the plane is the vertical one times the aspect ratio width /
    // height.
    const double horizontal_scale = static_cast<double>(width) / height * camera_plane_scale;
    const ScreenRange x = screen_range(positive_denominator_ratio_bounds(across, depth), horizontal_scale, width);
    const ScreenRange y = screen_range(positive_denominator_ratio_bounds(along_up, depth), camera_plane_scale, height);
    // A range ending left of or below pixel 0, or starting at or past the image's far edge,
    // touches no pixel. The box is then listed on no tile, though the caller still counts it as
    // eligible.
    if (x.end < 0.0 || y.end < 0.0 || x.start >= width || y.start >= height) {
        return std::nullopt;
    }
    ProjectedPrimaryBox projected{};
    projected.box_index = box_index;
    // Pixel bounds are kept alongside tile bounds so that coarser grids can re-map the box later
    // without projecting it again.
    projected.first_pixel_column = clamped_pixel(x.start, width);
    projected.last_pixel_column = clamped_pixel(x.end, width);
    projected.first_pixel_row = clamped_pixel(y.start, height);
    projected.last_pixel_row = clamped_pixel(y.end, height);
    projected.first_tile_column = tile_of_pixel(projected.first_pixel_column, grid.columns, width);
    projected.last_tile_column = tile_of_pixel(projected.last_pixel_column, grid.columns, width);
    projected.first_tile_row = tile_of_pixel(projected.first_pixel_row, grid.rows, height);
    projected.last_tile_row = tile_of_pixel(projected.last_pixel_row, grid.rows, height);
    return projected;
}

// One list per tile, boxes in the given order: counted first, then filled in place.
PrimaryBoxTileLists build_primary_box_tile_lists(std::span<const MappedPrimaryBox> mapped, TileGridSize grid) {
    const auto tile_count = static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows);
    const auto for_each_tile = [&](const MappedPrimaryBox& box, auto&& visit) {
        for (int row = box.first_row; row <= box.last_row; ++row) {
            for (int column = box.first_column; column <= box.last_column; ++column) {
                // The tile index is row x columns + column, the same order as the ranges.
                visit(static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.columns) +
                      static_cast<std::size_t>(column));
            }
        }
    };
    PrimaryBoxTileLists lists{std::vector<TileRange>(tile_count), {}, grid};
    // This is a counting sort. This pass counts each tile's boxes, the prefix sum turns the counts
    // into start offsets, and the last pass writes each box at its tile's cursor. Visiting boxes
    // in input order keeps every tile list in that order.
    for (const MappedPrimaryBox& box : mapped) {
        for_each_tile(box, [&](std::size_t tile) { ++lists.ranges[tile].count; });
    }
    // Running prefix sum: for example, counts 2, 0, 3 give starts 0, 2, 2 and 5 indices in all.
    std::uint32_t placed = 0;
    for (TileRange& range : lists.ranges) {
        range.start = placed;
        placed += range.count;
    }
    lists.indices.resize(placed);
    // Holds each tile's next free slot, starting at its range start; after the fill each cursor
    // equals start + count.
    std::vector<std::uint32_t> cursor(tile_count);
    std::ranges::transform(lists.ranges, cursor.begin(), &TileRange::start);
    for (const MappedPrimaryBox& box : mapped) {
        for_each_tile(box, [&](std::size_t tile) { lists.indices[cursor[tile]++] = box.box_index; });
    }
    return lists;
}

std::vector<MappedPrimaryBox> mapped_on_requested_grid(std::span<const ProjectedPrimaryBox> projected) {
    std::vector<MappedPrimaryBox> mapped;
    mapped.reserve(projected.size());
    // Reuses the tile bounds computed on the requested grid during projection.
    for (const ProjectedPrimaryBox& box : projected) {
        mapped.push_back({box.box_index, box.first_tile_column, box.last_tile_column, box.first_tile_row,
                          box.last_tile_row});
    }
    return mapped;
}

// References of every grid up to the requested one, row (w - 1) x rows + (h - 1): the sum over
// boxes of the outer product of their column-span and row-span vectors.
std::vector<std::int64_t> reference_counts_per_grid(std::span<const ProjectedPrimaryBox> projected,
                                                    PixelSize render_size, TileGridSize grid) {
    // Computes every smaller grid's reference total in one pass, so the fallback can skip grids
    // that would overflow without building them.
    const auto columns = static_cast<std::size_t>(grid.columns);
    const auto rows = static_cast<std::size_t>(grid.rows);
    std::vector<std::int64_t> counts(columns * rows, 0);
    std::vector<std::int64_t> column_spans(columns);
    std::vector<std::int64_t> row_spans(rows);
    for (const ProjectedPrimaryBox& box : projected) {
        for (std::size_t w = 1; w <= columns; ++w) {
            // A box covering all tiles spans all w columns on any grid. Otherwise its stored pixel
            // columns are re-mapped with the w-column rule.
            column_spans[w - 1] = box.covers_all_tiles ? static_cast<std::int64_t>(w)
                                                       : tile_span(box.first_pixel_column, box.last_pixel_column,
                                                                   static_cast<int>(w), render_size.width);
        }
        for (std::size_t h = 1; h <= rows; ++h) {
            row_spans[h - 1] = box.covers_all_tiles ? static_cast<std::int64_t>(h)
                                                    : tile_span(box.first_pixel_row, box.last_pixel_row,
                                                                static_cast<int>(h), render_size.height);
        }
        for (std::size_t w = 0; w < columns; ++w) {
            for (std::size_t h = 0; h < rows; ++h) {
                // Slot w x rows + h belongs to the grid of w + 1 columns and h + 1 rows, the
                // layout the coarsening loop reads back. For example, a span of 2 columns and 3
                // rows adds 6 references to that grid.
                counts[w * rows + h] += column_spans[w] * row_spans[h];
            }
        }
    }
    return counts;
}

// Tile bounds on a coarser grid from the stored pixel bounds; nothing when the references
// would pass the index capacity.
std::optional<std::vector<MappedPrimaryBox>> mapped_on_coarser_grid(std::span<const ProjectedPrimaryBox> projected,
                                                                    PixelSize render_size, TileGridSize grid) {
    std::vector<MappedPrimaryBox> mapped;
    mapped.reserve(projected.size());
    std::int64_t references = 0;
    for (const ProjectedPrimaryBox& box : projected) {
        // Starts as the whole grid, which is kept for boxes that cover all tiles.
        MappedPrimaryBox tiles{box.box_index, 0, grid.columns - 1, 0, grid.rows - 1};
        if (!box.covers_all_tiles) {
            tiles.first_column = tile_of_pixel(box.first_pixel_column, grid.columns, render_size.width);
            tiles.last_column = tile_of_pixel(box.last_pixel_column, grid.columns, render_size.width);
            tiles.first_row = tile_of_pixel(box.first_pixel_row, grid.rows, render_size.height);
            tiles.last_row = tile_of_pixel(box.last_pixel_row, grid.rows, render_size.height);
        }
        // The running total stops the mapping as soon as it passes the capacity, before further
        // boxes are appended.
        references += std::int64_t{tiles.last_column - tiles.first_column + 1} * (tiles.last_row - tiles.first_row + 1);
        if (references > TILE_REFERENCE_CAPACITY) {
            return std::nullopt;
        }
        mapped.push_back(tiles);
    }
    return mapped;
}

const std::vector<TileGridSize>& default_coarser_primary_box_tile_grids() {
    // Built on the first call and reused afterwards, since the default grid's order depends only
    // on that constant.
    static const std::vector<TileGridSize> order = coarser_primary_box_tile_grids(DEFAULT_PRIMARY_BOX_TILE_GRID_SIZE);
    return order;
}

std::optional<PrimaryBoxTileLists> coarsened_primary_box_tile_lists(const PrimaryBoxScreenProjection& projection,
                                                                    PixelSize render_size, TileGridSize requested) {
    std::vector<TileGridSize> own_order;
    // Only a non-default grid computes its own order. The default grid reuses the cached vector,
    // and order refers to whichever applies.
    if (requested != DEFAULT_PRIMARY_BOX_TILE_GRID_SIZE) {
        own_order = coarser_primary_box_tile_grids(requested);
    }
    const std::vector<TileGridSize>& order =
        requested == DEFAULT_PRIMARY_BOX_TILE_GRID_SIZE ? default_coarser_primary_box_tile_grids() : own_order;
    const std::vector<std::int64_t> counts = reference_counts_per_grid(projection.boxes, render_size, requested);
    const auto eligible = static_cast<std::int64_t>(projection.eligible_count);
    for (const TileGridSize grid : order) {
        // Uses the same slot layout as reference_counts_per_grid. For example, grid 2 x 1 on a
        // requested 4 x 2 grid reads slot 1 x 2 + 0 = 2.
        const auto grid_slot = static_cast<std::size_t>((grid.columns - 1) * requested.rows + grid.rows - 1);
        const std::int64_t count = counts[grid_slot];
        // Skips grids that overflow. It also skips grids where every eligible box touches every
        // tile, since each of those tile lists would hold every listed box.
        if (count > TILE_REFERENCE_CAPACITY || count == eligible * grid.columns * grid.rows) {
            continue;
        }
        const auto mapped = mapped_on_coarser_grid(projection.boxes, render_size, grid);
        if (!mapped) {
            return std::nullopt;
        }
        PrimaryBoxTileLists lists = build_primary_box_tile_lists(*mapped, grid);
        // The built lists must hold exactly the predicted number of references. Otherwise nothing
        // is returned, and camera rays test the candidate list.
        if (static_cast<std::int64_t>(lists.indices.size()) != count) {
            return std::nullopt;
        }
        return lists;
    }
    // No coarser grid both fits and helps.
    return std::nullopt;
}

}  // namespace

std::vector<std::uint32_t> conservative_primary_box_indices(std::span<const std::shared_ptr<Box>> boxes,
                                                            const CameraView& camera, PixelSize render_size,
                                                            double camera_plane_scale) {
    std::vector<std::uint32_t> candidates;
    // With no boxes the cone is never built.
    if (boxes.empty()) {
        return candidates;
    }
    // The cone uses the camera rounded to 32 bits, as the shaders see it, so the test matches the
    // rays that are actually cast.
    const CameraRayCone cone = camera_ray_cone(camera_at_shader_position(camera), render_size, camera_plane_scale);
    candidates.reserve(boxes.size());
    // Indices come out ascending because the boxes are visited in order.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const PrimaryBoxBounds bounds = primary_box_bounds(*boxes[i]);
        if (aabb_intersects_camera_ray_cone(bounds.center, bounds.size, cone)) {
            candidates.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return candidates;
}

ProjectionInterval conservative_projection_interval(const Vec3& center_offset, const Vec3& half_size,
                                                    const Vec3& axis) {
    // center is the dot product of offset and axis, and support is the box's half-extent along the
    // axis. magnitude is the sum of absolute terms, which scales the margin for the dot product's
    // rounding.
    double center = 0.0;
    double support = 0.0;
    double magnitude = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double product = center_offset[i] * axis[i];
        center += product;
        magnitude += std::fabs(product);
        support += half_size[i] * std::fabs(axis[i]);
    }
    // For example, offset (10, 0, 0), half size (1, 1, 1) and axis (1, 0, 0) give center 10,
    // support 1 and magnitude 10. The interval is then 9 - 12f .. 11 + 12f, with f the rounding
    // factor. The +1 keeps a margin near the origin.
    const double margin = (magnitude + support + 1.0) * PRIMARY_BOX_CONE_ROUNDING_FACTOR;
    return {center - support - margin, center + support + margin};
}

ProjectionInterval positive_denominator_ratio_bounds(const ProjectionInterval& numerator,
                                                     const ProjectionInterval& denominator) {
    // With every denominator positive, the smallest quotient divides a negative lower numerator by
    // the smallest denominator and a non-negative one by the largest; the largest quotient mirrors
    // this. For example, numerator -2..4 over 1..2 gives -2..4, and numerator 1..4 over 1..2 gives
    // 0.5..4.
    return {numerator.lower / (numerator.lower < 0.0 ? denominator.lower : denominator.upper),
            numerator.upper / (numerator.upper > 0.0 ? denominator.lower : denominator.upper)};
}

PrimaryBoxScreenProjection project_primary_boxes_to_screen(std::span<const std::shared_ptr<Box>> boxes,
                                                           std::span<const std::uint32_t> primary_box_indices,
                                                           const CameraView& camera, PixelSize render_size,
                                                           double camera_plane_scale, TileGridSize tile_grid_size) {
    const CameraView ray_camera = camera_at_shader_position(camera);
    // Only the cone's validity is used. An invalid camera or render size lists every eligible box
    // on every tile.
    const bool camera_valid = camera_ray_cone(ray_camera, render_size, camera_plane_scale).valid;
    PrimaryBoxScreenProjection projection;
    projection.boxes.reserve(primary_box_indices.size());
    for (const std::uint32_t index : primary_box_indices) {
        // Each index is checked before use, so one past the box list throws instead of being read.
        if (index >= boxes.size()) {
            throw ArgumentError(
                fmt::format("Primary box index out of range: index={}, box_count={}", index, boxes.size()));
        }
        const Box& box = *boxes[index];
        // The local player's box is neither counted as eligible nor listed.
        if (box.is_local_player) {
            continue;
        }
        ++projection.eligible_count;
        const std::optional<ProjectedPrimaryBox> projected =
            camera_valid
                ? project_primary_box(index, box, ray_camera, render_size, camera_plane_scale, tile_grid_size)
                : covering_all_tiles(index, render_size, tile_grid_size);
        if (projected) {
            // Adds the tile area of the box's rectangle. Off-screen boxes add nothing here but
            // were still counted as eligible above.
            projection.reference_total += std::int64_t{projected->last_tile_column - projected->first_tile_column + 1} *
                                          (projected->last_tile_row - projected->first_tile_row + 1);
            projection.boxes.push_back(*projected);
        }
    }
    return projection;
}

std::optional<PrimaryBoxTileLists> conservative_primary_box_tile_lists(
    std::span<const std::shared_ptr<Box>> boxes, std::span<const std::uint32_t> primary_box_indices,
    const CameraView& camera, PixelSize render_size, double camera_plane_scale, TileGridSize tile_grid_size) {
    // The grid is checked even when there is nothing to list.
    check_primary_box_tile_grid(tile_grid_size);
    if (primary_box_indices.empty()) {
        // Empty ranges and indices, tagged with the requested grid.
        return PrimaryBoxTileLists{{}, {}, tile_grid_size};
    }
    const PrimaryBoxScreenProjection projection = project_primary_boxes_to_screen(
        boxes, primary_box_indices, camera, render_size, camera_plane_scale, tile_grid_size);
    // In the common case all references fit, so the lists use the tile bounds from projection
    // directly.
    if (projection.reference_total <= TILE_REFERENCE_CAPACITY) {
        return build_primary_box_tile_lists(mapped_on_requested_grid(projection.boxes), tile_grid_size);
    }
    const std::int64_t every_box_on_every_tile = static_cast<std::int64_t>(projection.eligible_count) *
                                                 tile_grid_size.columns * tile_grid_size.rows;
    // Here every eligible box is on screen and touches every tile, which stays true on each
    // coarser grid, so coarsening is skipped.
    if (projection.reference_total == every_box_on_every_tile) {
        return std::nullopt;
    }
    return coarsened_primary_box_tile_lists(projection, render_size, tile_grid_size);
}

std::vector<TileGridSize> coarser_primary_box_tile_grids(TileGridSize requested) {
    std::vector<TileGridSize> grids;
    // Every grid no wider and no taller than the requested one; for example, 4 x 2 gives 7 grids.
    for (int w = 1; w <= requested.columns; ++w) {
        for (int h = 1; h <= requested.rows; ++h) {
            if (TileGridSize{w, h} != requested) {
                grids.push_back({w, h});
            }
        }
    }
    // Aspect deviation |R w - C h| / h, compared as exact fractions by cross-multiplying.
    const auto deviation_numerator = [&](TileGridSize g) {
        return std::abs(requested.rows * g.columns - requested.columns * g.rows);
    };
    // For 4 x 2 the order is 3 x 2, 2 x 2, 4 x 1, 3 x 1, 2 x 1, 1 x 2, 1 x 1. Among the 4-tile
    // grids, 2 x 2 deviates 4 / 2 = 2 and 4 x 1 deviates 4 / 1 = 4.
    std::ranges::sort(grids, [&](TileGridSize a, TileGridSize b) {
        if (a.columns * a.rows != b.columns * b.rows) {
            return a.columns * a.rows > b.columns * b.rows;
        }
        // Compares the deviation over a.rows with the deviation over b.rows without dividing. For
        // a = 2 x 2 and b = 4 x 1 this gives 4 x 1 = 4 against 4 x 2 = 8, so 2 x 2 comes first.
        const int a_scaled = deviation_numerator(a) * b.rows;
        const int b_scaled = deviation_numerator(b) * a.rows;
        if (a_scaled != b_scaled) {
            return a_scaled < b_scaled;
        }
        if (a.columns != b.columns) {
            return a.columns > b.columns;
        }
        return a.rows > b.rows;
    });
    return grids;
}

}  // namespace voxmire
