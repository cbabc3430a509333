#include "world/scene/placed_item_store.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "entities/geometry.hpp"
#include "world/block_registry.hpp"

namespace voxmire {
namespace {

constexpr AttachedFace FLOOR = FLOOR_ATTACHED_FACE;
constexpr AttachedFace CEILING = CEILING_ATTACHED_FACE;
constexpr AttachedFace NORTH{0, 0, -1};
constexpr AttachedFace SOUTH{0, 0, 1};
constexpr AttachedFace EAST{1, 0, 0};
constexpr std::int64_t TORCH = item_id(ItemType::TORCH);

// Blocks by cell (air elsewhere); cells with x >= 1000 lie in uncommitted chunks. Records the
// block-light calls the store makes.
class GridItemWorld final : public PlacedItemWorld {
public:
    std::int64_t get_block_at_cell(const WorldCell& cell) const override {
        if (cell.x >= 1000) {
            return -1;
        }
        const auto found = blocks.find(cell);
        return found == blocks.end() ? 0 : found->second;
    }
    void add_placed_light_source(const BlockLightSource& source) override { added.push_back(source); }
    bool remove_placed_light_source(const WorldCell& cell) override {
        removed.push_back(cell);
        return true;
    }
    void request_block_light_rebuild() override { ++rebuild_requests; }
    void replace_placed_light_sources(std::span<const BlockLightSource> sources) override {
        replaced.assign(sources.begin(), sources.end());
    }

    std::map<WorldCell, std::int64_t> blocks;
    std::vector<BlockLightSource> added;
    std::vector<WorldCell> removed;
    std::vector<BlockLightSource> replaced;
    int rebuild_requests = 0;
};

class PlacedItemStoreTest : public ::testing::Test {
protected:
    GridItemWorld world;
    PlacedItemStore store{world};
};

PlacedItem torch(const WorldCell& cell, const AttachedFace& face) { return {ItemType::TORCH, cell, face}; }

TEST_F(PlacedItemStoreTest, PlacementIsRefusedInOrderAndOtherwiseStoredWithItsBox) {
    world.blocks[{0, 65, 0}] = static_cast<int>(BlockType::WATER);
    world.blocks[{0, 66, 0}] = static_cast<int>(BlockType::STONE);
    struct Refusal {
        std::int64_t item;
        WorldCell cell;
        AttachedFace face;
        const char* why;
    };
    const Refusal refusals[] = {
        {static_cast<int>(BlockType::STONE), {0, 64, 0}, FLOOR, "a block is no item"},
        {item_id(ItemType::STICK), {0, 64, 0}, FLOOR, "a stick cannot be placed"},
        {9999, {0, 64, 0}, FLOOR, "an unknown id"},
        {TORCH, {0, 64, 0}, {1, 1, 0}, "no item allows a diagonal face"},
        {TORCH, {0, 65, 0}, FLOOR, "water is not air"},
        {TORCH, {0, 66, 0}, FLOOR, "stone is not air"},
        {TORCH, {1000, 64, 0}, FLOOR, "an uncommitted cell reads -1"},
    };
    for (const Refusal& refusal : refusals) {
        EXPECT_EQ(store.place_item(refusal.item, refusal.cell, refusal.face), std::nullopt) << refusal.why;
    }
    EXPECT_EQ(store.revision(), 0);
    EXPECT_TRUE(store.empty());

    ASSERT_EQ(store.place_item(TORCH, {0, 64, 0}, FLOOR), torch({0, 64, 0}, FLOOR));
    EXPECT_EQ(store.place_item(TORCH, {0, 64, 0}, FLOOR), std::nullopt) << "the face is taken";
    EXPECT_EQ(store.place_item(TORCH, {0, 64, 0}, SOUTH), torch({0, 64, 0}, SOUTH));
    EXPECT_EQ(store.revision(), 2);
    EXPECT_EQ(store.item_count(), 2u);
    EXPECT_EQ(store.get_placed_item({0, 64, 0}, SOUTH), torch({0, 64, 0}, SOUTH));
    EXPECT_EQ(store.get_placed_item({0, 64, 0}, NORTH), std::nullopt);
    EXPECT_TRUE(store.has_items_at({0, 64, 0}));
    EXPECT_FALSE(store.has_items_at({0, 65, 0}));

    // Faces keep placement order, and each item's box is the render box, built once.
    const std::span<PlacedItemEntry> entries = store.entries_at({0, 64, 0});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].item().attached_face, FLOOR);
    const std::shared_ptr<OrientedBox> floor_box = entries[0].render_box();
    EXPECT_EQ(floor_box->origin(), (Vec3f{0.5F, 64.25F, 0.5F}));
    EXPECT_EQ(floor_box->axis_y(), (Vec3f{0.0F, 1.0F, 0.0F}));
    EXPECT_EQ(entries[0].render_box(), floor_box);
    const OrientedBox& wall_box = *entries[1].render_box();
    EXPECT_NEAR(wall_box.origin()[1], 64.7310, 1e-4);
    EXPECT_NEAR(wall_box.origin()[2], 0.1419, 1e-4);
    EXPECT_NEAR(wall_box.axis_y()[1], 0.9239, 1e-4);
    EXPECT_NEAR(wall_box.axis_y()[2], 0.3827, 1e-4);
}

TEST_F(PlacedItemStoreTest, TheChunkIndexFollowsPlacementsAndRemovals) {
    store.place_item(TORCH, {-1, 5, 17}, FLOOR);
    store.place_item(TORCH, {-1, 5, 17}, EAST);
    store.place_item(TORCH, {-16, 0, 16}, FLOOR);
    const std::set<WorldCell>* cells = store.cells_in_chunk({-1, 0, 1});
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(*cells, (std::set<WorldCell>{{-16, 0, 16}, {-1, 5, 17}}));

    store.remove_placed_item({-1, 5, 17}, FLOOR);
    EXPECT_EQ(store.cells_in_chunk({-1, 0, 1})->size(), 2u) << "the cell still holds its east torch";
    store.remove_placed_item({-1, 5, 17}, EAST);
    store.remove_placed_item({-16, 0, 16}, FLOOR);
    EXPECT_EQ(store.cells_in_chunk({-1, 0, 1}), nullptr);
    EXPECT_TRUE(store.entries_at({-1, 5, 17}).empty());
    EXPECT_TRUE(store.empty());
}

TEST_F(PlacedItemStoreTest, RemovingWhatHangsOnABlockTakesTheFixedFaceOrderInOneBatch) {
    const WorldCell support{4, 10, 4};
    store.place_item(TORCH, {4, 11, 4}, FLOOR);   // on top of the support
    store.place_item(TORCH, {4, 10, 5}, SOUTH);   // on its +Z side
    store.place_item(TORCH, {4, 9, 4}, CEILING);  // under it
    store.place_item(TORCH, {4, 11, 4}, EAST);    // beside the support's top cell, on another block
    store.place_item(TORCH, {5, 10, 5}, SOUTH);   // a neighbour's wall torch
    const std::int64_t revision = store.revision();

    const std::vector<PlacedItem> removed = store.remove_placed_items_attached_to(support);
    EXPECT_EQ(removed, (std::vector<PlacedItem>{torch({4, 9, 4}, CEILING), torch({4, 10, 5}, SOUTH),
                                                torch({4, 11, 4}, FLOOR)}));
    EXPECT_EQ(store.revision(), revision + 1) << "one batch, one change";
    EXPECT_EQ(store.get_placed_item({4, 11, 4}, EAST), torch({4, 11, 4}, EAST));
    EXPECT_EQ(store.get_placed_item({5, 10, 5}, SOUTH), torch({5, 10, 5}, SOUTH));

    // The two emptied torch cells drop their sources, the cell that keeps a torch keeps its own,
    // and the whole batch asks for one rebuild.
    EXPECT_EQ(world.removed, (std::vector<WorldCell>{{4, 9, 4}, {4, 10, 5}}));
    EXPECT_EQ(world.rebuild_requests, 1);

    EXPECT_TRUE(store.remove_placed_items_attached_to(support).empty());
    EXPECT_EQ(store.remove_placed_item({4, 11, 4}, FLOOR), std::nullopt);
    EXPECT_EQ(store.revision(), revision + 1) << "removing nothing changes nothing";
    EXPECT_EQ(world.rebuild_requests, 1);
}

TEST_F(PlacedItemStoreTest, ACellGivesOneLightSourceWhateverItsTorches) {
    store.place_item(TORCH, {2, 3, 4}, FLOOR);
    ASSERT_EQ(world.added.size(), 1u);
    const BlockLightSource& source = world.added.front();
    EXPECT_EQ(source.content_id, TORCH);
    EXPECT_EQ(source.world_position, (WorldCell{2, 3, 4}));
    EXPECT_EQ(source.color, (Rgb{1.2, 0.864, 0.456}));
    EXPECT_EQ(source.light_range, 8.0);

    store.place_item(TORCH, {2, 3, 4}, NORTH);
    EXPECT_EQ(world.added.size(), 1u) << "a second torch in a lit cell adds no light";
    store.remove_placed_item({2, 3, 4}, FLOOR);
    EXPECT_TRUE(world.removed.empty()) << "the north torch keeps the cell's source";
    EXPECT_EQ(world.rebuild_requests, 0);
    store.remove_placed_item({2, 3, 4}, NORTH);
    EXPECT_EQ(world.removed, (std::vector<WorldCell>{{2, 3, 4}}));
    EXPECT_EQ(world.rebuild_requests, 1);
}

TEST_F(PlacedItemStoreTest, RaysMeetTheNearestBoxAndSettleTiesByCellThenPlacement) {
    // Floor torches stand 0.05 wide around their cell's centre line; a ray along +X at their
    // height meets the one in the lower X cell first.
    store.place_item(TORCH, {3, 0, 0}, FLOOR);
    store.place_item(TORCH, {5, 0, 0}, FLOOR);
    const std::optional<PlacedItemRayHit> hit = store.raycast_placed_item({0.5, 0.2, 0.5}, {1.0, 0.0, 0.0}, 10.0);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->item, torch({3, 0, 0}, FLOOR));
    EXPECT_NEAR(hit->distance, 2.95, 1e-6);
    EXPECT_FALSE(store.raycast_placed_item({0.5, 0.2, 0.5}, {1.0, 0.0, 0.0}, 2.9)) << "short of the box";
    EXPECT_FALSE(store.raycast_placed_item({0.5, 0.2, 0.5}, {1.0, 0.0, 0.0}, 0.0));
    EXPECT_FALSE(store.raycast_placed_item({0.5, 0.2, 0.5}, {-1.0, 0.0, 0.0}, 10.0)) << "both lie behind";

    // A floor torch and the ceiling torch of the cell below touch at y = 0; a ray starting there
    // is inside both at distance 0, and the lower cell wins although it was placed second.
    store.place_item(TORCH, {0, 10, 0}, FLOOR);
    store.place_item(TORCH, {0, 9, 0}, CEILING);
    const std::optional<PlacedItemRayHit> tie = store.raycast_placed_item({0.5, 10.0, 0.5}, {0.0, -1.0, 0.0}, 5.0);
    ASSERT_TRUE(tie.has_value());
    EXPECT_EQ(tie->item, torch({0, 9, 0}, CEILING));
    EXPECT_EQ(tie->distance, 0.0);

    // A ceiling and a floor torch of one cell touch at y = 0.5; a ray along +Z in that plane
    // enters both at the same distance, and the one placed first wins.
    store.place_item(TORCH, {20, 0, 20}, CEILING);
    store.place_item(TORCH, {20, 0, 20}, FLOOR);
    const std::optional<PlacedItemRayHit> same_cell =
        store.raycast_placed_item({20.5, 0.5, 19.0}, {0.0, 0.0, 1.0}, 5.0);
    ASSERT_TRUE(same_cell.has_value());
    EXPECT_EQ(same_cell->item, torch({20, 0, 20}, CEILING));
    EXPECT_NEAR(same_cell->distance, 1.45, 1e-6);
}

TEST_F(PlacedItemStoreTest, ARayConsidersOnlyTheCellsOfItsBoundingBox) {
    // A ray along the plane y = 0 touches the top of the ceiling torch in cell (0, -1, 0), but
    // its box of cells holds only the row y = 0.
    store.place_item(TORCH, {0, -1, 0}, CEILING);
    EXPECT_FALSE(store.raycast_placed_item({-1.0, 0.0, 0.5}, {1.0, 0.0, 0.0}, 5.0));
    EXPECT_TRUE(store.raycast_placed_item({-1.0, -0.01, 0.5}, {1.0, 0.0, 0.0}, 5.0));
}

TEST_F(PlacedItemStoreTest, RestoreReplacesEverythingAndKeepsAReplacedRowInItsPlace) {
    store.place_item(TORCH, {9, 9, 9}, FLOOR);
    const std::shared_ptr<OrientedBox> old_box = store.entries_at({9, 9, 9})[0].render_box();
    const std::int64_t revision = store.revision();

    const std::vector<PlacedItem> rows = {torch({0, 5, 0}, FLOOR), torch({0, 5, 0}, NORTH), torch({-1, 7, 2}, EAST),
                                          torch({0, 5, 0}, FLOOR)};
    store.restore(rows);
    EXPECT_EQ(store.revision(), revision + 1);
    EXPECT_EQ(store.item_count(), 3u);
    EXPECT_EQ(store.get_placed_item({9, 9, 9}, FLOOR), std::nullopt);
    ASSERT_NE(store.cells_in_chunk({0, 0, 0}), nullptr);
    EXPECT_EQ(*store.cells_in_chunk({0, 0, 0}), (std::set<WorldCell>{{0, 5, 0}})) << "(9, 9, 9) left the index";
    const std::span<PlacedItemEntry> cell = store.entries_at({0, 5, 0});
    ASSERT_EQ(cell.size(), 2u);
    EXPECT_EQ(cell[0].item().attached_face, FLOOR) << "the repeated row keeps the first row's place";
    EXPECT_EQ(cell[1].item().attached_face, NORTH);
    ASSERT_EQ(world.replaced.size(), 2u) << "one source per cell";
    EXPECT_EQ(world.replaced[0].world_position, (WorldCell{-1, 7, 2}));
    EXPECT_EQ(world.replaced[1].world_position, (WorldCell{0, 5, 0}));

    // Saved ascending by cell, then face.
    EXPECT_EQ(store.items_in_cell_face_order(),
              (std::vector<PlacedItem>{torch({-1, 7, 2}, EAST), torch({0, 5, 0}, NORTH), torch({0, 5, 0}, FLOOR)}));

    // A placement made anew gets a new box.
    store.restore({});
    EXPECT_TRUE(store.empty());
    store.place_item(TORCH, {9, 9, 9}, FLOOR);
    EXPECT_NE(store.entries_at({9, 9, 9})[0].render_box(), old_box);
}

}  // namespace
}  // namespace voxmire
