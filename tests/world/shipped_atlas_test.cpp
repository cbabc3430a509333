// The atlas, its description and the item icons that ship with the game satisfy the registries.
#include <SDL_image.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "world/block_registry.hpp"
#include "world/item_registry.hpp"

namespace voxmire {
namespace {

// A load failure returns {0, 0}, so a missing or unreadable image fails the size checks below. The
// surface is freed once its dimensions are copied.
std::pair<int, int> image_size(const std::filesystem::path& path) {
    SDL_Surface* surface = IMG_Load(path.string().c_str());
    if (surface == nullptr) {
        return {0, 0};
    }
    const std::pair<int, int> size{surface->w, surface->h};
    SDL_FreeSurface(surface);
    return size;
}

}  // namespace

TEST(ShippedAtlasTest, DescriptionCoversTheBlockTableAndMatchesTheImage) {
    const auto faces = build_block_face_uv_table();
    const auto stages = build_destroy_stage_uv_table();
    // A rect passes when entries 0 and 1 (minimum corner) are at least 0, entries 2 and 3 (maximum
    // corner) are at most 1, and both width and height are positive.
    const auto in_atlas = [](const AtlasRect& rect) {
        return rect[0] >= 0.0F && rect[1] >= 0.0F && rect[2] <= 1.0F && rect[3] <= 1.0F && rect[0] < rect[2] &&
               rect[1] < rect[3];
    };
    for (const BlockDefinition& definition : BLOCK_DEFINITIONS) {
        // Air is skipped, so its face entries need not lie in the atlas.
        if (definition.block_id == BlockType::AIR) {
            continue;
        }
        for (int face = 0; face < FACE_COUNT; ++face) {
            // The face table is block-major: block id b and face f sit at b * FACE_COUNT + f, so
            // id 3, face 2 reads index 3 * FACE_COUNT + 2.
            EXPECT_TRUE(in_atlas(faces[static_cast<std::size_t>(block_id(definition.block_id)) * FACE_COUNT + face]))
                << definition.name << " face " << face;
        }
    }
    for (const AtlasRect& stage : stages) {
        EXPECT_TRUE(in_atlas(stage));
    }

    const nlohmann::json atlas = load_atlas_metadata();
    const auto declared = atlas.at("metadata").at("atlas_size_pixels");
    // The metadata's atlas_size_pixels pair (width, height) must equal the loaded image's size.
    EXPECT_EQ(image_size(atlas_image_path()), std::make_pair(declared[0].get<int>(), declared[1].get<int>()));
}

TEST(ShippedAtlasTest, EveryItemIconLoads) {
    for (const ItemDefinition& item : ITEM_DEFINITIONS) {
        // Each icon is found by its icon_texture name in item_icon_dir(). A positive width shows
        // the file loaded, and equal sides require a square icon.
        const auto size = image_size(item_icon_dir() / std::string(item.icon_texture));
        EXPECT_GT(size.first, 0) << item.name;
        EXPECT_EQ(size.first, size.second) << item.name;
    }
}

}  // namespace voxmire
