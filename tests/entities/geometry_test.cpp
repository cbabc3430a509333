/*
 * Checks the packed float records that the geometry types write slot by slot, and OrientedBox's
 * ability to work on an outside record. Each record is read through get_data, so the expected
 * vectors fix the slot layout for point lights, spheres, boxes, cubes and oriented boxes.
 * OrientedBox accessors return views into its record, and binding with a shared owner keeps that
 * storage alive for as long as any bound box holds it. Records of the wrong length and invalid
 * material kinds are refused with ArgumentError messages that report the shape or the offending
 * value.
 */
#include "entities/geometry.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/error_message.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

using testing::error_message_of;

template <typename Range>
std::vector<float> floats(const Range& record) {
    return std::vector<float>(record.begin(), record.end());
}

std::vector<float> oriented_box_record(const OrientedBox& box) { return floats(box.get_data()); }

TEST(GeometryTest, RecordsHoldTheirFieldsSlotForSlot) {
    // All four flags are set so that each of their slots (3, 11, 12 and 13) shows a 1, and the
    // child range is set on the next lines to fill slots 14 and 15.
    Box with_children({1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f}, true, true, true, true);
    with_children.child_oriented_box_start = 7;
    with_children.child_oriented_box_count = 3;
    struct Case {
        std::string name;
        std::vector<float> record;
        std::vector<float> expected;
    };
    const std::vector<Case> cases = {
        {"light ignoring the player, radius 0",
         floats(PointLight({1.0f, 2.0f, 3.0f}, {1.0f, 1.0f, 1.0f}, 8.0f, 0.0f, true).get_data()),
         {1, 2, 3, 8, 1, 1, 1, -1}},
        {"light ignoring the player, radius 0.25",
         floats(PointLight({1.0f, 2.0f, 3.0f}, {1.0f, 1.0f, 1.0f}, 8.0f, 0.25f, true).get_data()),
         {1, 2, 3, 8, 1, 1, 1, -1.25f}},
        {"light casting the player's shadow",
         floats(PointLight({1.0f, 2.0f, 3.0f}, {1.5f, 1.0f, 0.5f}, 8.0f, 0.25f).get_data()),
         {1, 2, 3, 8, 1.5f, 1, 0.5f, 0.25f}},
        {"emissive sphere", floats(Sphere({1.0f, 2.0f, 3.0f}, 0.5f, {0.25f, 0.5f, 1.0f}, true).get_data()),
         {1, 2, 3, 0.5f, 0.25f, 0.5f, 1, 1}},
        {"box", floats(Box({0.0f, 0.0f, 0.0f}, {2.0f, 4.0f, 6.0f}, {1.0f, 0.0f, 0.0f}).get_data()),
         {-1, -2, -3, 0, 1, 2, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"box with every flag and a child range", floats(with_children.get_data()),
         {0.5f, 0.5f, 0.5f, 1, 1.5f, 1.5f, 1.5f, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1, 7, 3}},
        {"cube of whole edge 2", floats(Cube({0.0f, 0.0f, 0.0f}, 2, {1.0f, 1.0f, 1.0f}).get_data()),
         {-1, -1, -1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0}},
        {"cube of edge 2.0", floats(Cube({0.0f, 0.0f, 0.0f}, 2.0, {1.0f, 1.0f, 1.0f}).get_data()),
         {-1, -1, -1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0}},
        {"cube of three edges", floats(Cube({0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, {1.0f, 1.0f, 1.0f}).get_data()),
         {-0.5f, -1, -1.5f, 0, 0.5f, 1, 1.5f, 0, 1, 1, 1, 0, 0, 0, 0, 0}},
        {"oriented box with defaults", oriented_box_record(OrientedBox({1.0f, 2.0f, 3.0f}, {0.5f, 0.25f, 0.125f})),
         {1, 2, 3, 0.5f, 1, 0, 0, 0.25f, 0, 1, 0, 0.125f, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0, 0}},
        {"oriented box with normalised axes and a material",
         oriented_box_record(OrientedBox({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {2.0f, 0.0f, 0.0f},
                                         {0.0f, 0.0f, 3.0f}, {0.0f, -0.5f, 0.0f}, {0.2f, 0.4f, 0.6f}, true, false,
                                         OrientedBoxMaterialKind::ITEM_SPRITE, 42)),
         {0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 0, -1, 0, 3, 0.2f, 0.4f, 0.6f, 1, 0, 0, 0, 42}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.record, c.expected) << c.name;
    }
}

TEST(GeometryTest, OrientedBoxAccessorsAreLiveViewsOfTheBoundRecord) {
    OrientedBox box({1.0f, 2.0f, 3.0f}, {0.5f, 0.25f, 0.125f});
    // Two calls give the same address, which shows get_data exposes the stored record itself
    // rather than a copy.
    EXPECT_EQ(box.get_data().data(), box.get_data().data()) << "get_data is the record itself";
    box.set_origin({4.0f, 5.0f, 6.0f});
    box.half_size()[1] = 0.75f;
    box.color()[2] = 0.5f;
    box.set_material(OrientedBoxMaterialKind::BLOCK, 9);
    // The span is taken before clear_material, so it sees that later change too.
    const std::span<const float, OrientedBox::FLOAT_COUNT> record = std::as_const(box).get_data();
    // The half-size y is at slot 7, colour z at 18, the kind at 15 and the id at 23.
    EXPECT_EQ((std::array{record[0], record[1], record[2], record[7], record[18], record[15], record[23]}),
              (std::array{4.0f, 5.0f, 6.0f, 0.75f, 0.5f, 1.0f, 9.0f}));
    EXPECT_EQ(box.material_kind(), OrientedBoxMaterialKind::BLOCK);
    EXPECT_EQ(box.material_id(), 9);

    box.clear_material();
    EXPECT_EQ(record[15], 0.0f);
    EXPECT_EQ(record[23], 0.0f);

    // Binding an outside record reads it as it is and redirects every later write.
    auto rows = std::make_shared<std::array<float, 48>>();
    rows->fill(0.0f);
    (*rows)[24 + 3] = 2.0f;
    (*rows)[24 + 15] = 3.0f;
    // The box reads the existing values without rewriting them, and it shares ownership of rows.
    OrientedBox bound = OrientedBox::from_packed_record(std::span<float>(*rows).subspan(24), rows);
    EXPECT_EQ(bound.get_data().data(), rows->data() + 24);
    EXPECT_EQ(bound.half_size(), (Vec3f{2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(bound.material_kind(), OrientedBoxMaterialKind::ITEM_SPRITE);
    box.bind_packed_record(std::span<float>(*rows).first(24), rows);
    box.set_origin({7.0f, 8.0f, 9.0f});
    // axis_z()[0] writes slot 12 of the bound record.
    box.axis_z()[0] = 1.0f;
    EXPECT_EQ((std::array{(*rows)[0], (*rows)[1], (*rows)[2], (*rows)[12]}), (std::array{7.0f, 8.0f, 9.0f, 1.0f}));

    // The boxes share the storage: it outlives every other holder.
    const std::weak_ptr<std::array<float, 48>> storage = rows;
    // Once the test's own handle is dropped, only the two bound boxes keep the array alive.
    rows.reset();
    EXPECT_FALSE(storage.expired());
    bound.set_origin({1.0f, 1.0f, 1.0f});
    box = OrientedBox({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    bound = OrientedBox({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    // Reassigning both boxes releases their shares, and the storage is freed.
    EXPECT_TRUE(storage.expired());
}

TEST(GeometryTest, RefusesRecordsOfAnotherLengthAndInvalidKinds) {
    std::array<float, 25> storage{};
    std::array<float, 24> record{};
    record[15] = 7.0f;
    // The record is bound without an owner, and its invalid kind of 7 is not checked at binding
    // time.
    OrientedBox box = OrientedBox::from_packed_record(record);
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { (void)OrientedBox::from_packed_record(std::span<float>(storage).first(23)); },
         "Oriented box packed data must be one 24-float record: shape=(23,), dtype=float32"},
        {[&] { (void)OrientedBox::from_packed_record(storage); },
         "Oriented box packed data must be one 24-float record: shape=(25,), dtype=float32"},
        {[&] { box.bind_packed_record({}, nullptr); },
         "Oriented box packed data must be one 24-float record: shape=(0,), dtype=float32"},
        {[&] {
             (void)OrientedBox({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                               {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, false, true,
                               static_cast<OrientedBoxMaterialKind>(4));
         },
         "4 is not a valid OrientedBoxMaterialKind"},
        {[&] { box.set_material_kind(static_cast<OrientedBoxMaterialKind>(-1)); },
         "-1 is not a valid OrientedBoxMaterialKind"},
        {[&] { (void)box.material_kind(); }, "7 is not a valid OrientedBoxMaterialKind"},
        {[&] {
             // NaN is reported as "nan".
             record[15] = std::numeric_limits<float>::quiet_NaN();
             (void)box.material_kind();
         },
         "nan is not a valid OrientedBoxMaterialKind"},
    };
    for (const auto& [call, message] : cases) {
        EXPECT_EQ(error_message_of<ArgumentError>(call), message);
    }
    // A refused binding leaves the box where it was.
    EXPECT_EQ(box.get_data().data(), record.data());
}

}  // namespace
}  // namespace voxmire
