// What a slot's content is called on the inventory screen's tooltip: the registry name written
// for players ("oak_log" shows as "Oak Log") and whether it is a block or an item.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace voxmire::ui {

struct InventoryContentDisplay {
    std::string name;
    int content_id = 0;
    // "Block" for ids up to 255, "Item" above.
    std::string_view content_type;

    bool operator==(const InventoryContentDisplay&) const = default;
};

// The registry name with each "_" a blank and each word capitalised (first letter upper case,
// the rest lower case).
std::string inventory_display_name(std::string_view registry_name);

// Absent for content 0; the registries' LookupError for an id they do not know.
std::optional<InventoryContentDisplay> get_inventory_content_display(std::int64_t content_id);

}  // namespace voxmire::ui
