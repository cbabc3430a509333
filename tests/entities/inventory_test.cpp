/*
 * Exercises the player inventory: stacks of a content id with a count, slot references into a
 * 10-slot hotbar and a 50-slot main group, and the PlayerInventory operations that fill, drain,
 * split, merge, swap, sort, select, save and restore those slots. The last test covers the Hotbar
 * view, which shares one inventory through a pointer. Most tests write stacks straight into
 * hotbar_stacks and main_stacks and then assert exact slot contents, so the order in which slots
 * are chosen is part of what is checked. Error tests compare full messages through
 * error_message_of, so message text matters as much as the exception type.
 */
#include "entities/inventory.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/error_message.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

using json = nlohmann::ordered_json;
using testing::error_message_of;

// Integer content ids for blocks and items share one id space, and block_id and item_id are usable
// in constant expressions.
constexpr int DIRT = block_id(BlockType::DIRT);
constexpr int INVENTORY_GRASS = block_id(BlockType::GRASS);
constexpr int INVENTORY_STONE = block_id(BlockType::STONE);
constexpr int TORCH = item_id(ItemType::TORCH);

// Every slot in both groups holds 64 stone, so a test can empty just the slots it wants free and
// know that no other room exists.
PlayerInventory full_of_stone() {
    PlayerInventory inventory;
    inventory.hotbar_stacks.fill(InventoryStack::of(INVENTORY_STONE, 64));
    inventory.main_stacks.fill(InventoryStack::of(INVENTORY_STONE, 64));
    return inventory;
}

// A zero count collapses any content id, even 7, into the empty stack, so an empty stack always
// reports content id 0.
TEST(InventoryStackTest, FactoryValidatesAndEmptiesZeroCounts) {
    EXPECT_EQ(InventoryStack::of(7, 0), InventoryStack::empty());
    EXPECT_EQ(InventoryStack::of(7, 0).content_id(), 0);
    EXPECT_EQ(InventoryStack::of(TORCH, 64).count(), 64);
    struct Case {
        std::int64_t content;
        std::int64_t count;
        std::string message;
    };
    // Zero and negative content ids are rejected only when the count is positive; a count of 65 is
    // over the limit for content 3.
    for (const Case& c : {Case{3, 65, "inventory stack count exceeds the content stack limit."},
                          Case{0, 1, "non-empty inventory stacks need a positive content id."},
                          Case{-4, 1, "non-empty inventory stacks need a positive content id."},
                          Case{3, -1, "inventory stack count must not be negative."}}) {
        // The streamed pair names the case that failed.
        EXPECT_EQ(error_message_of<ArgumentError>([&] { InventoryStack::of(c.content, c.count); }), c.message)
            << c.content << " x " << c.count;
    }
}

// A stack row is an object with the content name, or null for empty, and the count. On load the
// count may be a string such as "12", and a named content with count 0 loads as the empty stack.
TEST(InventoryStackTest, RowsRoundTripAndRefuseBadValues) {
    EXPECT_EQ(InventoryStack::of(item_id(ItemType::TORCH), 5).to_metadata().dump(), R"({"content":"torch","count":5})");
    EXPECT_EQ(InventoryStack::empty().to_metadata().dump(), R"({"content":null,"count":0})");
    EXPECT_EQ(InventoryStack::from_metadata(json::parse(R"({"content":"oak_log","count":"12"})")),
              InventoryStack::of(block_id(BlockType::OAK_LOG), 12));
    EXPECT_EQ(InventoryStack::from_metadata(json::parse(R"({"content":"dirt","count":0})")), InventoryStack::empty());

    // These rows fail on their values: null content with a count, a count over the limit, and
    // count strings that are not whole numbers.
    for (const char* row : {R"({"content":null,"count":2})", R"({"content":"dirt","count":65})",
                            R"({"content":"dirt","count":"1.5"})", R"({"content":"dirt","count":"x"})"}) {
        EXPECT_THROW(InventoryStack::from_metadata(json::parse(row)), ArgumentError) << row;
    }
    // A missing key or an unknown name gives a LookupError instead. "nothing" fails even with
    // count 0, so the name is looked up before the zero count collapses the stack.
    for (const char* row : {R"({"content":"dirt"})", R"({"count":1})", R"({"content":"nothing","count":0})"}) {
        EXPECT_THROW(InventoryStack::from_metadata(json::parse(row)), LookupError) << row;
    }
}

// A negative index is refused when the reference is built. The upper bound is checked only when an
// inventory uses the reference, because the ref alone does not fix the slot count.
TEST(InventorySlotRefTest, IndicesAreCheckedAtBothEnds) {
    EXPECT_EQ(error_message_of<ArgumentError>([] { InventorySlotRef::main(-1); }),
              "inventory slot index must not be negative.");
    // Only the exact lowercase group name parses; "Hotbar" with a capital is refused.
    EXPECT_EQ(parse_inventory_slot_group("main"), InventorySlotGroup::MAIN);
    EXPECT_THROW(parse_inventory_slot_group("Hotbar"), ArgumentError);
    PlayerInventory inventory;
    // hotbar(10) and main(50) are each one past the last slot.
    for (const InventorySlotRef& ref : {InventorySlotRef::hotbar(10), InventorySlotRef::main(50)}) {
        EXPECT_EQ(error_message_of<LookupError>([&] { inventory.stack_at(ref); }), "inventory slot index is out of range.");
        EXPECT_THROW(inventory.take_stack(ref), LookupError);
        // Swap checks both references, so a valid first slot does not hide a bad second one.
        EXPECT_THROW(inventory.swap_stacks(InventorySlotRef::main(0), ref), LookupError);
    }
    // A std::hash specialisation lets refs serve as keys in unordered containers, and equal refs
    // hash equally.
    EXPECT_EQ(std::hash<InventorySlotRef>{}(InventorySlotRef::main(3)), std::hash<InventorySlotRef>{}(InventorySlotRef::main(3)));
}

// Free room for dirt: hotbar[0] is already full, main[4] has room for 4, and hotbar[2], hotbar[7]
// and main[0] are empty.
TEST(PlayerInventoryTest, AddingTopsUpEverywhereBeforeFillingHotbarFirst) {
    PlayerInventory inventory = full_of_stone();
    inventory.hotbar_stacks[0] = InventoryStack::of(DIRT, 64);
    inventory.hotbar_stacks[2] = InventoryStack::empty();
    inventory.hotbar_stacks[7] = InventoryStack::empty();
    inventory.main_stacks[4] = InventoryStack::of(DIRT, 60);
    inventory.main_stacks[0] = InventoryStack::empty();

    // The 4 left in main[4] plus three empty slots of 64 each.
    EXPECT_EQ(inventory.available_capacity_for_content(DIRT), 4 + 3 * 64);
    // Adding 70: main[4] takes 4 (66 left), then hotbar[2] takes 64 (2 left), then hotbar[7] takes
    // 2. Partial stacks are topped up wherever they are before any empty slot is used, and empty
    // hotbar slots come before empty main slots.
    EXPECT_EQ(inventory.add_content_up_to_capacity(DIRT, 70), 70);
    EXPECT_EQ(inventory.main_stacks[4], InventoryStack::of(DIRT, 64));
    EXPECT_EQ(inventory.hotbar_stacks[2], InventoryStack::of(DIRT, 64));
    EXPECT_EQ(inventory.hotbar_stacks[7], InventoryStack::of(DIRT, 2));
    EXPECT_TRUE(inventory.main_stacks[0].is_empty());

    // More than the room left: only the room is taken and every free place fills.
    EXPECT_EQ(inventory.add_content_up_to_capacity(DIRT, 500), 62 + 64);
    EXPECT_EQ(inventory.main_stacks[0], InventoryStack::of(DIRT, 64));
    // Once full, any further amount adds 0. Content id 0 and an amount of 0 also add nothing.
    EXPECT_EQ(inventory.add_content_up_to_capacity(DIRT, 1), 0);
    EXPECT_EQ(inventory.add_content_up_to_capacity(0, 1), 0);
    EXPECT_EQ(inventory.add_content_up_to_capacity(DIRT, 0), 0);
}

TEST(PlayerInventoryTest, ConsumingTakesOnlyFromTheSelectedSlot) {
    const std::array<InventoryStack, 2> hotbar = {InventoryStack::of(DIRT, 2), InventoryStack::of(INVENTORY_GRASS, 5)};
    // Hotbar slot 1 holds 5 grass and is selected.
    PlayerInventory inventory(hotbar, {}, 1);
    // Asking for more than the stack holds, or for 0, fails. The later success with 5 shows that
    // the failed call left the stack whole.
    EXPECT_FALSE(inventory.consume_selected_content(6));
    EXPECT_FALSE(inventory.consume_selected_content(0));
    EXPECT_TRUE(inventory.consume_selected_content(5));
    EXPECT_TRUE(inventory.selected_stack().is_empty());
    EXPECT_EQ(inventory.selected_content_id(), 0);
    // With the selected slot empty, the call with its default amount fails, and the unselected
    // dirt in slot 0 is never touched.
    EXPECT_FALSE(inventory.consume_selected_content());
    EXPECT_EQ(inventory.hotbar_stacks[0], InventoryStack::of(DIRT, 2));
}

// Splitting a stack of 5 leaves 3 in the source and moves 2, so the odd item stays put. The first
// empty slot is searched in main before the hotbar.
TEST(PlayerInventoryTest, SplittingPrefersMainSlotsThenHotbar) {
    PlayerInventory inventory;
    inventory.hotbar_stacks[0] = InventoryStack::of(DIRT, 5);
    inventory.hotbar_stacks[1] = InventoryStack::of(DIRT, 1);
    ASSERT_TRUE(inventory.split_stack_to_first_empty_slot(InventorySlotRef::hotbar(0)));
    EXPECT_EQ(inventory.hotbar_stacks[0], InventoryStack::of(DIRT, 3));
    EXPECT_EQ(inventory.main_stacks[0], InventoryStack::of(DIRT, 2));
    // A stack of 1 cannot be split, so the call returns false.
    EXPECT_FALSE(inventory.split_stack_to_first_empty_slot(InventorySlotRef::hotbar(1)));

    // Only hotbar[6] is free, so splitting main[9] must cross into the hotbar. 64 splits into 32
    // and 32.
    PlayerInventory crowded = full_of_stone();
    crowded.hotbar_stacks[6] = InventoryStack::empty();
    ASSERT_TRUE(crowded.split_stack_to_first_empty_slot(InventorySlotRef::main(9)));
    EXPECT_EQ(crowded.hotbar_stacks[6], InventoryStack::of(INVENTORY_STONE, 32));
    // With no empty slot left, the split fails and the source keeps all 64.
    EXPECT_FALSE(crowded.split_stack_to_first_empty_slot(InventorySlotRef::main(8)));
    EXPECT_EQ(crowded.main_stacks[8], InventoryStack::of(INVENTORY_STONE, 64));
}

TEST(PlayerInventoryTest, MergingMovesWhatFitsAndSwappingCrossesGroups) {
    PlayerInventory inventory;
    inventory.main_stacks[0] = InventoryStack::of(DIRT, 40);
    inventory.main_stacks[1] = InventoryStack::of(DIRT, 50);
    inventory.hotbar_stacks[0] = InventoryStack::of(INVENTORY_GRASS, 3);
    const auto a = InventorySlotRef::main(0);
    const auto b = InventorySlotRef::main(1);
    // A slot is never treated as sharing content with itself.
    EXPECT_TRUE(inventory.stacks_have_same_content(a, b));
    EXPECT_FALSE(inventory.stacks_have_same_content(a, a));
    // Merging 40 into 50 moves only the 14 that fit, which leaves 64 and 26.
    ASSERT_TRUE(inventory.merge_stack_into_target(a, b));
    EXPECT_EQ(inventory.main_stacks[1], InventoryStack::of(DIRT, 64));
    EXPECT_EQ(inventory.main_stacks[0], InventoryStack::of(DIRT, 26));
    // Further merges fail when the target is full, when the contents differ, or when the source
    // and target are the same slot.
    EXPECT_FALSE(inventory.merge_stack_into_target(a, b));
    EXPECT_FALSE(inventory.merge_stack_into_target(InventorySlotRef::hotbar(0), b));
    EXPECT_FALSE(inventory.merge_stack_into_target(a, a));

    // Swapping works across groups, and take_stack returns the stack and leaves the slot empty.
    inventory.swap_stacks(InventorySlotRef::hotbar(0), b);
    EXPECT_EQ(inventory.hotbar_stacks[0], InventoryStack::of(DIRT, 64));
    EXPECT_EQ(inventory.main_stacks[1], InventoryStack::of(INVENTORY_GRASS, 3));
    EXPECT_EQ(inventory.take_stack(b), InventoryStack::of(INVENTORY_GRASS, 3));
    EXPECT_TRUE(inventory.main_stacks[1].is_empty());
}

// Sorting affects only main: 10 and 60 dirt combine into 64 and 6, stacks order by content name
// (dirt, grass, torch), and they pack into the first slots.
TEST(PlayerInventoryTest, SortingGroupsByNameAndLeavesTheHotbar) {
    PlayerInventory inventory;
    inventory.hotbar_stacks[3] = InventoryStack::of(INVENTORY_STONE, 1);
    inventory.selected_hotbar_index = 3;
    inventory.main_stacks[0] = InventoryStack::of(INVENTORY_GRASS, 64);
    inventory.main_stacks[3] = InventoryStack::of(DIRT, 10);
    inventory.main_stacks[7] = InventoryStack::of(DIRT, 60);
    inventory.main_stacks[9] = InventoryStack::of(TORCH, 2);  // "torch" sorts after "grass" though its id is larger
    inventory.sort_main_stacks();
    std::array<InventoryStack, MAIN_INVENTORY_SLOT_COUNT> expected{};
    expected[0] = InventoryStack::of(DIRT, 64);
    expected[1] = InventoryStack::of(DIRT, 6);
    expected[2] = InventoryStack::of(INVENTORY_GRASS, 64);
    expected[3] = InventoryStack::of(TORCH, 2);
    EXPECT_EQ(inventory.main_stacks, expected);
    EXPECT_EQ(inventory.hotbar_stacks[3], InventoryStack::of(INVENTORY_STONE, 1));
    EXPECT_EQ(inventory.selected_hotbar_index, 3);

    // Sorting an all-empty main leaves it all empty.
    PlayerInventory empty;
    empty.sort_main_stacks();
    EXPECT_EQ(empty.main_stacks, decltype(empty.main_stacks){});
}

TEST(PlayerInventoryTest, SelectionAndScrollStayInRange) {
    PlayerInventory inventory;
    struct Case {
        std::int64_t start;
        std::int64_t delta;
        int expected;
    };
    // With 10 slots, a positive delta moves to lower indices and wraps: 0+1 gives 9 and 9-1 gives
    // 0. For 4 with delta 23, 4-23 = -19, which wraps to 1.
    for (const Case& c : {Case{0, 1, 9}, Case{0, -1, 1}, Case{9, -1, 0}, Case{4, 23, 1}, Case{4, 0, 4}}) {
        inventory.select_hotbar_index(c.start);
        inventory.scroll_hotbar(c.delta);
        EXPECT_EQ(inventory.selected_hotbar_index, c.expected) << c.start << " " << c.delta;
    }
    // Indices outside 0..9 are ignored, so selection stays at 2. The constructor instead falls
    // back to 0 for an out-of-range 12.
    inventory.select_hotbar_index(2);
    inventory.select_hotbar_index(10);
    inventory.select_hotbar_index(-1);
    EXPECT_EQ(inventory.selected_hotbar_index, 2);
    EXPECT_EQ(PlayerInventory({}, {}, 12).selected_hotbar_index, 0);
}

TEST(PlayerInventoryTest, MetadataRoundTripsInKeyOrder) {
    // The default hotbar holds 64 torches in slot 5.
    PlayerInventory inventory = PlayerInventory::with_default_hotbar();
    inventory.main_stacks[49] = InventoryStack::of(item_id(ItemType::BACON), 3);
    const json saved = inventory.to_metadata();
    // ordered_json keeps insertion order, so this checks that "hotbar" is written before "main".
    // Each group is written as a full array of 10 and 50 rows.
    EXPECT_EQ(saved.begin().key(), "hotbar");
    EXPECT_EQ(saved["hotbar"].size(), 10u);
    EXPECT_EQ(saved["main"].size(), 50u);
    EXPECT_EQ(saved["hotbar"][5].dump(), R"({"content":"torch","count":64})");
    EXPECT_EQ(saved["main"][49].dump(), R"({"content":"bacon","count":3})");

    PlayerInventory restored;
    // Restoring from reparsed text proves the round trip survives serialisation, not just copying.
    restored.restore_from_metadata(json::parse(saved.dump()));
    EXPECT_EQ(restored.hotbar_stacks, inventory.hotbar_stacks);
    EXPECT_EQ(restored.main_stacks, inventory.main_stacks);
}

TEST(PlayerInventoryTest, RestoreReplacesWholeGroupsOnly) {
    const PlayerInventory original = PlayerInventory::with_default_hotbar();
    // Each restore starts from a copy whose main[0] holds 9 stone. If main[0] still shows that
    // stone afterwards, the "main" group was left alone.
    const auto restored_from = [&](const char* text) {
        PlayerInventory inventory = original;
        inventory.main_stacks[0] = InventoryStack::of(INVENTORY_STONE, 9);
        inventory.restore_from_metadata(json::parse(text));
        return inventory;
    };
    // A short array empties the rest; extra rows are ignored.
    const PlayerInventory short_rows = restored_from(
        R"({"hotbar":[{"content":"dirt","count":1},{"content":null,"count":0},{"content":"sand","count":2}]})");
    // The hotbar is rebuilt from rows in order: the null row empties slot 1, and every slot past
    // the third is emptied.
    EXPECT_EQ(short_rows.hotbar_stacks[0], InventoryStack::of(DIRT, 1));
    EXPECT_EQ(short_rows.hotbar_stacks[2], InventoryStack::of(block_id(BlockType::SAND), 2));
    for (std::size_t index = 3; index < 10; ++index) {
        EXPECT_TRUE(short_rows.hotbar_stacks[index].is_empty()) << index;
    }
    EXPECT_EQ(short_rows.main_stacks[0], InventoryStack::of(INVENTORY_STONE, 9));

    // A group that is not an array, a root that is not an object, and an empty object all leave
    // both groups unchanged.
    for (const char* untouched : {R"({"hotbar":"dirt"})", R"({"hotbar":3,"main":{}})", R"([1,2])", R"("inventory")", "{}"}) {
        const PlayerInventory same = restored_from(untouched);
        EXPECT_EQ(same.hotbar_stacks, original.hotbar_stacks) << untouched;
        EXPECT_EQ(same.main_stacks[0], InventoryStack::of(INVENTORY_STONE, 9)) << untouched;
    }

    // A bad "main" row keeps the hotbar just restored and the old main slots.
    PlayerInventory inventory = original;
    inventory.main_stacks[0] = InventoryStack::of(INVENTORY_STONE, 9);
    // The error names the group and row index, the row text, and the wrapped ArgumentError, and it
    // surfaces as a SaveLoadError.
    EXPECT_EQ(testing::error_message_of<SaveLoadError>([&] {
                  inventory.restore_from_metadata(json::parse(
                      R"({"hotbar":[{"content":"torch","count":4}],
                          "main":[{"content":"dirt","count":3},{"content":"dirt","count":65}]})"));
              }),
              "World metadata player inventory row main[1] is invalid: {\"content\":\"dirt\",\"count\":65} "
              "(ArgumentError('inventory stack count exceeds the content stack limit.')).");
    // Hotbar rows are applied before main is read, so the torch row stays. Main keeps its old 9
    // stone even though its own row 0 was valid, because the whole group is dropped when any row
    // fails.
    EXPECT_EQ(inventory.hotbar_stacks[0], InventoryStack::of(TORCH, 4));
    EXPECT_TRUE(inventory.hotbar_stacks[1].is_empty());
    EXPECT_EQ(inventory.main_stacks[0], InventoryStack::of(INVENTORY_STONE, 9));
}

TEST(HotbarTest, ViewsTheSharedInventory) {
    // A default Hotbar owns an inventory that starts with the default hotbar.
    const Hotbar own;
    EXPECT_EQ(own.inventory->hotbar_stacks, PlayerInventory::with_default_hotbar().hotbar_stacks);
    auto inventory = std::make_shared<PlayerInventory>();
    inventory->hotbar_stacks[9] = InventoryStack::of(TORCH, 7);
    // This Hotbar shares the given inventory, so selecting through it writes selected_hotbar_index
    // there.
    Hotbar hotbar(inventory);
    hotbar.select_index(9);
    EXPECT_EQ(inventory->selected_hotbar_index, 9);
    // A slot's label is its 1-based position, so index 9 shows "10"; an empty slot shows content 0
    // and count 0.
    EXPECT_EQ(hotbar.selected_slot(), (HotbarSlot{TORCH, 7, "10"}));
    EXPECT_EQ(hotbar.slots()[0], (HotbarSlot{0, 0, "1"}));
    EXPECT_EQ(hotbar.selected_content_id(), TORCH);
    // Scrolling by -1 from index 9 wraps to 0, matching the inventory's own scroll.
    hotbar.scroll(-1);
    EXPECT_EQ(hotbar.selected_index(), 0);
}

}  // namespace
}  // namespace voxmire
