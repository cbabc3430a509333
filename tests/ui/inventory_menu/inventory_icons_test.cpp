/*
 * Checks how inventory icons are made. It covers which atlas texture stands for each block, how
 * atlas UV corners become pixel rectangles, and that InventoryIconCache returns nearest-neighbour
 * scaled images. It also checks that the cache loads each source image once, returns null for
 * empty or unknown ids, and passes refusals and loading errors to the caller. Pixel checks use a
 * separate scaler written here, and the grass rectangle is read from the atlas JSON directly.
 */
#include "ui/inventory_menu/inventory_icons.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/error_message.hpp"
#include "support/temp_dir.hpp"
#include "utils/errors.hpp"
#include "world/block_registry.hpp"
#include "world/item_registry.hpp"

namespace voxmire::ui {
namespace {

// Nearest-neighbour scaling as the drawing text states it: destination pixel (x, y) takes source
// pixel (floor(x * w / W), floor(y * h / H)).
Surface reference_scaled(const Surface& source, const Rect& area, int width, int height) {
    // Integer division floors these non-negative coordinates, so a destination pixel never reads
    // past area.x + area.width - 1.
    Surface result(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            result.set_pixel(x, y, source.pixel(area.x + x * area.width / width, area.y + y * area.height / height));
        }
    }
    return result;
}

void expect_same_pixels(const Surface& actual, const Surface& expected) {
    ASSERT_EQ(actual.width(), expected.width());
    ASSERT_EQ(actual.height(), expected.height());
    // Differences are counted rather than asserted pixel by pixel, so a mismatch reports one
    // failure.
    int differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            differing += actual.pixel(x, y) == expected.pixel(x, y) ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0);
}

// The grass icon's atlas rectangle, worked out here from the shipped description.
Rect grass_top_rect_from_description() {
    const nlohmann::json atlas = nlohmann::json::parse(std::ifstream(atlas_json_path()));
    const auto& size = atlas["metadata"]["atlas_size_pixels"];
    const auto& texture = atlas["blocks"]["grass"]["textures"]["top"];
    const auto corner = [&](const char* key, int axis) {
        // std::nearbyint follows the current rounding mode, which is half to even by default.
        // Width and height come from the rounded corners, not from rounding the UV span.
        return static_cast<int>(std::nearbyint(texture[key][axis].get<double>() * size[axis].get<double>()));
    };
    return {corner("uv_start", 0), corner("uv_start", 1), corner("uv_end", 0) - corner("uv_start", 0),
            corner("uv_end", 1) - corner("uv_start", 1)};
}

TEST(InventoryIconsTest, RepresentativeTextureFollowsTheFacePreference) {
    const struct {
        std::int64_t id;
        std::optional<std::string_view> expected;
    } cases[] = {
        {block_id(BlockType::GRASS), "grass.top"},
        {block_id(BlockType::DIRT), "dirt.all"},
        {block_id(BlockType::OAK_LOG), "log.oak_top"},
        {block_id(BlockType::WATER), "water.still"},
        {block_id(BlockType::FAIR_GRASS), "fairgrass-top.all"},
        {0, std::nullopt},
        {200, std::nullopt},
    };
    // Blocks with a distinct top use it (grass, oak log), uniform blocks use "all" and water uses
    // its still frame. Id 0 and an unregistered id give an empty optional instead of throwing.
    for (const auto& row : cases) {
        EXPECT_EQ(representative_block_texture_name(row.id), row.expected) << row.id;
    }
}

TEST(InventoryIconsTest, UvCornersRoundHalvesToEvenWithoutFlippingV) {
    EXPECT_EQ(atlas_uv_rect_to_pixel_rect({0.125, 0.0, 0.25, 0.125}, {128, 128}), (Rect{16, 0, 16, 16}));
    // 1.5 -> 2, 2.5 -> 2, 0.5 -> 0, 3.5 -> 4.
    EXPECT_EQ(atlas_uv_rect_to_pixel_rect({0.375, 0.125, 0.625, 0.875}, {4, 4}), (Rect{2, 0, 0, 4}));
    // V is measured from the top: v from 0.75 to 1.0 on an atlas 8 pixels high gives y 6 and
    // height 2.
    EXPECT_EQ(atlas_uv_rect_to_pixel_rect({0.0, 0.75, 1.0, 1.0}, {10, 8}), (Rect{0, 6, 10, 2}));
}

TEST(InventoryIconsTest, BlockIconIsTheAtlasRectangleScaledByNearestNeighbour) {
    InventoryIconCache cache;
    const Surface atlas = load_image(atlas_image_path());
    const Rect rect = grass_top_rect_from_description();
    // The sizes include a non-square and a very small target, and all three come from the single
    // atlas load counted afterwards.
    for (const IconSize size : {IconSize{30, 30}, IconSize{48, 20}, IconSize{7, 7}}) {
        const Surface* icon = cache.get_scaled_icon(block_id(BlockType::GRASS), size);
        ASSERT_NE(icon, nullptr);
        expect_same_pixels(*icon, reference_scaled(atlas, rect, size.width, size.height));
    }
    EXPECT_EQ(cache.loaded_image_count(), 1);
}

TEST(InventoryIconsTest, ItemIconIsItsFileScaledAndLoadedOncePerId) {
    InventoryIconCache cache;
    const Surface source = load_image(item_icon_dir() / "torch.png");
    const Surface* large = cache.get_scaled_icon(item_id(ItemType::TORCH), {30, 30});
    const Surface* small = cache.get_scaled_icon(item_id(ItemType::TORCH), {12, 9});
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    expect_same_pixels(*large, reference_scaled(source, source.rect(), 30, 30));
    expect_same_pixels(*small, reference_scaled(source, source.rect(), 12, 9));
    EXPECT_EQ(cache.loaded_image_count(), 1);
    // Another item id is another source file, so it adds a second load.
    cache.get_scaled_icon(item_id(ItemType::BACON), {30, 30});
    EXPECT_EQ(cache.loaded_image_count(), 2);
}

TEST(InventoryIconsTest, SameKeyReturnsTheSameCachedImageAndAbsentResultsAreCached) {
    InventoryIconCache cache;
    const Surface* first = cache.get_scaled_icon(block_id(BlockType::STONE), {30, 30});
    EXPECT_EQ(cache.get_scaled_icon(block_id(BlockType::STONE), {30, 30}), first);
    // The key includes the size, so a request one pixel taller is a separate cached image.
    EXPECT_NE(cache.get_scaled_icon(block_id(BlockType::STONE), {30, 31}), first);
    EXPECT_EQ(cache.get_scaled_icon(0, {30, 30}), nullptr);
    EXPECT_EQ(cache.get_scaled_icon(-4, {30, 30}), nullptr);
    EXPECT_EQ(cache.get_scaled_icon(200, {30, 30}), nullptr);
    // Zero, negative and unregistered ids return null without loading any image.
    EXPECT_EQ(cache.loaded_image_count(), 1);
}

TEST(InventoryIconsTest, RefusalsAndLoadingErrorsReachTheCallerAndCacheNothing) {
    // This metadata describes only grass's side face, while the representative texture for id 1 is
    // grass.top.
    auto described = std::make_shared<const nlohmann::json>(
        nlohmann::json{{"metadata", {{"atlas_size_pixels", {128, 128}}}},
                       {"blocks", {{"grass", {{"textures", {{"side", {{"uv_start", {0, 0}}, {"uv_end", {1, 1}}}}}}}}}}});
    InventoryIconCache::Sources sources = InventoryIconCache::default_sources();
    sources.atlas_metadata = described;
    InventoryIconCache cache(sources);
    // The size is checked before any lookup, so each bad size reports ArgumentError even though
    // the lookup would also fail.
    for (const IconSize size : {IconSize{0, 30}, IconSize{30, 0}, IconSize{-1, -1}}) {
        EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { cache.get_scaled_icon(1, size); }),
                  "icon_size must be greater than zero.");
    }
    // The second attempt throws again, so a failed lookup is not stored as a null result.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(testing::error_message_of<LookupError>([&] { cache.get_scaled_icon(1, {30, 30}); }),
                  "Block icon texture 'grass.top' is missing from the atlas metadata.");
    }
    EXPECT_THROW(cache.get_scaled_icon(ITEM_ID_BASE + 100, {30, 30}), LookupError);

    testing::TempDir folder;
    sources = InventoryIconCache::default_sources();
    sources.atlas_image_path = folder / "missing.png";
    sources.item_icon_dir = folder.path();
    InventoryIconCache missing(sources);
    // Neither the atlas nor the item file exists in the empty folder, each attempt throws
    // StateError again, and nothing counts as loaded.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(missing.get_scaled_icon(1, {30, 30}), StateError);
        EXPECT_THROW(missing.get_scaled_icon(item_id(ItemType::TORCH), {30, 30}), StateError);
    }
    EXPECT_EQ(missing.loaded_image_count(), 0);
}

TEST(InventoryIconsTest, AnAtlasRectangleOutsideTheImageIsRefused) {
    InventoryIconCache::Sources sources = InventoryIconCache::default_sources();
    sources.atlas_metadata = std::make_shared<const nlohmann::json>(
        nlohmann::json{{"metadata", {{"atlas_size_pixels", {256, 256}}}},
                       {"blocks", {{"dirt", {{"textures", {{"all", {{"uv_start", {0.75, 0.75}}, {"uv_end", {1, 1}}}}}}}}}}});
    InventoryIconCache cache(sources);
    // The metadata claims a 256-pixel atlas, so the dirt rectangle starts at 192. It is expected
    // to lie outside the real image and to be refused with ArgumentError instead of being clipped.
    EXPECT_THROW(cache.get_scaled_icon(block_id(BlockType::DIRT), {30, 30}), ArgumentError);
}

}  // namespace
}  // namespace voxmire::ui
