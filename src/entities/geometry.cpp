/*
 * Builds and reads the float records for lights, spheres, boxes and oriented boxes. The simple
 * primitives copy their fields into a fresh fixed array on each get_data call. An oriented box
 * instead points at a 24-float record it owns or shares, and every setter writes that record in
 * place through strided views. Material kinds are range-checked both on write and when read back
 * from a float slot.
 */
#include "entities/geometry.hpp"

#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "utils/errors.hpp"
#include "utils/text_format.hpp"

namespace voxmire {
namespace {

// Ids beyond 2^24 would not survive the float slot exactly; no producer comes near.
constexpr float MATERIAL_ID_LIMIT = 16777216.0f;

float flag(bool value) { return value ? 1.0f : 0.0f; }

// The result is discarded; the call is made only for its throw when an enum cast from an integer
// lies outside 0 to 3.
void validate_kind(OrientedBoxMaterialKind kind) {
    oriented_box_material_kind_from_value(static_cast<long long>(kind));
}

Vec3f normalized(const Vec3f& axis) {
    const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    return {axis[0] / length, axis[1] / length, axis[2] / length};
}

}  // namespace

PointLight::PointLight(const Vec3f& position, const Vec3f& color, float light_range, float shadow_source_radius,
                       bool ignore_local_player_shadow)
    : position(position),
      color(color),
      light_range(light_range),
      shadow_source_radius(shadow_source_radius),
      ignore_local_player_shadow(ignore_local_player_shadow) {}

std::array<float, PointLight::FLOAT_COUNT> PointLight::get_data() const {
    // For example, r = 0.5 is stored as -1.5 and r = 0 as -1, so any negative slot marks the flag.
    const float packed_radius = ignore_local_player_shadow ? -(shadow_source_radius + 1.0f) : shadow_source_radius;
    return {position[0], position[1], position[2], light_range, color[0], color[1], color[2], packed_radius};
}

Sphere::Sphere(const Vec3f& origin, float radius, const Vec3f& color, bool is_emissive)
    : origin(origin), radius(radius), color(color), is_emissive(is_emissive) {}

std::array<float, Sphere::FLOAT_COUNT> Sphere::get_data() const {
    return {origin[0], origin[1], origin[2], radius, color[0], color[1], color[2], flag(is_emissive)};
}

Box::Box(const Vec3f& origin, const Vec3f& size, const Vec3f& color, bool is_emissive, bool is_local_player,
         bool single_bounce_only, bool receives_block_light)
    : origin(origin),
      size(size),
      color(color),
      is_emissive(is_emissive),
      is_local_player(is_local_player),
      single_bounce_only(single_bounce_only),
      receives_block_light(receives_block_light) {}

std::array<float, Box::FLOAT_COUNT> Box::get_data() const {
    std::array<float, FLOAT_COUNT> data{};
    // With origin x 2 and size 1, slot 0 becomes 1.5 and slot 4 becomes 2.5. Slot 7 keeps its
    // value-initialised 0.
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const float half = size[axis] / 2.0f;
        data[axis] = origin[axis] - half;
        data[4 + axis] = origin[axis] + half;
        data[8 + axis] = color[axis];
    }
    data[3] = flag(receives_block_light);
    data[11] = flag(is_emissive);
    data[12] = flag(is_local_player);
    data[13] = flag(single_bounce_only);
    // Child indices are stored as floats, which stay exact below 2^24.
    data[14] = static_cast<float>(child_oriented_box_start);
    data[15] = static_cast<float>(child_oriented_box_count);
    return data;
}

Cube::Cube(const Vec3f& origin, float side_length, const Vec3f& color, bool is_emissive, bool is_local_player,
           bool single_bounce_only, bool receives_block_light)
    : Box(origin, {side_length, side_length, side_length}, color, is_emissive, is_local_player, single_bounce_only,
          receives_block_light) {}

Cube::Cube(const Vec3f& origin, const Vec3f& side_lengths, const Vec3f& color, bool is_emissive,
           bool is_local_player, bool single_bounce_only, bool receives_block_light)
    : Box(origin, side_lengths, color, is_emissive, is_local_player, single_bounce_only, receives_block_light) {}

OrientedBoxMaterialKind oriented_box_material_kind_from_value(long long value) {
    // The range is checked before the cast, so no out-of-range enumerator is ever produced.
    if (value < 0 || value > 3) {
        throw ArgumentError(fmt::format("{} is not a valid OrientedBoxMaterialKind", value));
    }
    return static_cast<OrientedBoxMaterialKind>(value);
}

OrientedBox::OrientedBox(const Vec3f& origin, const Vec3f& half_size, const Vec3f& axis_x, const Vec3f& axis_y,
                         const Vec3f& axis_z, const Vec3f& color, bool is_emissive, bool single_bounce_only,
                         OrientedBoxMaterialKind material_kind, int material_id) {
    // The kind is validated before anything is allocated or written.
    validate_kind(material_kind);
    // The box owns its own array through the shared pointer it binds. Zero-filling leaves the
    // spare slots 20 and 22 at 0.
    auto storage = std::make_shared<std::array<float, FLOAT_COUNT>>();
    storage->fill(0.0f);
    bind_packed_record(*storage, storage);
    set_origin(origin);
    // Half sizes go to slots 3, 7 and 11 and the axes to 4-6, 8-10 and 12-14. Since these slots do
    // not overlap, the order of the setters does not matter.
    set_half_size(half_size);
    set_axis_x(normalized(axis_x));
    set_axis_y(normalized(axis_y));
    set_axis_z(normalized(axis_z));
    set_color(color);
    set_is_emissive(is_emissive);
    set_single_bounce_only(single_bounce_only);
    set_material(material_kind, material_id);
}

OrientedBox::OrientedBox(OrientedBox&& other) noexcept
    : storage_owner_(std::move(other.storage_owner_)), record_(std::exchange(other.record_, nullptr)) {}

OrientedBox& OrientedBox::operator=(OrientedBox&& other) noexcept {
    storage_owner_ = std::move(other.storage_owner_);
    record_ = std::exchange(other.record_, nullptr);
    return *this;
}

OrientedBox OrientedBox::from_packed_record(std::span<float> packed_data, std::shared_ptr<const void> storage_owner) {
    // The private default constructor leaves record_ null until the bind succeeds; if binding
    // throws, the box is discarded.
    OrientedBox box;
    box.bind_packed_record(packed_data, std::move(storage_owner));
    return box;
}

void OrientedBox::bind_packed_record(std::span<float> packed_data, std::shared_ptr<const void> storage_owner) {
    // The length is checked before any member changes, so a failed bind keeps the previous
    // binding.
    if (packed_data.size() != FLOAT_COUNT) {
        throw ArgumentError(fmt::format(
            "Oriented box packed data must be one 24-float record: shape=({},), dtype=float32", packed_data.size()));
    }
    storage_owner_ = std::move(storage_owner);
    record_ = packed_data.data();
}

OrientedBoxMaterialKind OrientedBox::material_kind() const {
    // Truncation maps 2.7 to 2 (PLACED_ITEM). NaN and huge values fail the negated comparison
    // below.
    const float whole = std::trunc(record_[15]);
    // Checked before the cast, which is undefined for values no integer holds.
    if (!(std::fabs(whole) < 1e18f)) {
        throw ArgumentError(fmt::format("{} is not a valid OrientedBoxMaterialKind", format_float(whole)));
    }
    return oriented_box_material_kind_from_value(static_cast<long long>(whole));
}

int OrientedBox::material_id() const {
    // Truncation maps -3.9 to -3. The negated range test also rejects NaN.
    const float whole = std::trunc(record_[23]);
    if (!(whole >= -MATERIAL_ID_LIMIT && whole <= MATERIAL_ID_LIMIT)) {
        throw ArgumentError(fmt::format("Oriented box material id is not a whole number: {}", format_float(whole)));
    }
    return static_cast<int>(whole);
}

void OrientedBox::set_material_kind(OrientedBoxMaterialKind kind) {
    validate_kind(kind);
    record_[15] = static_cast<float>(static_cast<int>(kind));
}

void OrientedBox::set_material(OrientedBoxMaterialKind kind, int id) {
    // The kind is validated and written before the id, so an invalid kind leaves the id slot
    // unchanged.
    set_material_kind(kind);
    set_material_id(id);
}

}  // namespace voxmire
