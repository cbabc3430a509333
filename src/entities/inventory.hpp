// The player's inventory: 10 hotbar slots and 50 main slots of immutable stacks, the selected
// hotbar slot, the stack moves of pickup, placing, eating, the drop key and the inventory screen,
// and the inventory's rows in "world.json". `Hotbar` is a stateless view over it. The player
// owns one inventory for the whole run; only the main thread touches it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "world/block_registry.hpp"
#include "world/item_registry.hpp"

namespace voxmire {

inline constexpr int HOTBAR_SLOT_COUNT = 10;
inline constexpr int MAIN_INVENTORY_COLUMNS = 10;
inline constexpr int MAIN_INVENTORY_ROWS = 5;
inline constexpr int MAIN_INVENTORY_SLOT_COUNT = MAIN_INVENTORY_COLUMNS * MAIN_INVENTORY_ROWS;
inline constexpr std::array<int, HOTBAR_SLOT_COUNT> DEFAULT_HOTBAR_CONTENT_IDS = {
    block_id(BlockType::GRASS), block_id(BlockType::DIRT),    block_id(BlockType::STONE),
    block_id(BlockType::SAND),  block_id(BlockType::LAMP),    item_id(ItemType::TORCH),
    block_id(BlockType::OAK_LOG), block_id(BlockType::WATER), block_id(BlockType::LAVA),
    block_id(BlockType::TALL_GRASS)};

// An immutable (content, count). Only the validating factories build one, so every value in a
// slot is valid: an empty stack is always (0, 0) and no count exceeds its content's limit.
class InventoryStack {
public:
    InventoryStack() = default;

    // ArgumentError for a negative count, a non-positive content with a positive count, or a
    // count above the content's stack limit; a count of 0 gives the empty stack whatever the id.
    static InventoryStack of(std::int64_t content_id, std::int64_t count = 1);
    static InventoryStack empty() { return {}; }
    // A saved row {"content": name or null, "count": n}: LookupError for a missing key or an
    // unknown name (even with count 0), ArgumentError for a count that is not a whole number and
    // for the factory's refusals.
    static InventoryStack from_metadata(const nlohmann::ordered_json& row);
    nlohmann::ordered_json to_metadata() const;

    int content_id() const { return content_id_; }
    int count() const { return count_; }
    bool is_empty() const { return count_ == 0; }

    friend bool operator==(const InventoryStack&, const InventoryStack&) = default;

private:
    InventoryStack(int content_id, int count) : content_id_(content_id), count_(count) {}

    int content_id_ = 0;
    int count_ = 0;
};

enum class InventorySlotGroup { HOTBAR, MAIN };

constexpr std::string_view inventory_slot_group_text(InventorySlotGroup group) {
    return group == InventorySlotGroup::HOTBAR ? "hotbar" : "main";
}
// ArgumentError for any text other than "hotbar" and "main".
InventorySlotGroup parse_inventory_slot_group(std::string_view text);

// A slot address. A negative index is refused here (ArgumentError); the upper bound is checked
// where the reference is used (LookupError).
class InventorySlotRef {
public:
    InventorySlotRef(InventorySlotGroup group, std::int64_t index);
    static InventorySlotRef hotbar(std::int64_t index) { return {InventorySlotGroup::HOTBAR, index}; }
    static InventorySlotRef main(std::int64_t index) { return {InventorySlotGroup::MAIN, index}; }

    InventorySlotGroup group() const { return group_; }
    std::int64_t index() const { return index_; }

    friend bool operator==(const InventorySlotRef&, const InventorySlotRef&) = default;

private:
    InventorySlotGroup group_;
    std::int64_t index_;
};

struct HotbarSlot {
    int content_id = 0;
    int count = 0;
    std::string label;

    friend bool operator==(const HotbarSlot&, const HotbarSlot&) = default;
};

// The slot lists are fixed-size arrays, so they can never change length; every change replaces
// the stack value of a slot.
class PlayerInventory {
public:
    // Each group starts empty and takes the given stacks slot by slot (extra entries are
    // ignored); the selection then goes through select_hotbar_index, so a bad index leaves 0.
    explicit PlayerInventory(std::span<const InventoryStack> hotbar = {},
                             std::span<const InventoryStack> main = {}, std::int64_t selected_hotbar_index = 0);
    // The new player's inventory: the default hotbar contents at their limits, slot 0 selected.
    static PlayerInventory with_default_hotbar();

    const InventoryStack& selected_stack() const { return hotbar_stacks[static_cast<std::size_t>(selected_hotbar_index)]; }
    int selected_content_id() const { return selected_stack().content_id(); }
    // Takes `count` from the selected slot only; false, changing nothing, when it holds fewer.
    bool consume_selected_content(std::int64_t count = 1);

    // Every slot-reference operation raises LookupError "inventory slot index is out of range."
    // for an index at or past its group's size.
    const InventoryStack& stack_at(const InventorySlotRef& slot) const;
    InventoryStack take_stack(const InventorySlotRef& slot);
    // Half (rounded down) moves to the first empty main slot, else the first empty hotbar slot.
    bool split_stack_to_first_empty_slot(const InventorySlotRef& source);
    bool stacks_have_same_content(const InventorySlotRef& first, const InventorySlotRef& second) const;
    bool merge_stack_into_target(const InventorySlotRef& source, const InventorySlotRef& target);
    void swap_stacks(const InventorySlotRef& first, const InventorySlotRef& second);
    // Regroups the main slots by content, ordered by case-folded registry name, then id.
    void sort_main_stacks();

    std::int64_t available_capacity_for_content(std::int64_t content_id) const;
    // Tops up stacks of the content (hotbar first) before filling empty slots (hotbar first);
    // returns how many it took. This is the pickup acceptance of dropped stacks.
    std::int64_t add_content_up_to_capacity(std::int64_t content_id, std::int64_t count = 1);

    // Ignored unless 0 <= index < 10.
    void select_hotbar_index(std::int64_t index);
    // A positive (wheel-up) delta moves towards slot 0, wrapping to 9.
    void scroll_hotbar(std::int64_t wheel_delta);

    // {"hotbar": [10 rows], "main": [50 rows]}.
    nlohmann::ordered_json to_metadata() const;
    // A non-object changes nothing; a group whose value is not an array stays as it is. A group
    // is replaced only after all its rows were read, so an error keeps the group being read and
    // the groups replaced before it. A row that cannot be read is SaveLoadError "World metadata
    // player inventory row {group}[{index}] is invalid: {row} ({the row's error})."
    void restore_from_metadata(const nlohmann::ordered_json& value);

    std::array<InventoryStack, HOTBAR_SLOT_COUNT> hotbar_stacks{};
    std::array<InventoryStack, MAIN_INVENTORY_SLOT_COUNT> main_stacks{};
    int selected_hotbar_index = 0;

private:
    InventoryStack& slot(const InventorySlotRef& ref);
};

// A view of the inventory's hotbar for the HUD, the interactions and the scene; it holds no
// state of its own and shares the inventory with its owner.
class Hotbar {
public:
    // Without an inventory it makes its own default one.
    Hotbar() : inventory(std::make_shared<PlayerInventory>(PlayerInventory::with_default_hotbar())) {}
    explicit Hotbar(std::shared_ptr<PlayerInventory> shared_inventory) : inventory(std::move(shared_inventory)) {}

    // A new list on every read, labelled "1" to "10".
    std::array<HotbarSlot, HOTBAR_SLOT_COUNT> slots() const;
    int selected_index() const { return inventory->selected_hotbar_index; }
    HotbarSlot selected_slot() const;
    int selected_content_id() const { return inventory->selected_content_id(); }
    void select_index(std::int64_t index) { inventory->select_hotbar_index(index); }
    void scroll(std::int64_t wheel_delta) { inventory->scroll_hotbar(wheel_delta); }

    std::shared_ptr<PlayerInventory> inventory;
};

}  // namespace voxmire

template <>
struct std::hash<voxmire::InventorySlotRef> {
    std::size_t operator()(const voxmire::InventorySlotRef& ref) const noexcept {
        return std::hash<std::int64_t>{}(ref.index() * 2 + (ref.group() == voxmire::InventorySlotGroup::MAIN ? 1 : 0));
    }
};
