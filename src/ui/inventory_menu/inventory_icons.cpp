/*
 * Builds and caches inventory slot icons. get_scaled_icon looks up a key of content id and size.
 * On a miss, build_icon picks a source: ids up to MAX_BLOCK_ID use a block's representative face
 * texture, cut out of the atlas image at the rectangle its JSON description gives, and larger ids
 * use the item's icon file. The atlas image and its description are loaded lazily into the shared
 * pointers held in the sources, and item images into their own map, each once. Absent icons are
 * cached as empty optionals, so they are not rebuilt on every frame.
 */
#include "ui/inventory_menu/inventory_icons.hpp"

#include <cmath>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/errors.hpp"
#include "world/block_registry.hpp"
#include "world/item_registry.hpp"

namespace voxmire::ui {
namespace {

// The object member `key`, or null when `value` is no object or lacks it.
const nlohmann::json* member(const nlohmann::json* value, std::string_view key) {
    // Accepts null so that lookups can be chained, as in member(member(...)); a missing level
    // anywhere makes the whole chain null.
    if (value == nullptr || !value->is_object()) {
        return nullptr;
    }
    const auto found = value->find(key);
    return found == value->end() ? nullptr : &*found;
}

std::array<double, 2> number_pair(const nlohmann::json& value, std::string_view what) {
    // Exactly two numeric elements are required, such as [0.25, 0.5]; anything else throws
    // ArgumentError, naming the member.
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
        throw ArgumentError(fmt::format("Atlas member '{}' must be a pair of numbers.", what));
    }
    return {value[0].get<double>(), value[1].get<double>()};
}

IconSize atlas_size_pixels(const nlohmann::json& atlas) {
    const nlohmann::json* size = member(member(&atlas, "metadata"), "atlas_size_pixels");
    if (size == nullptr) {
        throw LookupError("The atlas metadata has no 'metadata' / 'atlas_size_pixels'.");
    }
    const auto [width, height] = number_pair(*size, "atlas_size_pixels");
    // The pixel size is truncated toward zero from the JSON numbers.
    return {static_cast<int>(width), static_cast<int>(height)};
}

int rounded(double value) { return static_cast<int>(std::nearbyint(value)); }

}  // namespace

std::optional<std::string_view> representative_block_texture_name(std::int64_t block_id) {
    const BlockDefinition* definition = get_block_definition(block_id);
    if (definition == nullptr) {
        return std::nullopt;
    }
    // The preferred faces are tried in order; the fallback is the first face texture stored in the
    // definition.
    for (const std::string_view face : BLOCK_ICON_FACE_PREFERENCE) {
        if (const auto texture = definition->face_textures.find(face)) {
            return texture;
        }
    }
    if (definition->face_textures.count == 0) {
        return std::nullopt;
    }
    return definition->face_textures.begin()->texture;
}

Rect atlas_uv_rect_to_pixel_rect(const AtlasUvRect& uv, IconSize atlas_size) {
    // Each corner is rounded separately before the differences are taken; for example, u from 0.25
    // to 0.5 on a 256-wide atlas gives x0 = 64, x1 = 128, and a width of 64.
    const int x0 = rounded(uv.u_start * atlas_size.width);
    const int y0 = rounded(uv.v_start * atlas_size.height);
    const int x1 = rounded(uv.u_end * atlas_size.width);
    const int y1 = rounded(uv.v_end * atlas_size.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

InventoryIconCache::Sources InventoryIconCache::default_sources() {
    return {atlas_image_path(), atlas_json_path(), item_icon_dir(), nullptr, nullptr};
}

InventoryIconCache::InventoryIconCache(Sources sources) : sources_(std::move(sources)) {}

InventoryIconCache::~InventoryIconCache() = default;

const Surface* InventoryIconCache::get_scaled_icon(std::int64_t content_id, IconSize size) {
    // The size is checked before any lookup, so a bad size throws even for content 0.
    if (size.width <= 0 || size.height <= 0) {
        throw ArgumentError("icon_size must be greater than zero.");
    }
    const std::pair key{content_id, size};
    auto found = icons_.find(key);
    if (found == icons_.end()) {
        // The icon is built before it is emplaced, so a throw from build_icon leaves the map
        // unchanged and a later call tries again.
        found = icons_.emplace(key, build_icon(content_id, size)).first;
    }
    // An empty optional is a cached absence and turns into null; the pointer stays valid because
    // std::map nodes never move.
    return found->second ? &*found->second : nullptr;
}

std::optional<Surface> InventoryIconCache::build_icon(std::int64_t content_id, IconSize size) {
    // Ids of 0 and below have no icon.
    if (content_id <= 0) {
        return std::nullopt;
    }
    if (content_id <= MAX_BLOCK_ID) {
        const std::optional<std::string_view> texture = representative_block_texture_name(content_id);
        if (!texture) {
            return std::nullopt;
        }
        // Both paths scale the source image to exactly the requested size.
        return block_source_image(*texture).scaled(size.width, size.height);
    }
    return item_source_image(content_id).scaled(size.width, size.height);
}

Surface InventoryIconCache::block_source_image(std::string_view texture_name) {
    const nlohmann::json& atlas = atlas_metadata();
    // The text before the first dot names the atlas block entry and the rest names its texture; a
    // name without a dot is rejected below.
    const std::size_t dot = texture_name.find('.');
    const std::string_view block_name = texture_name.substr(0, dot);
    const std::string_view face_name = dot == std::string_view::npos ? std::string_view{} : texture_name.substr(dot + 1);
    const nlohmann::json* texture = member(member(member(member(&atlas, "blocks"), block_name), "textures"), face_name);
    const nlohmann::json* uv_start = member(texture, "uv_start");
    const nlohmann::json* uv_end = member(texture, "uv_end");
    // The check comes after all the lookups, so a single message covers a missing dot, block,
    // face, or either uv end.
    if (dot == std::string_view::npos || uv_start == nullptr || uv_end == nullptr) {
        throw LookupError(fmt::format("Block icon texture '{}' is missing from the atlas metadata.", texture_name));
    }
    const auto [u_start, v_start] = number_pair(*uv_start, "uv_start");
    const auto [u_end, v_end] = number_pair(*uv_end, "uv_end");
    const Rect rect = atlas_uv_rect_to_pixel_rect({u_start, v_start, u_end, v_end}, atlas_size_pixels(atlas));
    const Surface& image = atlas_surface();
    // The rectangle must be non-empty and lie wholly inside the image, which is what comparing it
    // with its intersection tests.
    if (rect.empty() || rect.intersection(image.rect()) != rect) {
        throw ArgumentError(fmt::format("Block icon texture '{}' covers ({}, {}, {}, {}), outside the {}x{} atlas image.",
                                        texture_name, rect.x, rect.y, rect.width, rect.height, image.width(),
                                        image.height()));
    }
    return image.subsurface(rect).copy();
}

const Surface& InventoryIconCache::item_source_image(std::int64_t content_id) {
    auto found = item_images_.find(content_id);
    if (found == item_images_.end()) {
        // Only reached for ids above MAX_BLOCK_ID; std::get throws std::bad_variant_access if the
        // definition held is not an item.
        const auto* item = std::get<const ItemDefinition*>(get_inventory_definition(content_id));
        found = item_images_.emplace(content_id, load_image(sources_.item_icon_dir / std::string(item->icon_texture))).first;
        // Counted only when a file is actually read, because later requests hit the map.
        ++loaded_image_count_;
    }
    return found->second;
}

const Surface& InventoryIconCache::atlas_surface() {
    // An atlas given in the sources is used as it is and not counted; only a load from the path
    // adds to the count.
    if (!sources_.atlas_surface) {
        sources_.atlas_surface = std::make_shared<const Surface>(load_image(sources_.atlas_image_path));
        ++loaded_image_count_;
    }
    return *sources_.atlas_surface;
}

const nlohmann::json& InventoryIconCache::atlas_metadata() {
    // The description is loaded on the first block icon and is not counted as an image.
    if (!sources_.atlas_metadata) {
        sources_.atlas_metadata = std::make_shared<const nlohmann::json>(load_atlas_metadata(sources_.atlas_json_path));
    }
    return *sources_.atlas_metadata;
}

}  // namespace voxmire::ui
