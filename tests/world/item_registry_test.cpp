/*
 * Checks the inventory content ids: low ids resolve to block definitions, ids from ITEM_ID_BASE
 * (256) resolve to items, and unknown ids or names raise LookupError. The item table is then
 * pinned row by row, including the torch's placed rendering and light. The attached-face constants
 * are checked against fixed sets, with the registered set in a fixed order.
 */
#include "world/item_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "utils/errors.hpp"

namespace voxmire {
namespace {

TEST(ItemRegistryTest, ContentIdRules) {
    struct Case {
        std::int64_t id;
        int stack_limit;  // -1: LookupError
    };
    // Id 0 has limit 0, and ids 1..259 have limit 64, including 200 and 255, which have no
    // definition below. Id 260 and -1 throw.
    for (const Case& c : {Case{0, 0}, Case{1, 64}, Case{22, 64}, Case{200, 64}, Case{255, 64}, Case{256, 64},
                          Case{257, 64}, Case{259, 64}, Case{260, -1}, Case{300, -1}, Case{-1, -1}}) {
        SCOPED_TRACE(c.id);
        if (c.stack_limit < 0) {
            EXPECT_THROW(get_inventory_stack_limit(c.id), LookupError);
        } else {
            EXPECT_EQ(get_inventory_stack_limit(c.id), c.stack_limit);
        }
    }

    // Name lookup is case-sensitive: "Torch" throws while "torch" gives 257.
    EXPECT_EQ(get_inventory_content_id_by_name("torch"), 257);
    EXPECT_EQ(get_inventory_content_id_by_name("water"), 5);
    EXPECT_EQ(get_inventory_content_id_by_name("air"), 0);
    EXPECT_THROW(get_inventory_content_id_by_name("Torch"), LookupError);

    EXPECT_EQ(std::get<const BlockDefinition*>(get_inventory_definition(0))->name, "air");
    EXPECT_EQ(std::get<const BlockDefinition*>(get_inventory_definition(22))->name, "tall_grass");
    EXPECT_EQ(std::get<const ItemDefinition*>(get_inventory_definition(258))->name, "bacon");
    // Id 23 is one past the last block shown (22, tall_grass), 255 falls in the gap before items,
    // and 260 is one past poultry.
    for (std::int64_t unknown : {-1, 23, 255, 260}) {
        EXPECT_THROW(get_inventory_definition(unknown), LookupError) << unknown;
    }
}

TEST(ItemRegistryTest, ItemTableAndTextureIndices) {
    EXPECT_EQ(item_id(ItemType::POULTRY), 259);
    int index = 0;
    // The list order gives each item's index: stick 256 is index 0 and poultry 259 is index 3. The
    // texture index is the id minus ITEM_ID_BASE, and only index 2 and above (bacon, poultry) are
    // edible.
    for (const char* name : {"stick", "torch", "bacon", "poultry"}) {
        const ItemDefinition* item = find_item_by_name(name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item_id(item->item_id), ITEM_ID_BASE + index);
        EXPECT_EQ(get_item_texture_index(item_id(item->item_id)), index);
        EXPECT_EQ(item->icon_texture, std::string(name) + ".png");
        EXPECT_EQ(item->is_edible, index >= 2);
        ++index;
    }
    // Block id 5 (water) is not an item, so it has no item texture.
    EXPECT_THROW(get_item_texture_index(5), LookupError);

    const ItemDefinition& torch = get_item_definition(ItemType::TORCH);
    EXPECT_TRUE(torch.is_placeable);
    EXPECT_TRUE(torch.is_emissive);
    EXPECT_EQ(torch.emissive_color, (Rgb{1.2, 0.864, 0.456}));
    EXPECT_EQ(torch.emissive_range, 8.0);
    ASSERT_TRUE(torch.placed_render_definition.has_value());
    EXPECT_EQ(torch.placed_render_definition->side_texture_rect, (TexturePixelRect{6, 6, 9, 15}));
    EXPECT_EQ(torch.placed_render_definition->bottom_texture_rect, (TexturePixelRect{6, 14, 9, 15}));
    EXPECT_EQ(torch.allowed_attached_faces.size(), 6U);
    EXPECT_FALSE(get_item_definition(ItemType::STICK).placed_render_definition.has_value());
}

TEST(ItemRegistryTest, EveryRowOfTheItemTable) {
    const std::array<AttachedFace, 6> every_face = {
        {{0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}}};
    ItemDefinition torch;
    torch.item_id = ItemType::TORCH;
    torch.name = "torch";
    torch.max_stack_count = 64;
    torch.icon_texture = "torch.png";
    torch.is_placeable = true;
    torch.allowed_attached_faces = every_face;
    torch.placed_render_definition =
        PlacedItemRenderDefinition{"torch.png", {0.05, 0.25, 0.05}, {6, 6, 9, 15}, {6, 6, 9, 9}, {6, 14, 9, 15}, 22.5, 0.5};
    torch.is_emissive = true;
    torch.emissive_color = {1.2, 0.864, 0.456};
    torch.emissive_range = 8.0;

    const auto plain = [](ItemType id, const char* name, const char* icon, bool edible) {
        ItemDefinition item;
        item.item_id = id;
        item.name = name;
        item.max_stack_count = 64;
        item.icon_texture = icon;
        item.is_edible = edible;
        return item;
    };
    // The rows are compared one by one with ITEM_DEFINITIONS, so their order here must match the
    // table.
    const ItemDefinition expected[] = {
        plain(ItemType::STICK, "stick", "stick.png", false),
        torch,
        plain(ItemType::BACON, "bacon", "bacon.png", true),
        plain(ItemType::POULTRY, "poultry", "poultry.png", true),
    };
    ASSERT_EQ(ITEM_DEFINITIONS.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(ITEM_DEFINITIONS[i], expected[i]) << expected[i].name;
    }
    EXPECT_EQ(FLOOR_ATTACHED_FACE, (AttachedFace{0, 1, 0}));
    EXPECT_EQ(CEILING_ATTACHED_FACE, (AttachedFace{0, -1, 0}));
    // Wall faces may come in any order, so only membership is checked.
    EXPECT_TRUE(std::ranges::is_permutation(WALL_ATTACHED_FACES,
                                            std::array<AttachedFace, 4>{{{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}}}));

    // The registered faces are expected in ascending (x, y, z) order, and copying into vectors
    // lets the container type differ.
    EXPECT_EQ(std::vector<AttachedFace>(REGISTERED_ITEM_ATTACHED_FACES.begin(), REGISTERED_ITEM_ATTACHED_FACES.end()),
              (std::vector<AttachedFace>{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}}));
}

}  // namespace
}  // namespace voxmire
