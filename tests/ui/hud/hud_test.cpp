/*
 * Tests the HUD, which draws the hotbar, stats panel, nameplates, selected-item name, notices,
 * menus and debug panel into one screen-sized RGBA buffer with rows stored bottom-up. Each frame
 * it returns a shared HudTextureUpdate: either a full upload or patches meant for the update whose
 * revision it names, and identical inputs return the same object. Most tests move the fixture's
 * inputs and clock, then compare the buffer with a second HUD forced into a full redraw. The
 * scripted runs replay the upload rule through a CPU mirror and through the GL test renderer.
 */
#include "ui/hud/hud.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <fstream>
#include <set>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/gl_test_renderer.hpp"
#include "ui/debug_overlay/debug_overlay.hpp"
#include "support/settings_store.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_drawing.hpp"
#include "ui/drawing/draw_log.hpp"
#include "utils/errors.hpp"
#include "world/block_registry.hpp"
#include "world/item_registry.hpp"

namespace voxmire::ui {
namespace {

// Grass is used as the hotbar item whose icon is checked against the atlas.
constexpr int HUD_GRASS = block_id(BlockType::GRASS);

// The picture held by an update's bytes, rows turned back to top-down.
Surface picture_of(const HudTextureUpdate& update, TextSize size) {
    // Update rows are bottom-up; copying row height - 1 - y to row y gives the top-down picture
    // that pixel() reads.
    const auto row = static_cast<std::size_t>(size.width) * 4;
    std::vector<std::uint8_t> top_down(update.current_pixels->size());
    for (int y = 0; y < size.height; ++y) {
        std::memcpy(top_down.data() + row * y, update.current_pixels->data() + row * (size.height - 1 - y), row);
    }
    return Surface::from_rgba(size.width, size.height, std::move(top_down));
}

// The layer placed over an opaque checkerboard, as the pictures are saved.
Surface on_checkerboard(const Surface& layer) {
    Surface board(layer.width(), layer.height());
    for (int y = 0; y < layer.height(); ++y) {
        for (int x = 0; x < layer.width(); ++x) {
            // 32-pixel squares of two opaque colours, so translucent HUD parts remain visible in
            // the saved pictures.
            board.set_pixel(x, y, (x / 32 + y / 32) % 2 == 0 ? Color{70, 110, 150, 255} : Color{190, 200, 170, 255});
        }
    }
    board.blit(layer, {0, 0});
    return board;
}

// A HUD with a clock and a pointer of the test's own over a real inventory.
class HudTest : public ::testing::Test {
protected:
    // The fixture starts at 1280 x 1024 with the clock at 10000 ms; the hotbar is wired in because
    // updates without one are refused.
    explicit HudTest(TextSize size = {1280, 1024}) : size_(size) {
        hud = make_hud(size);
        inputs.hotbar = &hotbar;
    }

    // The clock reads `ticks_ms` through `this`, so moving `ticks_ms` moves the HUD's time; the
    // pointer is always absent.
    std::unique_ptr<HUD> make_hud(TextSize size, InventoryIconCache::Sources icons = InventoryIconCache::default_sources()) {
        return std::make_unique<HUD>(size, testing::test_font_cache(),
                                     HudSources{[this] { return ticks_ms; }, [] { return std::optional<Point>(); }},
                                     std::move(icons));
    }

    // What a full redraw of the same frame gives: a HUD resized before the update, which keeps
    // the selected-name state of `reference` in step.
    std::vector<std::uint8_t> full_redraw(HUD& reference) {
        // Resizing to the same size throws away the drawn state, so the next update redraws
        // everything as a full upload.
        reference.resize(reference.screen_size());
        const HudTextureUpdatePtr update = reference.update(inputs);
        EXPECT_TRUE(update->full_upload);
        // Returns a copy of the buffer, so later updates of `reference` cannot change what the
        // caller compares.
        return *update->current_pixels;
    }

    TextSize size_;
    std::uint32_t ticks_ms = 10000;
    Hotbar hotbar;
    HudFrameInputs inputs;
    std::unique_ptr<HUD> hud;
};

TEST(HudValuesTest, LabelsEnduranceAndCountdown) {
    // Zero gives "Starving" whatever the second value is; at 50, second values of 0, 49 and 50
    // give "Hungry", "Fed" and "Well Fed".
    EXPECT_EQ(saturation_label(0, 80), "Starving");
    EXPECT_EQ(saturation_label(50, 0), "Hungry");
    EXPECT_EQ(saturation_label(50, 49), "Fed");
    EXPECT_EQ(saturation_label(50, 50), "Well Fed");
    // Rounding sends ties to the even value: 62.5 gives 62 and 63.5 gives 64, while 57.4 and 57.6
    // round normally.
    EXPECT_EQ(endurance_display_values(57.4, 100.0), (std::pair{57, 100}));
    EXPECT_EQ(endurance_display_values(57.6, 100.0), (std::pair{58, 100}));
    EXPECT_EQ(endurance_display_values(62.5, 100.0), (std::pair{62, 100}));
    EXPECT_EQ(endurance_display_values(63.5, 100.0), (std::pair{64, 100}));
    // The value is clamped to the maximum, so 85 of 70 shows 70/70; -3 shows 0, and a maximum of
    // 140 shows as 100.
    EXPECT_EQ(endurance_display_values(85.0, 70.0), (std::pair{70, 70}));
    EXPECT_EQ(endurance_display_values(-3.0, 140.0), (std::pair{0, 100}));
    // Seconds round up, so 2.3 and 3.0 both show 3; zero and negative times show 0.
    EXPECT_EQ(death_countdown_seconds(2.3), 3);
    EXPECT_EQ(death_countdown_seconds(3.0), 3);
    EXPECT_EQ(death_countdown_seconds(0.0), 0);
    EXPECT_EQ(death_countdown_seconds(-0.5), 0);
}

TEST_F(HudTest, FirstUpdateIsFullAndIdenticalInputsReturnTheSameObject) {
    const HudTextureUpdatePtr first = hud->update(inputs);
    EXPECT_TRUE(first->full_upload);
    EXPECT_EQ(first->revision, 1);
    EXPECT_EQ(first->previous_revision, std::nullopt);
    EXPECT_TRUE(first->patches.empty());
    // One byte for each of R, G, B and A over 1280 x 1024 pixels.
    EXPECT_EQ(first->current_pixels->size(), 1280U * 1024 * 4);
    EXPECT_EQ(hud->update(inputs), first);
    // An empty status text counts the same as none, so the cached update is returned.
    inputs.shader_status_text = "";
    EXPECT_EQ(hud->update(inputs), first);

    // Even a resize to the same size forces a full upload with the next revision.
    hud->resize({1280, 1024});
    const HudTextureUpdatePtr after_resize = hud->update(inputs);
    EXPECT_NE(after_resize, first);
    EXPECT_TRUE(after_resize->full_upload);
    EXPECT_EQ(after_resize->revision, 2);
    // Inputs without a hotbar are refused with ArgumentError.
    EXPECT_THROW(hud->update(HudFrameInputs{}), ArgumentError);
}

TEST_F(HudTest, EnduranceChangePatchesTheStatsPanelInPlace) {
    inputs.player_endurance = 57.4;
    const HudTextureUpdatePtr first = hud->update(inputs);
    const auto* buffer = first->current_pixels.get();
    // 57.45 still shows as 57, so nothing visible changed and the same object comes back; 57.6
    // shows as 58 and gives a patch.
    inputs.player_endurance = 57.45;
    EXPECT_EQ(hud->update(inputs), first);
    inputs.player_endurance = 57.6;
    const HudTextureUpdatePtr second = hud->update(inputs);
    ASSERT_NE(second, first);
    EXPECT_FALSE(second->full_upload);
    EXPECT_EQ(second->revision, 2);
    EXPECT_EQ(second->previous_revision, 1);
    ASSERT_EQ(second->patches.size(), 1U);
    // The stats panel is the top-left 600 x 140 pixels; in bottom-up rows its top edge is y 1024 -
    // 140 = 884.
    EXPECT_EQ(second->patches[0].viewport, (HudViewport{0, 1024 - 140, 600, 140}));
    EXPECT_EQ(second->patches[0].pixels.size(), 600U * 140 * 4);
    // The patch is applied to the same buffer in place, not to a new one.
    EXPECT_EQ(second->current_pixels.get(), buffer);

    auto reference = make_hud({1280, 1024});
    // A patched buffer must equal what a full redraw of the same frame gives.
    EXPECT_EQ(*second->current_pixels, full_redraw(*reference));
}

TEST_F(HudTest, SmallWindowCutsTheStatsPatch) {
    hud->resize({500, 100});
    inputs.player_endurance = 40.0;
    hud->update(inputs);
    inputs.player_endurance = 41.0;
    const HudTextureUpdatePtr patched = hud->update(inputs);
    ASSERT_EQ(patched->patches.size(), 1U);
    // At 500 x 100 the 600 x 140 panel area is cut to the window, so the patch covers the whole
    // texture from y 0.
    EXPECT_EQ(patched->patches[0].viewport, (HudViewport{0, 0, 500, 100}));
}

TEST_F(HudTest, EnduranceBarMeasuresAgainst100AndShowsTheClampedValues) {
    inputs.player_endurance = 85.0;
    // The endurance value is clamped to 70, and the bar measures it against 100.
    inputs.player_maximum_endurance = 70.0;
    const Surface picture = picture_of(*hud->update(inputs), {1280, 1024});
    testing::save_picture(on_checkerboard(picture), "hud_endurance_70_of_70");
    // The endurance bar is the only place of its fill colour.
    int first_x = -1;
    int row_y = -1;
    for (int y = 0; y < 140 && row_y < 0; ++y) {
        for (int x = 0; x < 600; ++x) {
            if (picture.pixel(x, y) == Color{76, 175, 80, 255}) {
                first_x = x;
                row_y = y;
                break;
            }
        }
    }
    ASSERT_GE(row_y, 0);
    // 140 filled pixels out of a 200-pixel track (checked at +139 and +199), which is 70/100 of
    // it.
    EXPECT_EQ(testing::count_pixels(picture, {76, 175, 80, 255}, {0, row_y, 600, 1}), 140);
    EXPECT_EQ(picture.pixel(first_x + 139, row_y), (Color{76, 175, 80, 255}));
    EXPECT_EQ(picture.pixel(first_x + 140, row_y), (Color{27, 94, 32, 255}));
    EXPECT_EQ(picture.pixel(first_x + 199, row_y), (Color{27, 94, 32, 255}));
    // The fill is 20 rows deep.
    EXPECT_EQ(testing::count_pixels(picture, {76, 175, 80, 255}, {0, row_y, 600, 20}), 140 * 20);
}

TEST_F(HudTest, HotbarPixelsAt1280By1024) {
    hotbar.inventory->hotbar_stacks[3] = InventoryStack::empty();
    // A single item, so no count covers the icon.
    hotbar.inventory->hotbar_stacks[0] = InventoryStack::of(HUD_GRASS, 1);
    const Surface picture = picture_of(*hud->update(inputs), {1280, 1024});
    testing::save_picture(on_checkerboard(picture), "hud_hotbar_1280x1024");
    // Ten 48-pixel slots 56 apart span 9 x 56 + 48 = 552, centred as (1280 - 552) / 2 = 364; y 956
    // leaves 20 pixels below the slots.
    EXPECT_EQ(hud->hotbar_slot_rect(0), (Rect{364, 956, 48, 48}));
    EXPECT_EQ(hud->hotbar_slot_rect(9), (Rect{364 + 9 * 56, 956, 48, 48}));
    // The slot's inside is translucent dark grey, while its outer pixel is the border: yellow on
    // slot 0, grey on slot 1.
    EXPECT_EQ(picture.pixel(364 + 4, 956 + 24), (Color{20, 20, 20, 180}));
    EXPECT_EQ(picture.pixel(364 + 1, 956 + 24), (Color{255, 255, 0, 255}));
    EXPECT_EQ(picture.pixel(364 + 56 + 1, 956 + 24), (Color{180, 180, 180, 255}));
    // The empty slot's inner 28 x 28 square, 10 pixels in, shows only the dark empty fill.
    const Rect empty_inner{364 + 3 * 56 + 10, 956 + 10, 28, 28};
    EXPECT_EQ(picture.pixel(empty_inner.center_x(), empty_inner.center_y()), (Color{45, 45, 45, 255}));

    // The grass icon: the atlas rectangle of "grass.top" worked out from the description,
    // scaled by nearest neighbour to 28 x 28 (its texels are opaque, so they copy through).
    const nlohmann::json atlas = nlohmann::json::parse(std::ifstream(atlas_json_path()));
    const auto& uv = atlas["blocks"]["grass"]["textures"]["top"];
    const auto& atlas_size = atlas["metadata"]["atlas_size_pixels"];
    const auto corner = [&](const char* key, int axis) {
        // UV corners times the atlas size in pixels, rounded to whole texels.
        return static_cast<int>(std::nearbyint(uv[key][axis].get<double>() * atlas_size[axis].get<double>()));
    };
    const Rect source{corner("uv_start", 0), corner("uv_start", 1), corner("uv_end", 0) - corner("uv_start", 0),
                      corner("uv_end", 1) - corner("uv_start", 1)};
    const Surface atlas_image = load_image(atlas_image_path());
    int differing = 0;
    for (int y = 0; y < 28; ++y) {
        for (int x = 0; x < 28; ++x) {
            // The slot label "1" covers the icon's top-left corner.
            if (x < 8 && y < 12) {
                continue;
            }
            const Color expected =
                atlas_image.pixel(source.x + x * source.width / 28, source.y + y * source.height / 28);
            // The icon starts 10 pixels inside slot 0, at (374, 966).
            differing += picture.pixel(374 + x, 966 + y) == expected ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(HudTest, NameplateMovesArePatchesAndPlatesOutsideTheWindowChangeNothing) {
    inputs.nameplates = {{"Blob", {400, 300}, {255, 120, 90}, 4.0}};
    const HudTextureUpdatePtr first = hud->update(inputs);
    inputs.nameplates[0].pos = {430, 310};
    inputs.nameplates[0].depth = 9.0;
    const HudTextureUpdatePtr moved = hud->update(inputs);
    ASSERT_FALSE(moved->full_upload);
    EXPECT_EQ(moved->previous_revision, first->revision);
    ASSERT_EQ(moved->patches.size(), 1U);
    const HudViewport viewport = moved->patches[0].viewport;
    // Moving the plate reuses its rendered name image instead of making a second one.
    EXPECT_EQ(hud->nameplate_image_count(), 1U);
    auto reference = make_hud({1280, 1024});
    EXPECT_EQ(*moved->current_pixels, full_redraw(*reference));
    // Old plate at x 400 - w/2, new at 430 - w/2: the union is 30 wider than a plate.
    EXPECT_EQ(viewport.height, moved->patches[0].pixels.size() / 4 / viewport.width);
    inputs.nameplates[0].depth = 2.0;
    // A change of depth alone leaves the picture as it is, so the previous update object is
    // returned.
    EXPECT_EQ(hud->update(inputs), moved);

    inputs.nameplates.clear();
    const HudTextureUpdatePtr gone = hud->update(inputs);
    EXPECT_FALSE(gone->full_upload);
    // Removing the plate patches only where it was last drawn, 30 pixels right of where the union
    // began.
    EXPECT_EQ(gone->patches[0].viewport.x, viewport.x + 30);
    EXPECT_EQ(*gone->current_pixels, full_redraw(*reference));

    inputs.nameplates = {{"Blob", {-400, -300}, {255, 120, 90}, 4.0}};
    // Plates with positions outside the window draw nothing, so the last update is returned.
    EXPECT_EQ(hud->update(inputs), gone);
    inputs.nameplates[0].pos = {-500, 2000};
    EXPECT_EQ(hud->update(inputs), gone);
}

TEST_F(HudTest, SelectedNameShowsFor4000MsOnlyInNormalPlay) {
    hud->update(inputs);
    hotbar.select_index(2);
    // The first change of selection draws the item's name as a full upload.
    const HudTextureUpdatePtr named = hud->update(inputs);
    EXPECT_TRUE(named->full_upload);
    testing::save_picture(on_checkerboard(picture_of(*named, {1280, 1024})), "hud_selected_name_stone");
    const Rect slot = hud->hotbar_slot_rect(0);
    // White name text lies between the hotbar and 40 pixels above it.
    EXPECT_GT(testing::count_pixels(picture_of(*named, {1280, 1024}), {255, 255, 255, 255}, {500, slot.y - 40, 280, 32}), 0);
    ticks_ms += 3999;
    // The name stays until 4000 ms have passed since the selection; at 3999 ms the cached update
    // is returned.
    EXPECT_EQ(hud->update(inputs), named);
    ticks_ms += 1;
    const HudTextureUpdatePtr expired = hud->update(inputs);
    EXPECT_NE(expired, named);
    // A HUD that never saw a selection change shows no name.
    const auto without_name = [&] { return *make_hud({1280, 1024})->update(inputs)->current_pixels; };
    EXPECT_EQ(*expired->current_pixels, without_name());

    // Selecting an empty slot removes a shown name at once.
    hotbar.select_index(1);
    // Slot 1 holds an item, so its name is shown.
    EXPECT_NE(*hud->update(inputs)->current_pixels, without_name());
    hotbar.inventory->hotbar_stacks[4] = InventoryStack::empty();
    hotbar.select_index(4);
    // The emptied slot 4 has no name to show, so the picture matches the nameless reference.
    EXPECT_EQ(*hud->update(inputs)->current_pixels, without_name());

    // A selection made while dead is spent: nothing shows when play resumes.
    inputs.is_player_dead = true;
    inputs.death_timer_remaining = 2.3;
    const HudTextureUpdatePtr dead = hud->update(inputs);
    testing::save_picture(on_checkerboard(picture_of(*dead, {1280, 1024})), "hud_dead");
    // A selection made while dead shows no name when the player is alive again.
    hotbar.select_index(0);
    hud->update(inputs);
    inputs.is_player_dead = false;
    EXPECT_EQ(*hud->update(inputs)->current_pixels, without_name());
}

// A refusal's notice stands centred above the selected name's line for 4000 ms from the frame
// its serial changes, also beside a shown name; the same text again shows again.
TEST_F(HudTest, ARefusalNoticeShowsAboveTheHotbarFor4000MsFromEachNewSerial) {
    const auto log = std::make_shared<DrawLog>();
    // The draw log records each drawn element's kind, text and rectangle, so the test can find the
    // notice without reading pixels.
    hud->set_draw_log(log);
    hud->update(inputs);
    // A HUD that never saw a selection change or a notice shows neither.
    const auto without_notice = [&] {
        HudFrameInputs plain = inputs;
        plain.notice = {};
        return *make_hud({1280, 1024})->update(plain)->current_pixels;
    };
    const auto drawn_notice = [&]() -> std::optional<Rect> {
        for (const DrawnElement& element : log->elements) {
            if (element.kind == DrawnKind::TEXT && element.text == placed_items_full_notice()) {
                return element.rect;
            }
        }
        return std::nullopt;
    };

    hotbar.select_index(2);
    // Serial 1 is the first value the HUD sees, so the notice starts showing on this frame.
    inputs.notice = {1, placed_items_full_notice()};
    log->elements.clear();
    const HudTextureUpdatePtr shown = hud->update(inputs);
    EXPECT_TRUE(shown->full_upload);
    const Surface picture = picture_of(*shown, {1280, 1024});
    testing::save_picture(on_checkerboard(picture), "hud_placed_items_full_notice");
    const std::optional<Rect> notice = drawn_notice();
    ASSERT_TRUE(notice);
    const Rect slot = hud->hotbar_slot_rect(0);
    const Rect name = [&] {
        for (const DrawnElement& element : log->elements) {
            // The selected name: the other line just above the hotbar.
            if (element.kind == DrawnKind::TEXT && element.text != placed_items_full_notice() &&
                element.rect.bottom() <= slot.y && element.rect.y > slot.y - 40) {
                return element.rect;
            }
        }
        return Rect{};
    }();
    ASSERT_GT(name.height, 0);
    // The notice ends at or above the name's top, starts less than 80 pixels above the slots and
    // is centred within 2 pixels of x 640.
    EXPECT_LE(notice->bottom(), name.y);
    EXPECT_GT(notice->y, slot.y - 80);
    EXPECT_LE(std::abs(notice->center_x() - 640), 2);
    EXPECT_GT(testing::count_pixels(picture, {255, 255, 255, 255}, *notice), 0);

    ticks_ms += 3999;
    // At 3999 ms the cached update still holds the notice; at 4000 ms the picture equals one that
    // never had a notice.
    EXPECT_EQ(hud->update(inputs), shown);
    ticks_ms += 1;
    log->elements.clear();
    EXPECT_EQ(*hud->update(inputs)->current_pixels, without_notice());
    EXPECT_FALSE(drawn_notice());

    // The same refusal once more: a new serial shows it again; a menu hides it.
    inputs.notice.serial = 2;
    // The text is the same, but a new serial starts the notice again.
    EXPECT_NE(*hud->update(inputs)->current_pixels, without_notice());
    InventoryMenu menu({1280, 1024}, hotbar.inventory, testing::test_font_cache(),
                       InventoryMenuSources{[this] { return ticks_ms; }, [] { return std::optional<Point>(); }});
    // Once an inventory menu is passed in with the frame inputs, the notice is not drawn.
    inputs.inventory_menu = &menu;
    log->elements.clear();
    hud->update(inputs);
    EXPECT_FALSE(drawn_notice());
}

TEST_F(HudTest, ADrawingErrorLeavesTheCachedUpdateAndTheLastDrawnValues) {
    testing::TempDir folder;
    InventoryIconCache::Sources icons = InventoryIconCache::default_sources();
    // A path in an empty temporary folder, so loading the atlas image fails once an icon has to be
    // drawn.
    icons.atlas_image_path = folder / "missing.png";
    hud = make_hud({640, 480}, icons);
    // With every slot empty, the first update draws no icon and succeeds.
    for (auto& stack : hotbar.inventory->hotbar_stacks) {
        stack = InventoryStack::empty();
    }
    const HudTextureUpdatePtr first = hud->update(inputs);
    hotbar.inventory->hotbar_stacks[0] = InventoryStack::of(HUD_GRASS, 3);
    // The failing draw keeps revision 1 and the cached update, so removing the item again returns
    // `first`.
    EXPECT_THROW(hud->update(inputs), StateError);
    EXPECT_EQ(hud->revision(), 1);
    hotbar.inventory->hotbar_stacks[0] = InventoryStack::empty();
    EXPECT_EQ(hud->update(inputs), first);
    inputs.player_endurance = 50.0;
    const HudTextureUpdatePtr patched = hud->update(inputs);
    // The next real change patches from revision 1; the failed frame leaves nothing an uploader
    // would need to skip.
    EXPECT_EQ(patched->previous_revision, 1);
    EXPECT_EQ(patched->revision, 2);
}

struct CountingDebugSource final : DebugInfoSource {
    DebugPairs pairs{{"Pos", std::string("X: 0.0 Y: 25.0 Z: 5.0")}, {"Grounded", true}};
    DebugPairs info() override { return pairs; }
};

TEST_F(HudTest, DebugPanelTakesUpChangesEvery10MsAndTurnsPatchesIntoFullUpdates) {
    CountingDebugSource source;
    DebugOverlay overlay({1280, 1024}, source, testing::test_font_cache());
    inputs.debug_overlay = &overlay;
    const HudTextureUpdatePtr first = hud->update(inputs);
    const Surface& panel = overlay.get_surface(source.pairs);
    const Surface picture = picture_of(*first, {1280, 1024});
    testing::save_picture(on_checkerboard(picture), "hud_debug_panel");
    // One pixel inside the panel's left edge is its fill, and one pixel outside is transparent.
    EXPECT_EQ(picture.pixel(1280 - panel.width() - 10 + 1, 10 + 1), (Color{0, 0, 0, 128}));
    EXPECT_EQ(picture.pixel(1280 - panel.width() - 10 - 1, 10 + 1), (Color{0, 0, 0, 0}));

    source.pairs[1].value = false;
    ticks_ms += 9;
    // The debug values are taken up at most every 10 ms, so 9 ms after the change the cached
    // update comes back.
    EXPECT_EQ(hud->update(inputs), first);
    ticks_ms += 1;
    const HudTextureUpdatePtr refreshed = hud->update(inputs);
    EXPECT_TRUE(refreshed->full_upload);
    EXPECT_EQ(refreshed->revision, 2);

    inputs.nameplates = {{"Blob", {400, 300}, {255, 120, 90}, 4.0}};
    // While the panel is shown, every change, a nameplate or endurance, gives a full upload
    // instead of patches.
    EXPECT_TRUE(hud->update(inputs)->full_upload);
    inputs.player_endurance = 20.0;
    EXPECT_TRUE(hud->update(inputs)->full_upload);

    inputs.debug_overlay = nullptr;
    const HudTextureUpdatePtr hidden = hud->update(inputs);
    // Hiding the panel needs one full upload; after that, a nameplate move is a patch again.
    EXPECT_TRUE(hidden->full_upload);
    inputs.nameplates[0].pos.x += 10;
    EXPECT_FALSE(hud->update(inputs)->full_upload);
}

// ---- The upload protocol over a scripted run ------------------------------------------------

// The renderer's rule for its HUD texture, on the CPU: whole writes, and patches only on top of
// exactly the update they were made for.
struct TextureMirror {
    // A resize clears the texture and forgets the last update, so the next upload is always a
    // whole write.
    void resize(TextSize new_size) {
        size = new_size;
        pixels.assign(static_cast<std::size_t>(size.width) * size.height * 4, 0);
        last.reset();
    }
    void upload(const HudTextureUpdatePtr& update) {
        // The same object means nothing changed since the last upload.
        if (update == last) {
            return;
        }
        // Patches apply only on top of the update they name; any other order falls back to copying
        // the whole buffer.
        const bool follows = last && update->previous_revision == last->revision;
        if (!last || update->full_upload || !follows) {
            pixels = *update->current_pixels;
            ++whole_writes;
        } else {
            for (const HudTexturePatch& patch : update->patches) {
                const auto row = static_cast<std::size_t>(patch.viewport.width) * 4;
                for (int r = 0; r < patch.viewport.height; ++r) {
                    // Viewport rows index the bottom-up buffer directly, the same layout as
                    // current_pixels, so whole writes and patches agree.
                    std::memcpy(pixels.data() + ((static_cast<std::size_t>(patch.viewport.y + r) * size.width) +
                                                 patch.viewport.x) * 4,
                                patch.pixels.data() + row * r, row);
                }
                ++patch_writes;
            }
        }
        last = update;
    }
    TextSize size;
    std::vector<std::uint8_t> pixels;
    HudTextureUpdatePtr last;
    int whole_writes = 0;
    int patch_writes = 0;
};

TEST_F(HudTest, ScriptedRunKeepsTheUploadedTextureEqualToAFullRedraw) {
    // 200 frames 50 ms apart, with a resize from 800 x 600 to 1024 x 768 at frame 100 applied to
    // every sized part and the mirror.
    testing::TestSettingsStore settings(R"({"ui": {"theme": "dark"}})");
    InGameMenu menu({800, 600}, testing::test_font_cache(), settings.store(), "Voxmire", MENU_THEME_DARK,
                    InGameMenuSources{[this] { return ticks_ms; }, [] { return std::optional<Point>(); }});
    InventoryMenu inventory_screen({800, 600}, hotbar.inventory, testing::test_font_cache(),
                                   InventoryMenuSources{[this] { return ticks_ms; }, [] { return std::optional<Point>(); }});
    inputs.in_game_menu = &menu;
    inputs.inventory_menu = &inventory_screen;
    CountingDebugSource debug_source;
    DebugOverlay overlay({800, 600}, debug_source, testing::test_font_cache());
    TextSize size{800, 600};
    hud = make_hud(size);
    auto reference = make_hud(size);
    TextureMirror mirror;
    mirror.resize(size);
    std::set<const HudTextureUpdate*> seen;
    int same_object_frames = 0;
    HudTextureUpdatePtr previous;
    for (int frame = 0; frame < 200; ++frame) {
        SCOPED_TRACE(frame);
        ticks_ms = 10000 + static_cast<std::uint32_t>(frame) * 50;
        if (frame == 100) {
            size = {1024, 768};
            hud->resize(size);
            reference->resize(size);
            menu.resize(size);
            inventory_screen.resize(size);
            overlay.resize(size);
            mirror.resize(size);
        }
        inputs.nameplates.clear();
        if (frame >= 20 && frame < 130) {
            // From frame 20 to 129 a plate moves 12 pixels per frame, starting off-screen at x
            // -150.
            inputs.nameplates.push_back({"Blob", {-150 + (frame - 20) * 12, 280}, {200, 240, 120}, 5.0});
        }
        inputs.player_endurance = 100.0 - frame * 0.37;
        // Frames 160 to 174 are dead, with the countdown falling from 3.0 by 0.2 each frame.
        inputs.player_health = frame < 160 ? 80 : 0;
        inputs.is_player_dead = frame >= 160 && frame < 175;
        inputs.death_timer_remaining = 3.0 - (frame - 160) * 0.2;
        if (frame >= 40 && frame < 60) {
            // (frame - 40) / 3 runs from 0 to 6, seven different texts, which is why seven status
            // images are expected at the end.
            inputs.shader_status_text = fmt::format("Preparing advanced shaders ({}/17)", (frame - 40) / 3);
        } else {
            inputs.shader_status_text.reset();
        }
        // In-game menu on frames 130 to 139, inventory screen on 145 to 154, debug panel on 85 to
        // 109 and from 185 on.
        frame >= 130 && frame < 140 ? menu.open() : menu.close();
        inventory_screen.set_open(frame >= 145 && frame < 155);
        inputs.debug_overlay = (frame >= 85 && frame < 110) || frame >= 185 ? &overlay : nullptr;
        debug_source.pairs[0].value = fmt::format("X: {}.0", frame / 4);
        if (frame == 10 || frame == 70 || frame == 135 || frame == 150 || frame == 180) {
            // Frames 10, 70, 150 and 180 select slots 1, 7, 5 and 8; frame 135 selects 7.
            hotbar.select_index(frame % 10 == 0 ? frame / 10 % 10 : 7);
        }
        const HudTextureUpdatePtr update = hud->update(inputs);
        same_object_frames += update == previous ? 1 : 0;
        previous = update;
        mirror.upload(update);
        // After every frame the uploaded texture must equal a fresh full redraw.
        ASSERT_TRUE(mirror.pixels == full_redraw(*reference));
        if (frame == 55 || frame == 90 || frame == 135 || frame == 150 || frame == 165) {
            testing::save_picture(on_checkerboard(picture_of(*update, size)), fmt::format("hud_run_frame_{}", frame));
        }
    }
    // The run must reach more than 50 patch writes, some reused update objects and more than 5
    // whole writes.
    EXPECT_GT(mirror.patch_writes, 50);
    EXPECT_GT(same_object_frames, 0);
    EXPECT_GT(mirror.whole_writes, 5);
    // One name image for the moving plate, and one status image for each of the seven texts.
    EXPECT_EQ(hud->nameplate_image_count(), 1U);
    EXPECT_EQ(hud->status_image_count(), 7U);
}

// The game's renderer base keeps its HUD texture by the same rule; read back after a run of
// nameplate moves, endurance changes, a menu and a resize, it holds the HUD's current buffer.
class HudGlTest : public HudTest {};

TEST_F(HudGlTest, RendererTextureEqualsTheHudBufferAfterAScriptedRun) {
    TextSize size{640, 480};
    hud = make_hud(size);
    // The GL test renderer is created at the HUD's size and resized with it at frame 70.
    testing::GlTestRenderer renderer(PixelSize{size.width, size.height});
    testing::TestSettingsStore settings(R"({"ui": {"theme": "light"}})");
    InGameMenu menu(size, testing::test_font_cache(), settings.store(), "Voxmire", MENU_THEME_LIGHT,
                    InGameMenuSources{[this] { return ticks_ms; }, [] { return std::optional<Point>(); }});
    inputs.in_game_menu = &menu;
    int patches = 0;
    for (int frame = 0; frame < 120; ++frame) {
        SCOPED_TRACE(frame);
        ticks_ms = 10000 + static_cast<std::uint32_t>(frame) * 40;
        if (frame == 70) {
            size = {720, 400};
            hud->resize(size);
            menu.resize(size);
            renderer.resize(PixelSize{size.width, size.height});
        }
        inputs.nameplates.clear();
        if (frame % 50 < 40) {
            // The plate shows on 40 of every 50 frames, moving 25 pixels each frame, so the run
            // has both moves and removals.
            inputs.nameplates.push_back({"Blob", {-100 + (frame % 50) * 25, 200}, {255, 120, 90}, 3.0});
        }
        inputs.player_endurance = 100.0 - frame * 0.6;
        frame >= 30 && frame < 35 ? menu.open() : menu.close();
        if (frame == 12) {
            hotbar.select_index(3);
        }
        const HudTextureUpdatePtr update = hud->update(inputs);
        patches += update->full_upload ? 0 : 1;
        // The renderer applies the same rule as the mirror: whole writes, or patches on top of the
        // update they name.
        renderer._upload_hud_update_if_changed(update);
        if (frame % 10 == 9) {
            ASSERT_TRUE(renderer.read_hud_texture() == *update->current_pixels);
        }
    }
    EXPECT_GT(patches, 20);
    // The inputs are unchanged, so this update is the last one uploaded and the texture must hold
    // its buffer.
    EXPECT_TRUE(renderer.read_hud_texture() == *hud->update(inputs)->current_pixels);
}

}  // namespace
}  // namespace voxmire::ui
