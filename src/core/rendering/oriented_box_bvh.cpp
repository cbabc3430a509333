/*
 * Builds and refits linear hierarchies over oriented boxes. Bounds come from projecting each box's
 * record onto the world axes. The build sorts boxes by a Morton code of their centres, copies
 * their records to the front of one packed float array and rebinds each box to its row. It then
 * splits the sorted range recursively, writing preorder nodes with escape indices after the
 * records. Internal nodes grouped by depth and the leaf-to-box pairs are kept, so a refit can
 * recompute the leaves from the current records and then each level from its children, deepest
 * first.
 */
#include "core/rendering/oriented_box_bvh.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "utils/errors.hpp"

namespace voxmire {
namespace {

constexpr std::size_t RECORD = OrientedBox::FLOAT_COUNT;

struct Extent {
    Vec3f minimum;
    Vec3f maximum;
};

// The projection of one 24-float record (centre 0-2, half sizes 3/7/11, axes 4-6, 8-10, 12-14).
Extent project_record(const float* record, float epsilon) {
    Extent extent;
    for (std::size_t k = 0; k < 3; ++k) {
        // For world axis k, each box axis adds the magnitude of its k component times its half
        // size. Example: identity axes with half sizes 2, 3 and 4 give half extents 2, 3 and 4,
        // each plus epsilon.
        const float half = std::fabs(record[4 + k]) * record[3] + std::fabs(record[8 + k]) * record[7] +
                           std::fabs(record[12 + k]) * record[11] + epsilon;
        extent.minimum[k] = record[k] - half;
        extent.maximum[k] = record[k] + half;
    }
    return extent;
}

float lesser(float a, float b) { return b < a ? b : a; }
float greater(float a, float b) { return b > a ? b : a; }

std::uint32_t spread_morton_bits(std::uint32_t q) {
    std::uint32_t v = q & 1023u;
    v = (v | v << 16) & 50331903u;
    v = (v | v << 8) & 50393103u;
    v = (v | v << 4) & 51130563u;
    v = (v | v << 2) & 153391689u;
    return v;
}

// 10-bit quantisation of every centre component over the span of the finite ones.
std::vector<std::uint32_t> morton_codes(std::span<const Vec3f> origins) {
    Vec3f minimum{};
    Vec3f span{};
    for (std::size_t k = 0; k < 3; ++k) {
        float low = std::numeric_limits<float>::infinity();
        float high = -std::numeric_limits<float>::infinity();
        for (const Vec3f& origin : origins) {
            if (std::isfinite(origin[k])) {
                low = std::min(low, origin[k]);
                high = std::max(high, origin[k]);
            }
        }
        // With no finite component on this axis, or no origins at all, low stays above high and
        // the axis falls back to minimum 0 and span 0.
        minimum[k] = low <= high ? low : 0.0f;
        span[k] = low <= high ? high - low : 0.0f;
    }
    std::vector<std::uint32_t> codes(origins.size());
    for (std::size_t i = 0; i < origins.size(); ++i) {
        std::uint32_t code = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // A zero span maps every centre to 0 instead of dividing by zero. Example: with
            // minimum 0 and span 10, a centre at 5 gives 0.5, scaled 511.5, converted to 511.
            const float normalized = span[k] != 0.0f ? (origins[i][k] - minimum[k]) / span[k] : 0.0f;
            const float scaled = normalized * 1023.0f;
            // A component that is not finite quantises to 0 and never reaches the conversion,
            // which is undefined for it.
            const std::uint32_t q = std::isfinite(scaled) && scaled > 0.0f
                                        ? static_cast<std::uint32_t>(std::min(scaled, 1023.0f))
                                        : 0u;
            // Shifting by the axis index, 0, 1 or 2, keeps the three axes' bits apart within one
            // code.
            code |= spread_morton_bits(q) << k;
        }
        codes[i] = code;
    }
    return codes;
}

// The first position of [start + 1, stop) whose highest differing bit leaves the first code's
// side, or the middle when the range shares one code.
std::size_t find_split(std::span<const std::uint32_t> codes, std::size_t start, std::size_t stop) {
    const std::uint32_t first = codes[start];
    const std::uint32_t last = codes[stop - 1];
    // No bit separates equal codes, so the range is halved by position.
    if (first == last) {
        return (start + stop) / 2;
    }
    // Sorted codes that agree with first and last above this bit form a prefix on first's side of
    // it, and the binary search finds that prefix's end. Example: codes 1, 2, 3 give bit 1; only
    // the first has 0 there, so the split is start + 1.
    const int bit = std::bit_width(first ^ last) - 1;
    const std::uint32_t first_side = (first >> bit) & 1u;
    // Starting at start + 1 keeps the left part non-empty, and the last code lies on the other
    // side, so the right part is non-empty too.
    std::size_t left = start + 1;
    std::size_t right = stop;
    while (left < right) {
        const std::size_t mid = (left + right) / 2;
        if (((codes[mid] >> bit) & 1u) == first_side) {
            left = mid + 1;
        } else {
            right = mid;
        }
    }
    return left;
}

class NodeBuilder {
public:
    NodeBuilder(std::span<const std::uint32_t> codes, std::span<const Vec3f> minimums, std::span<const Vec3f> maximums,
                float* nodes)
        : codes_(codes), minimums_(minimums), maximums_(maximums), nodes_(nodes) {}

    // Builds [start, stop) and returns the subtree's bounds.
    Extent build(std::size_t start, std::size_t stop, std::size_t depth) {
        // The index is taken before the children are built, so a node precedes its subtree and its
        // left child is index + 1.
        const std::size_t index = next_index_++;
        Extent extent;
        float leaf_index = -1.0f;
        if (stop - start == 1) {
            extent = {minimums_[start], maximums_[start]};
            // The leaf's box index is its sorted row, which is also its row in the packed records.
            leaf_index = static_cast<float>(start);
        } else {
            const std::size_t split = find_split(codes_, start, stop);
            const Extent left = build(start, split, depth + 1);
            const Extent right = build(split, stop, depth + 1);
            for (std::size_t k = 0; k < 3; ++k) {
                extent.minimum[k] = lesser(left.minimum[k], right.minimum[k]);
                extent.maximum[k] = greater(left.maximum[k], right.maximum[k]);
            }
            if (internal_by_depth_.size() <= depth) {
                internal_by_depth_.resize(depth + 1);
            }
            internal_by_depth_[depth].push_back(static_cast<std::uint32_t>(index));
        }
        float* node = nodes_ + index * BVH_NODE_FLOAT_COUNT;
        std::copy(extent.minimum.begin(), extent.minimum.end(), node);
        node[3] = leaf_index;
        std::copy(extent.maximum.begin(), extent.maximum.end(), node + 4);
        // next_index_ now points past the whole subtree, which is the escape index. Example: three
        // boxes split 1 | 2 give node 0 escape 5, leaf 1 escape 2, node 2 escape 5, and leaves 3
        // and 4 escapes 4 and 5.
        node[7] = static_cast<float>(next_index_);
        return extent;
    }

    std::vector<BvhRefitLevel> refit_levels() const {
        std::vector<BvhRefitLevel> levels;
        for (auto depth = internal_by_depth_.rbegin(); depth != internal_by_depth_.rend(); ++depth) {
            BvhRefitLevel level;
            level.nodes = *depth;
            for (const std::uint32_t node : *depth) {
                level.left_children.push_back(node + 1);
                // The right child is the left child's escape index, read from the nodes already
                // written, so this must run after build.
                level.right_children.push_back(
                    static_cast<std::uint32_t>(nodes_[(node + 1) * BVH_NODE_FLOAT_COUNT + 7]));
            }
            levels.push_back(std::move(level));
        }
        return levels;
    }

private:
    std::span<const std::uint32_t> codes_;
    std::span<const Vec3f> minimums_;
    std::span<const Vec3f> maximums_;
    float* nodes_;
    std::size_t next_index_ = 0;
    std::vector<std::vector<std::uint32_t>> internal_by_depth_;
};

void write_extent(float* node, const Extent& extent) {
    std::copy(extent.minimum.begin(), extent.minimum.end(), node);
    std::copy(extent.maximum.begin(), extent.maximum.end(), node + 4);
}

}  // namespace

// A function-local static: it is created once, and every empty build returns this same pointer.
const OrientedBoxBvhPtr& empty_oriented_box_bvh() {
    static const OrientedBoxBvhPtr empty(new OrientedBoxBvh());
    return empty;
}

OrientedBoxBounds project_oriented_box_bounds(std::span<const std::shared_ptr<OrientedBox>> boxes, float epsilon) {
    OrientedBoxBounds bounds;
    bounds.origins.reserve(boxes.size());
    bounds.minimums.reserve(boxes.size());
    bounds.maximums.reserve(boxes.size());
    for (const auto& box : boxes) {
        const Extent extent = project_record(box->get_data().data(), epsilon);
        bounds.origins.push_back(box->origin().values());
        bounds.minimums.push_back(extent.minimum);
        bounds.maximums.push_back(extent.maximum);
    }
    return bounds;
}

OrientedBoxBvhPtr build_oriented_box_bvh(std::span<const std::shared_ptr<OrientedBox>> boxes,
                                         std::span<const Vec3f> origins, std::span<const Vec3f> minimums,
                                         std::span<const Vec3f> maximums, std::size_t capacity, std::string_view label,
                                         std::size_t shadow_caster_count) {
    const std::size_t n = boxes.size();
    if (n > capacity) {
        throw ArgumentError(fmt::format("Too many {} for the renderer: count={}, capacity={}", label, n, capacity));
    }
    if (origins.size() != n || minimums.size() != n || maximums.size() != n) {
        throw ArgumentError(fmt::format("Hierarchy bounds must list every box: boxes={}, origins={}, minimums={}, "
                                        "maximums={}",
                                        n, origins.size(), minimums.size(), maximums.size()));
    }
    if (n == 0) {
        return empty_oriented_box_bvh();
    }

    const std::vector<std::uint32_t> unsorted_codes = morton_codes(origins);
    // Code above, input position below: unique keys, so the order is the stable one.
    std::vector<std::uint64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = static_cast<std::uint64_t>(unsorted_codes[i]) << 32 | i;
    }
    std::sort(keys.begin(), keys.end());

    std::shared_ptr<OrientedBoxBvh> bvh(new OrientedBoxBvh());
    // n leaves under internal nodes with two children each need n - 1 internal nodes, so 2n - 1 in
    // all.
    bvh->node_count_ = 2 * n - 1;
    bvh->shadow_caster_count_ = shadow_caster_count;
    // One allocation holds the n records followed by the nodes; each box receives this array's
    // shared pointer together with its row.
    bvh->packed_ = std::shared_ptr<float[]>(new float[n * RECORD + bvh->node_count_ * BVH_NODE_FLOAT_COUNT]);
    bvh->boxes_.reserve(n);
    std::vector<std::uint32_t> codes(n);
    std::vector<Vec3f> sorted_minimums(n);
    std::vector<Vec3f> sorted_maximums(n);
    for (std::size_t row = 0; row < n; ++row) {
        // The key's low 32 bits are the input position of the box that belongs at this sorted row.
        const auto source = static_cast<std::size_t>(keys[row] & 0xFFFFFFFFu);
        codes[row] = unsorted_codes[source];
        sorted_minimums[row] = minimums[source];
        sorted_maximums[row] = maximums[source];
        const std::shared_ptr<OrientedBox>& box = boxes[source];
        const std::span<float> record(bvh->packed_.get() + row * RECORD, RECORD);
        std::memcpy(record.data(), box->get_data().data(), RECORD * sizeof(float));
        box->bind_packed_record(record, bvh->packed_);
        bvh->boxes_.push_back(box);
    }

    NodeBuilder builder(codes, sorted_minimums, sorted_maximums, bvh->mutable_node_data());
    builder.build(0, n, 0);
    bvh->refit_levels_ = builder.refit_levels();
    const float* nodes = bvh->mutable_node_data();
    // Scanning in index order makes leaf_node_indices ascending; float 3 is -1 for internal nodes
    // and the box row for leaves.
    for (std::size_t node = 0; node < bvh->node_count_; ++node) {
        const float leaf = nodes[node * BVH_NODE_FLOAT_COUNT + 3];
        if (leaf >= 0.0f) {
            bvh->leaf_node_indices_.push_back(static_cast<std::uint32_t>(node));
            bvh->leaf_primitive_indices_.push_back(static_cast<std::uint32_t>(leaf));
        }
    }
    return bvh;
}

void refit_oriented_box_bvh(const OrientedBoxBvh& bvh) {
    const std::size_t n = bvh.box_count();
    // The empty hierarchy has no packed array, so nothing is read.
    if (n == 0) {
        return;
    }
    const float* rows = bvh.box_data().data();
    float* nodes = bvh.mutable_node_data();
    // Leaves are refreshed first from the records, so the levels above read current child bounds.
    for (std::size_t k = 0; k < bvh.leaf_node_indices_.size(); ++k) {
        const float* record = rows + bvh.leaf_primitive_indices_[k] * RECORD;
        write_extent(nodes + bvh.leaf_node_indices_[k] * BVH_NODE_FLOAT_COUNT,
                     project_record(record, ORIENTED_BOX_BVH_BOUNDS_EPSILON));
    }
    for (const BvhRefitLevel& level : bvh.refit_levels_) {
        for (std::size_t i = 0; i < level.nodes.size(); ++i) {
            const float* left = nodes + level.left_children[i] * BVH_NODE_FLOAT_COUNT;
            const float* right = nodes + level.right_children[i] * BVH_NODE_FLOAT_COUNT;
            float* node = nodes + level.nodes[i] * BVH_NODE_FLOAT_COUNT;
            for (std::size_t k = 0; k < 3; ++k) {
                // Only floats 0-2 and 4-6 change; the leaf index and escape index stay.
                node[k] = lesser(left[k], right[k]);
                node[4 + k] = greater(left[4 + k], right[4 + k]);
            }
        }
    }
}

}  // namespace voxmire
