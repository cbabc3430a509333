/*
 * Checks the inventory labels. Registry names become capitalised, space-separated words with a
 * Block or Item type, empty content (id 0) has no display, and unknown block or item ids raise
 * LookupError.
 */
#include "ui/inventory_menu/inventory_labels.hpp"

#include <gtest/gtest.h>

#include "utils/errors.hpp"
#include "world/block_registry.hpp"
#include "world/item_registry.hpp"

namespace voxmire::ui {
namespace {

TEST(InventoryLabelsTest, RegistryNamesShowAsCapitalisedWordsWithTheirType) {
    const struct {
        int content_id;
        InventoryContentDisplay expected;
    } cases[] = {
        {block_id(BlockType::GRASS), {"Grass", 1, "Block"}},
        {block_id(BlockType::OAK_LOG), {"Oak Log", block_id(BlockType::OAK_LOG), "Block"}},
        {block_id(BlockType::TALL_GRASS), {"Tall Grass", block_id(BlockType::TALL_GRASS), "Block"}},
        {item_id(ItemType::TORCH), {"Torch", item_id(ItemType::TORCH), "Item"}},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(get_inventory_content_display(row.content_id), row.expected) << row.content_id;
    }
    // Underscores become spaces and each word is capitalised, with its other letters lowered
    // whatever their case.
    EXPECT_EQ(inventory_display_name("sNOW_bLOCK"), "Snow Block");
}

TEST(InventoryLabelsTest, EmptyContentHasNoDisplayAndUnknownIdsAreLookupErrors) {
    EXPECT_EQ(get_inventory_content_display(0), std::nullopt);
    // A content id of 0 means an empty slot, and ids with no registered block or item throw.
    EXPECT_THROW(get_inventory_content_display(200), LookupError);
    EXPECT_THROW(get_inventory_content_display(ITEM_ID_BASE + 100), LookupError);
}

}  // namespace
}  // namespace voxmire::ui
