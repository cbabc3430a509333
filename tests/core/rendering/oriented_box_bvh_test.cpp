// The golden digests come from tools/golden_bvh.py, an independent numpy float32 reference
// written from the algorithm text; the box sets are drawn from the same splitmix64 stream here.
#include "core/rendering/oriented_box_bvh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/rendering/placed_item_bvh.hpp"
#include "support/error_message.hpp"
#include "support/sha256_hex.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

using testing::error_message_of;

// By default the box is a unit cube with world-aligned axes, so its projected bounds are its
// centre plus or minus 0.5.
std::shared_ptr<OrientedBox> make_box(const Vec3f& centre, const Vec3f& half = {0.5f, 0.5f, 0.5f},
                                      const Vec3f& axis_x = {1.0f, 0.0f, 0.0f},
                                      const Vec3f& axis_y = {0.0f, 1.0f, 0.0f},
                                      const Vec3f& axis_z = {0.0f, 0.0f, 1.0f}) {
    return std::make_shared<OrientedBox>(centre, half, axis_x, axis_y, axis_z);
}

// The label is the noun used in error messages, as the capacity test shows with "widgets". A
// capacity of 1024 is larger than any box count used with this helper.
OrientedBoxBvhPtr build(const OrientedBoxList& boxes) {
    const OrientedBoxBounds bounds = project_oriented_box_bounds(boxes);
    return build_oriented_box_bvh(boxes, bounds.origins, bounds.minimums, bounds.maximums, 1024, "test boxes");
}

// In a node, floats 0 to 2 are the minimum, 4 to 6 the maximum, 3 the leaf box and 7 the escape
// index.
std::vector<float> node(const OrientedBoxBvh& bvh, std::size_t index) {
    const auto nodes = bvh.node_data().subspan(index * BVH_NODE_FLOAT_COUNT, BVH_NODE_FLOAT_COUNT);
    return {nodes.begin(), nodes.end()};
}

// Floats 3 (leaf box or -1) and 7 (escape) of every node.
std::vector<std::array<float, 2>> topology(const OrientedBoxBvh& bvh) {
    std::vector<std::array<float, 2>> result;
    for (std::size_t i = 0; i < bvh.node_count(); ++i) {
        const std::vector<float> n = node(bvh, i);
        result.push_back({n[3], n[7]});
    }
    return result;
}

// Each refit level is flattened into its nodes, then their left children, then their right
// children. For example, {2, 3, 4} means node 2 has children 3 and 4.
std::vector<std::vector<std::uint32_t>> levels(const OrientedBoxBvh& bvh) {
    std::vector<std::vector<std::uint32_t>> result;
    for (const BvhRefitLevel& level : bvh.refit_levels()) {
        std::vector<std::uint32_t> flat = level.nodes;
        flat.insert(flat.end(), level.left_children.begin(), level.left_children.end());
        flat.insert(flat.end(), level.right_children.begin(), level.right_children.end());
        result.push_back(flat);
    }
    return result;
}

std::vector<std::uint32_t> to_vector(std::span<const std::uint32_t> values) { return {values.begin(), values.end()}; }

TEST(OrientedBoxBvhTest, SmallFixturesGiveTheirNodesNodeByNode) {
    struct Case {
        std::string name;
        std::vector<Vec3f> centres;
        std::vector<std::array<float, 2>> topology;  // float 3, float 7
        std::vector<std::uint32_t> leaf_nodes;
        std::vector<std::vector<std::uint32_t>> levels;  // nodes; left children; right children
    };
    // In "two boxes", the root's escape is 3, which equals the node count and ends the walk. Leaf
    // 1 escapes to its sibling 2. The levels run from the deepest parents up to the root, as in
    // "three boxes": {2, 3, 4} comes before {0, 1, 2}.
    const std::vector<Case> cases = {
        {"one box", {{1.0f, 2.0f, 3.0f}}, {{0, 1}}, {0}, {}},
        {"two boxes", {{0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}}, {{-1, 3}, {0, 2}, {1, 3}}, {1, 2}, {{0, 1, 2}}},
        {"three boxes splitting after the first",
         {{0.0f, 0.0f, 0.0f}, {8.0f, 10.0f, 10.0f}, {10.0f, 10.0f, 10.0f}},
         {{-1, 5}, {0, 2}, {-1, 5}, {1, 4}, {2, 5}},
         {1, 3, 4},
         {{2, 3, 4}, {0, 1, 2}}},
        {"five boxes on one centre split at midpoints",
         std::vector<Vec3f>(5, Vec3f{1.0f, 1.0f, 1.0f}),
         {{-1, 9}, {-1, 4}, {0, 3}, {1, 4}, {-1, 9}, {2, 6}, {-1, 9}, {3, 8}, {4, 9}},
         {2, 3, 5, 7, 8},
         {{6, 7, 8}, {1, 4, 2, 5, 3, 6}, {0, 1, 4}}},
    };
    for (const Case& c : cases) {
        OrientedBoxList boxes;
        for (const Vec3f& centre : c.centres) {
            boxes.push_back(make_box(centre));
        }
        const OrientedBoxBvhPtr bvh = build(boxes);
        EXPECT_EQ(topology(*bvh), c.topology) << c.name;
        EXPECT_EQ(to_vector(bvh->leaf_node_indices()), c.leaf_nodes) << c.name;
        EXPECT_EQ(levels(*bvh), c.levels) << c.name;
        EXPECT_EQ(bvh->boxes(), boxes) << c.name << ": these fixtures are already in Morton order";
        // The packed array holds 24 floats per box followed by 8 per node. For two boxes and three
        // nodes that is 48 + 24 = 72.
        EXPECT_EQ(bvh->packed_data().size(), c.centres.size() * 24 + bvh->node_count() * 8) << c.name;

        // Leaves hold their box's projected bounds; the root covers all of them.
        const OrientedBoxBounds bounds = project_oriented_box_bounds(boxes);
        for (std::size_t k = 0; k < bvh->leaf_node_indices().size(); ++k) {
            const std::vector<float> leaf = node(*bvh, bvh->leaf_node_indices()[k]);
            const std::size_t box = bvh->leaf_primitive_indices()[k];
            EXPECT_EQ((Vec3f{leaf[0], leaf[1], leaf[2]}), bounds.minimums[box]) << c.name;
            EXPECT_EQ((Vec3f{leaf[4], leaf[5], leaf[6]}), bounds.maximums[box]) << c.name;
        }
        const std::vector<float> root = node(*bvh, 0);
        // Only the x extent of the root is checked. The fixtures are laid out so that the first
        // box reaches lowest in x and the last box highest.
        EXPECT_EQ(root[0], bounds.minimums.front()[0]) << c.name;
        EXPECT_EQ(root[4], bounds.maximums.back()[0]) << c.name;
    }
}

TEST(OrientedBoxBvhTest, EqualCodesKeepInputOrderAndBoxesAreReboundToTheirRows) {
    const OrientedBoxList boxes = {make_box({5.0f, 5.0f, 5.0f}), make_box({0.0f, 0.0f, 0.0f}),
                                   make_box({5.0f, 5.0f, 5.0f}), make_box({0.0f, 0.0f, 0.0f})};
    const OrientedBoxBvhPtr bvh = build(boxes);
    // The two origin boxes, inputs 1 and 3, come first and the two far boxes follow, each pair
    // keeping its input order.
    EXPECT_EQ(bvh->boxes(), (OrientedBoxList{boxes[1], boxes[3], boxes[0], boxes[2]}));
    for (std::size_t row = 0; row < 4; ++row) {
        // Each box's data now points into the hierarchy's box array at its own row, 24 floats
        // apart.
        EXPECT_EQ(bvh->boxes()[row]->get_data().data(), bvh->box_data().data() + row * 24);
    }

    // Writing a box's origin after the build writes the hierarchy's packed array.
    boxes[0]->set_origin({6.0f, 7.0f, 8.0f});
    // boxes[0] sits in row 2, and the first three floats of a row are the box's origin.
    const auto row = bvh->packed_data().subspan(2 * 24, 3);
    EXPECT_EQ((Vec3f{row[0], row[1], row[2]}), (Vec3f{6.0f, 7.0f, 8.0f}));

    // A rebuild rebinds the boxes; the old hierarchy keeps its array and its data.
    const OrientedBoxBvhPtr rebuilt = build(boxes);
    // After the rebuild, boxes[0] writes into the new array only, so the old hierarchy still reads
    // 6 at that place.
    boxes[0]->set_origin({9.0f, 9.0f, 9.0f});
    EXPECT_EQ(bvh->packed_data()[2 * 24], 6.0f);
    EXPECT_NE(rebuilt, bvh);
}

TEST(OrientedBoxBvhTest, EmptyInputAndCapacity) {
    // An empty list yields the shared empty hierarchy, and the placed-item empty instance is that
    // same object.
    EXPECT_EQ(build({}), empty_oriented_box_bvh());
    EXPECT_EQ(empty_placed_item_bvh(), empty_oriented_box_bvh());
    const OrientedBoxBvh& empty = *empty_oriented_box_bvh();
    EXPECT_EQ(empty.node_count(), 0u);
    EXPECT_TRUE(empty.packed_data().empty());
    EXPECT_TRUE(empty.refit_levels().empty());
    // Refitting a hierarchy with no nodes must return without throwing.
    refit_oriented_box_bvh(empty);

    const OrientedBoxList three = {make_box({0, 0, 0}), make_box({1, 0, 0}), make_box({2, 0, 0})};
    const OrientedBoxBounds bounds = project_oriented_box_bounds(three);
    // Three boxes against a capacity of 2 must give this exact message, including both counts.
    EXPECT_EQ(error_message_of<ArgumentError>([&] {
                  build_oriented_box_bvh(three, bounds.origins, bounds.minimums, bounds.maximums, 2, "widgets");
              }),
              "Too many widgets for the renderer: count=3, capacity=2");
    // Only the origins span is cut to two entries. The message reports all four lengths so the
    // short one can be found.
    EXPECT_EQ(error_message_of<ArgumentError>([&] {
                  build_oriented_box_bvh(three, std::span(bounds.origins).first(2), bounds.minimums, bounds.maximums,
                                         8, "widgets");
              }),
              "Hierarchy bounds must list every box: boxes=3, origins=2, minimums=3, maximums=3");
}

TEST(OrientedBoxBvhTest, NonFiniteCentresQuantiseToZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const OrientedBoxList boxes = {make_box({8.0f, 8.0f, 8.0f}), make_box({nan, inf, -inf}),
                                   make_box({0.0f, 0.0f, 0.0f})};
    // NaN and infinite centres get Morton code 0. With three boxes the tree still has 2 × 3 − 1 =
    // 5 nodes.
    const OrientedBoxBvhPtr bvh = build(boxes);
    // The broken box sorts with code 0 before the origin box (input order), the far box last.
    EXPECT_EQ(bvh->boxes(), (OrientedBoxList{boxes[1], boxes[2], boxes[0]}));
    EXPECT_EQ(bvh->node_count(), 5u);
}

// --- Golden digests ---------------------------------------------------------------------------

class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    // Each draw advances the state by a fixed increment, mixes it, and reduces it modulo n. The
    // sets stay identical only if the reference draws the same values in the same order.
    std::uint64_t draw(std::uint64_t n) {
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return (z ^ (z >> 31)) % n;
    }

private:
    std::uint64_t state_;
};

using IntVec = std::array<int, 3>;

Vec3f to_float(const IntVec& v) { return {float(v[0]), float(v[1]), float(v[2])}; }

IntVec cross(const IntVec& a, const IntVec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Floor, ceiling and wall items on random cells, as tools/golden_bvh.py draws them.
OrientedBoxList golden_placed_items(std::size_t count, std::uint64_t seed) {
    static const std::array<IntVec, 4> wall_faces = {{{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}}};
    SplitMix64 random(seed);
    OrientedBoxList boxes;
    for (std::size_t i = 0; i < count; ++i) {
        const auto mount = random.draw(3);
        const IntVec cell{int(random.draw(81)) - 40, int(random.draw(41)) - 8, int(random.draw(81)) - 40};
        const float hx = float(2 + random.draw(4)) / 64.0f;
        const float hy = float(8 + random.draw(12)) / 64.0f;
        IntVec face;
        std::array<IntVec, 3> axes;
        Vec3f origin;
        if (mount == 0) {
            face = {0, 1, 0};
            axes = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
            // A floor item sits with its bottom on the cell floor, its centre raised by its half
            // height.
            origin = {cell[0] + 0.5f, cell[1] + hy, cell[2] + 0.5f};
        } else if (mount == 1) {
            face = {0, -1, 0};
            // A ceiling item flips its y and z axes and hangs hy below the cell top.
            axes = {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
            origin = {cell[0] + 0.5f, cell[1] + 1.0f - hy, cell[2] + 0.5f};
        } else {
            face = wall_faces[random.draw(4)];
            // For face (1, 0, 0) the axes are y = (3, 4, 0) and z = (4, −3, 0), whose dot product
            // is 0, and x = y × z = (0, 0, −25). The centre is pulled 0.375 back from the cell
            // centre along the face, giving x = cell + 0.125.
            const IntVec axis_y{3 * face[0], 4, 3 * face[2]};
            const IntVec axis_z{4 * face[0], -3, 4 * face[2]};
            axes = {cross(axis_y, axis_z), axis_y, axis_z};
            origin = {cell[0] + 0.5f - face[0] * 0.375f, cell[1] + 0.5f, cell[2] + 0.5f - face[2] * 0.375f};
        }
        const auto material_id = static_cast<int>(random.draw(4));
        const bool emissive = random.draw(2) == 1;
        boxes.push_back(std::make_shared<OrientedBox>(origin, Vec3f{hx, hy, hx}, to_float(axes[0]),
                                                      to_float(axes[1]), to_float(axes[2]), to_float(face), emissive,
                                                      true, OrientedBoxMaterialKind::PLACED_ITEM, material_id));
    }
    return boxes;
}

std::string packed_digest(const OrientedBoxBvh& bvh) {
    const auto data = bvh.packed_data();
    // The digest covers the raw bytes of every box row and node, so any change in order, layout or
    // rounding changes it.
    return testing::sha256_hex({reinterpret_cast<const std::uint8_t*>(data.data()), data.size_bytes()});
}

TEST(OrientedBoxBvhTest, PlacedItemHierarchiesMatchTheReferenceBitForBit) {
    struct Golden {
        std::size_t count;
        std::uint64_t seed;
        const char* built;
        const char* refitted;
    };
    const std::vector<Golden> goldens = {
        {1, 101, "959fd9a3b3ec796b0e2a92c20eb843ea49353c2e8b45489aab7ff1b277fc590b",
         "f4ffd0d40e7b0d3f3d9230c6054e8ed271b9f99912887cd32e0275a93ee94c2d"},
        {7, 202, "c99b5ac411e3bca4f2e20ce66c52f579d008409301908f2c6b6f1ad335754a5c",
         "e2b1a186e19fd7e4a72b53000d6c494983622f8090a135bb2d0b85e4a69eef44"},
        {256, 303, "65606add360574ba252965dfdfcdcfb01ae389ef3de9001e70eb34d714616f9f",
         "96d431a3f4168a4271ba4b12af9248b613972ab1172a6bd486492d070755e40b"},
        {1024, 404, "c0f508f2a936c3886f7aa9d0fe1ff67ff87591ea54efd3c4bd517275acc39b9c",
         "d0d05b0ec96d3c8845e088d96aa72a686d1edaf8a1c2c2f61631ac9a92c6aac4"},
    };
    for (const Golden& golden : goldens) {
        const OrientedBoxList boxes = golden_placed_items(golden.count, golden.seed);
        const PlacedItemBvhPtr bvh = build_placed_item_bvh(boxes);
        EXPECT_EQ(packed_digest(*bvh), golden.built) << golden.count << " boxes";
        // Every third box (by input position) moves through its own views, then a refit.
        for (std::size_t i = 0; i < boxes.size(); i += 3) {
            const float step = float(i % 5 + 1);
            const auto origin = boxes[i]->origin();
            origin[0] += 0.25f * step;
            origin[1] += -0.5f * step;
            origin[2] += 0.125f * step;
        }
        // The refit must bring the nodes into line with the moved boxes exactly as the reference
        // does.
        refit_oriented_box_bvh(*bvh);
        EXPECT_EQ(packed_digest(*bvh), golden.refitted) << golden.count << " boxes, refitted";
    }
}

// --- Traversal ----------------------------------------------------------------------------------

struct Ray {
    // Rays are kept in double precision, so the test's own arithmetic adds little rounding of its
    // own on top of the float records.
    std::array<double, 3> origin;
    std::array<double, 3> direction;
};

// Entry distance of a slab test over three axes (origin offsets and directions projected).
std::optional<double> slab_entry(const std::array<double, 3>& offset, const std::array<double, 3>& direction,
                                 const std::array<double, 3>& low, const std::array<double, 3>& high) {
    // Starting near at 0 clamps entries behind the origin, so a ray that begins inside a box has
    // distance 0.
    double near = 0.0;
    double far = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < 3; ++k) {
        // A ray that is nearly parallel to an axis cannot cross that slab, so it hits only if its
        // origin already lies between the slab's bounds.
        if (std::fabs(direction[k]) < 1e-15) {
            if (offset[k] < low[k] || offset[k] > high[k]) {
                return std::nullopt;
            }
            continue;
        }
        double t1 = (low[k] - offset[k]) / direction[k];
        double t2 = (high[k] - offset[k]) / direction[k];
        if (t1 > t2) {
            std::swap(t1, t2);
        }
        near = std::max(near, t1);
        far = std::min(far, t2);
        if (near > far) {
            return std::nullopt;
        }
    }
    return near;
}

// The ray against one 24-float box record, in the box's own frame.
std::optional<double> hit_box_record(std::span<const float> record, const Ray& ray) {
    std::array<double, 3> offset{};
    std::array<double, 3> direction{};
    std::array<double, 3> low{};
    std::array<double, 3> high{};
    for (std::size_t a = 0; a < 3; ++a) {
        // Record layout: floats 0 to 2 hold the centre. For each axis a, float 3 + 4a holds the
        // half extent and floats 4 + 4a to 6 + 4a hold the axis direction.
        const float* axis = record.data() + 4 + 4 * a;
        const double half = record[3 + 4 * a];
        for (std::size_t k = 0; k < 3; ++k) {
            // The ray's offset and direction are projected onto each box axis, which turns the
            // oriented box into an axis-aligned slab test in its own frame.
            offset[a] += (ray.origin[k] - record[k]) * axis[k];
            direction[a] += ray.direction[k] * axis[k];
        }
        low[a] = -half;
        high[a] = half;
    }
    return slab_entry(offset, direction, low, high);
}

struct Hit {
    double distance = std::numeric_limits<double>::infinity();
    int box = -1;
    // Two hits are equal only if their distances and box rows match exactly, so the walk must
    // repeat the same arithmetic on the same record.
    bool operator==(const Hit&) const = default;
};

Hit brute_force(std::span<const float> box_rows, const Ray& ray) {
    Hit best;
    for (std::size_t box = 0; box < box_rows.size() / 24; ++box) {
        const auto t = hit_box_record(box_rows.subspan(box * 24, 24), ray);
        // The strict less-than means that on equal distances the lower row is kept.
        if (t && *t < best.distance) {
            best = {*t, int(box)};
        }
    }
    return best;
}

// The shaders' stackless walk: box count from the node count, nodes after the boxes; a missed
// node (or one met beyond the closest hit) jumps to its escape index, an internal node goes on
// to the next, a leaf tests its box and escapes.
Hit stackless_walk(std::span<const float> packed, std::size_t node_count, const Ray& ray) {
    // A binary tree with n leaves has 2n − 1 nodes, so five nodes mean three boxes and the node
    // array starts at float 72.
    const std::size_t box_count = (node_count + 1) / 2;
    const std::span<const float> nodes = packed.subspan(box_count * 24);
    Hit best;
    std::size_t index = 0;
    while (index < node_count) {
        const float* n = nodes.data() + index * 8;
        const auto entry = slab_entry(ray.origin, ray.direction, {n[0], n[1], n[2]}, {n[4], n[5], n[6]});
        // A node whose entry lies beyond the current best cannot hold a closer hit, so its subtree
        // is skipped by jumping to its escape index.
        if (!entry || *entry > best.distance) {
            index = static_cast<std::size_t>(n[7]);
            continue;
        }
        // An internal node is stored with a negative float 3 and its first child directly after
        // it, so the walk descends by moving to the next index.
        if (n[3] < 0.0f) {
            ++index;
            continue;
        }
        const auto box = static_cast<std::size_t>(n[3]);
        const auto t = hit_box_record(packed.subspan(box * 24, 24), ray);
        if (t && *t < best.distance) {
            best = {*t, int(box)};
        }
        index = static_cast<std::size_t>(n[7]);
    }
    return best;
}

std::array<Vec3f, 3> random_axes(std::mt19937& random) {
    // A normalised four-dimensional Gaussian is a uniform random unit quaternion. The returned
    // rows are its rotation matrix, so the axes are orthonormal and slab distances equal world
    // distances.
    std::normal_distribution<double> normal;
    std::array<double, 4> q{normal(random), normal(random), normal(random), normal(random)};
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& v : q) {
        v /= length;
    }
    const auto [w, x, y, z] = q;
    return {{{float(1 - 2 * (y * y + z * z)), float(2 * (x * y + w * z)), float(2 * (x * z - w * y))},
             {float(2 * (x * y - w * z)), float(1 - 2 * (x * x + z * z)), float(2 * (y * z + w * x))},
             {float(2 * (x * z + w * y)), float(2 * (y * z - w * x)), float(1 - 2 * (x * x + y * y))}}};
}

TEST(OrientedBoxBvhTest, StacklessWalkFindsTheNearestHitOfBruteForceBeforeAndAfterARefit) {
    // The fixed seed makes the box set and the rays repeatable from run to run.
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> position(-20.0, 20.0);
    std::uniform_real_distribution<double> size(0.05, 1.5);
    OrientedBoxList boxes;
    for (int i = 0; i < 300; ++i) {
        const auto axes = random_axes(random);
        boxes.push_back(make_box({float(position(random)), float(position(random)), float(position(random))},
                                 {float(size(random)), float(size(random)), float(size(random))}, axes[0], axes[1],
                                 axes[2]));
    }
    const OrientedBoxBvhPtr bvh = build(boxes);

    const auto check_rays = [&](const char* phase) {
        int hits = 0;
        for (int i = 0; i < 2000; ++i) {
            std::array<double, 3> target{position(random), position(random), position(random)};
            // Origins span [-40, 40], twice the box range, and each ray aims at a random point
            // inside the box cloud.
            Ray ray{{position(random) * 2.0, position(random) * 2.0, position(random) * 2.0}, {}};
            double length = 0.0;
            for (std::size_t k = 0; k < 3; ++k) {
                ray.direction[k] = target[k] - ray.origin[k];
                length += ray.direction[k] * ray.direction[k];
            }
            for (double& d : ray.direction) {
                d /= std::sqrt(length);
            }
            const Hit expected = brute_force(bvh->box_data(), ray);
            // An assert inside the lambda ends only that phase, at the first ray where the walk
            // and brute force disagree.
            ASSERT_EQ(stackless_walk(bvh->packed_data(), bvh->node_count(), ray), expected) << phase << " ray " << i;
            hits += expected.box >= 0 ? 1 : 0;
        }
        // At least 200 of the 2000 rays must hit a box, or agreement could come from rays that
        // miss everything.
        EXPECT_GT(hits, 200) << phase << ": the rays must meet boxes to prove anything";
    };
    check_rays("built");

    // Every box is moved and rotated, so the refit has to rebuild the bounds of every node before
    // the second phase.
    for (const auto& box : boxes) {
        const auto axes = random_axes(random);
        box->set_origin({float(position(random)), float(position(random)), float(position(random))});
        box->set_axis_x(axes[0]);
        box->set_axis_y(axes[1]);
        box->set_axis_z(axes[2]);
    }
    refit_oriented_box_bvh(*bvh);
    check_rays("refitted");
}

TEST(OrientedBoxBvhTest, MovingOneBoxRefitsExactlyItsLeafAndItsAncestors) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(-10.0f, 10.0f);
    OrientedBoxList boxes;
    for (int i = 0; i < 40; ++i) {
        boxes.push_back(make_box({position(random), position(random), position(random)}));
    }
    const OrientedBoxBvhPtr bvh = build(boxes);
    // Moves add up from one iteration to the next. Each iteration compares against the nodes as
    // they were just before its own move.
    for (const std::size_t moved : {std::size_t{0}, std::size_t{17}, std::size_t{39}}) {
        const std::vector<float> before(bvh->node_data().begin(), bvh->node_data().end());
        boxes[moved]->origin()[0] += 1000.0f;
        refit_oriented_box_bvh(*bvh);

        // The moved box's row is found from the hierarchy's box order, and its leaf from the row
        // in the leaf primitive list.
        const auto row = static_cast<std::uint32_t>(
            std::find(bvh->boxes().begin(), bvh->boxes().end(), boxes[moved]) - bvh->boxes().begin());
        const auto primitives = bvh->leaf_primitive_indices();
        const std::size_t leaf = bvh->leaf_node_indices()[static_cast<std::size_t>(
            std::find(primitives.begin(), primitives.end(), row) - primitives.begin())];
        // The leaf, and every internal node whose subtree [i, escape) holds it.
        std::set<std::size_t> expected{leaf};
        for (std::size_t i = 0; i < bvh->node_count(); ++i) {
            const std::vector<float> n = node(*bvh, i);
            // In pre-order layout, an internal node contains exactly the node indices from itself
            // up to its escape, so this test selects the leaf's ancestors.
            if (n[3] < 0.0f && i < leaf && leaf < static_cast<std::size_t>(n[7])) {
                expected.insert(i);
            }
        }
        std::set<std::size_t> changed;
        for (std::size_t i = 0; i < bvh->node_count() * 8; ++i) {
            if (bvh->node_data()[i] != before[i]) {
                // Any float that differs marks its whole eight-float node as changed.
                changed.insert(i / 8);
            }
        }
        EXPECT_EQ(changed, expected) << "moved box " << moved;
        // At least the leaf and the root must change, because the box moves 1000 units away from
        // the others.
        EXPECT_GE(expected.size(), 2u);
    }
}

}  // namespace
}  // namespace voxmire
