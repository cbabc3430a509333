/*
 * Drives InventoryMenu through its public calls over a shared PlayerInventory. It covers slot
 * geometry and hit testing, which events are handled, left-drag moves, merges, swaps and drops,
 * right-click splitting, the sort button with its timed pressed look, and draw snapshots. The
 * fixture passes the clock and the pointer as lambdas over its own fields, so tests just set
 * ticks_ms and pointer before each call. A second fixture adds an icon cache and compares drawn
 * pixels with a reference painted here, plus spot checks of colours, counts, the dragged stack and
 * tooltips.
 */
#include "ui/inventory_menu/inventory_menu.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/ui_drawing.hpp"
#include "ui/inventory_menu/inventory_icons.hpp"
#include "utils/errors.hpp"
#include "world/block_registry.hpp"
#include "world/item_registry.hpp"

namespace voxmire::ui {
namespace {

constexpr int INVENTORY_MENU_GRASS = block_id(BlockType::GRASS);
constexpr int INVENTORY_MENU_DIRT = block_id(BlockType::DIRT);
constexpr int INVENTORY_MENU_STONE = block_id(BlockType::STONE);
constexpr int SAND = block_id(BlockType::SAND);

using Menu = InventoryMenu;

Point rect_centre(const Rect& rect) { return {rect.center_x(), rect.center_y()}; }

// Compares only the two slot arrays and the selected hotbar index.
bool same_slots(const PlayerInventory& a, const PlayerInventory& b) {
    return a.hotbar_stacks == b.hotbar_stacks && a.main_stacks == b.main_stacks &&
           a.selected_hotbar_index == b.selected_hotbar_index;
}

// An open screen over a real inventory, with a clock and a pointer of the test's own.
class InventoryMenuTest : public ::testing::Test {
protected:
    // Replaces any earlier menu, so a test can rebuild at another window size. The lambdas read
    // ticks_ms and pointer on every call, and the menu starts open.
    void build(TextSize size = {1024, 768}) {
        InventoryMenuSources sources;
        sources.ticks = [this] { return ticks_ms; };
        sources.pointer = [this] { return pointer; };
        menu = std::make_unique<InventoryMenu>(size, inventory, testing::test_font_cache(), sources);
        menu->open();
    }
    void SetUp() override { build(); }

    Point slot_centre(const InventorySlotRef& slot) const { return rect_centre(menu->slot_rect_for(slot)); }
    bool press(int button, Point point) { return menu->handle_event(UiEvent::button_down(button, point)); }
    bool release(int button, Point point) { return menu->handle_event(UiEvent::button_up(button, point)); }
    bool move(Point point) { return menu->handle_event(UiEvent::motion(point)); }
    // Each step must be handled, and a press on an empty slot is not, so a drag works only from a
    // filled source.
    void drag(const InventorySlotRef& from, Point to) {
        ASSERT_TRUE(press(LEFT_MOUSE_BUTTON, slot_centre(from)));
        ASSERT_TRUE(move(to));
        ASSERT_TRUE(release(LEFT_MOUSE_BUTTON, to));
    }
    // Reads the shared inventory, which the menu edits in place.
    const InventoryStack& at(const InventorySlotRef& slot) const { return inventory->stack_at(slot); }

    // Starts from the default hotbar with every main slot empty. The tests rely on hotbar 0
    // holding 64 grass, 1 holding 64 dirt, 2 holding 64 stone and 5 holding 64 torches.
    std::shared_ptr<PlayerInventory> inventory = std::make_shared<PlayerInventory>(PlayerInventory::with_default_hotbar());
    // At 1000, a sort press sets the pressed deadline to 1160, distinct from the 0 that close
    // leaves.
    std::uint32_t ticks_ms = 1000;
    std::optional<Point> pointer;
    std::unique_ptr<InventoryMenu> menu;
};

TEST_F(InventoryMenuTest, LayoutAt1024By768And400By300) {
    // The 530 by 372 panel is centred: (1024 - 530) / 2 = 247 and (768 - 372) / 2 = 198. The sort
    // button's left edge is 52 pixels in from the panel's right edge, and its top is 10 below the
    // panel's top.
    EXPECT_EQ(menu->panel_rect(), (Rect{247, 198, 530, 372}));
    EXPECT_EQ(menu->sort_button().rect, (Rect{725, 208, 24, 24}));
    EXPECT_EQ(menu->slot_rect_for(InventorySlotRef::main(0)), (Rect{275, 242, 42, 42}));
    // Slots are 42 pixels wide on a 48-pixel pitch, ten per row. So main 11 is row 1, column 1,
    // and main 49 is row 4, column 9, at 275 + 9 * 48 = 707 and 242 + 4 * 48 = 434.
    EXPECT_EQ(menu->slot_rect_for(InventorySlotRef::main(11)), (Rect{323, 290, 42, 42}));
    EXPECT_EQ(menu->slot_rect_for(InventorySlotRef::main(49)), (Rect{707, 434, 42, 42}));
    // The hotbar row starts 24 pixels below the last main row: 434 + 42 = 476, then 500.
    EXPECT_EQ(menu->slot_rect_for(InventorySlotRef::hotbar(0)), (Rect{275, 500, 42, 42}));
    EXPECT_EQ(menu->slot_rect_for(InventorySlotRef::hotbar(9)), (Rect{707, 500, 42, 42}));
    // Hotbar 10 and main 50 are one past the ends and throw LookupError.
    EXPECT_THROW(menu->slot_rect_for(InventorySlotRef::hotbar(10)), LookupError);
    EXPECT_THROW(menu->slot_rect_for(InventorySlotRef::main(50)), LookupError);

    menu->resize({400, 300});
    // The panel is not clamped to the window: (400 - 530) / 2 = -65 and (300 - 372) / 2 = -36, and
    // the slots move with it.
    EXPECT_EQ(menu->panel_rect(), (Rect{-65, -36, 530, 372}));
    EXPECT_EQ(menu->slot_rect_for(InventorySlotRef::main(0)), (Rect{-37, 8, 42, 42}));
    EXPECT_EQ(menu->slot_rect_for(InventorySlotRef::hotbar(0)), (Rect{-37, 266, 42, 42}));
}

TEST_F(InventoryMenuTest, HitTestingFindsSlotsOnlyWhileOpen) {
    EXPECT_EQ(menu->slot_ref_at_position({275, 242}), InventorySlotRef::main(0));
    // Slot rectangles are half-open: 275 + 42 = 317, so x 316 hits and x 317 falls in the gap.
    EXPECT_EQ(menu->slot_ref_at_position({316, 283}), InventorySlotRef::main(0));
    EXPECT_EQ(menu->slot_ref_at_position({317, 283}), std::nullopt);
    // This point is hotbar 9's last pixel: 707 + 41 and 500 + 41.
    EXPECT_EQ(menu->slot_ref_at_position({748, 541}), InventorySlotRef::hotbar(9));
    EXPECT_EQ(menu->slot_ref_at_position({10, 10}), std::nullopt);

    // Once closed, hit testing and snapshots return nothing. Every event, including a press on the
    // sort button, goes unhandled and leaves the inventory unchanged.
    menu->close();
    EXPECT_EQ(menu->slot_ref_at_position({280, 250}), std::nullopt);
    EXPECT_EQ(menu->draw_snapshot(), std::nullopt);
    for (const UiEvent& event : {UiEvent::button_down(LEFT_MOUSE_BUTTON, {280, 505}),
                                 UiEvent::button_down(RIGHT_MOUSE_BUTTON, {280, 505}), UiEvent::motion({1, 1}),
                                 UiEvent::button_up(LEFT_MOUSE_BUTTON, {280, 505}),
                                 UiEvent::button_down(LEFT_MOUSE_BUTTON, rect_centre(menu->sort_button().rect))}) {
        EXPECT_FALSE(menu->handle_event(event));
    }
    EXPECT_TRUE(same_slots(*inventory, PlayerInventory::with_default_hotbar()));
}

TEST_F(InventoryMenuTest, PressesOffStacksAndOtherEventsAreNotHandled) {
    // Main slots start empty, so neither a left nor a right press there does anything. Middle
    // presses, motion or releases with no drag, and key presses are ignored too.
    EXPECT_FALSE(press(LEFT_MOUSE_BUTTON, slot_centre(InventorySlotRef::main(0))));
    EXPECT_FALSE(press(LEFT_MOUSE_BUTTON, {10, 10}));
    EXPECT_FALSE(press(RIGHT_MOUSE_BUTTON, slot_centre(InventorySlotRef::main(0))));
    EXPECT_FALSE(press(MIDDLE_MOUSE_BUTTON, slot_centre(InventorySlotRef::hotbar(0))));
    EXPECT_FALSE(move({300, 300}));
    EXPECT_FALSE(release(LEFT_MOUSE_BUTTON, {300, 300}));
    EXPECT_FALSE(menu->handle_event(UiEvent::key_down(keys::ESCAPE)));
    EXPECT_EQ(menu->drag_state(), std::nullopt);
}

TEST_F(InventoryMenuTest, ADragKeepsTheStackInPlaceUntilTheRelease) {
    const Point start = slot_centre(InventorySlotRef::hotbar(2));
    ASSERT_TRUE(press(LEFT_MOUSE_BUTTON, start));
    // The drag records the source slot, a copy of its stack and the press point, while the slot
    // itself keeps the stack.
    EXPECT_EQ(menu->drag_state(), (InventoryDragState{InventorySlotRef::hotbar(2), InventoryStack::of(INVENTORY_MENU_STONE, 64), start}));
    // Another left press during a drag is reported as handled, and the move after it still updates
    // the drag's cursor.
    EXPECT_TRUE(press(LEFT_MOUSE_BUTTON, {5, 5}));
    EXPECT_TRUE(move({600, 700}));
    EXPECT_EQ(menu->drag_state()->cursor_position, (Point{600, 700}));
    // A right press during a drag splits and leaves the drag as it was.
    EXPECT_TRUE(press(RIGHT_MOUSE_BUTTON, slot_centre(InventorySlotRef::hotbar(0))));
    // The split keeps 32 of grass's 64 and puts 32 into main 0, the first empty main slot.
    EXPECT_EQ(at(InventorySlotRef::hotbar(0)), InventoryStack::of(INVENTORY_MENU_GRASS, 32));
    EXPECT_EQ(at(InventorySlotRef::main(0)), InventoryStack::of(INVENTORY_MENU_GRASS, 32));
    EXPECT_EQ(menu->drag_state()->cursor_position, (Point{600, 700}));
    EXPECT_EQ(at(InventorySlotRef::hotbar(2)), InventoryStack::of(INVENTORY_MENU_STONE, 64));

    // Closing cancels the drag with the source still full, and no drop is queued.
    menu->close();
    EXPECT_EQ(menu->drag_state(), std::nullopt);
    EXPECT_EQ(at(InventorySlotRef::hotbar(2)), InventoryStack::of(INVENTORY_MENU_STONE, 64));
    EXPECT_TRUE(menu->consume_stack_drop_requests().empty());
}

TEST_F(InventoryMenuTest, ReleaseTable) {
    const auto source = InventorySlotRef::main(0);
    const auto target = InventorySlotRef::main(1);
    // Ten pixels in from the panel's bottom-left corner, inside the panel but on no slot.
    const Point panel_gap{menu->panel_rect().x + 10, menu->panel_rect().bottom() - 10};
    const Point outside{100, 100};
    const struct {
        const char* name;
        InventoryStack target_before;
        std::optional<Point> release_at;  // the target's centre when absent
        InventoryStack source_after;
        InventoryStack target_after;
        bool drops;
    } cases[] = {
        {"merge", InventoryStack::of(INVENTORY_MENU_DIRT, 60), {}, InventoryStack::of(INVENTORY_MENU_DIRT, 6), InventoryStack::of(INVENTORY_MENU_DIRT, 64), false},
        {"full target", InventoryStack::of(INVENTORY_MENU_DIRT, 64), {}, InventoryStack::of(INVENTORY_MENU_DIRT, 10), InventoryStack::of(INVENTORY_MENU_DIRT, 64), false},
        {"move", InventoryStack::empty(), {}, InventoryStack::empty(), InventoryStack::of(INVENTORY_MENU_DIRT, 10), false},
        {"swap", InventoryStack::of(SAND, 3), {}, InventoryStack::of(SAND, 3), InventoryStack::of(INVENTORY_MENU_DIRT, 10), false},
        {"same slot", InventoryStack::of(SAND, 3), slot_centre(source), InventoryStack::of(INVENTORY_MENU_DIRT, 10),
         InventoryStack::of(SAND, 3), false},
        {"inside panel off slots", InventoryStack::of(SAND, 3), panel_gap, InventoryStack::of(INVENTORY_MENU_DIRT, 10),
         InventoryStack::of(SAND, 3), false},
        {"sort button", InventoryStack::of(SAND, 3), rect_centre(menu->sort_button().rect), InventoryStack::of(INVENTORY_MENU_DIRT, 10),
         InventoryStack::of(SAND, 3), false},
        {"outside panel", InventoryStack::of(SAND, 3), outside, InventoryStack::empty(), InventoryStack::of(SAND, 3), true},
    };
    // A merge tops the target up to 64 (60 + 4) and leaves 6 of the 10 in the source. A full
    // target leaves both stacks as they were, and a different kind swaps.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Both slots are reset for every row, so the rows do not depend on each other.
        inventory->main_stacks[0] = InventoryStack::of(INVENTORY_MENU_DIRT, 10);
        inventory->main_stacks[1] = row.target_before;
        const auto hotbar_before = inventory->hotbar_stacks;
        ASSERT_TRUE(press(LEFT_MOUSE_BUTTON, slot_centre(source)));
        const Point to = row.release_at.value_or(slot_centre(target));
        EXPECT_TRUE(move(to));
        EXPECT_TRUE(release(LEFT_MOUSE_BUTTON, to));
        EXPECT_EQ(menu->drag_state(), std::nullopt);
        EXPECT_EQ(at(source), row.source_after);
        EXPECT_EQ(at(target), row.target_after);
        // Every row touches only main slots, so the hotbar must come through unchanged.
        EXPECT_EQ(inventory->hotbar_stacks, hotbar_before);
        const auto requests = menu->consume_stack_drop_requests();
        // Only a release outside the panel empties the source and queues a request for the whole
        // stack. A release on the source, on the sort button or in a gap leaves both slots as they
        // were.
        if (row.drops) {
            ASSERT_EQ(requests.size(), 1U);
            EXPECT_EQ(requests[0].stack, InventoryStack::of(INVENTORY_MENU_DIRT, 10));
        } else {
            EXPECT_TRUE(requests.empty());
        }
        // Consuming drains the queue, so a second call returns nothing.
        EXPECT_TRUE(menu->consume_stack_drop_requests().empty());
    }
}

TEST_F(InventoryMenuTest, DragsSwapAcrossGroupsAndDropsQueueInOrder) {
    // A drop on an empty slot moves the whole stack from the hotbar to main 5, and a drop on a
    // filled slot of another kind swaps the two.
    drag(InventorySlotRef::hotbar(0), slot_centre(InventorySlotRef::main(5)));
    EXPECT_EQ(at(InventorySlotRef::main(5)), InventoryStack::of(INVENTORY_MENU_GRASS, 64));
    EXPECT_TRUE(at(InventorySlotRef::hotbar(0)).is_empty());
    drag(InventorySlotRef::hotbar(1), slot_centre(InventorySlotRef::hotbar(2)));
    EXPECT_EQ(at(InventorySlotRef::hotbar(1)), InventoryStack::of(INVENTORY_MENU_STONE, 64));
    EXPECT_EQ(at(InventorySlotRef::hotbar(2)), InventoryStack::of(INVENTORY_MENU_DIRT, 64));

    // Both release points lie outside the panel, so each queues a drop, kept in release order.
    drag(InventorySlotRef::hotbar(5), {1000, 10});
    drag(InventorySlotRef::main(5), {3, 760});
    const auto requests = menu->consume_stack_drop_requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].stack, InventoryStack::of(item_id(ItemType::TORCH), 64));
    EXPECT_EQ(requests[1].stack, InventoryStack::of(INVENTORY_MENU_GRASS, 64));
    // Closing leaves the queue alone.
    drag(InventorySlotRef::hotbar(3), {3, 3});
    menu->close();
    EXPECT_EQ(menu->consume_stack_drop_requests().size(), 1U);
}

TEST_F(InventoryMenuTest, RightClickSplitsIntoTheFirstEmptyMainSlotThenTheHotbar) {
    inventory->main_stacks[0] = InventoryStack::of(INVENTORY_MENU_DIRT, 3);
    inventory->main_stacks[4] = InventoryStack::of(INVENTORY_MENU_DIRT, 7);
    // Seven splits into four kept and three moved, and main 0 is occupied, so the three go to main
    // 1.
    EXPECT_TRUE(press(RIGHT_MOUSE_BUTTON, slot_centre(InventorySlotRef::main(4))));
    EXPECT_EQ(at(InventorySlotRef::main(4)), InventoryStack::of(INVENTORY_MENU_DIRT, 4));
    EXPECT_EQ(at(InventorySlotRef::main(1)), InventoryStack::of(INVENTORY_MENU_DIRT, 3));

    for (auto& stack : inventory->main_stacks) {
        stack = InventoryStack::of(SAND, 7);
    }
    inventory->hotbar_stacks[6] = InventoryStack::empty();
    // With every main slot full, the split falls through to hotbar 6, the only empty slot.
    EXPECT_TRUE(press(RIGHT_MOUSE_BUTTON, slot_centre(InventorySlotRef::main(9))));
    EXPECT_EQ(at(InventorySlotRef::main(9)), InventoryStack::of(SAND, 4));
    EXPECT_EQ(at(InventorySlotRef::hotbar(6)), InventoryStack::of(SAND, 3));

    // A single item cannot be split, and with no empty slot left neither can a stack of 7. Both
    // presses are still reported as handled and change nothing.
    inventory->main_stacks[2] = InventoryStack::of(SAND, 1);
    const PlayerInventory before = *inventory;
    EXPECT_TRUE(press(RIGHT_MOUSE_BUTTON, slot_centre(InventorySlotRef::main(2))));
    EXPECT_TRUE(press(RIGHT_MOUSE_BUTTON, slot_centre(InventorySlotRef::main(3))));  // no empty slot left
    EXPECT_TRUE(same_slots(*inventory, before));
}

TEST_F(InventoryMenuTest, SortButtonSortsMainSlotsAndShowsPressedFor160Ms) {
    inventory->main_stacks[0] = InventoryStack::of(INVENTORY_MENU_GRASS, 64);
    inventory->main_stacks[3] = InventoryStack::of(INVENTORY_MENU_DIRT, 10);
    inventory->main_stacks[7] = InventoryStack::of(INVENTORY_MENU_DIRT, 60);
    inventory->select_hotbar_index(4);
    const auto hotbar = inventory->hotbar_stacks;
    pointer = rect_centre(menu->sort_button().rect);
    // Captured before sorting, for comparison with a snapshot taken after the slots change.
    const auto idle = menu->draw_snapshot();
    EXPECT_TRUE(press(LEFT_MOUSE_BUTTON, *pointer));
    // Sorting merges the two dirt stacks, 10 + 60, into 64 and 6, and packs the main slots from
    // index 0. The hotbar and its selection are untouched.
    EXPECT_EQ(at(InventorySlotRef::main(0)), InventoryStack::of(INVENTORY_MENU_DIRT, 64));
    EXPECT_EQ(at(InventorySlotRef::main(1)), InventoryStack::of(INVENTORY_MENU_DIRT, 6));
    EXPECT_EQ(at(InventorySlotRef::main(2)), InventoryStack::of(INVENTORY_MENU_GRASS, 64));
    EXPECT_TRUE(at(InventorySlotRef::main(3)).is_empty());
    EXPECT_EQ(inventory->hotbar_stacks, hotbar);
    EXPECT_EQ(inventory->selected_hotbar_index, 4);
    // The pressed look lasts 160 ms from the press: 1000 + 160 = 1160. The end is exclusive, so
    // 1159 still shows pressed and 1160 does not.
    EXPECT_EQ(menu->sort_button_pressed_until_ms(), 1160U);

    EXPECT_TRUE(menu->draw_snapshot()->sort_button_pressed);
    ticks_ms = 1159;
    EXPECT_TRUE(menu->draw_snapshot()->sort_button_pressed);
    ticks_ms = 1160;
    EXPECT_FALSE(menu->draw_snapshot()->sort_button_pressed);

    ticks_ms = 2000;
    EXPECT_TRUE(press(LEFT_MOUSE_BUTTON, *pointer));
    // Closing clears the deadline to 0, so a press just before closing does not show in the
    // reopened screen.
    menu->close();
    EXPECT_EQ(menu->sort_button_pressed_until_ms(), 0U);
    menu->open();
    EXPECT_FALSE(menu->draw_snapshot()->sort_button_pressed);
    // The sort changed the slots, so this snapshot differs from the idle one.
    EXPECT_NE(idle, menu->draw_snapshot());
}

TEST_F(InventoryMenuTest, DrawSnapshotChangesOnlyWithWhatTheScreenShows) {
    inventory->main_stacks[10] = InventoryStack::of(INVENTORY_MENU_DIRT, 5);
    const Rect hotbar_slot = menu->slot_rect_for(InventorySlotRef::hotbar(3));
    pointer = Point{hotbar_slot.x + 2, hotbar_slot.y + 2};
    const auto first = menu->draw_snapshot();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->hovered_slot, InventorySlotRef::hotbar(3));
    EXPECT_EQ(first->screen_size, (TextSize{1024, 768}));
    EXPECT_EQ(first->panel_rect, menu->panel_rect());
    EXPECT_EQ(first->main_stacks[10], (InventoryStackSnapshot{INVENTORY_MENU_DIRT, 5}));
    EXPECT_EQ(first->hotbar_stacks[0], (InventoryStackSnapshot{INVENTORY_MENU_GRASS, 64}));
    EXPECT_EQ(first->drag, std::nullopt);
    // Moving to the slot's last pixel keeps the same hovered slot, and the snapshots compare equal
    // because nothing shown has changed.
    pointer = Point{hotbar_slot.right() - 1, hotbar_slot.bottom() - 1};
    EXPECT_EQ(menu->draw_snapshot(), first);

    // Over an empty slot or a gap nothing is hovered.
    pointer = slot_centre(InventorySlotRef::main(0));
    EXPECT_EQ(menu->draw_snapshot()->hovered_slot, std::nullopt);
    pointer = std::nullopt;
    EXPECT_EQ(menu->draw_snapshot()->hovered_slot, std::nullopt);

    inventory->select_hotbar_index(7);
    EXPECT_EQ(menu->draw_snapshot()->selected_hotbar_index, 7);

    pointer = slot_centre(InventorySlotRef::main(10));
    ASSERT_TRUE(press(LEFT_MOUSE_BUTTON, *pointer));
    const auto dragging = menu->draw_snapshot();
    // While dragging, nothing is hovered. The drag snapshot carries the group, index, content id,
    // count and cursor, so a one-pixel move changes it.
    EXPECT_EQ(dragging->hovered_slot, std::nullopt);
    EXPECT_EQ(dragging->drag, (InventoryDragSnapshot{InventorySlotGroup::MAIN, 10, INVENTORY_MENU_DIRT, 5, *pointer}));
    move({pointer->x + 1, pointer->y});
    EXPECT_NE(menu->draw_snapshot(), dragging);
}

// ---- Pixels -------------------------------------------------------------------------------

Surface checkerboard(int width, int height) {
    // Alternating 32-pixel squares in two opaque colours.
    Surface surface(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool dark = ((x / 32) + (y / 32)) % 2 == 0;
            surface.set_pixel(x, y, dark ? Color{40, 90, 60, 255} : Color{150, 190, 230, 255});
        }
    }
    return surface;
}

// The opaque background under a layer of (0, 0, 0, alpha), blended as images are placed.
Color dimmed(Color background, int alpha) {
    const auto channel = [&](std::uint8_t value) {
        // Rounds to the nearest value in integer arithmetic: for value 200 and alpha 95, (200 *
        // 160 + 127) / 255 = 125.
        return static_cast<std::uint8_t>((value * (255 - alpha) + 127) / 255);
    };
    return {channel(background.r), channel(background.g), channel(background.b), 255};
}

void fill(Surface& surface, const Rect& rect, Color color) {
    // Clipping to the surface lets rectangles with negative or oversized coordinates be filled
    // without writing out of range.
    const Rect area = rect.intersection(surface.rect());
    for (int y = area.top(); y < area.bottom(); ++y) {
        for (int x = area.left(); x < area.right(); ++x) {
            surface.set_pixel(x, y, color);
        }
    }
}

void outline(Surface& surface, const Rect& rect, Color color, int width) {
    // Four bands of the given width lie inside the rectangle, on the top, bottom, left and right,
    // overlapping at the corners.
    fill(surface, {rect.x, rect.y, rect.width, width}, color);
    fill(surface, {rect.x, rect.bottom() - width, rect.width, width}, color);
    fill(surface, {rect.x, rect.y, width, rect.height}, color);
    fill(surface, {rect.right() - width, rect.y, width, rect.height}, color);
}

// A 6-pixel inset turns a 42-pixel slot into the 30 by 30 area where icons go.
Rect inner_of(const Rect& slot) { return {slot.x + 6, slot.y + 6, slot.width - 12, slot.height - 12}; }

class InventoryMenuPixelsTest : public InventoryMenuTest {
protected:
    InventoryIconCache icons;
};

TEST_F(InventoryMenuPixelsTest, OpenScreenMatchesTheReferenceDrawing) {
    // Single items only, so every slot shows an icon or the empty fill and no count.
    for (int index = 0; index < HOTBAR_SLOT_COUNT; ++index) {
        inventory->hotbar_stacks[static_cast<std::size_t>(index)] =
            InventoryStack::of(DEFAULT_HOTBAR_CONTENT_IDS[static_cast<std::size_t>(index)], 1);
    }
    inventory->main_stacks[12] = InventoryStack::of(INVENTORY_MENU_GRASS, 1);
    inventory->select_hotbar_index(3);
    Surface surface = checkerboard(1024, 768);
    const Surface background = checkerboard(1024, 768);
    menu->draw(surface, icons);
    testing::save_picture(surface, "inventory_menu_open_1024x768");

    Surface reference(1024, 768);
    for (int y = 0; y < 768; ++y) {
        for (int x = 0; x < 1024; ++x) {
            // The whole window is first dimmed with black at alpha 95, then the panel, its border
            // and the slots are painted over it in order.
            reference.set_pixel(x, y, dimmed(background.pixel(x, y), 95));
        }
    }
    fill(reference, menu->panel_rect(), Menu::PANEL_COLOR);
    outline(reference, menu->panel_rect(), Menu::PANEL_BORDER_COLOR, 3);
    // The reference does not model the sort button or the icon areas of filled slots, so those
    // areas are left out of the comparison.
    std::vector<Rect> skipped{menu->sort_button().rect};
    const auto draw_slot = [&](const InventorySlotRef& slot, bool selected) {
        const Rect rect = menu->slot_rect_for(slot);
        fill(reference, rect, Menu::SLOT_FILL_COLOR);
        outline(reference, rect, selected ? Menu::SELECTED_SLOT_BORDER_COLOR : Menu::SLOT_BORDER_COLOR, 3);
        if (at(slot).is_empty()) {
            fill(reference, inner_of(rect), Menu::EMPTY_SLOT_FILL_COLOR);
        } else {
            skipped.push_back(inner_of(rect));
        }
    };
    for (int index = 0; index < MAIN_INVENTORY_SLOT_COUNT; ++index) {
        draw_slot(InventorySlotRef::main(index), false);
    }
    for (int index = 0; index < HOTBAR_SLOT_COUNT; ++index) {
        // Only hotbar 3 is selected and gets the highlight border.
        draw_slot(InventorySlotRef::hotbar(index), index == 3);
    }
    int differing = 0;
    for (int y = 0; y < 768; ++y) {
        for (int x = 0; x < 1024; ++x) {
            const bool skip = std::ranges::any_of(skipped, [&](const Rect& rect) { return rect.contains({x, y}); });
            differing += !skip && surface.pixel(x, y) != reference.pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);

    // The named colours, written without blending.
    EXPECT_EQ(surface.pixel(247 + 10, 198 + 5), (Color{164, 164, 164, 238}));
    EXPECT_EQ(surface.pixel(275 + 4, 242 + 4), (Color{66, 66, 66, 235}));
    const Rect selected = menu->slot_rect_for(InventorySlotRef::hotbar(3));
    EXPECT_EQ(surface.pixel(selected.x, selected.y), (Color{255, 232, 64, 255}));
    // Column right - 3 is the innermost column of the 3-pixel right border.
    EXPECT_EQ(surface.pixel(selected.right() - 3, selected.bottom() - 1), (Color{255, 232, 64, 255}));

    // Icons: the block's cached icon, blended over the slot (opaque atlas texels copy through).
    const Rect grass_inner = inner_of(menu->slot_rect_for(InventorySlotRef::main(12)));
    const Surface* icon = icons.get_scaled_icon(INVENTORY_MENU_GRASS, {30, 30});
    ASSERT_NE(icon, nullptr);
    int opaque = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            // Every texel of the 30 by 30 grass icon is opaque, so all 900 are checked to copy
            // through unchanged.
            if (icon->pixel(x, y).a == 255) {
                ++opaque;
                EXPECT_EQ(surface.pixel(grass_inner.x + x, grass_inner.y + y), icon->pixel(x, y));
            }
        }
    }
    EXPECT_EQ(opaque, 900);
    // The sort button: a rounded face in the slot colour with a white label.
    const Rect sort = menu->sort_button().rect;
    EXPECT_EQ(surface.pixel(sort.x + 2, sort.center_y()), Menu::SLOT_FILL_COLOR);
    EXPECT_GT(testing::count_pixels(surface, {255, 255, 255, 255}, sort), 0);
}

TEST_F(InventoryMenuPixelsTest, CountsAreDrawnFromTwoUpAndTheSortButtonShowsPressed) {
    inventory->main_stacks[0] = InventoryStack::of(item_id(ItemType::STICK), 1);
    inventory->main_stacks[1] = InventoryStack::of(item_id(ItemType::STICK), 2);
    Surface surface(1024, 768, {0, 0, 0, 255});
    ticks_ms = 500;
    menu->draw(surface, icons);
    const Rect one = menu->slot_rect_for(InventorySlotRef::main(0));
    const Rect two = menu->slot_rect_for(InventorySlotRef::main(1));
    // The label's corner region: right of and below the icon.
    const auto label_area = [](const Rect& slot) { return Rect{slot.x + 20, slot.bottom() - 6, 18, 4}; };
    // The area's 18 columns lie between x + 20 and the 3-pixel right border. Of its 4 rows, the
    // first three sit between the icon area, which ends at bottom - 6, and the bottom border,
    // which fills the fourth. So a slot with no label shows 18 * 3 fill pixels there, and a count
    // of 2 covers some of them.
    EXPECT_EQ(testing::count_pixels(surface, Menu::SLOT_FILL_COLOR, label_area(one)), 18 * 3);
    EXPECT_LT(testing::count_pixels(surface, Menu::SLOT_FILL_COLOR, label_area(two)), 18 * 3);
    EXPECT_GT(testing::count_pixels(surface, {255, 255, 255, 255}, two), 0);

    // The press at tick 500 is handled, and the next draw paints the button face in the pressed
    // colour.
    ASSERT_TRUE(press(LEFT_MOUSE_BUTTON, rect_centre(menu->sort_button().rect)));
    menu->draw(surface, icons);
    const Rect sort = menu->sort_button().rect;
    EXPECT_EQ(surface.pixel(sort.x + 2, sort.center_y()), Menu::SORT_BUTTON_PRESSED_COLOR);
    testing::save_picture(surface, "inventory_menu_sort_pressed");
}

TEST_F(InventoryMenuPixelsTest, DragDrawsTheStackAtTheCursorAndEmptiesTheSource) {
    inventory->main_stacks[3] = InventoryStack::of(INVENTORY_MENU_DIRT, 17);
    pointer = Point{640, 650};
    ASSERT_TRUE(press(LEFT_MOUSE_BUTTON, slot_centre(InventorySlotRef::main(3))));
    ASSERT_TRUE(move(*pointer));
    Surface surface = checkerboard(1024, 768);
    menu->draw(surface, icons);
    testing::save_picture(surface, "inventory_menu_drag");

    const Rect source_inner = inner_of(menu->slot_rect_for(InventorySlotRef::main(3)));
    // The source slot is drawn empty during the drag, although the inventory still holds its
    // stack.
    EXPECT_EQ(testing::count_pixels(surface, Menu::EMPTY_SLOT_FILL_COLOR, source_inner), 30 * 30);
    // The dragged copy is a 42-pixel slot centred on the cursor, with a 2-pixel highlight border.
    // A translucent black shadow is written just right of it and just below it.
    const Rect dragged{640 - 21, 650 - 21, 42, 42};
    EXPECT_EQ(surface.pixel(dragged.x, dragged.y), Menu::SELECTED_SLOT_BORDER_COLOR);
    EXPECT_EQ(surface.pixel(dragged.x + 1, dragged.y + 1), Menu::SELECTED_SLOT_BORDER_COLOR);
    EXPECT_EQ(surface.pixel(dragged.x + 2, dragged.y + 2), Menu::SLOT_FILL_COLOR);
    EXPECT_EQ(surface.pixel(dragged.right() + 1, dragged.y + 10), (Color{0, 0, 0, 90}));
    EXPECT_EQ(surface.pixel(dragged.x + 10, dragged.bottom() + 2), (Color{0, 0, 0, 90}));
    const Surface* icon = icons.get_scaled_icon(INVENTORY_MENU_DIRT, {30, 30});
    // The icon's first pixel lands 6 pixels in, the same inset as inside a slot.
    EXPECT_EQ(surface.pixel(dragged.x + 6, dragged.y + 6), icon->pixel(0, 0));
    // No tooltip during a drag, though the pointer is over a filled slot now.
    pointer = slot_centre(InventorySlotRef::hotbar(0));
    Surface again = checkerboard(1024, 768);
    menu->draw(again, icons);
    EXPECT_EQ(testing::count_pixels(again, Menu::TOOLTIP_BORDER_COLOR, again.rect()), 0);
}

TEST_F(InventoryMenuPixelsTest, TooltipBesideTheSlotFlipsLeftNearTheRightEdge) {
    // Rebuilding at 600 by 400 brings the last hotbar slot close enough to the right edge that its
    // tooltip flips to the left.
    build({600, 400});
    const Rect last = menu->slot_rect_for(InventorySlotRef::hotbar(9));
    pointer = rect_centre(last);
    Surface surface = checkerboard(600, 400);
    menu->draw(surface, icons);
    testing::save_picture(surface, "inventory_menu_tooltip_right_edge");
    // Its top-right border pixel is 8 pixels left of the slot, level with the slot's top.
    EXPECT_EQ(surface.pixel(last.x - 8 - 1, last.y), Menu::TOOLTIP_BORDER_COLOR);
    EXPECT_NE(surface.pixel(last.x - 8, last.y), Menu::TOOLTIP_BORDER_COLOR);
    // No tooltip border reaches right of the slot, and its fill appears on the left within the 60
    // rows from the slot's top.
    EXPECT_EQ(testing::count_pixels(surface, Menu::TOOLTIP_BORDER_COLOR, {last.right(), 0, 600 - last.right(), 400}), 0);
    EXPECT_GT(testing::count_pixels(surface, Menu::TOOLTIP_FILL_COLOR, {0, last.y, last.x, 60}), 0);

    // A slot with room on its right gets the tooltip there.
    const Rect first = menu->slot_rect_for(InventorySlotRef::hotbar(0));
    pointer = rect_centre(first);
    Surface left = checkerboard(600, 400);
    menu->draw(left, icons);
    testing::save_picture(left, "inventory_menu_tooltip");
    // On the right, the tooltip's left border starts exactly 8 pixels after the slot's right edge.
    EXPECT_EQ(left.pixel(first.right() + 8, first.y), Menu::TOOLTIP_BORDER_COLOR);
    EXPECT_NE(left.pixel(first.right() + 7, first.y), Menu::TOOLTIP_BORDER_COLOR);
}

TEST_F(InventoryMenuPixelsTest, TooltipIsKeptInsideTheWindowAndClosedScreensDrawNothing) {
    build({400, 300});
    // The lowest hotbar slot's tooltip would run past the bottom edge; it is pushed up to 4 px above it.
    const Rect slot = menu->slot_rect_for(InventorySlotRef::hotbar(1));
    pointer = rect_centre(slot);
    Surface surface(400, 300, {0, 0, 0, 255});
    menu->draw(surface, icons);
    EXPECT_EQ(testing::count_pixels(surface, Menu::TOOLTIP_BORDER_COLOR, {0, 296, 400, 4}), 0);
    EXPECT_GT(testing::count_pixels(surface, Menu::TOOLTIP_BORDER_COLOR, {0, 294, 400, 2}), 0);

    menu->close();
    // The distinctive starting colour must survive on every pixel, since a closed menu draws
    // nothing.
    Surface untouched(400, 300, {1, 2, 3, 255});
    menu->draw(untouched, icons);
    EXPECT_EQ(testing::count_pixels(untouched, {1, 2, 3, 255}, untouched.rect()), 400 * 300);
}

}  // namespace
}  // namespace voxmire::ui
