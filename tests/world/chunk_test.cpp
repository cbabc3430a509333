/*
 * Tests Chunk: per-cell block and fluid edits, the four revision counters (blocks, fluid, block
 * light, sky light), and the cached GPU upload bytes and summaries that each kind of change must
 * drop or keep. Light arrays are shared const buffers; setting one with equal content keeps the
 * stored array, and replacing an array changes its identity. Further tests cover the setters'
 * range checks, incremental liquid and fluid counts against full recounts, the listing of light
 * sources, snapshots, the sky-light transmission summary, and generation through a generator.
 */
#include "world/chunk.hpp"

#include <functional>
#include <random>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "utils/errors.hpp"
#include "utils/array_identity.hpp"
#include "world/block_registry.hpp"
#include "world/fluids/fluid_state.hpp"
#include "world/world_generator.hpp"

namespace voxmire {
namespace {

// The two liquids, water and lava, get fluid states and liquid counts; CHUNK_LAMP and LAVA_BLOCK
// show up as block-light sources.
constexpr int AIR_BLOCK = 0;
constexpr int STONE_BLOCK = 3;
constexpr int LAVA_BLOCK = 4;
constexpr int WATER_BLOCK = 5;
constexpr int CHUNK_LAMP = 21;

// A four-byte upload buffer filled with value; tests only check whether a chunk keeps or drops it,
// never its bytes.
UploadBytes bytes_of(std::uint8_t value) { return std::make_shared<const std::vector<std::uint8_t>>(4, value); }

// A full block-light array with every byte set to value, shared as const like the chunk's own
// arrays.
std::shared_ptr<const ChunkBytes> light_filled(std::uint8_t value) {
    auto light = std::make_shared<ChunkBytes>();
    light->fill(value);
    return light;
}

// The same for the packed sky-light array.
std::shared_ptr<const PackedSkyLight> sky_filled(std::uint8_t value) {
    auto light = std::make_shared<PackedSkyLight>();
    light->fill(value);
    return light;
}

// Generates water at (0, 0, 0) and stone at (1, 0, 0) in an otherwise zero chunk: a known result
// with exactly one liquid cell.
class FixedGenerator : public ChunkBlockGenerator {
public:
    ChunkBytes generate_chunk(const ChunkCoord&) const override {
        ChunkBytes blocks{};
        blocks[chunk_index(0, 0, 0)] = WATER_BLOCK;
        blocks[chunk_index(1, 0, 0)] = STONE_BLOCK;
        return blocks;
    }
};

// A chunk with every cache filled: blocks, fluid, both lights (block light only when `lit`),
// upload bytes and summaries.
void fill_caches(Chunk& chunk, bool lit = true) {
    // Block-light upload bytes may only be cached while block light is present (see LightSetters),
    // so both are skipped together for an unlit chunk.
    if (lit) {
        chunk.set_block_light(light_filled(0x20));
        chunk.set_gpu_block_light_upload_bytes(bytes_of(3));
    }
    // Sky light is set before its upload bytes for the same reason.
    chunk.set_sky_light(sky_filled(0xFF));
    chunk.set_gpu_block_upload_bytes(bytes_of(1));
    chunk.set_gpu_fluid_state_upload_bytes(bytes_of(2));
    chunk.set_gpu_sky_light_upload_bytes(bytes_of(4));
    // The coarse mask, its upload bytes and the coarse column tops are all cached under key 4, the
    // one caches_of inspects.
    chunk.set_coarse_voxel_mask(4, CoarseVoxelMask({4, 4, 4}, std::vector<std::uint8_t>(64, 1)));
    chunk.set_coarse_voxel_mask_upload_bytes(4, bytes_of(5));
    chunk.set_coarse_column_top_y(4, std::vector<std::int32_t>(16, 3));
    chunk.set_sky_column_top_y(ChunkColumnTops{});
    chunk.set_highest_occupied_y(15);
}

// One flag per cache, true while the chunk holds that cache.
struct CacheState {
    bool block_bytes, fluid_bytes, block_light_bytes, sky_light_bytes, coarse_mask, coarse_tops, sky_tops, highest;
    bool operator==(const CacheState&) const = default;
};

// coarse_mask counts as held only when both the mask and its upload bytes are present.
CacheState caches_of(const Chunk& chunk) {
    return {chunk.get_cached_gpu_block_upload_bytes() != nullptr,
            chunk.get_cached_gpu_fluid_state_upload_bytes() != nullptr,
            chunk.get_cached_gpu_block_light_upload_bytes() != nullptr,
            chunk.get_cached_gpu_sky_light_upload_bytes() != nullptr,
            chunk.get_cached_coarse_voxel_mask(4) != nullptr && chunk.get_cached_coarse_voxel_mask_upload_bytes(4) != nullptr,
            chunk.get_cached_coarse_column_top_y(4) != nullptr,
            chunk.get_cached_sky_column_top_y() != nullptr,
            chunk.get_cached_highest_occupied_y().has_value()};
}

// Revision counters in the order the table's revision_deltas use: block, fluid, block light, sky
// light.
std::array<std::int64_t, 4> revisions_of(const Chunk& chunk) {
    return {chunk.block_revision(), chunk.fluid_revision(), chunk.block_light_revision(), chunk.sky_light_revision()};
}

}  // namespace

// Each row runs one operation on a freshly filled chunk, then checks how far each revision moved,
// which caches survive and whether the chunk is dirty. For example, placing stone at (2, 2, 2) in
// air bumps the block revision and, on a lit chunk, the block-light revision; it keeps only the
// fluid and sky-light bytes.
TEST(ChunkTest, RevisionsAndInvalidationPerOperation) {
    constexpr CacheState all{true, true, true, true, true, true, true, true};
    // A block edit that leaves fluid alone keeps just the fluid bytes and the sky-light bytes.
    constexpr CacheState block_edit{false, true, false, true, false, false, false, false};
    constexpr CacheState unlit_block_edit{false, true, false, true, false, false, false, false};
    // dirty_after defaults to false and lit to true, so most rows set neither.
    struct Row {
        std::string name;
        std::function<void(Chunk&)> operation;
        std::array<std::int64_t, 4> revision_deltas;
        CacheState caches;
        bool dirty_after = false;
        bool lit = true;
    };
    const FixedGenerator generator;
    // On an unlit chunk, the same stone edit leaves the block-light revision alone. Setting air
    // over air that holds a stray fluid byte clears it, so fluid moves twice: once for planting 7
    // and once for clearing it. A light-preserving edit keeps both the block-light bytes and the
    // block-light revision. The generate row sets is_dirty first, and the chunk must come out
    // clean.
    const Row rows[] = {
        {"id changes, fluid unchanged", [](Chunk& c) { c.set_block_local(2, 2, 2, STONE_BLOCK); }, {1, 0, 1, 0}, block_edit,
         true},
        {"id changes on an unlit chunk", [](Chunk& c) { c.set_block_local(2, 2, 2, STONE_BLOCK); }, {1, 0, 0, 0},
         unlit_block_edit, true, false},
        {"generate on an unlit chunk", [](Chunk& c) { c.generate(); }, {1, 1, 0, 0},
         {false, false, false, true, false, false, false, false}, false, false},
        {"id changes, fluid changes", [](Chunk& c) { c.set_block_local(2, 2, 2, WATER_BLOCK); }, {1, 1, 1, 0},
         {false, false, false, true, false, false, false, false}, true},
        {"id changes, light preserved", [](Chunk& c) { c.set_block_local(2, 2, 2, STONE_BLOCK, std::nullopt, true); },
         {1, 0, 0, 0}, {false, true, true, true, false, false, false, false}, true},
        {"same id, fluid changes", [](Chunk& c) { c.set_block_local(5, 5, 5, WATER_BLOCK, 3); }, {0, 1, 0, 0},
         {true, false, true, true, true, true, true, true}},
        {"same id, same fluid", [](Chunk& c) { c.set_block_local(5, 5, 5, WATER_BLOCK); }, {0, 0, 0, 0}, all},
        {"same non-liquid id clears a stray fluid byte",
         [](Chunk& c) { c.set_fluid_state_local(1, 1, 1, 7); c.set_block_local(1, 1, 1, AIR_BLOCK); }, {0, 2, 0, 0},
         {true, false, true, true, true, true, true, true}},
        {"fluid byte changes", [](Chunk& c) { EXPECT_TRUE(c.set_fluid_state_local(0, 0, 0, 4)); }, {0, 1, 0, 0},
         {true, false, true, true, true, true, true, true}},
        {"fluid byte equal", [](Chunk& c) { EXPECT_FALSE(c.set_fluid_state_local(0, 0, 0, 0)); }, {0, 0, 0, 0}, all},
        {"initialize fluid from blocks", [](Chunk& c) { c.initialize_fluid_state_from_blocks(); }, {0, 1, 0, 0},
         {true, false, true, true, true, true, true, true}},
        {"generate", [](Chunk& c) { c.is_dirty = true; c.generate(); }, {1, 1, 1, 0},
         {false, false, false, true, false, false, false, false}},
        {"block light differs", [](Chunk& c) { EXPECT_TRUE(c.set_block_light(light_filled(0x40))); }, {0, 0, 1, 0},
         {true, true, false, true, true, true, true, true}},
        {"block light equal", [](Chunk& c) { EXPECT_FALSE(c.set_block_light(light_filled(0x20))); }, {0, 0, 0, 0}, all},
        {"block light cleared", [](Chunk& c) { EXPECT_TRUE(c.clear_block_light()); }, {0, 0, 1, 0},
         {true, true, false, true, true, true, true, true}},
        {"sky light differs", [](Chunk& c) { EXPECT_TRUE(c.set_sky_light(sky_filled(0x11))); }, {0, 0, 0, 1},
         {true, true, true, false, true, true, true, true}},
        {"sky light all zero clears", [](Chunk& c) { EXPECT_TRUE(c.set_sky_light(sky_filled(0))); }, {0, 0, 0, 1},
         {true, true, true, false, true, true, true, true}},
        {"sky light cleared", [](Chunk& c) { EXPECT_TRUE(c.clear_sky_light()); }, {0, 0, 0, 1},
         {true, true, true, false, true, true, true, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChunkBytes blocks{};
        blocks[chunk_index(5, 5, 5)] = WATER_BLOCK;
        Chunk chunk({0, 0, 0}, blocks, std::nullopt, &generator);
        // Gives the water at (5, 5, 5) its fluid state, so setting water there again without a
        // state changes nothing, while state 3 does.
        chunk.initialize_fluid_state_from_blocks();
        fill_caches(chunk, row.lit);
        // Expected filled state: every cache, except block-light bytes on an unlit chunk.
        CacheState filled = all;
        filled.block_light_bytes = row.lit;
        ASSERT_EQ(caches_of(chunk), filled);
        const auto before = revisions_of(chunk);
        row.operation(chunk);
        const auto after = revisions_of(chunk);
        // Compared as differences, because construction and filling have already moved some
        // counters.
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(after[i] - before[i], row.revision_deltas[i]) << "revision " << i;
        }
        EXPECT_EQ(caches_of(chunk), row.caches);
        EXPECT_EQ(chunk.is_dirty, row.dirty_after);
    }
}

TEST(ChunkTest, LightSetters) {
    Chunk chunk({0, 0, 0});
    // An all-zero sky array on a dark chunk changes nothing; known_nonzero stores it anyway.
    EXPECT_FALSE(chunk.set_sky_light(sky_filled(0)));
    // A refused set leaves the revision at zero.
    EXPECT_EQ(chunk.sky_light_revision(), 0);
    const auto zero = sky_filled(0);
    EXPECT_TRUE(chunk.set_sky_light(zero, true));
    EXPECT_EQ(chunk.sky_light(), zero);
    // The stored object itself is not tested again, so it is not cleared as all-dark either.
    EXPECT_FALSE(chunk.set_sky_light(zero));
    EXPECT_EQ(chunk.sky_light(), zero);
    // The very same array is not compared again; equal content keeps the stored array.
    auto lit = sky_filled(0x0F);
    EXPECT_TRUE(chunk.set_sky_light(lit));
    const auto revision = chunk.sky_light_revision();
    EXPECT_FALSE(chunk.set_sky_light(lit));
    EXPECT_FALSE(chunk.set_sky_light(sky_filled(0x0F)));
    EXPECT_EQ(chunk.sky_light(), lit);
    EXPECT_EQ(chunk.sky_light_revision(), revision);
    // An all-zero array on a lit chunk clears it.
    EXPECT_TRUE(chunk.set_sky_light(sky_filled(0)));
    EXPECT_EQ(chunk.sky_light(), nullptr);
    // Clearing light that is already absent reports false.
    EXPECT_FALSE(chunk.clear_sky_light());

    // An all-zero block-light array is stored like any other; the stored object is unchanged light.
    const auto unlit = light_filled(0);
    EXPECT_TRUE(chunk.set_block_light(unlit));
    EXPECT_FALSE(chunk.set_block_light(unlit));
    EXPECT_FALSE(chunk.set_block_light(light_filled(0)));
    EXPECT_EQ(chunk.block_light(), unlit);
    // Only the first block-light set counted; the two refused ones left the revision alone.
    EXPECT_EQ(chunk.block_light_revision(), 1);

    // On a chunk with no light arrays, both light upload setters throw ArgumentError instead of
    // caching bytes.
    Chunk dark({1, 0, 0});
    try {
        dark.set_gpu_block_light_upload_bytes(bytes_of(1));
        FAIL();
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "Cannot cache block-light upload bytes without block_light data.");
    }
    try {
        dark.set_gpu_sky_light_upload_bytes(bytes_of(1));
        FAIL();
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "Cannot cache sky-light upload bytes without sky_light data.");
    }
}

TEST(ChunkTest, UploadBytesNeverServedAcrossAnArraySwap) {
    // A swapped light array gets a new identity; an equal one keeps the stored array and its bytes.
    Chunk chunk({0, 0, 0});
    chunk.set_block_light(light_filled(1));
    chunk.set_gpu_block_light_upload_bytes(bytes_of(9));
    ASSERT_NE(chunk.get_cached_gpu_block_light_upload_bytes(), nullptr);
    const auto stored_identity = chunk.block_light_identity();
    chunk.set_block_light(light_filled(1));
    EXPECT_EQ(chunk.block_light_identity(), stored_identity);
    EXPECT_NE(chunk.get_cached_gpu_block_light_upload_bytes(), nullptr);
    chunk.set_block_light(light_filled(2));
    EXPECT_NE(chunk.block_light_identity(), stored_identity);
    EXPECT_EQ(chunk.get_cached_gpu_block_light_upload_bytes(), nullptr);

    // A replacement chunk at the same coordinate starts its revisions again at 0 and goes through
    // the same steps, so only the identities keep a residency key (coordinate, identity,
    // revision) from matching the old chunk's arrays; absent arrays share the fixed identity.
    const auto build = [] {
        Chunk built({4, 0, 4});
        built.set_block_light(light_filled(3));
        built.set_sky_light(sky_filled(0x33));
        return built;
    };
    // Two chunks built by the same steps from scratch.
    const Chunk first = build();
    const Chunk second = build();
    using Key = std::pair<std::uint64_t, std::int64_t>;
    const std::function<Key(const Chunk&)> keys[] = {
        [](const Chunk& c) { return Key{c.blocks_identity(), c.block_revision()}; },
        [](const Chunk& c) { return Key{c.fluid_state_identity(), c.fluid_revision()}; },
        [](const Chunk& c) { return Key{c.block_light_identity(), c.block_light_revision()}; },
        [](const Chunk& c) { return Key{c.sky_light_identity(), c.sky_light_revision()}; },
    };
    // For blocks, fluid and both lights: equal revisions, distinct identities, and neither
    // identity is the absent one.
    for (const auto& key : keys) {
        EXPECT_EQ(key(first).second, key(second).second);
        EXPECT_NE(key(first).first, key(second).first);
        EXPECT_NE(key(first).first, ABSENT_ARRAY_IDENTITY);
    }
    // Arrays never set report ABSENT_ARRAY_IDENTITY, and clearing a set array returns to it.
    Chunk dark({4, 0, 4});
    EXPECT_EQ(dark.block_light_identity(), ABSENT_ARRAY_IDENTITY);
    EXPECT_EQ(dark.sky_light_identity(), ABSENT_ARRAY_IDENTITY);
    dark.set_sky_light(sky_filled(1));
    dark.clear_sky_light();
    EXPECT_EQ(dark.sky_light_identity(), ABSENT_ARRAY_IDENTITY);

    // generate() installs a new block array: the old bytes are not served even for its revision.
    const FixedGenerator generator;
    Chunk generated({0, 0, 0}, &generator);
    generated.set_gpu_block_upload_bytes(bytes_of(7));
    generated.generate();
    EXPECT_EQ(generated.get_cached_gpu_block_upload_bytes(), nullptr);

    // A block edit drops the block bytes; stone placed in air changes no fluid, so the fluid bytes
    // stay.
    Chunk edited({0, 0, 0});
    edited.set_gpu_block_upload_bytes(bytes_of(7));
    edited.set_gpu_fluid_state_upload_bytes(bytes_of(8));
    edited.set_block_local(3, 3, 3, STONE_BLOCK);
    EXPECT_EQ(edited.get_cached_gpu_block_upload_bytes(), nullptr);
    EXPECT_NE(edited.get_cached_gpu_fluid_state_upload_bytes(), nullptr);
}

// Water with no given state becomes a source, a given state 3 is kept, and a state given with
// stone is dropped. Reads at 16 or -1 return 0 rather than failing.
TEST(ChunkTest, CellRulesAndSummaryCaches) {
    Chunk chunk({0, 0, 0});
    chunk.set_block_local(1, 1, 1, WATER_BLOCK);
    chunk.set_block_local(2, 1, 1, WATER_BLOCK, 3);
    chunk.set_block_local(3, 1, 1, STONE_BLOCK, 5);
    EXPECT_EQ(chunk.get_fluid_state_local(1, 1, 1), FLUID_SOURCE);
    EXPECT_EQ(chunk.get_fluid_state_local(2, 1, 1), 3);
    EXPECT_EQ(chunk.get_fluid_state_local(3, 1, 1), 0);
    EXPECT_EQ(chunk.get_block_local(16, 0, 0), 0);
    EXPECT_EQ(chunk.get_block_local(-1, 0, 0), 0);
    EXPECT_EQ(chunk.get_fluid_state_local(0, 16, 0), 0);
    // Edits mark the chunk dirty.
    EXPECT_TRUE(chunk.is_dirty);

    // Masks and their upload bytes are cached per key: a mask under 4 is not found under 2, and
    // bytes under 2 are not found under 4.
    chunk.set_coarse_voxel_mask(4, CoarseVoxelMask({4, 4, 4}, std::vector<std::uint8_t>(64, 0)));
    EXPECT_EQ(chunk.get_cached_coarse_voxel_mask(2), nullptr);
    EXPECT_NE(chunk.get_cached_coarse_voxel_mask(4), nullptr);
    chunk.set_coarse_voxel_mask_upload_bytes(2, bytes_of(1));
    EXPECT_EQ(chunk.get_cached_coarse_voxel_mask_upload_bytes(4), nullptr);

    // The coarse column tops follow the mask's dirty flag but not its setter.
    chunk.set_coarse_column_top_y(4, std::vector<std::int32_t>(16, 3));
    chunk.set_coarse_voxel_mask(4, CoarseVoxelMask({4, 4, 4}, std::vector<std::uint8_t>(64, 1)));
    EXPECT_NE(chunk.get_cached_coarse_column_top_y(4), nullptr);
    EXPECT_EQ(chunk.get_cached_coarse_column_top_y(2), nullptr);
    // Marking the mask dirty drops both the mask and the column tops.
    chunk.mark_coarse_voxel_mask_dirty();
    EXPECT_EQ(chunk.get_cached_coarse_voxel_mask(4), nullptr);
    EXPECT_EQ(chunk.get_cached_coarse_column_top_y(4), nullptr);
    // Setting a mask afterwards does not bring the tops back.
    chunk.set_coarse_voxel_mask(4, CoarseVoxelMask({4, 4, 4}, std::vector<std::uint8_t>(64, 1)));
    EXPECT_NE(chunk.get_cached_coarse_voxel_mask(4), nullptr);
    EXPECT_EQ(chunk.get_cached_coarse_column_top_y(4), nullptr);
}

// Each row must throw ArgumentError with its message and leave blocks, fluid, revisions and liquid
// counts as they were, so a refused call writes nothing. The block-id row passes 256 + 5 = 261,
// and the message reports that value as given.
TEST(ChunkTest, SettersRefuseCellsAndValuesOutsideTheArrays) {
    struct Row {
        std::string name;
        std::function<void(Chunk&)> operation;
        std::string message;
    };
    const Row rows[] = {
        {"block past the edge", [](Chunk& c) { c.set_block_local(16, 0, 0, STONE_BLOCK); },
         "Local cell (16, 0, 0) lies outside the chunk."},
        {"block below zero", [](Chunk& c) { c.set_block_local(0, -1, 0, STONE_BLOCK); },
         "Local cell (0, -1, 0) lies outside the chunk."},
        {"block id past one byte", [](Chunk& c) { c.set_block_local(1, 1, 1, 256 + WATER_BLOCK); },
         "Block id 261 does not fit in one byte."},
        {"negative block id", [](Chunk& c) { c.set_block_local(1, 1, 1, -1); },
         "Block id -1 does not fit in one byte."},
        {"liquid state past one byte", [](Chunk& c) { c.set_block_local(1, 1, 1, WATER_BLOCK, 264); },
         "Fluid state 264 does not fit in one byte."},
        {"fluid past the edge", [](Chunk& c) { c.set_fluid_state_local(0, 0, 16, 1); },
         "Local cell (0, 0, 16) lies outside the chunk."},
        {"fluid state past one byte", [](Chunk& c) { c.set_fluid_state_local(1, 1, 1, 256); },
         "Fluid state 256 does not fit in one byte."},
        {"negative fluid state", [](Chunk& c) { c.set_fluid_state_local(1, 1, 1, -8); },
         "Fluid state -8 does not fit in one byte."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Chunk chunk({0, 0, 0});
        // Lava at (1, 1, 1) gives a liquid count of one, which no failed call may change.
        chunk.set_block_local(1, 1, 1, LAVA_BLOCK);
        const auto blocks = chunk.blocks();
        const auto fluid = chunk.fluid_state();
        const auto revisions = revisions_of(chunk);
        try {
            row.operation(chunk);
            ADD_FAILURE() << "accepted";
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.what(), row.message);
        }
        EXPECT_EQ(chunk.blocks(), blocks);
        EXPECT_EQ(chunk.fluid_state(), fluid);
        EXPECT_EQ(revisions_of(chunk), revisions);
        EXPECT_EQ(chunk.get_liquid_block_count(LAVA_BLOCK), 1);
        EXPECT_EQ(chunk.get_liquid_block_count(WATER_BLOCK), 0);
    }
    // A state given with a block that is not a liquid is ignored, whatever it is.
    Chunk chunk({0, 0, 0});
    // Even 300, past one byte, is accepted here because stone takes no state.
    chunk.set_block_local(2, 2, 2, STONE_BLOCK, 300);
    EXPECT_EQ(chunk.get_fluid_state_local(2, 2, 2), FLUID_EMPTY);
}

TEST(ChunkTest, IncrementalCountsMatchRecountAfterEveryEdit) {
    // Liquids all over the chunk, but fluid bytes only in a 2 x 2 x 2 corner that the edits keep
    // driving through empty, so the non-empty fluid count is tested at zero again and again.
    std::mt19937 random(20261214);
    // Both liquids and a light source are among the ids, so liquid counts and sources change
    // throughout.
    const int ids[] = {AIR_BLOCK, STONE_BLOCK, LAVA_BLOCK, WATER_BLOCK, CHUNK_LAMP};
    ChunkBytes blocks{};
    for (auto& b : blocks) {
        b = static_cast<std::uint8_t>(ids[random() % 5]);
    }
    // `counted` answers after every edit, so its counts are known and kept incrementally;
    // `lazy` starts with an unknown non-empty count and is asked only at the end.
    Chunk counted({0, 0, 0}, blocks);
    Chunk lazy({0, 0, 0}, blocks, ChunkBytes{});
    // Stone is not a liquid and counts zero.
    EXPECT_EQ(counted.get_liquid_block_count(STONE_BLOCK), 0);
    // Recounts by scanning both full arrays and asserts the chunk's own counts agree.
    const auto check = [](Chunk& chunk) {
        int water = 0;
        int lava = 0;
        int fluid = 0;
        for (std::size_t i = 0; i < CHUNK_VOLUME; ++i) {
            water += chunk.blocks()[i] == WATER_BLOCK;
            lava += chunk.blocks()[i] == LAVA_BLOCK;
            fluid += chunk.fluid_state()[i] != 0;
        }
        ASSERT_EQ(chunk.get_liquid_block_count(WATER_BLOCK), water);
        ASSERT_EQ(chunk.get_liquid_block_count(LAVA_BLOCK), lava);
        ASSERT_EQ(chunk.has_nonempty_fluid_state(), fluid > 0);
    };
    // Zero is listed twice, so two picks in seven empty the cell, which keeps the corner returning
    // to empty.
    const std::uint8_t states[] = {0, 0, 1, 3, FLUID_SOURCE, make_falling_state(), make_falling_state(2)};
    // Every edit lands in the corner with x, y and z in 0..1, so all 2000 steps stir only eight
    // cells.
    for (int step = 0; step < 2000; ++step) {
        const int x = static_cast<int>(random() % 2);
        const int y = static_cast<int>(random() % 2);
        const int z = static_cast<int>(random() % 2);
        const int state = states[random() % std::size(states)];
        // One step in three sets a fluid byte directly; the others set a block, half of them with
        // a state.
        if (random() % 3 == 0) {
            counted.set_fluid_state_local(x, y, z, state);
            lazy.set_fluid_state_local(x, y, z, state);
        } else {
            const int id = ids[random() % 5];
            const auto given = random() % 2 ? std::optional<int>(state) : std::nullopt;
            counted.set_block_local(x, y, z, id, given);
            lazy.set_block_local(x, y, z, id, given);
        }
        SCOPED_TRACE(step);
        check(counted);
        // Stops at the first mismatch rather than repeating it over the remaining steps.
        if (HasFatalFailure()) {
            return;
        }
    }
    // Both chunks took the same edits, so their fluid bytes must match even though lazy was never
    // asked along the way.
    ASSERT_EQ(lazy.fluid_state(), counted.fluid_state());
    check(lazy);
    // Emptying the corner brings both counts back to the liquids outside it, the fluid to none.
    for (Chunk* chunk : {&counted, &lazy}) {
        for (int i = 0; i < 8; ++i) {
            // The bits of i give the corner cell: i = 6 is (0, 1, 1).
            chunk->set_block_local(i & 1, (i >> 1) & 1, i >> 2, AIR_BLOCK);
        }
        check(*chunk);
        EXPECT_FALSE(chunk->has_nonempty_fluid_state());
    }
}

// Entries list the cells holding lamp or lava, with their ids. Replacing the lava with air drops
// its entry, and set_empty_block_light_source_entries leaves the list empty.
TEST(ChunkTest, LightSourceEntriesAndSnapshots) {
    Chunk chunk({2, -1, 3});
    chunk.set_block_local(3, 5, 7, CHUNK_LAMP);
    chunk.set_block_local(0, 15, 2, LAVA_BLOCK);
    EXPECT_EQ(chunk.get_block_light_source_entries(),
              (std::vector<BlockLightSourceEntry>{{0, 15, 2, LAVA_BLOCK}, {3, 5, 7, CHUNK_LAMP}}));
    chunk.set_block_local(0, 15, 2, AIR_BLOCK);
    EXPECT_EQ(chunk.get_block_light_source_entries(), (std::vector<BlockLightSourceEntry>{{3, 5, 7, CHUNK_LAMP}}));
    chunk.set_empty_block_light_source_entries();
    EXPECT_TRUE(chunk.get_block_light_source_entries().empty());

    // x is the slowest coordinate, not the memory order's z.
    Chunk ordered({0, 0, 0});
    ordered.set_block_local(1, 0, 0, CHUNK_LAMP);
    ordered.set_block_local(0, 0, 1, LAVA_BLOCK);
    ordered.set_block_local(0, 1, 0, CHUNK_LAMP);
    // Sorted by x, then y, then z: (0, 0, 1) first, (1, 0, 0) last.
    EXPECT_EQ(ordered.get_block_light_source_entries(),
              (std::vector<BlockLightSourceEntry>{{0, 0, 1, LAVA_BLOCK}, {0, 1, 0, CHUNK_LAMP}, {1, 0, 0, CHUNK_LAMP}}));

    // A snapshot is a copy: the lamp and fluid edits made after it do not reach it.
    chunk.set_block_local(9, 9, 9, WATER_BLOCK, 3);
    const ChunkSnapshot snapshot = chunk.to_snapshot();
    chunk.set_block_local(3, 5, 7, STONE_BLOCK);
    chunk.set_fluid_state_local(9, 9, 9, 5);
    EXPECT_EQ(snapshot.blocks[chunk_index(3, 5, 7)], CHUNK_LAMP);
    EXPECT_EQ(snapshot.fluid_state[chunk_index(9, 9, 9)], 3);
    EXPECT_EQ(snapshot.coord, (ChunkCoord{2, -1, 3}));

    // A restored chunk is generated and clean, keeps its saved fluid states and recounts liquids,
    // but starts with no summary caches.
    Chunk restored = Chunk::create_from_snapshot(snapshot);
    EXPECT_TRUE(restored.is_generated);
    EXPECT_FALSE(restored.is_dirty);
    EXPECT_EQ(restored.coord(), snapshot.coord);
    EXPECT_EQ(restored.get_block_local(3, 5, 7), CHUNK_LAMP);
    EXPECT_EQ(restored.get_fluid_state_local(0, 15, 2), 0);
    // Fluid states come back as saved (3, not a rebuilt source) and are counted.
    EXPECT_EQ(restored.get_fluid_state_local(9, 9, 9), 3);
    EXPECT_TRUE(restored.has_nonempty_fluid_state());
    EXPECT_EQ(restored.get_liquid_block_count(WATER_BLOCK), 1);
    EXPECT_EQ(restored.get_cached_highest_occupied_y(), std::nullopt);
    EXPECT_EQ(restored.get_cached_coarse_voxel_mask(4), nullptr);
    EXPECT_EQ(restored.get_cached_sky_column_top_y(), nullptr);
    // Editing the restored chunk leaves the snapshot untouched as well.
    restored.set_block_local(3, 5, 7, AIR_BLOCK);
    EXPECT_EQ(snapshot.blocks[chunk_index(3, 5, 7)], CHUNK_LAMP);

    // Moving a snapshot in yields the same arrays as the chunk it came from.
    ChunkSnapshot moved = restored.to_snapshot();
    const Chunk adopted = Chunk::create_from_snapshot(std::move(moved));
    EXPECT_EQ(adopted.blocks(), restored.blocks());
    EXPECT_EQ(adopted.fluid_state(), restored.fluid_state());
}

// An empty chunk reports (true, true) and has no open-top field. Stone at (3, 7, 9) makes the pair
// (true, false), and that column's entry, index 3 + 16 * 9 = 147, holds the stone's y.
TEST(ChunkTest, TransmissionSummaryFollowsBlockRevision) {
    Chunk chunk({0, 0, 0});
    EXPECT_EQ(chunk.get_sky_light_transmission(), std::make_pair(true, true));
    EXPECT_EQ(chunk.get_open_top_direct_sky_light(), nullptr);
    chunk.set_block_local(3, 7, 9, STONE_BLOCK);
    EXPECT_EQ(chunk.get_sky_light_transmission(), std::make_pair(true, false));
    EXPECT_EQ(chunk.get_sky_light_blocker_top_local_y()[3 + 16 * 9], 7);
    EXPECT_TRUE(chunk.has_transmission_below_sky_blocker());
    // The open-top field reads 0 at the blocker and 15 above it, and a second call returns the
    // same cached object.
    const auto open_top = chunk.get_open_top_direct_sky_light();
    ASSERT_NE(open_top, nullptr);
    EXPECT_EQ(get_packed_sky_light_level(*open_top, 3, 7, 9), 0);
    EXPECT_EQ(get_packed_sky_light_level(*open_top, 3, 8, 9), 15);
    EXPECT_EQ(chunk.get_open_top_direct_sky_light(), open_top);
}

TEST(ChunkTest, InstalledTransmissionSummaryHoldsUntilTheNextBlockChange) {
    // The installed values are deliberately not those of the (all-air) blocks: they must be
    // served as given, not recomputed, until a block changes.
    Chunk chunk({0, 0, 0});
    SkyLightVerticalSummary installed{true, false, {}, true};
    installed.blocker_tops.fill(-1);
    installed.blocker_tops[3 + 16 * 9] = 7;
    chunk.set_sky_light_transmission_summary(installed);
    EXPECT_EQ(chunk.get_sky_light_transmission(), std::make_pair(true, false));
    EXPECT_EQ(chunk.get_sky_light_blocker_top_local_y(), installed.blocker_tops);
    EXPECT_TRUE(chunk.has_transmission_below_sky_blocker());
    const auto open_top = chunk.get_open_top_direct_sky_light();
    ASSERT_NE(open_top, nullptr);
    EXPECT_EQ(*open_top, build_open_top_direct_sky_light(installed.blocker_tops));

    PackedSkyLight custom{};
    custom.fill(0x11);
    // An installed open-top field replaces the one derived from blocker_tops until the next block
    // change.
    chunk.set_open_top_direct_sky_light(custom);
    ASSERT_NE(chunk.get_open_top_direct_sky_light(), nullptr);
    EXPECT_EQ(*chunk.get_open_top_direct_sky_light(), custom);

    // The block change discards both installed values. The summary is recomputed from the real
    // blocks, where only (0, 0, 0) is solid, so column 0 tops at 0, column 147 returns to -1, and
    // nothing transmits below a blocker.
    chunk.set_block_local(0, 0, 0, STONE_BLOCK);
    EXPECT_EQ(chunk.get_sky_light_transmission(), std::make_pair(true, false));
    EXPECT_EQ(chunk.get_sky_light_blocker_top_local_y()[0], 0);
    EXPECT_EQ(chunk.get_sky_light_blocker_top_local_y()[3 + 16 * 9], -1);
    EXPECT_FALSE(chunk.has_transmission_below_sky_blocker());
    ASSERT_NE(chunk.get_open_top_direct_sky_light(), nullptr);
    EXPECT_EQ(get_packed_sky_light_level(*chunk.get_open_top_direct_sky_light(), 0, 0, 0), 0);
    // Column (3, 9) has no blocker now, so it reads 15 even at y 0.
    EXPECT_EQ(get_packed_sky_light_level(*chunk.get_open_top_direct_sky_light(), 3, 0, 9), 15);

    // A summary that transmits nowhere (or everywhere) has no open-top field.
    SkyLightVerticalSummary opaque{false, false, {}, false};
    opaque.blocker_tops.fill(15);
    chunk.set_sky_light_transmission_summary(opaque);
    EXPECT_EQ(chunk.get_sky_light_transmission(), std::make_pair(false, false));
    EXPECT_EQ(chunk.get_open_top_direct_sky_light(), nullptr);
}

// Before generate the chunk holds no liquid. generate must recount, so FixedGenerator's water at
// (0, 0, 0) counts as one and becomes a source.
TEST(ChunkTest, GenerateRecountsLiquids) {
    const FixedGenerator generator;
    Chunk chunk({0, 0, 0}, &generator);
    EXPECT_EQ(chunk.get_liquid_block_count(WATER_BLOCK), 0);
    EXPECT_FALSE(chunk.has_nonempty_fluid_state());
    chunk.generate();
    EXPECT_EQ(chunk.get_liquid_block_count(WATER_BLOCK), 1);
    EXPECT_TRUE(chunk.has_nonempty_fluid_state());
    EXPECT_EQ(chunk.get_fluid_state_local(0, 0, 0), FLUID_SOURCE);
}

// The generator's own output is the reference, so no terrain values are assumed; every liquid cell
// must hold FLUID_SOURCE and every other cell FLUID_EMPTY.
TEST(ChunkTest, GeneratesFromTheWorldGenerator) {
    const WorldGenerator generator(1337);
    // An ocean-floor chunk around sea level holds water whose cells become sources.
    for (const ChunkCoord coord : {ChunkCoord{0, 0, 0}, ChunkCoord{-3, 1, 7}}) {
        Chunk chunk(coord, &generator);
        chunk.generate();
        EXPECT_EQ(chunk.blocks(), generator.generate_chunk(coord));
        EXPECT_TRUE(chunk.is_generated);
        EXPECT_FALSE(chunk.is_dirty);
        for (std::size_t i = 0; i < CHUNK_VOLUME; ++i) {
            EXPECT_EQ(chunk.fluid_state()[i], is_liquid(chunk.blocks()[i]) ? FLUID_SOURCE : FLUID_EMPTY);
        }
    }
}

}  // namespace voxmire
