// The primitive records that the ray tracer draws besides the voxel grid: point lights, spheres,
// axis-aligned boxes and cubes, and oriented boxes. Each hands the renderer one run of 32-bit
// floats in groups of four that the shader structures read slot for slot; flags are 1.0 or 0.0
// and whole numbers are stored as exact floats. Main thread only: the scene writes the records,
// the renderer reads them in the same frame.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>

namespace voxmire {

using Vec3f = std::array<float, 3>;

// A light of the frame. A light that ignores the local player's shadow stores its source radius
// r as -(r + 1) in the last slot, so the flag costs no extra slot and still reads for r = 0.
struct PointLight {
    static constexpr std::size_t FLOAT_COUNT = 8;

    PointLight(const Vec3f& position, const Vec3f& color, float light_range = 0.0f, float shadow_source_radius = 0.0f,
               bool ignore_local_player_shadow = false);

    // position, range; colour, shadow source radius (or its negative form).
    std::array<float, FLOAT_COUNT> get_data() const;

    Vec3f position;
    Vec3f color;
    float light_range;
    float shadow_source_radius;
    bool ignore_local_player_shadow;
};

struct Sphere {
    static constexpr std::size_t FLOAT_COUNT = 8;

    Sphere(const Vec3f& origin, float radius, const Vec3f& color, bool is_emissive = false);

    // centre, radius; colour, emissive flag.
    std::array<float, FLOAT_COUNT> get_data() const;

    Vec3f origin;
    float radius;
    Vec3f color;
    bool is_emissive;
};

// An axis-aligned box (the bodies of the player and of mobs). A box with a child range stands for
// the oriented boxes [start, start + count) of the frame's oriented-box list, which the scene sets
// for drawn mobs and resets to (0, 0) otherwise.
class Box {
public:
    static constexpr std::size_t FLOAT_COUNT = 16;

    Box(const Vec3f& origin, const Vec3f& size, const Vec3f& color, bool is_emissive = false,
        bool is_local_player = false, bool single_bounce_only = false, bool receives_block_light = false);

    // p_min (origin - size / 2 in 32-bit floats) and the block-light flag; p_max and a spare 0;
    // colour and the emissive flag; local player, single bounce, child start, child count.
    // Recomputed from the fields on every call.
    std::array<float, FLOAT_COUNT> get_data() const;

    Vec3f origin;  // the centre
    Vec3f size;    // full edge lengths
    Vec3f color;
    bool is_emissive;
    bool is_local_player;
    bool single_bounce_only;
    bool receives_block_light;
    int child_oriented_box_start = 0;
    int child_oriented_box_count = 0;
};

// A box with equal sides unless three edges are given; the fields and the record are a box's.
class Cube : public Box {
public:
    Cube(const Vec3f& origin, float side_length, const Vec3f& color, bool is_emissive = false,
         bool is_local_player = false, bool single_bounce_only = false, bool receives_block_light = false);
    Cube(const Vec3f& origin, const Vec3f& side_lengths, const Vec3f& color, bool is_emissive = false,
         bool is_local_player = false, bool single_bounce_only = false, bool receives_block_light = false);
};

// How an oriented box is shaded; the value is stored in the record.
enum class OrientedBoxMaterialKind : int {
    FLAT_COLOR = 0,   // shows its colour; the material id is ignored
    BLOCK = 1,        // textured with the atlas faces of the block id
    PLACED_ITEM = 2,  // a mounted item by texture index; the colour slots carry its attachment direction
    ITEM_SPRITE = 3,  // a thin box showing an item icon by texture index
};

// The kind of a stored value. Fails with ArgumentError "{value} is not a valid
// OrientedBoxMaterialKind" outside 0 to 3.
OrientedBoxMaterialKind oriented_box_material_kind_from_value(long long value);

// Three floats of a record, `stride` floats apart, read and written in place.
template <typename T>
class RecordVec3View {
public:
    RecordVec3View(T* first, std::ptrdiff_t stride) : first_(first), stride_(stride) {}
    RecordVec3View& operator=(const RecordVec3View&) = delete;

    T& operator[](std::size_t index) const { return first_[static_cast<std::ptrdiff_t>(index) * stride_]; }
    Vec3f values() const { return {(*this)[0], (*this)[1], (*this)[2]}; }
    operator Vec3f() const { return values(); }
    bool operator==(const Vec3f& other) const { return values() == other; }

private:
    T* first_;
    std::ptrdiff_t stride_;
};

// A set of live views into one bound record of 24 floats:
//   0-2 centre, 3 half X; 4-6 axis X, 7 half Y; 8-10 axis Y, 11 half Z; 12-14 axis Z, 15 kind;
//   16-18 colour, 19 emissive; 20 spare, 21 single bounce, 22 spare, 23 material id.
// Nothing is ever copied: binding points every accessor at another record, and writes through the
// box land in whatever array holds that record (a hierarchy's packed upload, a mob's part array).
// The box shares ownership of the bound storage, so the array stays alive while a box uses it.
// Boxes have identity (hierarchies rebind the very objects the scene holds), so they are not
// copyable; lists hold them through shared pointers.
class OrientedBox {
public:
    static constexpr std::size_t FLOAT_COUNT = 24;

    // Allocates a new zero record and writes the fields; each axis is divided by its length in
    // 32-bit arithmetic (producers pass orthogonal axes). An invalid kind is an ArgumentError.
    OrientedBox(const Vec3f& origin, const Vec3f& half_size, const Vec3f& axis_x = {1.0f, 0.0f, 0.0f},
                const Vec3f& axis_y = {0.0f, 1.0f, 0.0f}, const Vec3f& axis_z = {0.0f, 0.0f, 1.0f},
                const Vec3f& color = {1.0f, 1.0f, 1.0f}, bool is_emissive = false, bool single_bounce_only = true,
                OrientedBoxMaterialKind material_kind = OrientedBoxMaterialKind::FLAT_COLOR, int material_id = 0);
    OrientedBox(const OrientedBox&) = delete;
    OrientedBox& operator=(const OrientedBox&) = delete;
    // A moved-from box is bound to nothing.
    OrientedBox(OrientedBox&& other) noexcept;
    OrientedBox& operator=(OrientedBox&& other) noexcept;

    // A box bound to an existing record without copying or writing it. `storage_owner` (may be
    // empty when the caller guarantees the lifetime) is kept alive as long as the box is bound.
    // Fails with ArgumentError "Oriented box packed data must be one 24-float record:
    // shape=({size},), dtype=float32" for another length; the element type and writability of
    // the record are guaranteed by the parameter type.
    static OrientedBox from_packed_record(std::span<float> packed_data,
                                          std::shared_ptr<const void> storage_owner = nullptr);

    // Points every accessor at another record (same rules as from_packed_record); the hierarchy
    // builds use it to move a box into their packed array.
    void bind_packed_record(std::span<float> packed_data, std::shared_ptr<const void> storage_owner);

    RecordVec3View<float> origin() { return view(0, 1); }
    RecordVec3View<const float> origin() const { return view(0, 1); }
    RecordVec3View<float> half_size() { return view(3, 4); }
    RecordVec3View<const float> half_size() const { return view(3, 4); }
    RecordVec3View<float> axis_x() { return view(4, 1); }
    RecordVec3View<const float> axis_x() const { return view(4, 1); }
    RecordVec3View<float> axis_y() { return view(8, 1); }
    RecordVec3View<const float> axis_y() const { return view(8, 1); }
    RecordVec3View<float> axis_z() { return view(12, 1); }
    RecordVec3View<const float> axis_z() const { return view(12, 1); }
    RecordVec3View<float> color() { return view(16, 1); }
    RecordVec3View<const float> color() const { return view(16, 1); }

    void set_origin(const Vec3f& value) { write(origin(), value); }
    void set_half_size(const Vec3f& value) { write(half_size(), value); }
    void set_axis_x(const Vec3f& value) { write(axis_x(), value); }
    void set_axis_y(const Vec3f& value) { write(axis_y(), value); }
    void set_axis_z(const Vec3f& value) { write(axis_z(), value); }
    void set_color(const Vec3f& value) { write(color(), value); }

    // Slot 15 truncated to a whole number; a value outside 0 to 3 is an ArgumentError.
    OrientedBoxMaterialKind material_kind() const;
    void set_material_kind(OrientedBoxMaterialKind kind);
    float is_emissive() const { return record_[19]; }
    void set_is_emissive(bool value) { record_[19] = value ? 1.0f : 0.0f; }
    float single_bounce_only() const { return record_[21]; }
    void set_single_bounce_only(bool value) { record_[21] = value ? 1.0f : 0.0f; }
    // Slot 23 truncated to a whole number; a slot no int holds is an ArgumentError.
    int material_id() const;
    void set_material_id(int id) { record_[23] = static_cast<float>(id); }
    void set_material(OrientedBoxMaterialKind kind, int id);
    void clear_material() { set_material(OrientedBoxMaterialKind::FLAT_COLOR, 0); }

    // The bound record itself.
    std::span<float, FLOAT_COUNT> get_data() { return std::span<float, FLOAT_COUNT>(record_, FLOAT_COUNT); }
    std::span<const float, FLOAT_COUNT> get_data() const {
        return std::span<const float, FLOAT_COUNT>(record_, FLOAT_COUNT);
    }

private:
    OrientedBox() = default;
    RecordVec3View<float> view(std::ptrdiff_t first, std::ptrdiff_t stride) { return {record_ + first, stride}; }
    RecordVec3View<const float> view(std::ptrdiff_t first, std::ptrdiff_t stride) const {
        return {record_ + first, stride};
    }
    static void write(RecordVec3View<float> target, const Vec3f& value) {
        target[0] = value[0];
        target[1] = value[1];
        target[2] = value[2];
    }

    std::shared_ptr<const void> storage_owner_;
    float* record_ = nullptr;
};

}  // namespace voxmire
