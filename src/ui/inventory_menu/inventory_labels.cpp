/*
 * Turns registry names into display names, and pairs them with the content id and a block-or-item
 * label for the inventory tooltip.
 */
#include "ui/inventory_menu/inventory_labels.hpp"

#include <variant>

#include "world/block_registry.hpp"
#include "world/item_registry.hpp"

namespace voxmire::ui {
namespace {

// Case mapping for ASCII letters only, independent of locale; every other byte, including UTF-8
// bytes, passes through unchanged.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string inventory_display_name(std::string_view registry_name) {
    std::string name;
    name.reserve(registry_name.size());
    bool word_start = true;
    // For example, "oak_LOG" becomes "Oak Log". Each underscore or space starts a new word, and
    // repeated underscores give repeated blanks.
    for (const char c : registry_name) {
        const char shown = c == '_' ? ' ' : c;
        if (shown == ' ') {
            name += shown;
            word_start = true;
            continue;
        }
        name += word_start ? ascii_upper(shown) : ascii_lower(shown);
        word_start = false;
    }
    return name;
}

std::optional<InventoryContentDisplay> get_inventory_content_display(std::int64_t content_id) {
    // Only 0 counts as empty; every other id goes to the registry lookup, which throws for ids it
    // does not know.
    if (content_id == 0) {
        return std::nullopt;
    }
    const InventoryDefinition definition = get_inventory_definition(content_id);
    const std::string_view registry_name =
        std::visit([](const auto* entry) { return std::string_view(entry->name); }, definition);
    // Ids up to MAX_BLOCK_ID are labelled as blocks, the same split the icon cache uses.
    return InventoryContentDisplay{inventory_display_name(registry_name), static_cast<int>(content_id),
                                   content_id <= MAX_BLOCK_ID ? "Block" : "Item"};
}

}  // namespace voxmire::ui
