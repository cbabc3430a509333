#include "world/scene/scene_hierarchies.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "world/block_registry.hpp"
#include "world/scene/placed_item_store.hpp"

namespace voxmire {
namespace {

constexpr std::int64_t TORCH = item_id(ItemType::TORCH);
constexpr std::int64_t DIRT = static_cast<std::int64_t>(BlockType::DIRT);

// ---- Dropped stacks -------------------------------------------------------------------------

// Stacks on a line along X, every third one grounded, with phases that turn and bob them.
std::vector<DroppedStackPtr> spawn_stacks(DroppedStackManager& manager, int count, std::int64_t content_id = DIRT) {
    std::vector<DroppedStackPtr> stacks;
    for (int i = 0; i < count; ++i) {
        DroppedStackPtr stack = manager.spawn(
            {.content_id = content_id, .origin = {1.5 * i, 65.16 + 0.01 * i, 0.25 * i}, .rotation_phase = 0.37 * i});
        stack->is_grounded = i % 3 == 0;
        stacks.push_back(stack);
    }
    return stacks;
}

// A fixed step's motion: every stack moves by a different amount and turns a little.
void step_stacks(std::span<const DroppedStackPtr> stacks) {
    for (std::size_t i = 0; i < stacks.size(); ++i) {
        DroppedStack& stack = *stacks[i];
        stack.previous_origin = stack.origin;
        stack.origin[0] += 0.013F * static_cast<float>(i + 1);
        stack.origin[1] -= 0.007F;
        stack.rotation_phase += 0.05 + 0.001 * static_cast<double>(i);
    }
}

std::array<float, OrientedBox::FLOAT_COUNT> record_of(const OrientedBox& box) {
    std::array<float, OrientedBox::FLOAT_COUNT> record{};
    std::ranges::copy(box.get_data(), record.begin());
    return record;
}

// Whether every box's projected bounds lie inside the root node's bounds.
bool root_contains_boxes(const OrientedBoxBvh& bvh) {
    const std::span<const float> root = bvh.node_data().first(BVH_NODE_FLOAT_COUNT);
    const OrientedBoxBounds bounds = project_oriented_box_bounds(bvh.boxes());
    for (std::size_t i = 0; i < bvh.box_count(); ++i) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            if (bounds.minimums[i][axis] < root[axis] || bounds.maximums[i][axis] > root[4 + axis]) {
                return false;
            }
        }
    }
    return true;
}

TEST(DroppedStackHierarchyTest, BothPathsRefitTheSameSetInPlaceWithTheSamePoseBits) {
    // The same fifteen stacks animated in a hierarchy of fifteen (box by box) and in one of
    // sixteen (one batch) reach bit-identical records.
    DroppedStackManager small_manager;
    DroppedStackManager large_manager;
    const std::vector<DroppedStackPtr> small = spawn_stacks(small_manager, 15);
    const std::vector<DroppedStackPtr> large = spawn_stacks(large_manager, 16);
    DroppedStackHierarchy per_box;
    DroppedStackHierarchy batched;
    per_box.update(small, 0.5, small_manager);
    batched.update(large, 0.5, large_manager);
    const DroppedStackBvhPtr per_box_bvh = per_box.bvh();
    const DroppedStackBvhPtr batched_bvh = batched.bvh();
    ASSERT_EQ(per_box_bvh->box_count(), 15u);
    ASSERT_EQ(batched_bvh->box_count(), 16u);

    for (int frame = 0; frame < 3; ++frame) {
        step_stacks(small);
        step_stacks(large);
        per_box.update(small, 0.25 * frame + 0.3, small_manager);
        batched.update(large, 0.25 * frame + 0.3, large_manager);
        EXPECT_EQ(per_box.bvh(), per_box_bvh) << "an unchanged set is refitted, not rebuilt";
        EXPECT_EQ(batched.bvh(), batched_bvh);
        EXPECT_EQ(per_box.revision(), frame + 2) << "every frame with stacks raises the revision";
        EXPECT_EQ(batched.revision(), frame + 2);
        for (std::size_t i = 0; i < small.size(); ++i) {
            EXPECT_EQ(record_of(*per_box.cached_box(*small[i])), record_of(*batched.cached_box(*large[i])))
                << "stack " << i << " frame " << frame;
        }
        EXPECT_TRUE(root_contains_boxes(*per_box.bvh()));
        EXPECT_TRUE(root_contains_boxes(*batched.bvh()));
    }

    // The pose itself: grounded stacks bob, every stack turns about Y by 1.75 x phase.
    const DroppedStack& grounded = *small[3];
    const OrientedBox& box = *per_box.cached_box(grounded);
    const double t = 0.25 * 2 + 0.3;
    const auto lerp = [&](std::size_t axis) {
        const double previous = grounded.previous_origin[axis];
        return previous + (static_cast<double>(grounded.origin[axis]) - previous) * t;
    };
    const double x = lerp(0);
    const double y = lerp(1) + std::sin(grounded.rotation_phase * 3.0) * 0.025;
    EXPECT_EQ(box.origin()[0], static_cast<float>(x));
    EXPECT_EQ(box.origin()[1], static_cast<float>(y));
    EXPECT_EQ(box.axis_x()[0], static_cast<float>(std::cos(grounded.rotation_phase * 1.75)));
    EXPECT_EQ(box.axis_z()[0], static_cast<float>(-std::sin(grounded.rotation_phase * 1.75)));

    // The interpolation factor is clamped to the two fixed steps.
    const DroppedStack& airborne = *small[1];
    per_box.update(small, 7.0, small_manager);
    EXPECT_EQ(per_box.cached_box(airborne)->origin()[0], airborne.origin[0]);
    per_box.update(small, -3.0, small_manager);
    EXPECT_EQ(per_box.cached_box(airborne)->origin()[0], airborne.previous_origin[0]);
}

TEST(DroppedStackHierarchyTest, ABoxWriteAfterABuildMovesThePackedRowTheRefitReads) {
    DroppedStackManager manager;
    const std::vector<DroppedStackPtr> stacks = spawn_stacks(manager, 4);
    DroppedStackHierarchy hierarchy;
    hierarchy.update(stacks, 1.0, manager);
    const DroppedStackBvhPtr bvh = hierarchy.bvh();

    // The hierarchy's stacks follow its box order, and each box is bound to its own row.
    ASSERT_EQ(hierarchy.stacks().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bvh->boxes()[i], hierarchy.cached_box(*hierarchy.stacks()[i]));
        EXPECT_EQ(bvh->boxes()[i]->get_data().data(), bvh->box_data().data() + i * OrientedBox::FLOAT_COUNT);
    }

    // A stack flung far away: the next frame's write lands in the packed row and the refit
    // grows the root over it.
    stacks[2]->previous_origin = {500.0F, 80.0F, -300.0F};
    stacks[2]->origin = {500.0F, 80.0F, -300.0F};
    hierarchy.update(stacks, 1.0, manager);
    ASSERT_EQ(hierarchy.bvh(), bvh);
    const std::span<const float> root = bvh->node_data().first(BVH_NODE_FLOAT_COUNT);
    EXPECT_GE(root[4], 500.0F);
    EXPECT_LE(root[2], -300.0F);
    const auto row = std::ranges::find(bvh->boxes(), hierarchy.cached_box(*stacks[2])) - bvh->boxes().begin();
    EXPECT_EQ(bvh->box_data()[static_cast<std::size_t>(row) * OrientedBox::FLOAT_COUNT], 500.0F);
}

TEST(DroppedStackHierarchyTest, AStackLeavingRebuildsWithoutItAndTheLastOneEmptiesOnce) {
    DroppedStackManager manager;
    std::vector<DroppedStackPtr> stacks = spawn_stacks(manager, 3);
    DroppedStackHierarchy hierarchy;
    hierarchy.update(manager.visible_stacks_near(Vec3{0.0, 65.0, 0.0}), 1.0, manager);
    DroppedStackBvhPtr first = hierarchy.bvh();
    ASSERT_EQ(first->box_count(), 3u);
    const std::shared_ptr<OrientedBox> leaving_box = hierarchy.cached_box(*stacks[1]);

    // The middle stack flies beyond the 32-block radius.
    stacks[1]->origin = {100.0F, 65.0F, 0.0F};
    stacks[1]->previous_origin = stacks[1]->origin;
    const std::vector<DroppedStackPtr> visible = manager.visible_stacks_near(Vec3{0.0, 65.0, 0.0});
    ASSERT_EQ(visible.size(), 2u);
    hierarchy.update(visible, 1.0, manager);
    EXPECT_NE(hierarchy.bvh(), first);
    EXPECT_EQ(hierarchy.bvh()->box_count(), 2u);
    EXPECT_EQ(std::ranges::count(hierarchy.stacks(), stacks[1]), 0);
    EXPECT_EQ(hierarchy.cached_box(*stacks[1]), leaving_box) << "its box stays cached";
    EXPECT_EQ(hierarchy.revision(), 2);

    // The cached box still owns the rows of the first hierarchy: writing through it after that
    // hierarchy is gone stays inside live memory, and the same box returns with the stack.
    const std::weak_ptr<const OrientedBoxBvh> gone = first;
    first.reset();
    ASSERT_TRUE(gone.expired());
    const std::span<float> old_row = leaving_box->get_data();
    hierarchy.update(stacks, 1.0, manager);
    EXPECT_EQ(hierarchy.cached_box(*stacks[1]), leaving_box);
    EXPECT_EQ(leaving_box->origin()[0], 100.0F);
    EXPECT_NE(leaving_box->get_data().data(), old_row.data()) << "rebound to the new hierarchy's row";

    // Everything leaves: one empty publication, then nothing.
    const std::int64_t revision = hierarchy.revision();
    hierarchy.update({}, 1.0, manager);
    EXPECT_EQ(hierarchy.bvh(), empty_dropped_stack_bvh());
    EXPECT_TRUE(hierarchy.stacks().empty());
    EXPECT_EQ(hierarchy.revision(), revision + 1);
    hierarchy.update({}, 1.0, manager);
    EXPECT_EQ(hierarchy.revision(), revision + 1);
    EXPECT_EQ(hierarchy.cached_box_count(), 3u);
}

TEST(DroppedStackHierarchyTest, TheBoxCacheIsPrunedOnlyAboveTheManagersLimit) {
    DroppedStackManager manager(4);
    DroppedStackHierarchy hierarchy;
    std::vector<DroppedStackPtr> first = spawn_stacks(manager, 4);
    hierarchy.update(first, 1.0, manager);
    // Four new stacks evict the first four; their boxes stay until the cache exceeds four.
    std::vector<DroppedStackPtr> second = spawn_stacks(manager, 4);
    hierarchy.update(std::span(second).first(2), 1.0, manager);
    EXPECT_EQ(hierarchy.cached_box_count(), 2u) << "six boxes, pruned to the two of live stacks";
    EXPECT_EQ(hierarchy.cached_box(*first[0]), nullptr);
    hierarchy.update(second, 1.0, manager);
    EXPECT_EQ(hierarchy.cached_box_count(), 4u);
}

TEST(DroppedStackHierarchyTest, BlocksAreDullCubesAndItemsAreSpritesThatGlowLikeTheItem) {
    struct Case {
        std::int64_t content_id;
        OrientedBoxMaterialKind kind;
        int material_id;
        float emissive;
        float half_z;
    };
    const Case cases[] = {
        {static_cast<std::int64_t>(BlockType::LAMP), OrientedBoxMaterialKind::BLOCK, 21, 0.0F, 0.16F},
        {DIRT, OrientedBoxMaterialKind::BLOCK, 2, 0.0F, 0.16F},
        {TORCH, OrientedBoxMaterialKind::ITEM_SPRITE, 1, 1.0F, 0.0078125F},
        {item_id(ItemType::POULTRY), OrientedBoxMaterialKind::ITEM_SPRITE, 3, 0.0F, 0.0078125F},
    };
    for (const Case& c : cases) {
        const DroppedStackPtr stack = DroppedStack::create({.content_id = c.content_id, .origin = {1.0, 2.0, 3.0}});
        const std::shared_ptr<OrientedBox> box = create_dropped_stack_render_box(*stack);
        EXPECT_EQ(box->material_kind(), c.kind) << c.content_id;
        EXPECT_EQ(box->material_id(), c.material_id) << c.content_id;
        EXPECT_EQ(box->is_emissive(), c.emissive) << c.content_id;
        EXPECT_EQ(box->half_size(), (Vec3f{0.16F, 0.16F, c.half_z})) << c.content_id;
        EXPECT_EQ(box->origin(), (Vec3f{1.0F, 2.0F, 3.0F}));
        EXPECT_EQ(box->color(), (Vec3f{1.0F, 1.0F, 1.0F}));
        EXPECT_EQ(box->single_bounce_only(), 1.0F);
    }
}

// ---- Placed items ---------------------------------------------------------------------------

class AirWorld final : public PlacedItemWorld {
public:
    std::int64_t get_block_at_cell(const WorldCell&) const override { return 0; }
    void add_placed_light_source(const BlockLightSource&) override {}
    bool remove_placed_light_source(const WorldCell&) override { return true; }
    void request_block_light_rebuild() override {}
    void replace_placed_light_sources(std::span<const BlockLightSource>) override {}
};

class PlacedItemHierarchyTest : public ::testing::Test {
protected:
    const OrientedBoxList& select(const Vec3& camera, std::int64_t window_revision = 1,
                                  const std::optional<LoadedWorldBounds>& bounds = std::nullopt) {
        return hierarchy.select(camera, store, window_revision, bounds);
    }
    std::shared_ptr<OrientedBox> box_of(const WorldCell& cell, const AttachedFace& face) {
        for (PlacedItemEntry& entry : store.entries_at(cell)) {
            if (entry.item().attached_face == face) {
                return entry.render_box();
            }
        }
        return nullptr;
    }

    AirWorld world;
    PlacedItemStore store{world};
    PlacedItemHierarchy hierarchy;
};

TEST_F(PlacedItemHierarchyTest, TheNearest1024AreDrawnInCellAndFaceOrderWithTiesByCellThenFace) {
    // The camera cell holds one torch; the 514 nearest other cells of the plane y = 0 hold a
    // ceiling and a floor torch each; one more cell holds a floor torch: 1030 items in range.
    std::vector<WorldCell> cells;
    for (std::int64_t x = -20; x <= 20; ++x) {
        for (std::int64_t z = -20; z <= 20; ++z) {
            if (x != 0 || z != 0) {
                cells.push_back({x, 0, z});
            }
        }
    }
    const auto squared = [](const WorldCell& c) { return c.x * c.x + c.y * c.y + c.z * c.z; };
    std::ranges::sort(cells, [&](const WorldCell& a, const WorldCell& b) {
        return std::tuple(squared(a), a) < std::tuple(squared(b), b);
    });
    struct Item {
        std::int64_t squared_distance;
        WorldCell cell;
        AttachedFace face;
    };
    std::vector<Item> items{{0, {0, 0, 0}, FLOOR_ATTACHED_FACE}};
    for (std::size_t i = 0; i < 515; ++i) {
        if (i < 514) {
            items.push_back({squared(cells[i]), cells[i], CEILING_ATTACHED_FACE});
        }
        items.push_back({squared(cells[i]), cells[i], FLOOR_ATTACHED_FACE});
    }
    ASSERT_EQ(items.size(), 1030u);
    // Placed in an order unlike either sort.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[(i * 7) % items.size()];
        ASSERT_TRUE(store.place_item(TORCH, item.cell, item.face));
    }

    std::ranges::sort(items, [](const Item& a, const Item& b) {
        return std::tie(a.squared_distance, a.cell, a.face) < std::tie(b.squared_distance, b.cell, b.face);
    });
    // The cut falls inside a ring of equal distance and between the two faces of one cell.
    ASSERT_EQ(items[1023].squared_distance, items[1024].squared_distance);
    ASSERT_EQ(items[1023].cell, items[1024].cell);
    items.resize(1024);
    std::ranges::sort(items,
                      [](const Item& a, const Item& b) { return std::tie(a.cell, a.face) < std::tie(b.cell, b.face); });
    OrientedBoxList expected;
    for (const Item& item : items) {
        expected.push_back(box_of(item.cell, item.face));
    }

    const OrientedBoxList& selection = select({0.5, 0.5, 0.5});
    EXPECT_EQ(selection, expected);
    EXPECT_EQ(hierarchy.bvh()->box_count(), 1024u);
    EXPECT_EQ(hierarchy.revision(), 1);
}

TEST_F(PlacedItemHierarchyTest, TheSelectionStaysWithinTheRadiusAndTheCommittedWindow) {
    store.place_item(TORCH, {-1, 0, 0}, FLOOR_ATTACHED_FACE);  // beside the camera, outside the window
    store.place_item(TORCH, {5, 0, 0}, FLOOR_ATTACHED_FACE);
    store.place_item(TORCH, {32, 0, 0}, FLOOR_ATTACHED_FACE);  // exactly 32 away: in
    store.place_item(TORCH, {23, 23, 0}, FLOOR_ATTACHED_FACE);  // 32.5 away: out
    const LoadedWorldBounds window{{0, -64, -64}, {64, 64, 64}};
    EXPECT_EQ(select({0.5, 0.5, 0.5}, 1, window),
              (OrientedBoxList{box_of({5, 0, 0}, FLOOR_ATTACHED_FACE), box_of({32, 0, 0}, FLOOR_ATTACHED_FACE)}));
    // Before the first commit there are no bounds, and everything in range is drawn.
    hierarchy.clear();
    EXPECT_EQ(select({0.5, 0.5, 0.5}, 0).size(), 3u);
}

TEST_F(PlacedItemHierarchyTest, TheHierarchyIsRebuiltOnlyWhenTheSelectedBoxesChange) {
    store.place_item(TORCH, {10, 0, 0}, FLOOR_ATTACHED_FACE);
    store.place_item(TORCH, {-30, 0, 0}, FLOOR_ATTACHED_FACE);
    select({0.5, 0.5, 0.5});
    const PlacedItemBvhPtr bvh = hierarchy.bvh();
    ASSERT_EQ(bvh->box_count(), 2u);
    ASSERT_EQ(hierarchy.revision(), 1);

    select({0.9, 0.1, 0.7});  // the same cell: the cached selection
    select({1.5, 0.5, 0.5});  // another cell with the same items in range
    select({1.5, 0.5, 0.5}, 2);  // a window commit that changes nothing here
    EXPECT_EQ(hierarchy.bvh(), bvh);
    EXPECT_EQ(hierarchy.revision(), 1);

    select({2.5, 0.5, 0.5}, 2);  // (-30, 0, 0) is now 32.0 away: still in
    EXPECT_EQ(hierarchy.revision(), 1);
    select({3.5, 0.5, 0.5}, 2);  // 33 away: out
    EXPECT_EQ(hierarchy.revision(), 2);
    EXPECT_EQ(hierarchy.bvh()->box_count(), 1u);

    // A store change selects again.
    store.place_item(TORCH, {10, 0, 0}, CEILING_ATTACHED_FACE);
    select({3.5, 0.5, 0.5}, 2);
    EXPECT_EQ(hierarchy.revision(), 3);
    EXPECT_EQ(hierarchy.bvh()->box_count(), 2u);

    // Emptying the store empties the hierarchy once.
    store.remove_placed_items_attached_to({10, -1, 0});
    store.remove_placed_items_attached_to({10, 1, 0});
    store.remove_placed_item({-30, 0, 0}, FLOOR_ATTACHED_FACE);
    ASSERT_TRUE(store.empty());
    select({3.5, 0.5, 0.5}, 2);
    EXPECT_EQ(hierarchy.bvh(), empty_placed_item_bvh());
    EXPECT_EQ(hierarchy.revision(), 4);
    select({9.5, 0.5, 0.5}, 2);
    EXPECT_EQ(hierarchy.revision(), 4);
}

TEST_F(PlacedItemHierarchyTest, AFrameWithoutACameraEmptiesTheHierarchyOnceAndForgetsTheSelection) {
    store.place_item(TORCH, {1, 0, 0}, FLOOR_ATTACHED_FACE);
    const OrientedBoxList first = select({0.5, 0.5, 0.5});
    hierarchy.clear();
    EXPECT_EQ(hierarchy.bvh(), empty_placed_item_bvh());
    EXPECT_EQ(hierarchy.revision(), 2);
    EXPECT_FALSE(hierarchy.key().has_value());
    hierarchy.clear();
    EXPECT_EQ(hierarchy.revision(), 2);

    // The next living frame selects the same box again and rebuilds over it.
    EXPECT_EQ(select({0.5, 0.5, 0.5}), first);
    EXPECT_EQ(hierarchy.revision(), 3);
    EXPECT_EQ(hierarchy.bvh()->boxes().front(), first.front());
}

}  // namespace
}  // namespace voxmire
