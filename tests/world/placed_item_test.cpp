/*
 * Checks that PlacedItem equality and std::hash depend only on the item's values, so two items
 * naming the same face count as one key in an unordered set.
 */
#include "world/placed_item.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace voxmire {
namespace {

TEST(PlacedItemTest, PlacedItemsCompareAndHashByValue) {
    const PlacedItem a{ItemType::TORCH, {4, -7, 12}, FLOOR_ATTACHED_FACE};
    // The literal face {0, 1, 0} equals FLOOR_ATTACHED_FACE, so b must match a.
    const PlacedItem b{ItemType::TORCH, {4, -7, 12}, {0, 1, 0}};
    const PlacedItem other_face{ItemType::TORCH, {4, -7, 12}, CEILING_ATTACHED_FACE};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<PlacedItem>{}(a), std::hash<PlacedItem>{}(b));
    EXPECT_NE(a, other_face);
    const std::unordered_set<PlacedItem> items = {a, b, other_face};
    // a and b collapse into one entry, and the ceiling item stays distinct.
    EXPECT_EQ(items.size(), 2U);
}

}  // namespace
}  // namespace voxmire
