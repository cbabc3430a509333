/*
 * Implements the inventory lookups declared in the item registry header. Content ids up to
 * MAX_BLOCK_ID resolve through the block registry and higher ids through the item table. Names
 * resolve the same way, blocks first. Every miss raises LookupError through one shared message
 * helper.
 */
#include "world/item_registry.hpp"

#include <fmt/format.h>

#include "utils/errors.hpp"
#include "core/paths.hpp"
#include "utils/text_format.hpp"

namespace voxmire {

namespace {

[[noreturn]] void throw_unknown_id(std::int64_t content_id) {
    throw LookupError(fmt::format("No block or item has the content id {}.", content_id));
}

// Shared by the item lookups below, so a missing item always raises the same LookupError text.
const ItemDefinition& require_item(std::int64_t content_id) {
    const ItemDefinition* item = get_item_definition(content_id);
    if (item == nullptr) {
        throw_unknown_id(content_id);
    }
    return *item;
}

}  // namespace

std::filesystem::path item_icon_dir() {
    return resource_path("assets", "textures", "items");
}

InventoryDefinition get_inventory_definition(std::int64_t content_id) {
    // Ids at or below MAX_BLOCK_ID, negatives included, go to the block registry only. A null row
    // there raises LookupError instead of falling through to the item table.
    if (content_id <= MAX_BLOCK_ID) {
        const BlockDefinition* block = get_block_definition(content_id);
        if (block == nullptr) {
            throw_unknown_id(content_id);
        }
        return block;
    }
    return &require_item(content_id);
}

int get_inventory_content_id_by_name(std::string_view name) {
    // Blocks are tried first; the header's static_assert keeps names unique across both tables, so
    // the order never changes the answer.
    if (const BlockDefinition* block = find_block_by_name(name)) {
        return block_id(block->block_id);
    }
    if (const ItemDefinition* item = find_item_by_name(name)) {
        return item_id(item->item_id);
    }
    throw LookupError(fmt::format("No block or item is named {}.", repr_text(name)));
}

int get_inventory_stack_limit(std::int64_t content_id) {
    if (content_id == EMPTY_BLOCK_ID) {
        return 0;
    }
    // Block ids 1 to MAX_BLOCK_ID get the block limit without checking for a row. Everything else,
    // negatives included, must be a listed item.
    if (content_id > 0 && content_id <= MAX_BLOCK_ID) {
        return MAX_BLOCK_STACK_COUNT;
    }
    return require_item(content_id).max_stack_count;
}

int get_item_texture_index(std::int64_t content_id) {
    const ItemDefinition& item = require_item(content_id);
    // The pointer distance from the table start is the row index. The header ties that index to
    // the id minus ITEM_ID_BASE, so the torch (ITEM_ID_BASE + 1) gives 1.
    return static_cast<int>(&item - ITEM_DEFINITIONS.data());
}

}  // namespace voxmire
