// Slot icons by content id and size, for the inventory screen and the HUD's hotbar. A block's
// icon is the atlas rectangle of its representative face texture, an item's its icon file;
// both scaled by nearest neighbour to exactly the asked size. One cache, owned by the HUD,
// serves both screens for the whole run: every source image is loaded once and every
// (content, size) icon built once, so drawing in steady state loads and scales nothing.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "ui/drawing/surface.hpp"

namespace voxmire::ui {

inline constexpr std::array<std::string_view, 3> BLOCK_ICON_FACE_PREFERENCE = {"top", "all", "side"};

// The block's face texture for the first of "top", "all", "side" it has, else its first face
// texture in definition order; absent for an id without a block row or without textures.
std::optional<std::string_view> representative_block_texture_name(std::int64_t block_id);

// Fractions of the atlas size, v counted from the image's top row.
struct AtlasUvRect {
    double u_start = 0.0;
    double v_start = 0.0;
    double u_end = 0.0;
    double v_end = 0.0;
};

struct IconSize {
    int width = 0;
    int height = 0;
    auto operator<=>(const IconSize&) const = default;
};

// (x0, y0, x1 - x0, y1 - y0) with each corner rounded to the nearest pixel, halves to even; v
// is not flipped.
Rect atlas_uv_rect_to_pixel_rect(const AtlasUvRect& uv, IconSize atlas_size);

class InventoryIconCache {
public:
    struct Sources {
        std::filesystem::path atlas_image_path;
        std::filesystem::path atlas_json_path;
        std::filesystem::path item_icon_dir;
        // Given images are used instead of loading the files.
        std::shared_ptr<const Surface> atlas_surface;
        std::shared_ptr<const nlohmann::json> atlas_metadata;
    };
    // The block registry's atlas image and description and the item registry's icon folder.
    static Sources default_sources();

    // Loads nothing.
    explicit InventoryIconCache(Sources sources = default_sources());
    InventoryIconCache(const InventoryIconCache&) = delete;
    InventoryIconCache& operator=(const InventoryIconCache&) = delete;
    ~InventoryIconCache();

    // An image of exactly `size`, or null when the content has no icon (id 0 or less, a block
    // without a row or textures). The image lives as long as the cache; asking again for the
    // same content and size returns the same image.
    // ArgumentError "icon_size must be greater than zero." for a side of 0 or less. LookupError
    // "Block icon texture '{name}' is missing from the atlas metadata." for a representative
    // texture the description lacks; the loading errors of the atlas, the description and the
    // icon files, an atlas rectangle outside the image and an item without a definition reach
    // the caller, and nothing is cached for that request.
    const Surface* get_scaled_icon(std::int64_t content_id, IconSize size);

    // How many source images (the atlas and item icon files) were loaded.
    int loaded_image_count() const { return loaded_image_count_; }

private:
    std::optional<Surface> build_icon(std::int64_t content_id, IconSize size);
    Surface block_source_image(std::string_view texture_name);
    const Surface& item_source_image(std::int64_t content_id);
    const Surface& atlas_surface();
    const nlohmann::json& atlas_metadata();

    Sources sources_;
    std::map<std::int64_t, Surface> item_images_;
    std::map<std::pair<std::int64_t, IconSize>, std::optional<Surface>> icons_;
    int loaded_image_count_ = 0;
};

}  // namespace voxmire::ui
