// The coarser-grid orders come from tools/primary_box_tile_grid_order.py, an independent
// reference written from the ordering rule. Camera rays are cast as the ray-tracer programs cast
// them (pixel centres, the 32-bit camera position) and tested against the box records with the
// tests' own slab reference.
#include "core/rendering/primary_box_culling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/rendering/renderer_base.hpp"
#include "support/error_message.hpp"
#include "support/scene_primitive_reference.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

using BoxList = std::vector<std::shared_ptr<Box>>;

// Quiet NaN that poisons a box origin, a camera position or a camera basis vector in the
// doubtful-input cases.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr float FLOAT_INFINITY = std::numeric_limits<float>::infinity();
constexpr PixelSize SMALL_SCREEN{160, 90};  // 10 x 10 pixel tiles on the default grid
constexpr PixelSize LARGE_SCREEN{1600, 900};
// The coarser grids in DEFAULT_GRID_ORDER begin at 15 x 9 and 16 x 8, one column or one row fewer
// than this grid.
constexpr TileGridSize DEFAULT_GRID = DEFAULT_PRIMARY_BOX_TILE_GRID_SIZE;

// Every test box has the same colour and the same fourth constructor flag. Only position, size and
// the local-player flag vary. box_on_screen passes the midpoint of the extent as the origin.
std::shared_ptr<Box> primary_box_culling_make_box(const Vec3f& origin, const Vec3f& size, bool local_player = false) {
    return std::make_shared<Box>(origin, size, Vec3f{0.5f, 0.5f, 0.5f}, false, local_player);
}

// A box without depth, `depth` in front of the default camera (looking along -Z, plane scale 1),
// whose exact screen extent is [x0, x1] x [y0, y1] in pixels.
std::shared_ptr<Box> box_on_screen(PixelSize screen, double x0, double x1, double y0, double y1,
                                   double depth = 10.0) {
    // Pixel px maps to 2 px / width - 1 in normalised screen units, which is scaled by aspect for
    // x and by depth. On SMALL_SCREEN the aspect is 16/9, so at depth 10 pixel x 0 lands at
    // -17.78, pixel 80 at 0 and pixel 160 at +17.78. y grows upwards like the ray tracer's rows.
    const double aspect = static_cast<double>(screen.width) / screen.height;
    const auto world_x = [&](double px) { return (2.0 * px / screen.width - 1.0) * aspect * depth; };
    const auto world_y = [&](double py) { return (2.0 * py / screen.height - 1.0) * depth; };
    return primary_box_culling_make_box({static_cast<float>((world_x(x0) + world_x(x1)) / 2.0),
                     static_cast<float>((world_y(y0) + world_y(y1)) / 2.0), static_cast<float>(-depth)},
                    {static_cast<float>(world_x(x1) - world_x(x0)), static_cast<float>(world_y(y1) - world_y(y0)),
                     0.0f});
}

// Inclusive tile bounds of one box.
struct TileRect {
    // Index of the box in the box list. The column and row bounds are inclusive tile indices.
    std::uint32_t box = 0;
    int first_column = 0;
    int last_column = 0;
    int first_row = 0;
    int last_row = 0;
};

TileRect whole_grid(std::uint32_t box, TileGridSize grid = DEFAULT_GRID) {
    return {box, 0, grid.columns - 1, 0, grid.rows - 1};
}

// Tile by tile, the boxes whose rectangle holds the tile, in the rectangles' order.
PrimaryBoxTileLists expected_lists(const std::vector<TileRect>& rects, TileGridSize grid) {
    // Ranges are pushed row by row and column by column, so tile (column, row) sits at row *
    // columns + column, which is where tile_list reads it. A tile with no box still gets a range:
    // count 0, starting at the current end of indices.
    PrimaryBoxTileLists lists{{}, {}, grid};
    for (int row = 0; row < grid.rows; ++row) {
        for (int column = 0; column < grid.columns; ++column) {
            TileRange range{static_cast<std::uint32_t>(lists.indices.size()), 0};
            for (const TileRect& rect : rects) {
                if (rect.first_column <= column && column <= rect.last_column && rect.first_row <= row &&
                    row <= rect.last_row) {
                    lists.indices.push_back(rect.box);
                    ++range.count;
                }
            }
            lists.ranges.push_back(range);
        }
    }
    return lists;
}

std::vector<std::uint32_t> tile_list(const PrimaryBoxTileLists& lists, int column, int row) {
    // .at throws if the column or row lies outside the grid, rather than reading past the ranges.
    const TileRange range = lists.ranges.at(static_cast<std::size_t>(row * lists.grid_size.columns + column));
    const auto first = lists.indices.begin() + range.start;
    return {first, first + range.count};
}

bool contains(const std::vector<std::uint32_t>& list, std::uint32_t value) {
    return std::ranges::find(list, value) != list.end();
}

// make_camera_ray: through the pixel centre, image row 0 at the bottom (unnormalised).
Vec3 camera_ray_direction(const CameraView& camera, PixelSize screen, double plane_scale, int x, int y) {
    // u runs from -aspect to +aspect and v from -1 to +1 across the pixel centres. For example, x
    // = 0 on a width of 160 gives (0.5/160 * 2 - 1) * 16/9 = -1.767.
    const double u = ((x + 0.5) / screen.width * 2.0 - 1.0) * (static_cast<double>(screen.width) / screen.height);
    const double v = (y + 0.5) / screen.height * 2.0 - 1.0;
    Vec3 direction{};
    for (int axis = 0; axis < 3; ++axis) {
        // The direction is front plus the scaled screen offsets along right and up. It is left
        // unnormalised, as the slab reference accepts it.
        direction[axis] = camera.front[axis] + u * plane_scale * camera.right[axis] + v * plane_scale * camera.up[axis];
    }
    return direction;
}

// The value the float `cam_pos` uniform holds.
double as_uniform_float(double value) { return static_cast<float>(value); }

Vec3 shader_camera_position(const CameraView& camera) {
    return {as_uniform_float(camera.position[0]), as_uniform_float(camera.position[1]),
            as_uniform_float(camera.position[2])};
}

// The tile of a pixel as the ray tracer picks it: the pixel index times the 32-bit scale,
// truncated, clamped to the grid.
std::pair<int, int> shader_tile(TileGridSize grid, PixelSize screen, int x, int y) {
    // Both scales are rounded to float before multiplying, as on the GPU. For example, 16 columns
    // over 160 pixels gives 0.1f, so pixel 159 gives 15.9 and truncates to column 15. The clamp
    // catches a product that rounds up to the column count.
    const auto scale_x = static_cast<float>(static_cast<double>(grid.columns) / screen.width);
    const auto scale_y = static_cast<float>(static_cast<double>(grid.rows) / screen.height);
    const int column = static_cast<int>(static_cast<float>(x) * scale_x);
    const int row = static_cast<int>(static_cast<float>(y) * scale_y);
    return {std::clamp(column, 0, grid.columns - 1), std::clamp(row, 0, grid.rows - 1)};
}

bool ray_hits(const Box& box, const CameraView& camera, PixelSize screen, double plane_scale, int x, int y) {
    // The origin is the float-rounded camera position, while the direction is computed in double.
    return testing::reference_box_hit(box, shader_camera_position(camera),
                                      camera_ray_direction(camera, screen, plane_scale, x, y))
        .has_value();
}

struct GeometricCase {
    std::string name;
    BoxList boxes;
    // Expected result of conservative_primary_box_indices, in ascending box order.
    std::vector<std::uint32_t> candidates;
    std::vector<TileRect> listed;  // tile rectangles on the default grid, ascending boxes
};

TEST(PrimaryBoxCullingTest, GeometricCases) {
    // Tiles are 10 x 10 pixels here. In "every box a candidate", box 0 spans pixels 21.5..38.5 by
    // 11.5..18.5, so it covers columns 2..3 of row 1. The local player stays a candidate but is
    // listed in no tile. A box spanning z = -2..2 straddles the camera and covers the whole grid.
    // A box wholly right of pixel 161 is culled, and one within a pixel of the edge is kept in
    // column 15.
    const std::vector<GeometricCase> cases = {
        {"no boxes", {}, {}, {}},
        {"only the local player", {primary_box_culling_make_box({0.0f, -0.7f, 0.0f}, {0.6f, 1.8f, 0.6f}, true)}, {0}, {}},
        {"every box a candidate",
         {box_on_screen(SMALL_SCREEN, 21.5, 38.5, 11.5, 18.5), box_on_screen(SMALL_SCREEN, 101.5, 128.5, 61.5, 88.5),
          box_on_screen(SMALL_SCREEN, 0.5, 4.5, 0.5, 4.5)},
         {0, 1, 2},
         {{0, 2, 3, 1, 1}, {1, 10, 12, 6, 8}, {2, 0, 0, 0, 0}}},
        {"reaching the camera plane",
         {primary_box_culling_make_box({3.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 4.0f}), box_on_screen(SMALL_SCREEN, 71.5, 78.5, 41.5, 48.5)},
         {0, 1},
         {whole_grid(0), {1, 7, 7, 4, 4}}},
        {"within a pixel outside the right edge, and beyond it",
         {box_on_screen(SMALL_SCREEN, 160.3, 160.7, 44.5, 45.5), box_on_screen(SMALL_SCREEN, 161.5, 162.0, 44.5, 45.5)},
         {0},
         {{0, 15, 15, 4, 4}}},
        {"behind the camera", {primary_box_culling_make_box({0.0f, 0.0f, 10.0f}, {1.0f, 1.0f, 1.0f})}, {}, {}},
    };
    // Default camera: looking along -Z, as box_on_screen assumes.
    const CameraView camera;
    for (const GeometricCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto candidates = conservative_primary_box_indices(c.boxes, camera, SMALL_SCREEN, 1.0);
        EXPECT_EQ(candidates, c.candidates);
        const auto lists = conservative_primary_box_tile_lists(c.boxes, candidates, camera, SMALL_SCREEN, 1.0);
        ASSERT_TRUE(lists.has_value());
        const PrimaryBoxTileLists expected =
            candidates.empty() ? PrimaryBoxTileLists{{}, {}, DEFAULT_GRID} : expected_lists(c.listed, DEFAULT_GRID);
        EXPECT_EQ(*lists, expected);
    }
}

TEST(PrimaryBoxCullingTest, ProjectionStepsKeepTheirMargins) {
    // 2^-20, the relative widening applied to each projection.
    constexpr double f = PRIMARY_BOX_CONE_ROUNDING_FACTOR;
    EXPECT_EQ(f, std::ldexp(1.0, -20));
    // The second argument acts as half extents here: the interval is centre·direction ± Σ half_i
    // |direction_i|. For (3, 0, -10) along -Z that is 10 ± 0.5. The expected margins are f times
    // one more than Σ|centre_i direction_i| plus the half-extent reach: 10 + 0.5 + 1 = 11.5, and
    // 3.0 + 1.4 + 1 = 5.4 for the oblique case.
    const auto along_front = conservative_projection_interval({3.0, 0.0, -10.0}, {0.5, 0.5, 0.5}, {0.0, 0.0, -1.0});
    EXPECT_DOUBLE_EQ(along_front.lower, 9.5 - 11.5 * f);
    EXPECT_DOUBLE_EQ(along_front.upper, 10.5 + 11.5 * f);
    const auto oblique = conservative_projection_interval({1.0, -2.0, -3.0}, {1.0, 2.0, 1.0}, {0.6, 0.0, -0.8});
    EXPECT_DOUBLE_EQ(oblique.lower, 3.0 - 1.4 - 5.4 * f);
    EXPECT_DOUBLE_EQ(oblique.upper, 3.0 + 1.4 + 5.4 * f);

    struct RatioCase {
        ProjectionInterval numerator;
        ProjectionInterval expected;
    };
    const ProjectionInterval depth{1.0, 4.0};
    // With a denominator in [1, 4], a bound is divided by 1 or by 4, whichever keeps it outermost.
    // [2, 3] becomes [2/4, 3/1] = [0.5, 3]. [-3, -2] becomes [-3/1, -2/4] = [-3, -0.5]. [-2, 3]
    // keeps both ends divided by 1.
    for (const RatioCase& c : std::vector<RatioCase>{{{-2.0, 3.0}, {-2.0, 3.0}},
                                                     {{2.0, 3.0}, {0.5, 3.0}},
                                                     {{-3.0, -2.0}, {-3.0, -0.5}},
                                                     {{0.0, 0.0}, {0.0, 0.0}}}) {
        EXPECT_EQ(positive_denominator_ratio_bounds(c.numerator, depth), c.expected);
    }

    // The local player is not eligible; a box off screen is, without being projected.
    const BoxList boxes{box_on_screen(SMALL_SCREEN, 21.5, 38.5, 11.5, 18.5),
                        primary_box_culling_make_box({0.0f, 0.0f, -10.0f}, {1.0f, 1.0f, 1.0f}, true),
                        box_on_screen(SMALL_SCREEN, 161.5, 162.0, 44.5, 45.5)};
    const std::vector<std::uint32_t> indices{0, 1, 2};
    const auto projection = project_primary_boxes_to_screen(boxes, indices, CameraView{}, SMALL_SCREEN, 1.0, {16, 9});
    // Box 0's exact pixels 21.5..38.5 x 11.5..18.5 widen to 20..39 x 10..19, which fall in tile
    // columns 2..3 and row 1 on the 16 x 9 grid.
    EXPECT_EQ(projection.boxes, (std::vector<ProjectedPrimaryBox>{{0, 2, 3, 1, 1, 20, 39, 10, 19, false}}));
    // Boxes 0 and 2 are eligible, and the local player is not. Box 2, being off screen, adds no
    // projected record, so the reference total is box 0's 2 x 1 tiles.
    EXPECT_EQ(projection.eligible_count, 2U);
    EXPECT_EQ(projection.reference_total, 2);
}

// Doubtful input keeps the box and lists it in every tile instead of turning a non-finite or
// overflowing value into an integer.
TEST(PrimaryBoxCullingTest, DoubtfulValuesCoverEveryTile) {
    struct DoubtfulCase {
        std::string name;
        std::shared_ptr<Box> box;
        CameraView camera;
        // Only the zero, infinite and subnormal plane-scale cases change this value.
        double plane_scale = 1.0;
    };
    CameraView lost_camera;
    lost_camera.position = {NaN, 0.0, 0.0};
    CameraView broken_basis;
    broken_basis.right = {NaN, 0.0, 0.0};
    const auto in_view = primary_box_culling_make_box({0.0f, 0.0f, -10.0f}, {1.0f, 1.0f, 1.0f});
    // 1e-310 is a subnormal double, so dividing by it overflows to infinity. With a positive size,
    // the box at z = 10 would be culled as behind the camera, as in the geometric cases. With a
    // negative size it must be kept.
    const std::vector<DoubtfulCase> cases = {
        {"NaN origin", primary_box_culling_make_box({static_cast<float>(NaN), 0.0f, -10.0f}, {1.0f, 1.0f, 1.0f}), {}},
        {"infinite size", primary_box_culling_make_box({0.0f, 40.0f, -10.0f}, {FLOAT_INFINITY, 1.0f, 1.0f}), {}},
        {"negative size behind the camera", primary_box_culling_make_box({0.0f, 0.0f, 10.0f}, {-1.0f, 1.0f, 1.0f}), {}},
        {"non-finite camera position", in_view, lost_camera},
        {"non-finite camera basis", in_view, broken_basis},
        {"zero plane scale", in_view, {}, 0.0},
        {"infinite plane scale", in_view, {}, std::numeric_limits<double>::infinity()},
        {"quotient overflowing a double", in_view, {}, 1e-310},
    };
    for (const DoubtfulCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The doubtful box comes first beside an ordinary on-screen box, so candidates.front() ==
        // 0 shows the doubtful one was kept.
        const BoxList boxes{c.box, box_on_screen(SMALL_SCREEN, 21.5, 38.5, 11.5, 18.5)};
        const auto candidates = conservative_primary_box_indices(boxes, c.camera, SMALL_SCREEN, c.plane_scale);
        ASSERT_FALSE(candidates.empty());
        EXPECT_EQ(candidates.front(), 0U);
        const auto lists =
            conservative_primary_box_tile_lists(boxes, candidates, c.camera, SMALL_SCREEN, c.plane_scale);
        ASSERT_TRUE(lists.has_value());
        for (int row = 0; row < DEFAULT_GRID.rows; ++row) {
            for (int column = 0; column < DEFAULT_GRID.columns; ++column) {
                // The doubtful box must appear in every tile, including tiles far from anything it
                // could project to.
                EXPECT_TRUE(contains(tile_list(*lists, column, row), 0)) << column << ", " << row;
            }
        }
    }
}

// Far from the world origin the 32-bit corners and camera position the rays use differ from the
// centre, size and camera in double by more than a pixel this near the camera.
TEST(PrimaryBoxCullingTest, BoxesAreCulledAsTheRaysSeeThem) {
    struct FarCase {
        std::string name;
        double camera_x;
        // Floats near 100000 are spaced 1/128 apart, so these sizes sit on that grid. 99999.9961
        // rounds to 100000 in the float uniform, which moves the camera about 0.0039 towards the
        // box.
        float box_size_x;
    };
    for (const FarCase& c : std::vector<FarCase>{{"corner rounded inwards", 100000.0, 0.9609375f},
                                                 {"camera rounded towards the box", 99999.9961, 0.96875f}}) {
        SCOPED_TRACE(c.name);
        CameraView camera;
        camera.position = {c.camera_x, 0.0, 0.0};
        // The box is only 0.01 in front of the camera, so a rounding step of 1/128 moves its
        // screen edge by far more than a pixel.
        const BoxList boxes{primary_box_culling_make_box({100000.5f, 0.0f, -0.01f}, {c.box_size_x, 0.001f, 0.001f})};
        // First proves the 32-bit ray through the rightmost pixel of the middle row really hits
        // the box, so a failed listing below means the culling missed it.
        ASSERT_TRUE(ray_hits(*boxes[0], camera, SMALL_SCREEN, 1.0, 159, 45));
        const auto candidates = conservative_primary_box_indices(boxes, camera, SMALL_SCREEN, 1.0);
        ASSERT_EQ(candidates, std::vector<std::uint32_t>{0});
        const auto lists = conservative_primary_box_tile_lists(boxes, candidates, camera, SMALL_SCREEN, 1.0);
        ASSERT_TRUE(lists.has_value());
        // Looks up the tile the ray tracer would use for that pixel on whatever grid the lists
        // ended up with.
        const auto [column, row] = shader_tile(lists->grid_size, SMALL_SCREEN, 159, 45);
        EXPECT_TRUE(contains(tile_list(*lists, column, row), 0));
    }
}

CameraView random_camera(std::mt19937_64& random) {
    std::uniform_real_distribution<double> position(-5.0, 5.0);
    std::uniform_real_distribution<double> yaw(-3.14159, 3.14159);
    std::uniform_real_distribution<double> pitch(-1.5, 1.5);
    const double a = yaw(random);
    const double b = pitch(random);
    CameraView camera;
    camera.position = {position(random), position(random), position(random)};
    // front is a unit vector from yaw a and pitch b. right is horizontal with right·front = cos b
    // sin a cos a - cos b cos a sin a = 0. Pitch stays within ±1.5, so front never reaches
    // straight up.
    camera.front = {std::cos(b) * std::sin(a), std::sin(b), -std::cos(b) * std::cos(a)};
    camera.right = {std::cos(a), 0.0, std::sin(a)};
    // up = right × front, completing an orthonormal basis.
    camera.up = {camera.right[1] * camera.front[2] - camera.right[2] * camera.front[1],
                 camera.right[2] * camera.front[0] - camera.right[0] * camera.front[2],
                 camera.right[0] * camera.front[1] - camera.right[1] * camera.front[0]};
    return camera;
}

// Boxes all around the camera, some containing it, some flat, a few the local player's.
BoxList random_boxes(std::mt19937_64& random, const CameraView& camera, int count, double max_size) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> distance(0.0, 24.0);
    std::uniform_real_distribution<double> size(0.02, max_size);
    std::uniform_int_distribution<int> pick(0, 19);
    BoxList boxes;
    for (int i = 0; i < count; ++i) {
        Vec3 offset{unit(random), unit(random), unit(random)};
        const double length = std::sqrt(offset[0] * offset[0] + offset[1] * offset[1] + offset[2] * offset[2]);
        // offset * reach has length equal to the drawn distance, so boxes land 0..24 from the
        // camera in every direction. Small distances give boxes that contain the camera. The 1e-3
        // floor stops a near-zero offset from dividing by zero.
        const double reach = distance(random) / std::max(length, 1e-3);
        Vec3f origin{};
        Vec3f extent{};
        for (int axis = 0; axis < 3; ++axis) {
            origin[axis] = static_cast<float>(camera.position[axis] + offset[axis] * reach);
            extent[axis] = static_cast<float>(size(random));
        }
        const int kind = pick(random);
        // One kind in 20 flattens one axis to zero size, cycling the axis with i. Kind 1 marks a
        // local player box.
        if (kind == 0) {
            extent[static_cast<std::size_t>(i % 3)] = 0.0f;
        }
        boxes.push_back(primary_box_culling_make_box(origin, extent, kind == 1));
    }
    return boxes;
}

TEST(PrimaryBoxCullingTest, EveryBoxACameraRayHitsIsACandidateListedInThatPixelsTile) {
    const std::vector<PixelSize> screens{{160, 90}, {203, 117}, {64, 48}, {97, 203}, {37, 21}};
    // A fixed seed keeps every run on the same cameras and boxes, so a reported miss can be
    // reproduced.
    std::mt19937_64 random(104);
    std::uniform_real_distribution<double> plane_scale(0.35, 1.8);
    int hits = 0;
    int coarsened = 0;
    int misses = 0;
    std::string first_miss;
    for (int trial = 0; trial < 40; ++trial) {
        const PixelSize screen = screens[static_cast<std::size_t>(trial) % screens.size()];
        const double scale = plane_scale(random);
        const CameraView camera = random_camera(random);
        // Every fourth trial places 160 boxes up to 9 large, enough references to force a coarser
        // grid. The final coarsened > 0 check relies on this.
        const bool crowded = trial % 4 == 3;
        const BoxList boxes = random_boxes(random, camera, crowded ? 160 : 48, crowded ? 9.0 : 3.0);
        const auto candidates = conservative_primary_box_indices(boxes, camera, screen, scale);
        const auto lists = conservative_primary_box_tile_lists(boxes, candidates, camera, screen, scale);
        // lists may be nullopt. Only a returned grid other than the default counts as coarsened.
        coarsened += lists && lists->grid_size != DEFAULT_GRID ? 1 : 0;
        for (int y = 0; y < screen.height; ++y) {
            for (int x = 0; x < screen.width; ++x) {
                for (std::uint32_t b = 0; b < boxes.size(); ++b) {
                    // Local player boxes are never listed in tiles, so they are not checked.
                    if (boxes[b]->is_local_player || !ray_hits(*boxes[b], camera, screen, scale, x, y)) {
                        continue;
                    }
                    ++hits;
                    bool listed = contains(candidates, b);
                    // Without tile lists, membership among the candidates is the whole
                    // requirement.
                    if (listed && lists) {
                        const auto [column, row] = shader_tile(lists->grid_size, screen, x, y);
                        listed = contains(tile_list(*lists, column, row), b);
                    }
                    // Counts every miss but records only the first, for the failure message.
                    if (!listed && misses++ == 0) {
                        first_miss = "trial " + std::to_string(trial) + ", pixel (" + std::to_string(x) + ", " +
                                     std::to_string(y) + "), box " + std::to_string(b);
                    }
                }
            }
        }
    }
    EXPECT_EQ(misses, 0) << "first: " << first_miss;
    // Guards against a pass that checked too few hits to mean anything.
    EXPECT_GT(hits, 100000);
    EXPECT_GT(coarsened, 0);
}

// Pasted from tools/primary_box_tile_grid_order.py.
const std::vector<TileGridSize> DEFAULT_GRID_ORDER = {
    {15, 9}, {16, 8}, {14, 9}, {15, 8}, {13, 9}, {14, 8}, {16, 7}, {12, 9}, {15, 7}, {13, 8},
    {11, 9}, {14, 7}, {12, 8}, {16, 6}, {13, 7}, {10, 9}, {15, 6}, {11, 8}, {12, 7}, {14, 6},
    {9, 9}, {10, 8}, {16, 5}, {13, 6}, {11, 7}, {15, 5}, {12, 6}, {9, 8}, {8, 9}, {10, 7}, {14, 5},
    {11, 6}, {13, 5}, {8, 8}, {16, 4}, {9, 7}, {7, 9}, {10, 6}, {12, 5}, {15, 4}, {8, 7}, {7, 8},
    {14, 4}, {11, 5}, {9, 6}, {6, 9}, {13, 4}, {10, 5}, {7, 7}, {8, 6}, {6, 8}, {12, 4}, {16, 3},
    {9, 5}, {5, 9}, {15, 3}, {11, 4}, {7, 6}, {6, 7}, {14, 3}, {8, 5}, {10, 4}, {5, 8}, {13, 3},
    {9, 4}, {6, 6}, {4, 9}, {12, 3}, {7, 5}, {5, 7}, {11, 3}, {8, 4}, {4, 8}, {16, 2}, {6, 5},
    {5, 6}, {10, 3}, {15, 2}, {7, 4}, {4, 7}, {14, 2}, {9, 3}, {3, 9}, {13, 2}, {5, 5}, {6, 4},
    {8, 3}, {4, 6}, {3, 8}, {12, 2}, {11, 2}, {7, 3}, {3, 7}, {5, 4}, {4, 5}, {10, 2}, {6, 3},
    {3, 6}, {2, 9}, {9, 2}, {4, 4}, {2, 8}, {8, 2}, {16, 1}, {5, 3}, {3, 5}, {15, 1}, {2, 7},
    {7, 2}, {14, 1}, {13, 1}, {4, 3}, {3, 4}, {6, 2}, {2, 6}, {12, 1}, {11, 1}, {5, 2}, {2, 5},
    {10, 1}, {3, 3}, {1, 9}, {9, 1}, {4, 2}, {2, 4}, {1, 8}, {8, 1}, {1, 7}, {7, 1}, {3, 2}, {2, 3},
    {1, 6}, {6, 1}, {1, 5}, {5, 1}, {2, 2}, {1, 4}, {4, 1}, {3, 1}, {1, 3}, {2, 1}, {1, 2}, {1, 1},
};

// The reference order has 143 entries, every grid of at most 16 x 9 except 16 x 9 itself, sorted
// by falling tile count: 135, 128, 126, 120, and so on down to 1 x 1. The {4, 3} case likewise
// lists all 11 smaller grids, from 9 tiles down to 1.
TEST(PrimaryBoxCullingTest, CoarserGridsComeInTheReferenceOrder) {
    EXPECT_EQ(coarser_primary_box_tile_grids(DEFAULT_GRID), DEFAULT_GRID_ORDER);
    EXPECT_EQ(coarser_primary_box_tile_grids({4, 3}),
              (std::vector<TileGridSize>{{3, 3}, {4, 2}, {3, 2}, {2, 3}, {2, 2}, {4, 1}, {1, 3}, {3, 1}, {2, 1},
                                         {1, 2}, {1, 1}}));
}

struct PixelRect {
    int first_column;
    int last_column;
    int first_row;
    int last_row;
};

// Integer division truncates. For example, pixel 19 on 16 columns over 1600 pixels is tile 0, and
// pixel 461 is tile 4.
int tile_at(int pixel, int tiles, int pixels) { return pixel * tiles / pixels; }

// Box k spans 5 x 4 tiles of 100 pixels at 1600 x 900; its pixel bounds, one pixel of margin
// included, lie well inside the tiles.
TEST(PrimaryBoxCullingTest, OverflowingListsCoarsenToTheFirstGridThatFits) {
    BoxList boxes;
    std::vector<PixelRect> pixels;
    // Box k's anchor cycles through 12 columns and 6 rows, so the 600 boxes stack about eight deep
    // at each of 72 positions.
    for (int k = 0; k < 600; ++k) {
        const int column = k % 12;
        const int row = (k / 12) % 6;
        boxes.push_back(box_on_screen(LARGE_SCREEN, column * 100 + 20.5, (column + 4) * 100 + 60.5, row * 100 + 20.5,
                                      (row + 3) * 100 + 60.5));
        // The exact bounds 20.5 and 60.5 widen to 19 and 61.
        pixels.push_back({column * 100 + 19, (column + 4) * 100 + 61, row * 100 + 19, (row + 3) * 100 + 61});
    }
    const auto candidates = conservative_primary_box_indices(boxes, CameraView{}, LARGE_SCREEN, 1.0);
    ASSERT_EQ(candidates.size(), 600U);
    const auto projection =
        project_primary_boxes_to_screen(boxes, candidates, CameraView{}, LARGE_SCREEN, 1.0, DEFAULT_GRID);
    // Each box covers 5 x 4 = 20 default tiles, so 600 boxes make 12000 references, more than the
    // 8192 budget.
    ASSERT_EQ(projection.reference_total, 12000);

    const auto mapped = [&](TileGridSize grid) {
        std::vector<TileRect> rects;
        for (std::uint32_t k = 0; k < pixels.size(); ++k) {
            const PixelRect& p = pixels[k];
            rects.push_back({k, tile_at(p.first_column, grid.columns, 1600), tile_at(p.last_column, grid.columns, 1600),
                             tile_at(p.first_row, grid.rows, 900), tile_at(p.last_row, grid.rows, 900)});
        }
        return rects;
    };
    std::optional<TileGridSize> expected_grid;
    for (const TileGridSize grid : DEFAULT_GRID_ORDER) {
        int references = 0;
        for (const TileRect& r : mapped(grid)) {
            references += (r.last_column - r.first_column + 1) * (r.last_row - r.first_row + 1);
        }
        // A grid is accepted when its references fit in 8192 and it does not put every box in
        // every tile (600 * tiles), since such lists would cull nothing.
        if (references <= 8192 && references != 600 * grid.columns * grid.rows) {
            expected_grid = grid;
            break;
        }
    }
    ASSERT_TRUE(expected_grid.has_value());
    const auto lists = conservative_primary_box_tile_lists(boxes, candidates, CameraView{}, LARGE_SCREEN, 1.0);
    ASSERT_TRUE(lists.has_value());
    EXPECT_EQ(lists->grid_size, *expected_grid);
    EXPECT_EQ(*lists, expected_lists(mapped(*expected_grid), *expected_grid));
    EXPECT_LE(lists->indices.size(), PRIMARY_BOX_TILE_INDEX_CAPACITY);
}

TEST(PrimaryBoxCullingTest, ListsThatWouldNotHelpAreNotMade) {
    BoxList boxes;
    for (int k = 0; k < 1000; ++k) {
        // Each box is 1000 x 1000 at depth 10 or more and covers the whole screen. On every grid
        // every tile lists all 1000 boxes, so no grid passes the rule that lists must cull
        // something.
        boxes.push_back(primary_box_culling_make_box({0.0f, 0.0f, -10.0f - 0.01f * static_cast<float>(k)}, {1000.0f, 1000.0f, 0.1f}));
    }
    const auto candidates = conservative_primary_box_indices(boxes, CameraView{}, LARGE_SCREEN, 1.0);
    ASSERT_EQ(candidates.size(), 1000U);
    EXPECT_EQ(conservative_primary_box_tile_lists(boxes, candidates, CameraView{}, LARGE_SCREEN, 1.0), std::nullopt);
}

TEST(PrimaryBoxCullingTest, RefusesGridsOutsideTheGpuLayoutAndForeignIndices) {
    const BoxList boxes{primary_box_culling_make_box({0.0f, 0.0f, -10.0f}, {1.0f, 1.0f, 1.0f})};
    const std::vector<std::uint32_t> candidates{0};
    struct Refusal {
        TileGridSize grid;
        std::vector<std::uint32_t> indices;
        std::string message;
    };
    const std::string grid_error = "Primary box tile grid exceeds its fixed GPU layout: grid=";
    // The limit is 32 x 18, and zero columns or rows are refused too. The third case has no
    // indices yet still gets the grid error, so the grid is checked before any index. Index 5
    // against a single box is refused with its own message.
    for (const Refusal& r : std::vector<Refusal>{
             {{33, 9}, candidates, grid_error + "(33, 9), maximum=(32, 18)"},
             {{16, 0}, candidates, grid_error + "(16, 0), maximum=(32, 18)"},
             {{16, 0}, {}, grid_error + "(16, 0), maximum=(32, 18)"},
             {{0, 9}, candidates, grid_error + "(0, 9), maximum=(32, 18)"},
             {{32, 19}, candidates, grid_error + "(32, 19), maximum=(32, 18)"},
             {DEFAULT_GRID, {0, 5}, "Primary box index out of range: index=5, box_count=1"},
         }) {
        EXPECT_EQ(testing::error_message_of<ArgumentError>([&] {
                      conservative_primary_box_tile_lists(boxes, r.indices, CameraView{}, SMALL_SCREEN, 1.0, r.grid);
                  }),
                  r.message);
    }
    const TileGridSize largest_grid{PRIMARY_BOX_TILE_MAX_COLUMNS, PRIMARY_BOX_TILE_MAX_ROWS};
    // The largest allowed grid is accepted and yields one range per tile, filling
    // PRIMARY_BOX_TILE_CAPACITY exactly.
    const auto largest =
        conservative_primary_box_tile_lists(boxes, candidates, CameraView{}, SMALL_SCREEN, 1.0, largest_grid);
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->ranges.size(), PRIMARY_BOX_TILE_CAPACITY);
}

}  // namespace
}  // namespace voxmire
