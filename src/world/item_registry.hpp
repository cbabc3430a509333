// The items (content ids from 256 up) and the content-id rules shared by inventory slots,
// dropped stacks and item drops: 0 is empty, 1 to 255 are blocks, 256 and above are items, and
// every stack holds at most 64. Item names are part of the save format ("world.json").
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "utils/color_utils.hpp"
#include "world/block_registry.hpp"

namespace voxmire {

inline constexpr int ITEM_ID_BASE = MAX_BLOCK_ID + 1;
inline constexpr int MAX_BLOCK_STACK_COUNT = 64;

// "assets/textures/items" under the resource root.
std::filesystem::path item_icon_dir();

// A unit direction from the supporting block towards the cell the item occupies.
struct AttachedFace {
    int x = 0;
    int y = 0;
    int z = 0;

    friend constexpr auto operator<=>(const AttachedFace&, const AttachedFace&) = default;
};

inline constexpr AttachedFace FLOOR_ATTACHED_FACE{0, 1, 0};
inline constexpr AttachedFace CEILING_ATTACHED_FACE{0, -1, 0};
inline constexpr std::array<AttachedFace, 4> WALL_ATTACHED_FACES = {{{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}}};

// (left, top, right, bottom) in pixels of a source image; right and bottom exclusive.
struct TexturePixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    friend constexpr bool operator==(const TexturePixelRect&, const TexturePixelRect&) = default;
};

// Geometry of a mounted item's oriented box; read by the placed-item box builder and the item
// texture array.
struct PlacedItemRenderDefinition {
    std::string_view texture;  // file name in item_icon_dir()
    std::array<double, 3> half_size{};
    TexturePixelRect side_texture_rect;
    TexturePixelRect top_texture_rect;
    TexturePixelRect bottom_texture_rect;
    double wall_tilt_degrees = 0.0;  // outward tilt when wall-mounted
    double wall_mount_height = 0.0;  // contact point above the cell's bottom when wall-mounted

    friend constexpr bool operator==(const PlacedItemRenderDefinition&, const PlacedItemRenderDefinition&) = default;
};

enum class ItemType : std::int32_t {
    STICK = ITEM_ID_BASE + 0,
    TORCH = ITEM_ID_BASE + 1,
    BACON = ITEM_ID_BASE + 2,
    POULTRY = ITEM_ID_BASE + 3,
};

constexpr int item_id(ItemType type) {
    return static_cast<int>(type);
}

struct ItemDefinition {
    ItemType item_id = ItemType::STICK;
    std::string_view name;
    int max_stack_count = 0;
    std::string_view icon_texture;  // file name in item_icon_dir()
    bool is_edible = false;
    bool is_placeable = false;
    std::span<const AttachedFace> allowed_attached_faces;
    std::optional<PlacedItemRenderDefinition> placed_render_definition;
    bool is_emissive = false;
    Rgb emissive_color{0.0, 0.0, 0.0};
    double emissive_range = 0.0;

    // The allowed faces compare as a set.
    friend constexpr bool operator==(const ItemDefinition& a, const ItemDefinition& b) {
        return a.item_id == b.item_id && a.name == b.name && a.max_stack_count == b.max_stack_count &&
               a.icon_texture == b.icon_texture && a.is_edible == b.is_edible && a.is_placeable == b.is_placeable &&
               std::ranges::is_permutation(a.allowed_attached_faces, b.allowed_attached_faces) &&
               a.placed_render_definition == b.placed_render_definition && a.is_emissive == b.is_emissive &&
               a.emissive_color == b.emissive_color && a.emissive_range == b.emissive_range;
    }
};

namespace item_table_detail {

inline constexpr std::array<AttachedFace, 6> ALL_FACES = {
    FLOOR_ATTACHED_FACE, CEILING_ATTACHED_FACE,  WALL_ATTACHED_FACES[0],
    WALL_ATTACHED_FACES[1], WALL_ATTACHED_FACES[2], WALL_ATTACHED_FACES[3]};

constexpr ItemDefinition plain(ItemType id, std::string_view name, std::string_view icon) {
    ItemDefinition definition;
    definition.item_id = id;
    definition.name = name;
    definition.max_stack_count = MAX_BLOCK_STACK_COUNT;
    definition.icon_texture = icon;
    return definition;
}

constexpr ItemDefinition edible(ItemDefinition definition) {
    definition.is_edible = true;
    return definition;
}

constexpr ItemDefinition torch() {
    ItemDefinition definition = plain(ItemType::TORCH, "torch", "torch.png");
    definition.is_placeable = true;
    definition.allowed_attached_faces = ALL_FACES;
    definition.placed_render_definition =
        PlacedItemRenderDefinition{"torch.png", {0.05, 0.25, 0.05}, {6, 6, 9, 15}, {6, 6, 9, 9}, {6, 14, 9, 15},
                                   22.5,        0.5};
    definition.is_emissive = true;
    definition.emissive_color = {1.2, 0.864, 0.456};
    definition.emissive_range = 8.0;
    return definition;
}

}  // namespace item_table_detail

// The item table; an item's position here is its texture index.
inline constexpr std::array<ItemDefinition, 4> ITEM_DEFINITIONS = {
    item_table_detail::plain(ItemType::STICK, "stick", "stick.png"),
    item_table_detail::torch(),
    item_table_detail::edible(item_table_detail::plain(ItemType::BACON, "bacon", "bacon.png")),
    item_table_detail::edible(item_table_detail::plain(ItemType::POULTRY, "poultry", "poultry.png")),
};

// Row i holds id ITEM_ID_BASE + i, so ids are unique and an item's texture index is its offset.
static_assert([] {
    for (std::size_t i = 0; i < ITEM_DEFINITIONS.size(); ++i) {
        if (static_cast<std::size_t>(ITEM_DEFINITIONS[i].item_id) != ITEM_ID_BASE + i) {
            return false;
        }
    }
    return true;
}());

// Saved names resolve to one content id: no name repeats across the block and item tables.
static_assert([] {
    std::array<std::string_view, BLOCK_DEFINITIONS.size() + ITEM_DEFINITIONS.size()> names{};
    std::size_t next = 0;
    for (const BlockDefinition& block : BLOCK_DEFINITIONS) {
        names[next++] = block.name;
    }
    for (const ItemDefinition& item : ITEM_DEFINITIONS) {
        names[next++] = item.name;
    }
    std::ranges::sort(names);
    return std::ranges::adjacent_find(names) == names.end();
}());

// The item of an id, or nullptr for an id without one.
constexpr const ItemDefinition* get_item_definition(std::int64_t content_id) {
    for (const ItemDefinition& definition : ITEM_DEFINITIONS) {
        if (item_id(definition.item_id) == content_id) {
            return &definition;
        }
    }
    return nullptr;
}

constexpr const ItemDefinition& get_item_definition(ItemType type) {
    return *get_item_definition(item_id(type));
}

// The item whose persisted name this is, or nullptr.
constexpr const ItemDefinition* find_item_by_name(std::string_view name) {
    for (const ItemDefinition& definition : ITEM_DEFINITIONS) {
        if (definition.name == name) {
            return &definition;
        }
    }
    return nullptr;
}

constexpr std::string_view item_type_name(ItemType type) {
    return get_item_definition(type).name;
}

namespace item_table_detail {

constexpr std::size_t count_registered_faces() {
    std::size_t count = 0;
    for (const AttachedFace& face : ALL_FACES) {
        count += std::ranges::any_of(ITEM_DEFINITIONS,
                                     [&](const ItemDefinition& item) {
                                         return std::ranges::find(item.allowed_attached_faces, face) !=
                                                item.allowed_attached_faces.end();
                                     })
                     ? 1
                     : 0;
    }
    return count;
}

constexpr auto registered_faces() {
    std::array<AttachedFace, count_registered_faces()> faces{};
    std::size_t next = 0;
    for (const AttachedFace& face : ALL_FACES) {
        const bool registered = std::ranges::any_of(ITEM_DEFINITIONS, [&](const ItemDefinition& item) {
            return std::ranges::find(item.allowed_attached_faces, face) != item.allowed_attached_faces.end();
        });
        if (registered) {
            faces[next++] = face;
        }
    }
    std::ranges::sort(faces);
    return faces;
}

}  // namespace item_table_detail

// Every face some item may hang on, ascending by (x, y, z); the scene walks it to find the
// items that hang on a removed block.
inline constexpr auto REGISTERED_ITEM_ATTACHED_FACES = item_table_detail::registered_faces();

// A block row for ids 0 to 255 (0 gives air), else an item; never null.
using InventoryDefinition = std::variant<const BlockDefinition*, const ItemDefinition*>;

// LookupError for an id without a block row or an item entry.
InventoryDefinition get_inventory_definition(std::int64_t content_id);
// Block names are searched first; LookupError for a name in neither table.
int get_inventory_content_id_by_name(std::string_view name);
// 0 for empty, 64 for every block id (with or without a row), the item's limit above;
// LookupError for an item id without an entry (and for negative ids).
int get_inventory_stack_limit(std::int64_t content_id);
// The item's position in ITEM_DEFINITIONS; LookupError for an id without an entry.
int get_item_texture_index(std::int64_t content_id);

}  // namespace voxmire
