/*
 * Checks that ChunkMaterializer, whichever way it builds a Chunk, gives the same upload summaries,
 * light sources and fluid states. The ways covered are from generated blocks, a generated column
 * payload, a snapshot, or nothing. Most tests loop over ALL_SETTINGS, comparing a chunk's
 * summaries with testing::composed_generated_summaries. They also pass worker-built or foreign
 * summaries, to tell summaries that were installed from summaries that were derived. Other tests
 * cover payload lookup errors, column normalization, scale validation, chunks placed in shared
 * slot memory, and one materializer used by several threads.
 */
#include "world/chunk_streaming/chunk_materialization/chunk_materializer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/error_message.hpp"
#include "support/generated_summaries.hpp"
#include "support/test_block_ids.hpp"
#include "utils/errors.hpp"
#include "world/fluids/fluid_state.hpp"

namespace voxmire {
namespace {

using testing::AIR;
using testing::LAMP;
using testing::LAVA;
using testing::STONE;
using testing::WATER;

// An empty scale means no coarse voxel mask is prepared. highest_y asks for the highest occupied
// Y.
struct Settings {
    std::optional<int> scale;
    bool highest_y = false;
};

// Covers no scale with and without highest Y, and scales 1, 2 and 4.
const std::vector<Settings> ALL_SETTINGS{{std::nullopt, false}, {std::nullopt, true}, {1, false},
                                         {2, true},             {4, false},           {4, true}};

std::string describe(const Settings& settings) {
    // An empty scale prints as 0, and std::to_string(bool) prints the flag as 0 or 1.
    return "scale " + std::to_string(settings.scale.value_or(0)) + " highest Y " + std::to_string(settings.highest_y);
}

// Stone fills the layers below 4 and water the layers 4 and 5. The lamp replaces one stone cell,
// so there is exactly one light source.
ChunkBytes stone_with_water_and_lamp() {
    ChunkBytes blocks{};
    testing::fill_layers(blocks, 0, 4, STONE);
    testing::fill_layers(blocks, 4, 6, WATER);
    blocks[chunk_index(1, 3, 2)] = LAMP;
    return blocks;
}

// Summaries that fit the settings but describe other blocks, so that a chunk holding them shows
// that they were installed rather than derived.
GeneratedChunkUploadSummaries foreign_summaries(const ChunkCoord& coord, const Settings& settings) {
    // Stone up to layer 12 with water above it, far from every other fixture, so matching these
    // summaries proves they were taken as given.
    ChunkBytes other{};
    testing::fill_layers(other, 0, 12, STONE);
    testing::fill_layers(other, 12, 13, WATER);
    return build_generated_chunk_upload_summaries(other, coord, settings.scale, settings.highest_y);
}

class ChunkMaterializerTest : public ::testing::Test {
protected:
    WorldGenerator generator_{1337};
};

TEST_F(ChunkMaterializerTest, EveryPathPreparesTheSummariesOfItsBlocks) {
    const ChunkCoord coord{-2, 1, 7};
    for (const Settings& settings : ALL_SETTINGS) {
        const ChunkMaterializer materializer(generator_, settings.scale, settings.highest_y);
        for (const testing::BlockFixture& fixture : testing::hand_made_block_fixtures()) {
            SCOPED_TRACE(fixture.name + " " + describe(settings));
            const GeneratedChunkUploadSummaries expected =
                testing::composed_generated_summaries(fixture.blocks, coord, settings.scale, settings.highest_y);
            const GeneratedChunkUploadSummaries worker =
                build_generated_chunk_upload_summaries(fixture.blocks, coord, settings.scale, settings.highest_y);
            Chunk derived = std::move(*materializer.create_chunk_from_generated_blocks(coord, fixture.blocks));
            // Same blocks, with the summaries a worker would have built passed in, and a snapshot
            // with an all-zero fluid state.
            Chunk attached = std::move(*materializer.create_chunk_from_generated_blocks(coord, fixture.blocks, &worker));
            const std::shared_ptr<Chunk> saved = materializer.create_chunk_from_snapshot({coord, fixture.blocks, {}});
            for (Chunk* chunk : {&derived, &attached, saved.get()}) {
                EXPECT_EQ(testing::summaries_held_by(*chunk, settings.scale, settings.highest_y), expected);
                // Light sources must equal those of a Chunk built directly from the blocks,
                // whatever path built the chunk.
                EXPECT_EQ(chunk->get_block_light_source_entries(), Chunk(coord, fixture.blocks).get_block_light_source_entries());
            }
            EXPECT_TRUE(derived.is_generated);
            EXPECT_FALSE(derived.is_dirty);
        }
    }
}

TEST_F(ChunkMaterializerTest, SummariesThatFitAreInstalledAndOthersIgnored) {
    const ChunkCoord coord{0, 2, 0};
    const ChunkBytes blocks = stone_with_water_and_lamp();
    const auto derived = [&](const Settings& settings) {
        return testing::composed_generated_summaries(blocks, coord, settings.scale, settings.highest_y);
    };
    // Two damaged variants: one has a scale but no mask, and the other lacks the highest Y that
    // its settings ask for.
    GeneratedChunkUploadSummaries without_mask = foreign_summaries(coord, {4, true});
    without_mask.coarse_voxel_mask.reset();
    GeneratedChunkUploadSummaries without_highest_y = foreign_summaries(coord, {std::nullopt, true});
    without_highest_y.highest_occupied_y.reset();
    struct Case {
        std::string name;
        Settings settings;
        GeneratedChunkUploadSummaries given;
        bool accepted;
    };
    // Summaries with more parts than the settings need are still accepted. A different scale, a
    // missing scale, or a missing part that is needed means they are ignored and derived afresh.
    const std::vector<Case> cases{
        {"fitting, scale 4 and highest Y", {4, true}, foreign_summaries(coord, {4, true}), true},
        {"fitting, no scale", {std::nullopt, false}, foreign_summaries(coord, {std::nullopt, false}), true},
        {"extra mask and highest Y unused", {std::nullopt, false}, foreign_summaries(coord, {4, true}), true},
        {"scale 4 given to scale 2", {2, false}, foreign_summaries(coord, {4, false}), false},
        {"no scale given to scale 2", {2, false}, foreign_summaries(coord, {std::nullopt, false}), false},
        {"scale without mask", {4, false}, without_mask, false},
        {"highest Y missing", {std::nullopt, true}, without_highest_y, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const ChunkMaterializer materializer(generator_, row.settings.scale, row.settings.highest_y);
        Chunk chunk = std::move(*materializer.create_chunk_from_generated_blocks(coord, blocks, &row.given));
        // When accepted, the chunk holds the given summaries minus the parts its settings do not
        // use. Otherwise it holds what the real blocks yield.
        GeneratedChunkUploadSummaries expected = derived(row.settings);
        if (row.accepted) {
            expected = row.given;
            if (!row.settings.scale) {
                expected.coarse_voxel_scale.reset();
                expected.coarse_voxel_mask.reset();
            }
            if (!row.settings.highest_y) {
                expected.highest_occupied_y.reset();
            }
        }
        EXPECT_EQ(testing::summaries_held_by(chunk, row.settings.scale, row.settings.highest_y), expected);
        // Whether the summaries were taken or not, the lamp and the water source come from the
        // real blocks.
        ASSERT_EQ(chunk.get_block_light_source_entries().size(), 1U);
        EXPECT_EQ(chunk.get_fluid_state_local(0, 4, 0), FLUID_SOURCE);
    }
}

// Liquids are found from the mask's water and lava bits when there is a mask, else from the
// blocks; only liquid cells become sources.
TEST_F(ChunkMaterializerTest, GeneratedLiquidsStartAsSources) {
    ChunkBytes lava_pocket{};
    testing::fill_layers(lava_pocket, 0, 3, STONE);
    // A single lava cell on top of three stone layers, so that lava is covered as well as water.
    lava_pocket[chunk_index(9, 3, 4)] = LAVA;
    const ChunkCoord coord{1, 0, 1};
    for (const ChunkBytes& blocks : {stone_with_water_and_lamp(), lava_pocket}) {
        for (const Settings& settings : ALL_SETTINGS) {
            SCOPED_TRACE(describe(settings));
            const ChunkMaterializer materializer(generator_, settings.scale, settings.highest_y);
            const GeneratedChunkUploadSummaries worker =
                build_generated_chunk_upload_summaries(blocks, coord, settings.scale, settings.highest_y);
            // Each block set is built once with worker summaries and once with none, covering both
            // ways of finding liquids.
            for (const GeneratedChunkUploadSummaries* given : {&worker, static_cast<const GeneratedChunkUploadSummaries*>(nullptr)}) {
                Chunk chunk = std::move(*materializer.create_chunk_from_generated_blocks(coord, blocks, given));
                for (std::size_t i = 0; i < CHUNK_VOLUME; ++i) {
                    const bool liquid = blocks[i] == WATER || blocks[i] == LAVA;
                    // Every cell is checked, not just the liquid ones: non-liquid cells must stay
                    // FLUID_EMPTY.
                    ASSERT_EQ(chunk.fluid_state()[i], liquid ? FLUID_SOURCE : FLUID_EMPTY) << i;
                }
            }
        }
    }
}

TEST_F(ChunkMaterializerTest, SnapshotFluidStatesStayAsSaved) {
    ChunkSnapshot snapshot{{4, -1, 4}, stone_with_water_and_lamp(), {}};
    // A level other than a source must survive, since snapshot fluids are copied as saved and not
    // reset.
    snapshot.fluid_state[chunk_index(0, 4, 0)] = 3;
    const ChunkMaterializer materializer(generator_, 2, true);
    const std::shared_ptr<Chunk> chunk = materializer.create_chunk_from_snapshot(snapshot);
    EXPECT_EQ(chunk->fluid_state(), snapshot.fluid_state);
    EXPECT_EQ(chunk->blocks(), snapshot.blocks);
    EXPECT_EQ(chunk->coord(), snapshot.coord);
    EXPECT_TRUE(chunk->is_generated);
    EXPECT_FALSE(chunk->is_dirty);
}

TEST_F(ChunkMaterializerTest, SummaryEdgeCases) {
    ChunkBytes single_stone{};
    single_stone[chunk_index(6, 5, 11)] = STONE;
    ChunkBytes solid_top{};
    testing::fill_layers(solid_top, CHUNK_SIZE - 1, CHUNK_SIZE, STONE);
    struct Case {
        std::string name;
        ChunkBytes blocks;
        Settings settings;
        std::int32_t column_top;  // of column (6, 11)
        std::optional<std::int64_t> highest_y;
        int blocker_top;  // of column (6, 11)
        bool transmission_below_blocker;
    };
    // The chunk's base is world y 32. A stone at local y 5 gives a column top of 37 (2 * 16 + 5).
    // At scale 4 the highest Y is the top of the coarse cell 4 to 7, which is 39. Solid top over
    // air gives 47 and local blocker 15. All air gives the empty constants, blocker -1 and no
    // transmission.
    const std::vector<Case> cases{
        {"stone at y 5, scale 4", single_stone, {4, true}, 37, 2 * 16 + 7, 5, true},
        {"stone at y 5, no scale", single_stone, {std::nullopt, true}, 37, 2 * 16 + 5, 5, true},
        {"solid top over air", solid_top, {std::nullopt, true}, 47, 47, 15, true},
        {"all air, scale 4", {}, {4, true}, EMPTY_COLUMN_TOP_Y, EMPTY_HIGHEST_OCCUPIED_Y, -1, false},
        {"all air, no scale, no highest Y", {}, {std::nullopt, false}, EMPTY_COLUMN_TOP_Y, std::nullopt, -1, false},
    };
    const ChunkCoord coord{0, 2, 0};
    // The column index is x + 16 * z, so (6, 11) is 182.
    const std::size_t column = 6 + 16 * 11;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const ChunkMaterializer materializer(generator_, row.settings.scale, row.settings.highest_y);
        const GeneratedChunkUploadSummaries worker =
            build_generated_chunk_upload_summaries(row.blocks, coord, row.settings.scale, row.settings.highest_y);
        for (const GeneratedChunkUploadSummaries* given : {&worker, static_cast<const GeneratedChunkUploadSummaries*>(nullptr)}) {
            Chunk chunk = std::move(*materializer.create_chunk_from_generated_blocks(coord, row.blocks, given));
            EXPECT_EQ((*chunk.get_cached_sky_column_top_y())[column], row.column_top);
            EXPECT_EQ(chunk.get_cached_highest_occupied_y(), row.highest_y);
            EXPECT_EQ(chunk.get_sky_light_blocker_top_local_y()[column], row.blocker_top);
            EXPECT_EQ(chunk.has_transmission_below_sky_blocker(), row.transmission_below_blocker);
        }
    }
}

TEST_F(ChunkMaterializerTest, EmptyChunksGetTheConstantSummaries) {
    const ChunkCoord coord{5, 9, -5};
    for (const Settings& settings : ALL_SETTINGS) {
        SCOPED_TRACE(describe(settings));
        const ChunkMaterializer materializer(generator_, settings.scale, settings.highest_y);
        const GeneratedChunkUploadSummaries expected =
            testing::composed_generated_summaries({}, coord, settings.scale, settings.highest_y);
        // An empty chunk made from a coordinate alone must match one made from all-air blocks.
        Chunk from_coord = std::move(*materializer.create_empty_generated_chunk(coord));
        Chunk from_air = std::move(*materializer.create_chunk_from_generated_blocks(coord, {}));
        for (Chunk* chunk : {&from_coord, &from_air}) {
            EXPECT_EQ(testing::summaries_held_by(*chunk, settings.scale, settings.highest_y), expected);
            EXPECT_TRUE(chunk->get_block_light_source_entries().empty());
            // An empty chunk holds no open-top direct sky light array.
            EXPECT_EQ(chunk->get_open_top_direct_sky_light(), nullptr);
            EXPECT_TRUE(chunk->is_generated);
            EXPECT_FALSE(chunk->is_dirty);
            EXPECT_EQ(chunk->fluid_state(), ChunkBytes{});
        }
    }
}

TEST_F(ChunkMaterializerTest, GeneratedPayloadPicksArraysEmptyCoordsOrFails) {
    const ChunkMaterializer materializer(generator_, 4, true);
    const std::vector<std::int64_t> ys{-1, 0, 9};
    GeneratedVerticalChunkColumn column = generator_.generate_vertical_chunk_column_payload(0, 0, ys);
    // Of the requested ys, only 9 comes back as an empty coordinate. -1 and 0 carry blocks.
    ASSERT_EQ(column.empty_coords, (std::vector<ChunkCoord>{{0, 9, 0}}));
    // Entry 1 is taken as the y 0 chunk, which the comparison with surface.blocks() below
    // confirms.
    const ChunkBytes& surface_blocks = column.blocks_by_coord.at(1).second;
    const GeneratedChunkUploadSummaries marked = foreign_summaries({0, 0, 0}, {4, true});
    // Creates the optional summary list and adds foreign summaries for y 0 only. y -1 has none, so
    // its summaries must be derived from its blocks.
    column.upload_summaries_by_coord.emplace().emplace_back(ChunkCoord{0, 0, 0}, marked);

    Chunk surface = std::move(*materializer.create_chunk_from_generated_payload({0, 0, 0}, column));
    EXPECT_EQ(surface.blocks(), surface_blocks);
    EXPECT_EQ(testing::summaries_held_by(surface, 4, true), marked);
    Chunk below = std::move(*materializer.create_chunk_from_generated_payload({0, -1, 0}, column));
    EXPECT_EQ(testing::summaries_held_by(below, 4, true),
              testing::composed_generated_summaries(below.blocks(), {0, -1, 0}, 4, true));
    // An empty coordinate yields an all-air chunk carrying the empty highest-Y constant.
    Chunk empty = std::move(*materializer.create_chunk_from_generated_payload({0, 9, 0}, column));
    EXPECT_EQ(empty.blocks(), ChunkBytes{});
    EXPECT_EQ(empty.get_cached_highest_occupied_y(), EMPTY_HIGHEST_OCCUPIED_Y);

    // A coordinate in neither the blocks nor the empty list throws LookupError naming it.
    EXPECT_EQ(testing::error_message_of<LookupError>(
                  [&] { (void)materializer.create_chunk_from_generated_payload({1, -2, 3}, column); }),
              "Generated payload did not include chunk (1, -2, 3).");
}

TEST_F(ChunkMaterializerTest, NormalizeKeepsColumnsAndWrapsPlainArrays) {
    const GeneratedVerticalChunkColumn column = generator_.generate_vertical_chunk_column_payload(2, 2, std::vector<std::int64_t>{0, 8});
    // A column passes through unchanged. A plain block map is wrapped with no empty coordinates
    // and no summary list.
    EXPECT_EQ(normalize_generated_column(column), column);
    ChunkBlocksByCoord plain{{{2, 0, 2}, stone_with_water_and_lamp()}};
    const GeneratedVerticalChunkColumn wrapped = normalize_generated_column(plain);
    EXPECT_EQ(wrapped.blocks_by_coord, plain);
    EXPECT_TRUE(wrapped.empty_coords.empty());
    EXPECT_FALSE(wrapped.upload_summaries_by_coord.has_value());
}

TEST_F(ChunkMaterializerTest, RefusesACoarseScaleThatDoesNotDivideTheChunk) {
    // 3 does not divide the chunk size of 16, and 0 is refused too.
    EXPECT_THROW(ChunkMaterializer(generator_, 3), ArgumentError);
    EXPECT_THROW(ChunkMaterializer(generator_, 0), ArgumentError);
}

// One materializer serves every loader thread at once.
// Chunks in chunk memory: one slot each, given back when dropped; the same chunks as from the
// heap; and alive after the materializer and the memory's owner have gone.
TEST_F(ChunkMaterializerTest, ChunksInChunkMemoryTakeASlotEachAndOutliveTheirOwner) {
    const ChunkCoord coord{1, 0, -3};
    const ChunkBytes blocks = stone_with_water_and_lamp();
    const ChunkMaterializer heap(generator_, 4, true);
    std::shared_ptr<SlotArena> memory = ChunkMaterializer::new_chunk_memory();
    std::vector<std::shared_ptr<Chunk>> chunks;
    {
        const ChunkMaterializer materializer(generator_, 4, true, memory);
        // Three chunks, one from each path, take three slots. Dropping the empty one gives its
        // slot back.
        chunks = {materializer.create_chunk_from_generated_blocks(coord, blocks),
                  materializer.create_chunk_from_snapshot({coord, blocks, {}}),
                  materializer.create_empty_generated_chunk(coord)};
        EXPECT_EQ(memory->slots_in_use(), 3u);
        chunks.pop_back();
        EXPECT_EQ(memory->slots_in_use(), 2u);
    }
    // Both the materializer and the last outside handle to the memory are gone, yet the two
    // remaining chunks must still read the same as heap-built ones.
    memory.reset();
    const std::vector<std::shared_ptr<Chunk>> expected{heap.create_chunk_from_generated_blocks(coord, blocks),
                                                       heap.create_chunk_from_snapshot({coord, blocks, {}})};
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i]->blocks(), expected[i]->blocks());
        EXPECT_EQ(chunks[i]->fluid_state(), expected[i]->fluid_state());
        EXPECT_EQ(testing::summaries_held_by(*chunks[i], 4, true), testing::summaries_held_by(*expected[i], 4, true));
        EXPECT_EQ(chunks[i]->get_block_light_source_entries(), expected[i]->get_block_light_source_entries());
    }
}

TEST_F(ChunkMaterializerTest, ThreadsShareOneMaterializer) {
    const ChunkMaterializer materializer(generator_, 4, true);
    const ChunkBytes blocks = stone_with_water_and_lamp();
    const ChunkCoord coord{3, 0, 3};
    const GeneratedChunkUploadSummaries expected = testing::composed_generated_summaries(blocks, coord, 4, true);
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no counter is shared while the threads run.
    std::vector<int> matches(4, 0);
    for (std::size_t t = 0; t < matches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                Chunk chunk = std::move(*materializer.create_chunk_from_generated_blocks(coord, blocks));
                Chunk empty = std::move(*materializer.create_empty_generated_chunk(coord));
                // An iteration counts only if the built chunk's summaries match and the empty
                // chunk still has a scale-4 mask. All 20 iterations of all 4 threads must count.
                matches[t] += testing::summaries_held_by(chunk, 4, true) == expected &&
                              empty.get_cached_coarse_voxel_mask(4) != nullptr;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(matches, std::vector<int>(4, 20));
}

}  // namespace
}  // namespace voxmire
