// The harness of the scene probes (tests/shader_probes/scene_hit_probe.glsl): the case and answer
// records of one invocation, the flag, op, kind and material codes the probe shares with its
// tests, the storage buffers the probe reads the primitive lists from, and helpers that build
// rays and oriented boxes. GL tests only, with a context current.
#pragma once

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/rendering/dropped_stack_bvh.hpp"
#include "core/rendering/placed_item_bvh.hpp"
#include "core/rendering/scene_uploads.hpp"
#include "entities/geometry.hpp"
#include "support/scene_primitive_reference.hpp"

namespace voxmire::testing::scene_hit {

using testing::ReferenceScene;
using testing::Vec3d;

// Flag values are distinct powers of two, so they combine with bitwise OR in ProbeCase::flags.
inline constexpr std::uint32_t PRIMARY = 1;
inline constexpr std::uint32_t HIDE_LOCAL_PLAYER = 2;
inline constexpr std::uint32_t SKIP_WATER = 4;
inline constexpr std::uint32_t PRIMARY_BOX_LIST = 8;
// Selects which query the probe runs for a case.
inline constexpr int OP_SCENE_HIT = 0;
inline constexpr int OP_PRIMITIVE_SHADOW = 1;
inline constexpr int OP_CONTACT_SHADOW = 2;
inline constexpr std::size_t CASE_SLOTS = 7;

inline constexpr int KIND_SKY = 0;
inline constexpr int KIND_VOXEL = 1;
inline constexpr int KIND_WATER = 2;
inline constexpr int KIND_ENTITY = 3;
inline constexpr int KIND_VIEWMODEL = 4;

inline constexpr std::uint32_t MATERIAL_EMISSIVE = 1;
inline constexpr std::uint32_t MATERIAL_REFLECTIVE = 2;

// One case of the probe: which op to run, the OR of flag bits, and a ray from origin along dir
// that is limited by max_t.
struct ProbeCase {
    int op = OP_SCENE_HIT;
    std::uint32_t flags = 0;
    Vec3d origin{};
    Vec3d dir{};
    double max_t = 0.0;
    std::uint32_t sun_distance_shift = 0;
};

// One answer per case, read back from the probe. kind takes one of the KIND_ values and material
// one of the MATERIAL_ values.
struct ProbeHit {
    float t;
    int kind;
    std::uint32_t block;
    int face;
    std::array<float, 3> color;
    std::uint32_t material;
    std::array<float, 3> normal;
    std::uint32_t node_visits;
    std::array<float, 3> block_light;
    bool occluded;
    std::uint32_t coarse_iterations;
};

inline Vec3d hit_ray_direction(Vec3d v) {
    // No guard against a zero vector: 0/0 gives NaN in every component.
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

// The point at parameter t. For example, origin (1, 0, 0), dir (0, 1, 0) and t 2 give (1, 2, 0).
inline Vec3d along(const Vec3d& origin, const Vec3d& dir, double t) {
    return {origin[0] + dir[0] * t, origin[1] + dir[1] * t, origin[2] + dir[2] * t};
}

// Each component is narrowed to float, so doubles beyond float precision are rounded.
inline Vec3f scene_hit_to_float(const Vec3d& v) { return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])}; }

// The colour that names a primitive in the random scenes.
inline Vec3f id_color(int id) { return {static_cast<float>(id), 0.0F, 0.0F}; }

// The pixel whose invocation runs case `index`: groups of 16 x 16 along X, 256 cases each.
inline std::array<int, 2> case_pixel(std::size_t index) {
    // Index 300 gives group 1 and local 44. The pixel is then (16 + 44 % 16, 44 / 16) = (28, 2).
    const int group = static_cast<int>(index / 256);
    const int local = static_cast<int>(index % 256);
    return {group * 16 + local % 16, local / 16};
}

inline std::shared_ptr<OrientedBox> make_oriented_box(const Vec3d& center, const Vec3d& half, const Vec3d& axis_x,
                                               const Vec3d& axis_y, const Vec3f& color,
                                               OrientedBoxMaterialKind kind = OrientedBoxMaterialKind::FLAT_COLOR,
                                               int material_id = 0) {
    // axis_z is the cross product axis_x x axis_y, which is a unit vector only if the two given
    // axes are orthonormal. For an axis box, (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
    const Vec3d axis_z{axis_x[1] * axis_y[2] - axis_x[2] * axis_y[1], axis_x[2] * axis_y[0] - axis_x[0] * axis_y[2],
                       axis_x[0] * axis_y[1] - axis_x[1] * axis_y[0]};
    return std::make_shared<OrientedBox>(scene_hit_to_float(center), scene_hit_to_float(half), scene_hit_to_float(axis_x), scene_hit_to_float(axis_y),
                                         scene_hit_to_float(axis_z), color, false, false, kind, material_id);
}

inline std::shared_ptr<OrientedBox> make_axis_box(const Vec3d& center, const Vec3d& half, const Vec3f& color,
                                           OrientedBoxMaterialKind kind = OrientedBoxMaterialKind::FLAT_COLOR,
                                           int material_id = 0) {
    return make_oriented_box(center, half, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, color, kind, material_id);
}

// A random orthonormal frame.
inline std::pair<Vec3d, Vec3d> scene_hit_random_axes(std::mt19937& random) {
    // Draws each component from a standard normal and normalizes the result, giving a random unit
    // vector for x.
    std::normal_distribution<double> normal;
    const Vec3d x = hit_ray_direction({normal(random), normal(random), normal(random)});
    Vec3d y{normal(random), normal(random), normal(random)};
    // Subtracts y's projection onto the unit x and normalizes, so y is a unit vector perpendicular
    // to x.
    const double d = x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    y = hit_ray_direction({y[0] - d * x[0], y[1] - d * x[1], y[2] - d * x[2]});
    return {x, y};
}

// What a test puts in the scene buffers.
struct SceneSetup {
    std::vector<Sphere> spheres;
    std::vector<std::shared_ptr<Box>> boxes;
    std::vector<std::shared_ptr<OrientedBox>> oriented_boxes;
    std::size_t viewmodel_count = 0;
    // Both bounding volume hierarchies start empty but non-null, so reference() can call boxes()
    // without a check.
    OrientedBoxBvhPtr dropped_stacks = empty_dropped_stack_bvh();
    OrientedBoxBvhPtr placed_items = empty_placed_item_bvh();
    std::optional<std::vector<std::uint32_t>> cone_indices;
    std::optional<std::vector<TileRange>> tile_ranges;
    std::vector<std::uint32_t> tile_indices;
    std::array<int, 2> tile_grid{1, 1};
    std::array<float, 2> tile_scale{0.0F, 0.0F};

    ReferenceScene reference() const {
        // Spheres, boxes, oriented boxes and the viewmodel count are copied. Dropped stacks are
        // filled in from the hierarchy's box list.
        ReferenceScene scene{spheres, boxes, oriented_boxes, viewmodel_count, {}};
        scene.dropped_stacks = dropped_stacks->boxes();
        return scene;
    }
};

// Owns eight buffer names, one per binding index 0..7. It is not copyable because the destructor
// deletes the names, and a copy would delete them twice.
class StorageBufferSet {
public:
    StorageBufferSet() { glGenBuffers(static_cast<GLsizei>(names_.size()), names_.data()); }
    StorageBufferSet(const StorageBufferSet&) = delete;
    StorageBufferSet& operator=(const StorageBufferSet&) = delete;
    ~StorageBufferSet() { glDeleteBuffers(static_cast<GLsizei>(names_.size()), names_.data()); }

    // Never empty: a zero-sized store cannot be bound.
    void upload(GLuint binding, const void* bytes, std::size_t size) {
        // The store is padded to at least 16 zeroed bytes: size 0 gives 16 bytes, and size 20
        // gives 20.
        std::vector<std::uint8_t> data(std::max<std::size_t>(size, 16), 0);
        // When size is 0 nothing is copied, so bytes may then be null.
        if (size > 0) {
            std::memcpy(data.data(), bytes, size);
        }
        // The binding index picks both the buffer name and the shader binding point, so it must be
        // below 8.
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, names_[binding]);
        glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(data.size()), data.data(), GL_STATIC_DRAW);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, names_[binding]);
    }
    void upload(GLuint binding, const std::vector<float>& floats) {
        // The byte count is the float count times sizeof(float), e.g. 10 floats give 40 bytes.
        upload(binding, floats.data(), floats.size() * sizeof(float));
    }

private:
    std::array<GLuint, 8> names_{};
};

// Concatenates each item's get_data() in list order. Spheres are held by value and the other items
// by pointer, and the branch is chosen at compile time.
template <typename Item>
std::vector<float> record_floats(const std::vector<Item>& items) {
    std::vector<float> floats;
    for (const Item& item : items) {
        if constexpr (std::is_same_v<Item, Sphere>) {
            const auto data = item.get_data();
            floats.insert(floats.end(), data.begin(), data.end());
        } else {
            const auto data = item->get_data();
            floats.insert(floats.end(), data.begin(), data.end());
        }
    }
    return floats;
}

}  // namespace voxmire::testing::scene_hit
