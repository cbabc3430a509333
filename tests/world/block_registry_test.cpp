/*
 * Checks the block registry from three sides. First, the per-id predicates for any id, including
 * ids outside the table. Second, every row of BLOCK_DEFINITIONS with its saved id, name, break
 * time, face textures and flags. Third, the tables built for the GPU, including the face UV table
 * read from an atlas JSON fixture. The fixture places its textures on an 8-wide grid of equal
 * cells, so expected rectangles come from a texture's position in the file. Edited copies written
 * to a temporary directory drive the error cases.
 */
#include "world/block_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/errors.hpp"
#include "support/error_message.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

// Break time reported for blocks that cannot be broken.
constexpr double kNever = std::numeric_limits<double>::infinity();

// Expected answer of every predicate for one id; has_row says whether get_block_definition finds a
// table row.
struct PredicateRow {
    std::int64_t id;
    bool has_row;
    bool solid;
    bool sky_blocking;
    bool liquid;
    bool collidable;
    int collision_flags;
    bool replaceable;
    bool breakable;
    bool emissive;
    Rgb emissive_color;
    double emissive_range;
    double break_seconds;
};

TEST(BlockRegistryTest, PredicatesAnswerEveryIdWithOrWithoutARow) {
    // Ids without a row, 23 to 255, answer like a solid, breakable cube taking 0.75 seconds. -1
    // differs: it is neither solid nor breakable, yet it is collidable and blocks sky light.
    const PredicateRow rows[] = {
        // id   row    solid  sky    liquid collide flags repl  break  emit   colour              range  seconds
        {-1, false, false, true, false, true, 1, false, false, false, {0, 0, 0}, 0.0, kNever},
        {0, true, false, false, false, false, 0, true, false, false, {0, 0, 0}, 0.0, kNever},
        {1, true, true, true, false, true, 1, false, true, false, {0, 0, 0}, 0.0, 0.45},
        {4, true, false, false, true, false, 2, true, false, true, {0.94, 0.36, 0.03}, 4.0, kNever},
        {5, true, false, false, true, false, 2, true, false, false, {0, 0, 0}, 0.0, kNever},
        {21, true, true, true, false, true, 1, false, true, true, {1.0, 0.72, 0.38}, 8.0, 0.5},
        {22, true, false, false, false, false, 0, true, true, false, {0, 0, 0}, 0.0, 0.2},
        {23, false, true, true, false, true, 1, false, true, false, {0, 0, 0}, 0.0, 0.75},
        {200, false, true, true, false, true, 1, false, true, false, {0, 0, 0}, 0.0, 0.75},
        {255, false, true, true, false, true, 1, false, true, false, {0, 0, 0}, 0.0, 0.75},
    };
    for (const PredicateRow& row : rows) {
        SCOPED_TRACE(row.id);
        // get_block_definition returns nullptr for ids outside the table.
        EXPECT_EQ(get_block_definition(row.id) != nullptr, row.has_row);
        EXPECT_EQ(is_solid(row.id), row.solid);
        EXPECT_EQ(blocks_sky_light(row.id), row.sky_blocking);
        EXPECT_EQ(is_liquid(row.id), row.liquid);
        // is_fluid agrees with is_liquid for every listed id.
        EXPECT_EQ(is_fluid(row.id), row.liquid);
        EXPECT_EQ(is_collidable(row.id), row.collidable);
        EXPECT_EQ(get_collision_flags(row.id), row.collision_flags);
        EXPECT_EQ(is_replaceable(row.id), row.replaceable);
        EXPECT_EQ(is_breakable(row.id), row.breakable);
        EXPECT_FALSE(is_bouncy(row.id));
        EXPECT_EQ(is_emissive(row.id), row.emissive);
        EXPECT_EQ(get_emissive_color(row.id), row.emissive_color);
        EXPECT_EQ(get_emissive_range(row.id), row.emissive_range);
        // Unbreakable ids report infinity rather than a large finite time.
        EXPECT_EQ(get_block_break_seconds(row.id), row.break_seconds);
    }
}

TEST(BlockRegistryTest, TableRowsKeepTheirSavedIdsAndNames) {
    const char* names[] = {"air",       "grass",      "dirt",     "stone",       "lava",      "water",
                           "sand",      "gravel",     "snow",     "ice",         "oak_log",   "oak_leaves",
                           "andesite",  "diorite",    "granite",  "cobblestone", "sandstone", "podzol",
                           "snow_block", "packed_ice", "fair_grass", "lamp",     "tall_grass"};
    ASSERT_EQ(BLOCK_DEFINITIONS.size(), std::size(names));
    // Row index, saved id and name must agree, so reordering the table would shift saved ids.
    for (std::size_t id = 0; id < BLOCK_DEFINITIONS.size(); ++id) {
        EXPECT_EQ(BLOCK_DEFINITIONS[id].name, names[id]);
        ASSERT_NE(find_block_by_name(names[id]), nullptr);
        EXPECT_EQ(block_id(find_block_by_name(names[id])->block_id), id);
    }
    EXPECT_EQ(block_type_name(BlockType::TALL_GRASS), "tall_grass");
    EXPECT_EQ(find_block_by_name("torch"), nullptr);

    // Collision flags over the whole byte range: 0 for air and tall grass, 2 for the liquids.
    for (int id = 0; id <= MAX_BLOCK_ID; ++id) {
        // Air (0) and tall grass (22) get 0, lava (4) and water (5) get 2, and every other id,
        // with or without a row, gets 1.
        const int expected = (id == 0 || id == 22) ? 0 : (id == 4 || id == 5) ? 2 : 1;
        EXPECT_EQ(get_collision_flags(id), expected) << id;
    }
}

// Every row of the block table. Flags name what differs from a plain cube: 's' not solid,
// 'k' lets sky light through, 'l' liquid, 'c' not collidable, 'r' replaceable, 'b' not
// breakable, 'e' emissive, 'x' cross-plane.
TEST(BlockRegistryTest, EveryRowOfTheBlockTable) {
    struct Row {
        const char* name;
        double seconds;
        std::vector<FaceTexture> faces;  // in insertion order
        std::string flags;
    };
    // all and tbs build the expected face lists in stored order: a single "all" entry, or top,
    // bottom, side.
    const auto all = [](const char* texture) { return std::vector<FaceTexture>{{"all", texture}}; };
    const auto tbs = [](const char* top, const char* bottom, const char* side) {
        return std::vector<FaceTexture>{{"top", top}, {"bottom", bottom}, {"side", side}};
    };
    const Row rows[] = {
        {"air", kNever, {}, "skcrb"},
        {"grass", 0.45, tbs("grass.top", "dirt.all", "grass.side"), ""},
        {"dirt", 0.65, all("dirt.all"), ""},
        {"stone", 1.25, all("stone.all"), ""},
        {"lava", 100.0, all("lava.still"), "sklcrbe"},
        {"water", 100.0, tbs("water.still", "water.still", "water.flow"), "sklcrb"},
        {"sand", 0.55, all("sand.all"), ""},
        {"gravel", 0.75, all("gravel.all"), ""},
        {"snow", 0.35, all("snow.all"), ""},
        {"ice", 0.8, all("ice.all"), ""},
        {"oak_log", 1.0, tbs("log.oak_top", "log.oak_top", "log.oak"), ""},
        {"oak_leaves", 0.25, all("leaves.oak_opaque"), ""},
        {"andesite", 1.15, all("andesite.all"), ""},
        {"diorite", 1.15, all("diorite.all"), ""},
        {"granite", 1.15, all("granite.all"), ""},
        {"cobblestone", 1.35, all("cobblestone.all"), ""},
        {"sandstone", 0.8, all("sandstone.all"), ""},
        {"podzol", 0.65, all("podzol.all"), ""},
        {"snow_block", 0.45, all("snowblock.all"), ""},
        {"packed_ice", 0.85, all("packedice.all"), ""},
        {"fair_grass", 0.45, tbs("fairgrass-top.all", "dirt.all", "fairgrass-side.all"), ""},
        {"lamp", 0.5, all("lamp.all"), "e"},
        {"tall_grass", 0.2, all("tallgrass.all"), "skcrx"},
    };
    ASSERT_EQ(BLOCK_DEFINITIONS.size(), std::size(rows));
    for (std::size_t id = 0; id < std::size(rows); ++id) {
        const Row& row = rows[id];
        const BlockDefinition& definition = BLOCK_DEFINITIONS[id];
        // A flag letter present means that property departs from a plain cube.
        const auto has = [&](char flag) { return row.flags.find(flag) != std::string::npos; };
        SCOPED_TRACE(row.name);
        EXPECT_EQ(block_id(definition.block_id), id);
        EXPECT_EQ(definition.name, row.name);
        EXPECT_EQ(definition.break_seconds, row.seconds);
        // Faces are compared in order, so reordering a definition's face list fails here.
        EXPECT_TRUE(std::ranges::equal(definition.face_textures, row.faces));
        EXPECT_EQ(definition.is_solid, !has('s'));
        EXPECT_EQ(definition.blocks_sky_light, !has('k'));
        EXPECT_EQ(definition.is_liquid, has('l'));
        EXPECT_EQ(definition.is_collidable, !has('c'));
        EXPECT_EQ(definition.is_replaceable, has('r'));
        EXPECT_FALSE(definition.is_bouncy);
        EXPECT_EQ(definition.is_breakable, !has('b'));
        EXPECT_EQ(definition.is_emissive, has('e'));
        // Non-emissive rows must hold a zero colour and a zero range.
        if (!has('e')) {
            EXPECT_EQ(definition.emissive_color, (Rgb{0.0, 0.0, 0.0}));
            EXPECT_EQ(definition.emissive_range, 0.0);
        }
        EXPECT_EQ(definition.render_model, has('x') ? BLOCK_RENDER_MODEL_CROSS_PLANE : BLOCK_RENDER_MODEL_CUBE);
    }
}

TEST(BlockRegistryTest, DerivedIdSetsAndGpuConstants) {
    // The derived id lists come out in ascending id order. Lava and water are non-collidable and
    // replaceable as well as liquid.
    EXPECT_EQ((std::vector<int>(LIQUID_BLOCK_IDS.begin(), LIQUID_BLOCK_IDS.end())), (std::vector<int>{4, 5}));
    EXPECT_EQ((std::vector<int>(NON_COLLIDABLE_BLOCK_IDS.begin(), NON_COLLIDABLE_BLOCK_IDS.end())),
              (std::vector<int>{0, 4, 5, 22}));
    EXPECT_EQ((std::vector<int>(REPLACEABLE_BLOCK_IDS.begin(), REPLACEABLE_BLOCK_IDS.end())),
              (std::vector<int>{0, 4, 5, 22}));
    EXPECT_EQ((std::vector<int>(EMISSIVE_BLOCK_IDS.begin(), EMISSIVE_BLOCK_IDS.end())), (std::vector<int>{4, 21}));
    EXPECT_EQ((std::vector<int>(BLOCK_LIGHT_SOURCE_IDS.begin(), BLOCK_LIGHT_SOURCE_IDS.end())),
              (std::vector<int>{4, 21}));

    // The cross-plane mask has one bit per id across eight 32-bit words; tall grass, id 22, is bit
    // 22 of the first word.
    EXPECT_EQ(build_cross_plane_block_mask(), (std::array<std::uint32_t, 8>{1U << 22, 0, 0, 0, 0, 0, 0, 0}));

    const auto emissive = build_block_emissive_material_table();
    for (std::size_t id = 0; id < emissive.size(); ++id) {
        // Each id gets {red, green, blue, range} as floats. Only lava (4) and lamp (21) are
        // non-zero.
        const std::array<float, 4> expected = id == 4    ? std::array<float, 4>{0.94F, 0.36F, 0.03F, 4.0F}
                                              : id == 21 ? std::array<float, 4>{1.0F, 0.72F, 0.38F, 8.0F}
                                                         : std::array<float, 4>{};
        EXPECT_EQ(emissive[id], expected) << id;
    }
}

TEST(BlockRegistryTest, FaceTexturesFallBackFromSideOrAll) {
    const auto faces_of = [](BlockType type) {
        std::vector<std::string_view> faces;
        for (std::string_view face : FACE_NAMES) {
            faces.push_back(get_block_definition(type).texture_name_for_face(face).value_or("<none>"));
        }
        return faces;
    };
    // The grass result shows that FACE_NAMES holds top third and bottom fourth, with side faces in
    // the other four places.
    EXPECT_EQ(faces_of(BlockType::GRASS), (std::vector<std::string_view>{"grass.side", "grass.side", "grass.top",
                                                                          "dirt.all", "grass.side", "grass.side"}));
    EXPECT_EQ(faces_of(BlockType::STONE), (std::vector<std::string_view>(6, "stone.all")));

    // "top" and "bottom" never take the "side" texture.
    BlockDefinition side_only = get_block_definition(BlockType::STONE);
    // The copied stone definition gets only side and north entries. A specific face name such as
    // "north" beats the "side" entry, and faces without their own entry fall back to "side".
    side_only.face_textures = {{{{"side", "x.side"}, {"north", "x.north"}}}, 2};
    EXPECT_EQ(side_only.texture_name_for_face("top"), std::nullopt);
    EXPECT_EQ(side_only.texture_name_for_face("north"), "x.north");
    EXPECT_EQ(side_only.texture_name_for_face("east"), "x.side");
}

// ---- Atlas description ----------------------------------------------------------------------

const std::filesystem::path kFixture = std::filesystem::path(VOXMIRE_TEST_DATA_DIR) / "atlas" / "blocks.json";

// The fixture gives its i-th texture (in the order the file lists them) cell i of an 8-wide grid.
AtlasRect fixture_rect(int index) {
    // Index 25, for example, is column 25 % 8 = 1 and row 25 / 8 = 3, so its cell starts at
    // (0.125, 0.375).
    const float u = static_cast<float>(index % 8) * 0.125F;
    const float v = static_cast<float>(index / 8) * 0.125F;
    return {u, v, u + 0.125F, v + 0.125F};
}

std::filesystem::path write_atlas(const testing::TempDir& dir, const nlohmann::json& atlas) {
    const auto path = dir / "blocks.json";
    // The stream is a temporary, so the file is flushed and closed before the path is returned.
    // Every call overwrites the same file name.
    std::ofstream(path) << atlas.dump();
    return path;
}

TEST(BlockRegistryTest, FaceUvTableMapsEveryFaceOfEveryId) {
    const std::vector<AtlasRect> table = build_block_face_uv_table(kFixture);
    // 256 ids times 6 faces, id-major: face f of id n is at n * 6 + f.
    ASSERT_EQ(table.size(), 1536U);
    for (std::size_t row = 0; row < 6; ++row) {
        // Air's six faces stay zero.
        EXPECT_EQ(table[row], AtlasRect{}) << row;
    }
    // Grass: sides are fixture texture 1 ("grass.side"), top 0, bottom 2 ("dirt.all").
    const std::vector<AtlasRect> grass(table.begin() + 6, table.begin() + 12);
    EXPECT_EQ(grass, (std::vector<AtlasRect>{fixture_rect(1), fixture_rect(1), fixture_rect(0), fixture_rect(2),
                                             fixture_rect(1), fixture_rect(1)}));
    // Water: top and bottom "water.still" (5), sides "water.flow" (6).
    EXPECT_EQ(table[5 * 6 + 2], fixture_rect(5));
    EXPECT_EQ(table[5 * 6 + 3], fixture_rect(5));
    EXPECT_EQ(table[5 * 6 + 4], fixture_rect(6));
    // Tall grass (22) is the fixture's 25th texture.
    EXPECT_EQ(table[22 * 6 + 5], fixture_rect(25));
    // Ids without a row show the stone texture (3).
    for (std::size_t row = 138; row < table.size(); ++row) {
        ASSERT_EQ(table[row], fixture_rect(3)) << row;
    }
}

TEST(BlockRegistryTest, DestroyStagesAndFallbackRectangles) {
    const auto stages = build_destroy_stage_uv_table(kFixture);
    for (int stage = 0; stage < BREAKING_STAGE_COUNT; ++stage) {
        // Destroy stages follow one another in the fixture from texture position 26 on.
        EXPECT_EQ(stages[static_cast<std::size_t>(stage)], fixture_rect(26 + stage)) << stage;
    }

    nlohmann::json atlas = load_atlas_metadata(kFixture);
    EXPECT_EQ(atlas["metadata"]["atlas_size_pixels"], nlohmann::json::array({128, 80}));
    // The fallback is stone's rectangle, then dirt's "all" texture when stone is absent, then the
    // whole atlas when neither exists.
    EXPECT_EQ(atlas_fallback_rect(atlas), fixture_rect(3));
    atlas["blocks"].erase("stone");
    EXPECT_EQ(atlas_fallback_rect(atlas), fixture_rect(2));
    atlas["blocks"]["dirt"]["textures"].erase("all");
    EXPECT_EQ(atlas_fallback_rect(atlas), (AtlasRect{0.0F, 0.0F, 1.0F, 1.0F}));
}

TEST(BlockRegistryTest, MissingOrMalformedAtlasEntriesAreRefused) {
    const nlohmann::json fixture = load_atlas_metadata(kFixture);
    testing::TempDir dir;

    nlohmann::json no_log_top = fixture;
    // Each edited copy reuses the same file name and is read before the next copy is written.
    no_log_top["blocks"]["log"]["textures"].erase("oak_top");
    const auto log_path = write_atlas(dir, no_log_top);
    // A missing texture throws LookupError, and the message names the dotted texture key.
    EXPECT_EQ(testing::error_message_of<LookupError>([&] { build_block_face_uv_table(log_path); }),
              "Texture 'log.oak_top' is required by the block registry but is missing from the atlas JSON.");

    nlohmann::json no_destroy = fixture;
    no_destroy["blocks"].erase("destroy");
    const auto destroy_path = write_atlas(dir, no_destroy);
    EXPECT_EQ(testing::error_message_of<LookupError>([&] { build_destroy_stage_uv_table(destroy_path); }),
              "Texture 'destroy.stage_0' is required by the block registry but is missing from the atlas JSON.");

    nlohmann::json bad_uv = fixture;
    // A uv_end that is not a pair of numbers throws ArgumentError, and the message names the
    // texture.
    bad_uv["blocks"]["sand"]["textures"]["all"]["uv_end"] = nlohmann::json::array({0.5});
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { atlas_rect_for_texture(bad_uv, "sand.all"); }),
              "Texture 'sand.all' in the atlas JSON needs \"uv_end\" as a pair of numbers.");

    const auto broken = dir / "broken.json";
    std::ofstream(broken) << "{\"blocks\": ";
    // Truncated JSON is reported as ArgumentError, while a missing file surfaces as
    // std::system_error.
    EXPECT_THROW(load_atlas_metadata(broken), ArgumentError);
    EXPECT_THROW(load_atlas_metadata(dir / "absent.json"), std::system_error);
}

}  // namespace
}  // namespace voxmire
