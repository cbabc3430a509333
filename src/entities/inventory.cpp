/*
 * Implements stack values, slot addressing, stack moves, pickup, hotbar selection and the save
 * rows of the player inventory. Moves between addressed slots go through the private slot lookup,
 * which checks the upper bound of a reference. Each changed slot then holds either an existing
 * stack or one built by InventoryStack::of, so the limit and empty-stack rules hold after every
 * move. Pickup first asks available_capacity_for_content, then fills slots in hotbar-first order.
 * Saving writes every slot as a row, loading rebuilds a whole group before replacing it, and
 * Hotbar reads the shared inventory on each call.
 */
#include "entities/inventory.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/errors.hpp"
#include "utils/numeric.hpp"
#include "utils/value_conversion.hpp"

namespace voxmire {

namespace {

// Shared text of the LookupError that both slot groups raise for an index at or past their size.
constexpr const char* SLOT_OUT_OF_RANGE = "inventory slot index is out of range.";

// Registry name of a content id, whichever definition kind get_inventory_definition holds for it;
// used for save rows and for sorting.
std::string content_name(int content_id) {
    return std::visit([](const auto* definition) { return std::string(definition->name); },
                      get_inventory_definition(content_id));
}

std::string case_folded(std::string text) {
    // Each character goes to std::tolower as unsigned char, because passing a negative char value
    // is undefined.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Every slot, hotbar 0 to 9 first, then main 0 to 49: the order in which pickup fills them.
std::array<InventoryStack*, HOTBAR_SLOT_COUNT + MAIN_INVENTORY_SLOT_COUNT> slots_hotbar_first(PlayerInventory& inventory) {
    // The array is exactly as long as both groups together, so next ends at 60.
    std::array<InventoryStack*, HOTBAR_SLOT_COUNT + MAIN_INVENTORY_SLOT_COUNT> slots{};
    std::size_t next = 0;
    for (InventoryStack& stack : inventory.hotbar_stacks) {
        slots[next++] = &stack;
    }
    for (InventoryStack& stack : inventory.main_stacks) {
        slots[next++] = &stack;
    }
    return slots;
}

template <std::size_t N>
void restore_group(const nlohmann::ordered_json& value, const char* key, std::array<InventoryStack, N>& stacks) {
    const auto found = value.find(key);
    // A missing key or a non-array value leaves the group as it was rather than clearing it.
    if (found == value.end() || !found->is_array()) {
        return;
    }
    // Rows are read into a fresh array, so the live group is untouched until every row has parsed;
    // slots past the last row end up empty instead of keeping their old stacks.
    std::array<InventoryStack, N> restored{};
    // Rows beyond the group's size are ignored: 12 hotbar rows read only the first 10.
    const std::size_t rows = std::min(found->size(), N);
    for (std::size_t index = 0; index < rows; ++index) {
        const nlohmann::ordered_json& row = (*found)[index];
        try {
            restored[index] = InventoryStack::from_metadata(row);
        } catch (const VoxmireError& error) {
            // A damaged row is a damaged world file: the load error, naming the row.
            throw SaveLoadError(fmt::format("World metadata player inventory row {}[{}] is invalid: {} ({}).", key,
                                            index, row.dump(), describe_exception(error)));
        }
    }
    stacks = restored;
}

template <std::size_t N>
nlohmann::ordered_json group_rows(const std::array<InventoryStack, N>& stacks) {
    // Every slot becomes a row, empty ones included, so a row's position is its slot index when
    // read back.
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const InventoryStack& stack : stacks) {
        rows.push_back(stack.to_metadata());
    }
    return rows;
}

}  // namespace

InventoryStack InventoryStack::of(std::int64_t content_id, std::int64_t count) {
    // The checks run in this order so that a count of 0 yields the empty stack before the id is
    // looked at: (0, 0) and (7, 0) both become (0, 0).
    if (count < 0) {
        throw ArgumentError("inventory stack count must not be negative.");
    }
    if (count == 0) {
        return {};
    }
    if (content_id <= 0) {
        throw ArgumentError("non-empty inventory stacks need a positive content id.");
    }
    // The stack limit bounds the count before it is narrowed to int.
    if (count > get_inventory_stack_limit(content_id)) {
        throw ArgumentError("inventory stack count exceeds the content stack limit.");
    }
    return {static_cast<int>(content_id), static_cast<int>(count)};
}

InventoryStack InventoryStack::from_metadata(const nlohmann::ordered_json& row) {
    if (!row.is_object()) {
        throw ArgumentError(fmt::format("inventory row must be an object, not {}.", row.dump()));
    }
    for (const char* key : {"content", "count"}) {
        if (!row.contains(key)) {
            throw LookupError(fmt::format("inventory row has no '{}'.", key));
        }
    }
    // A null content maps to id 0, which of accepts only with a count of 0; a null row with count
    // 3 is refused as a non-empty stack without content.
    const nlohmann::ordered_json& content = row["content"];
    std::int64_t content_id = 0;
    if (!content.is_null()) {
        if (!content.is_string()) {
            throw LookupError(fmt::format("unknown inventory content {}.", content.dump()));
        }
        content_id = get_inventory_content_id_by_name(content.get<std::string>());
    }
    // An empty optional means the value could not be taken as a whole number; the raw JSON value
    // is reported.
    const std::optional<std::int64_t> count = to_whole_number(row["count"]);
    if (!count) {
        throw ArgumentError(fmt::format("inventory stack count must be a whole number, not {}.", row["count"].dump()));
    }
    return of(content_id, *count);
}

nlohmann::ordered_json InventoryStack::to_metadata() const {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    // An empty stack is saved with a null content, which from_metadata reads back as id 0.
    row["content"] = is_empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(content_name(content_id_));
    row["count"] = count_;
    return row;
}

InventorySlotGroup parse_inventory_slot_group(std::string_view text) {
    // Only the exact group text matches, so case and surrounding spaces must agree.
    for (InventorySlotGroup group : {InventorySlotGroup::HOTBAR, InventorySlotGroup::MAIN}) {
        if (inventory_slot_group_text(group) == text) {
            return group;
        }
    }
    throw ArgumentError(fmt::format("'{}' is not a valid inventory slot group.", text));
}

InventorySlotRef::InventorySlotRef(InventorySlotGroup group, std::int64_t index) : group_(group), index_(index) {
    if (index < 0) {
        throw ArgumentError("inventory slot index must not be negative.");
    }
}

PlayerInventory::PlayerInventory(std::span<const InventoryStack> hotbar, std::span<const InventoryStack> main,
                                 std::int64_t selected_index) {
    // copy_n with the smaller size keeps slots past the given stacks empty and drops extra
    // entries.
    std::copy_n(hotbar.begin(), std::min<std::size_t>(hotbar.size(), hotbar_stacks.size()), hotbar_stacks.begin());
    std::copy_n(main.begin(), std::min<std::size_t>(main.size(), main_stacks.size()), main_stacks.begin());
    select_hotbar_index(selected_index);
}

PlayerInventory PlayerInventory::with_default_hotbar() {
    PlayerInventory inventory;
    for (std::size_t index = 0; index < DEFAULT_HOTBAR_CONTENT_IDS.size(); ++index) {
        const int content = DEFAULT_HOTBAR_CONTENT_IDS[index];
        // Each default content fills its hotbar slot up to that content's stack limit; the array
        // has one entry per hotbar slot.
        inventory.hotbar_stacks[index] = InventoryStack::of(content, get_inventory_stack_limit(content));
    }
    return inventory;
}

bool PlayerInventory::consume_selected_content(std::int64_t count) {
    const InventoryStack& selected = selected_stack();
    // A non-positive count is refused too, so the call can never add to the stack.
    if (count <= 0 || selected.is_empty() || selected.count() < count) {
        return false;
    }
    // Rebuilt through of, so using up the whole stack leaves the empty (0, 0) value: taking 5 from
    // 5 gives count 0.
    hotbar_stacks[static_cast<std::size_t>(selected_hotbar_index)] =
        InventoryStack::of(selected.content_id(), selected.count() - count);
    return true;
}

InventoryStack& PlayerInventory::slot(const InventorySlotRef& ref) {
    // InventorySlotRef refuses negative indexes, so after the size_t cast only the upper bound
    // needs checking.
    const std::size_t index = static_cast<std::size_t>(ref.index());
    if (ref.group() == InventorySlotGroup::HOTBAR) {
        if (index >= hotbar_stacks.size()) {
            throw LookupError(SLOT_OUT_OF_RANGE);
        }
        return hotbar_stacks[index];
    }
    if (index >= main_stacks.size()) {
        throw LookupError(SLOT_OUT_OF_RANGE);
    }
    return main_stacks[index];
}

const InventoryStack& PlayerInventory::stack_at(const InventorySlotRef& ref) const {
    // Reuses the checked lookup; the cast only lets the non-const slot run, and its result is
    // handed back as const.
    return const_cast<PlayerInventory*>(this)->slot(ref);
}

InventoryStack PlayerInventory::take_stack(const InventorySlotRef& ref) {
    InventoryStack& held = slot(ref);
    // The slot is left empty and its former stack goes to the caller.
    return std::exchange(held, InventoryStack::empty());
}

bool PlayerInventory::split_stack_to_first_empty_slot(const InventorySlotRef& source_ref) {
    InventoryStack& source = slot(source_ref);
    // A single item cannot be halved, so counts below 2 refuse the split.
    if (source.count() < 2) {
        return false;
    }
    // Unlike pickup, splitting looks in the main group first; the source is never chosen because
    // it holds at least 2.
    auto target = std::ranges::find_if(main_stacks, &InventoryStack::is_empty);
    if (target == main_stacks.end()) {
        target = std::ranges::find_if(hotbar_stacks, &InventoryStack::is_empty);
        if (target == hotbar_stacks.end()) {
            return false;
        }
    }
    // The moved half rounds down and the source keeps the larger part: 7 gives 3 to the target and
    // keeps 4.
    const int moved = source.count() / 2;
    *target = InventoryStack::of(source.content_id(), moved);
    source = InventoryStack::of(source.content_id(), source.count() - moved);
    return true;
}

bool PlayerInventory::stacks_have_same_content(const InventorySlotRef& first, const InventorySlotRef& second) const {
    // A slot never matches itself, so merging a slot into itself does nothing.
    if (first == second) {
        return false;
    }
    const InventoryStack& a = stack_at(first);
    const InventoryStack& b = stack_at(second);
    return !a.is_empty() && !b.is_empty() && a.content_id() == b.content_id();
}

bool PlayerInventory::merge_stack_into_target(const InventorySlotRef& source_ref, const InventorySlotRef& target_ref) {
    // Both references are looked up before the content check, so an out-of-range index raises
    // LookupError even when the contents differ.
    InventoryStack& source = slot(source_ref);
    InventoryStack& target = slot(target_ref);
    if (!stacks_have_same_content(source_ref, target_ref)) {
        return false;
    }
    // Only what fits under the target's limit moves: with limit 64, a target of 60 and a source of
    // 10 move 4, leaving 64 and 6. A full target gives 0 and the merge is refused.
    const int moved = std::min(get_inventory_stack_limit(target.content_id()) - target.count(), source.count());
    if (moved <= 0) {
        return false;
    }
    target = InventoryStack::of(target.content_id(), target.count() + moved);
    source = InventoryStack::of(source.content_id(), source.count() - moved);
    return true;
}

void PlayerInventory::swap_stacks(const InventorySlotRef& first, const InventorySlotRef& second) {
    // Swapping a slot with itself leaves it unchanged.
    InventoryStack& a = slot(first);
    InventoryStack& b = slot(second);
    std::swap(a, b);
}

void PlayerInventory::sort_main_stacks() {
    // The ordered map sums each content's count across all main slots, merging partial stacks.
    std::map<int, std::int64_t> totals;
    for (const InventoryStack& stack : main_stacks) {
        if (!stack.is_empty()) {
            totals[stack.content_id()] += stack.count();
        }
    }
    std::vector<std::tuple<std::string, int, std::int64_t>> ordered;
    for (const auto& [content, total] : totals) {
        // The case-folded name comes first in each tuple, so the sort orders by name, then by id
        // for equal names.
        ordered.emplace_back(case_folded(content_name(content)), content, total);
    }
    std::ranges::sort(ordered);
    // Repacking never needs more slots than before, because a total spread over k slots fits in at
    // most k stacks; the slots after the last one stay empty.
    std::array<InventoryStack, MAIN_INVENTORY_SLOT_COUNT> sorted{};
    std::size_t next = 0;
    for (const auto& [name, content, total] : ordered) {
        const int limit = get_inventory_stack_limit(content);
        // Full stacks come first, then one remainder: a total of 70 with limit 64 gives 64, then
        // 6.
        for (std::int64_t full = 0; full < total / limit; ++full) {
            sorted[next++] = InventoryStack::of(content, limit);
        }
        if (total % limit > 0) {
            sorted[next++] = InventoryStack::of(content, total % limit);
        }
    }
    main_stacks = sorted;
}

std::int64_t PlayerInventory::available_capacity_for_content(std::int64_t content_id) const {
    // Non-positive ids have no capacity, so pickup of them accepts nothing.
    if (content_id <= 0) {
        return 0;
    }
    const std::int64_t limit = get_inventory_stack_limit(content_id);
    std::int64_t capacity = 0;
    // The const_cast only lets the shared slot list be built; the stacks are only read.
    for (const InventoryStack* stack : slots_hotbar_first(const_cast<PlayerInventory&>(*this))) {
        if (stack->is_empty()) {
            // An empty slot counts a full stack and a matching stack the room it has left: with
            // limit 64, one stack of 60 and 3 empty slots give 4 + 192 = 196.
            capacity += limit;
        } else if (stack->content_id() == content_id) {
            capacity += limit - stack->count();
        }
    }
    return capacity;
}

std::int64_t PlayerInventory::add_content_up_to_capacity(std::int64_t content_id, std::int64_t count) {
    if (content_id <= 0 || count <= 0) {
        return 0;
    }
    // Capping at the computed capacity lets the two passes below place everything they accept.
    const std::int64_t accepted = std::min(count, available_capacity_for_content(content_id));
    if (accepted <= 0) {
        return 0;
    }
    const std::int64_t limit = get_inventory_stack_limit(content_id);
    std::int64_t remaining = accepted;
    const auto slots = slots_hotbar_first(*this);
    for (InventoryStack* stack : slots) {
        if (remaining == 0) {
            break;
        }
        // The first pass tops up existing stacks of this content, hotbar first.
        if (!stack->is_empty() && stack->content_id() == content_id) {
            const std::int64_t taken = std::min(limit - stack->count(), remaining);
            *stack = InventoryStack::of(content_id, stack->count() + taken);
            remaining -= taken;
        }
    }
    for (InventoryStack* stack : slots) {
        if (remaining == 0) {
            break;
        }
        // The second pass opens empty slots in the same order for the rest: with 10 accepted and 4
        // free in a matching stack, 6 go to the first empty slot.
        if (stack->is_empty()) {
            const std::int64_t taken = std::min(limit, remaining);
            *stack = InventoryStack::of(content_id, taken);
            remaining -= taken;
        }
    }
    return accepted;
}

void PlayerInventory::select_hotbar_index(std::int64_t index) {
    if (index >= 0 && index < HOTBAR_SLOT_COUNT) {
        selected_hotbar_index = static_cast<int>(index);
    }
}

void PlayerInventory::scroll_hotbar(std::int64_t wheel_delta) {
    if (wheel_delta != 0) {
        // floor_mod keeps the result in 0 to 9 for negative values: from 0, a delta of 1 gives 9,
        // and from 9 a delta of -1 gives 0.
        selected_hotbar_index = static_cast<int>(floor_mod(selected_hotbar_index - wheel_delta, std::int64_t{HOTBAR_SLOT_COUNT}));
    }
}

nlohmann::ordered_json PlayerInventory::to_metadata() const {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["hotbar"] = group_rows(hotbar_stacks);
    value["main"] = group_rows(main_stacks);
    return value;
}

void PlayerInventory::restore_from_metadata(const nlohmann::ordered_json& value) {
    if (!value.is_object()) {
        return;
    }
    // The hotbar is replaced before main is read, so a bad main row leaves a restored hotbar
    // beside the old main slots; the selected index is not part of these rows.
    restore_group(value, "hotbar", hotbar_stacks);
    restore_group(value, "main", main_stacks);
}

std::array<HotbarSlot, HOTBAR_SLOT_COUNT> Hotbar::slots() const {
    std::array<HotbarSlot, HOTBAR_SLOT_COUNT> slots;
    for (std::size_t index = 0; index < slots.size(); ++index) {
        const InventoryStack& stack = inventory->hotbar_stacks[index];
        // Labels are the slot number counted from 1, so index 9 is labelled "10".
        slots[index] = {stack.content_id(), stack.count(), std::to_string(index + 1)};
    }
    return slots;
}

HotbarSlot Hotbar::selected_slot() const {
    // Builds all ten slots and keeps the one at the selection.
    return slots()[static_cast<std::size_t>(selected_index())];
}

}  // namespace voxmire
