/*
 * Tests the block-light flood: the packing of a colour into one byte per cell, the per-channel
 * maximum that merges packed values, and the level ramp for each colour and range. It then checks
 * how walls beside a source shade and turn light, and that the reference, dense and sparse flood
 * paths agree on random worlds. Later tests cover BlockLightManager installing, clearing and
 * merging fields into live chunks, and CommittedChunkMap viewing chunk maps that hold chunks by
 * value or by pointer. flood builds a fresh manager on each call, so results never share manager
 * state.
 */
#include "world/lighting/block_light.hpp"

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "utils/errors.hpp"
#include "support/block_light_world.hpp"

namespace voxmire {
namespace {

using namespace voxmire::testing;

// The middle of chunk (0, 0, 0), with room for range 8 inside a 3 x 3 x 3 block of chunks.
constexpr WorldCell S{8, 8, 8};

WorldCell at(const WorldCell& base, std::int64_t dx, std::int64_t dy, std::int64_t dz) {
    return {base.x + dx, base.y + dy, base.z + dz};
}

BlockLightSource source(const WorldCell& cell, const Rgb& color, double range, std::int64_t content_id = LAMP) {
    return {content_id, cell, color, range};
}

// All 27 chunks from (-1, -1, -1) to (1, 1, 1), left as air.
BlockWorld open_air() {
    BlockWorld world;
    world.add_chunks({-1, -1, -1}, {1, 1, 1});
    return world;
}

// Builds the field without installing it anywhere, through a fresh manager with the given path
// options.
BlockLightField flood(const BlockWorld& world, const std::vector<BlockLightSource>& sources,
                      BlockLightFloodOptions options = {}) {
    BlockLightManager manager(options);
    return manager.build_rebuild_result(world.lookup(), sources);
}

TEST(BlockLightPackingTest, PacksClampsUnpacksAndTakesTheMaximumPerChannel) {
    // Full white packs to 255.
    EXPECT_EQ(pack_block_light_color(std::vector{1.0, 1.0, 1.0}), 255);
    EXPECT_EQ(pack_block_light_color(TORCH_COLOR), 249);
    // -1 clamps to 0; 0.5 scales to 3.5 in the seven-level field and 1.5 in the three-level field,
    // giving fields 0, 4 and 2.
    EXPECT_EQ(pack_block_light_color(std::vector{-1.0, 0.5, 0.5}), 4 * 4 + 2);  // 3.5 and 1.5 go to even
    // A value wider than a byte still unpacks to full white in every channel.
    EXPECT_EQ(unpack_block_light_color(0x1FF), (Rgb{1.0, 1.0, 1.0}));
    // 245 is 0b111'101'01, so its fields read 7/7, 5/7 and 1/3, the 3-3-2 grouping the literals
    // below are written in.
    EXPECT_EQ(unpack_block_light_color(245), (Rgb{1.0, 5.0 / 7.0, 1.0 / 3.0}));
    // A colour must have exactly three channels.
    EXPECT_THROW(pack_block_light_color(std::vector{1.0, 1.0}), ArgumentError);

    // 224 and 28 fill different fields, so their maximum simply combines them into 252.
    EXPECT_EQ(max_packed_block_light(224, 28), 252);
    // Each field is compared on its own: 101 beats 011, 100 beats 010 and 10 beats 01, so the
    // result mixes fields from both inputs.
    EXPECT_EQ(max_packed_block_light(0b101'010'01, 0b011'100'10), 0b101'100'10);
    ChunkBytes red{};
    ChunkBytes green{};
    red.fill(224);
    green.fill(28);
    green[7] = 0b111'111'11;
    // Merging applies the same per-field maximum cell by cell; cell 7 is all ones in green, so it
    // merges to 255.
    const ChunkBytes merged = merge_block_light_arrays(red, green);
    EXPECT_EQ(merged[0], 252);
    EXPECT_EQ(merged[7], 255);
}

TEST(BlockLightPackingTest, OnlySolidBlocksThatDoNotGlowStopLight) {
    // Checks every byte value: exactly the five listed ids let light through, and all others block
    // it.
    for (int id = 0; id <= 255; ++id) {
        const bool passes = id == AIR || id == LAVA || id == WATER || id == LAMP || id == TALL_GRASS;
        EXPECT_EQ(is_block_light_blocking(id), !passes) << "block id " << id;
    }
}

struct RampCase {
    const char* name;
    Rgb color;
    double range;
    std::vector<int> by_distance;  // packed value 0, 1, 2 ... steps from the source
};

class BlockLightRampTest : public ::testing::TestWithParam<RampCase> {};

// Walks the ramp along +X and -Y to show that both axes fall alike, then checks one step past the
// ramp twice, once on a straight line and once on a bent path of the same face-step length.
TEST_P(BlockLightRampTest, LevelsFallOneStepAtATimeAlongTheColourRamp) {
    const RampCase& ramp = GetParam();
    const BlockLightField field = flood(open_air(), {source(S, ramp.color, ramp.range)});
    for (std::size_t distance = 0; distance < ramp.by_distance.size(); ++distance) {
        const auto d = static_cast<std::int64_t>(distance);
        EXPECT_EQ(light_at(field, at(S, d, 0, 0)), ramp.by_distance[distance]) << "+X, distance " << distance;
        EXPECT_EQ(light_at(field, at(S, 0, -d, 0)), ramp.by_distance[distance]) << "-Y, distance " << distance;
    }
    const auto beyond = static_cast<std::int64_t>(ramp.by_distance.size());
    EXPECT_EQ(light_at(field, at(S, 0, 0, beyond)), 0);
    // (1, 1, beyond - 2) is also beyond face steps away, so it must be dark too.
    EXPECT_EQ(light_at(field, at(S, 1, 1, beyond - 2)), 0);
}

const int LAMP_FULL = 245;
const int LEVEL_1_OF_1_5 = 141;  // the lamp colour at half strength

// Range 2.5 lights the same two cells as 1.5, and range 8 lights eight cells counting the source;
// on the lamp ramp, steps 3 and 4 share the level 141.
INSTANTIATE_TEST_SUITE_P(
    Ramps, BlockLightRampTest,
    ::testing::Values(RampCase{"lamp", LAMP_COLOR, 8.0, {LAMP_FULL, 209, 177, 141, 141, 104, 68, 36}},
                      RampCase{"lava", LAVA_COLOR, 4.0, {236, 168, 100, 68}},
                      RampCase{"torch", TORCH_COLOR, 8.0, {249, 213, 181, 145, 141, 105, 72, 36}},
                      RampCase{"range_1_5", LAMP_COLOR, 1.5, {LAMP_FULL, LEVEL_1_OF_1_5}},
                      RampCase{"range_2_5_rounds_to_2", LAMP_COLOR, 2.5, {LAMP_FULL, LEVEL_1_OF_1_5}}),
    [](const auto& info) { return std::string(info.param.name); });

// Not even the source cell is lit, and a negative range raises no error.
TEST(BlockLightRampTest, RangesBelowOneAndAHalfLightNothingAtAll) {
    for (const double range : {0.0, 1.0, 1.4, -3.0}) {
        EXPECT_TRUE(flood(open_air(), {source(S, LAMP_COLOR, range)}).empty()) << range;
    }
}

// The rule fixtures run through every flood path: the reference flood alone, the dense paths,
// and the sparse path with the reference flood for walled sources.
class BlockLightRuleTest : public ::testing::TestWithParam<BlockLightFloodOptions> {
protected:
    // Floods through the path chosen by the test parameter.
    BlockLightField lamp_field(const BlockWorld& world, const WorldCell& cell = S) {
        return flood(world, {source(cell, LAMP_COLOR, 8.0)}, GetParam());
    }
};

TEST_P(BlockLightRuleTest, AWallBesideTheSourceShadesTheStraightLineBehindIt) {
    BlockWorld world = open_air();
    world.set(at(S, 1, 0, 0), STONE);
    const BlockLightField field = lamp_field(world);
    // The whole line behind the wall stays dark, although (2, 0, 0) could be reached around the
    // wall in four steps through (0, 1, 0), (1, 1, 0) and (2, 1, 0).
    for (int d = 1; d <= 7; ++d) {
        EXPECT_EQ(light_at(field, at(S, d, 0, 0)), 0) << d;
    }
    EXPECT_NE(light_at(field, at(S, 2, 0, 1)), 0);
    EXPECT_NE(light_at(field, at(S, 2, 1, 0)), 0);
    // The open side is untouched: one step gives the ramp's 209.
    EXPECT_EQ(light_at(field, at(S, -1, 0, 0)), 209);
}

TEST_P(BlockLightRuleTest, LightDoesNotTurnSidewaysAroundAWallBesideTheSource) {
    BlockWorld world = open_air();
    world.set(at(S, 0, 0, 1), STONE);
    const BlockLightField field = lamp_field(world);
    // The open +X neighbour is one step away as usual.
    EXPECT_EQ(light_at(field, at(S, 1, 0, 0)), 209);
    EXPECT_EQ(light_at(field, at(S, 1, 0, 1)), 141);  // four steps (over the top), not two
    EXPECT_EQ(light_at(field, at(S, 1, 1, 1)), 141);
    // Only cells beside the source at its height are held to the rule: light turns freely above it.
    EXPECT_EQ(light_at(field, at(S, 0, 1, 1)), 177);
}

TEST_P(BlockLightRuleTest, AClosedCornerStaysDarkAtItsOwnHeightOnly) {
    BlockWorld world = open_air();
    world.set(at(S, 1, 0, 0), STONE);
    world.set(at(S, 0, 0, 1), STONE);
    world.set(at(S, 1, -1, 0), STONE);
    world.set(at(S, 0, -1, 1), STONE);
    const BlockLightField field = lamp_field(world);
    // Dark at the source's height even though a four-step path over the top exists, whereas a
    // single wall left this cell at 141.
    EXPECT_EQ(light_at(field, at(S, 1, 0, 1)), 0);
    EXPECT_EQ(light_at(field, at(S, 1, -1, 1)), 0);  // closed below the source's height too
    // Above the corner, and two below it, light arrives after four steps as usual.
    EXPECT_EQ(light_at(field, at(S, 1, 1, 1)), 141);
    EXPECT_EQ(light_at(field, at(S, 1, -2, 1)), 141);
}

// A lamp passes light, so it shades no line behind it and closes no corner, but it is solid:
// light may not turn sideways around it, and a source beside it is walled.
TEST_P(BlockLightRuleTest, LampsBesideTheSourcePassLightButLightDoesNotTurnAroundThem) {
    BlockWorld world = open_air();
    world.set(at(S, 1, 0, 0), LAMP);
    world.set(at(S, 0, 0, 1), LAMP);
    const BlockLightField field = lamp_field(world);
    // The lamp blocks pass light: the line behind them runs 209 then 177 without shading.
    EXPECT_EQ(light_at(field, at(S, 1, 0, 0)), 209);
    EXPECT_EQ(light_at(field, at(S, 2, 0, 0)), 177);
    EXPECT_EQ(light_at(field, at(S, 0, 0, 2)), 177);
    EXPECT_EQ(light_at(field, at(S, 1, 0, 1)), 141);  // four steps: neither dark nor two steps
    // (-1, 0, 1) turns at the open -X side, so two steps give 177.
    EXPECT_EQ(light_at(field, at(S, -1, 0, 1)), 177);
}

// Only walls at the source's height shade a line; a source standing on a floor lights a hole
// beside it and, through the hole, the cells under the floor.
TEST_P(BlockLightRuleTest, AFloorUnderTheSourceShadesNoLine) {
    BlockWorld world = open_air();
    for (std::int64_t dx = -3; dx <= 3; ++dx) {
        for (std::int64_t dz = -3; dz <= 3; ++dz) {
            world.set(at(S, dx, -1, dz), STONE);
        }
    }
    world.set(at(S, 1, -1, 0), AIR);
    const BlockLightField field = lamp_field(world);
    // The hole is two steps away through (1, 0, 0); under the floor, (0, -2, 0) takes four steps
    // through the hole (141) and (0, -3, 0) five (104).
    EXPECT_EQ(light_at(field, at(S, 1, -1, 0)), 177);
    EXPECT_EQ(light_at(field, at(S, 0, -2, 0)), 141);
    EXPECT_EQ(light_at(field, at(S, 0, -3, 0)), 104);
    // Above the source nothing blocks, so two steps give 177.
    EXPECT_EQ(light_at(field, at(S, 0, 2, 0)), 177);
}

TEST_P(BlockLightRuleTest, NoLightEntersAnAbsentChunk) {
    BlockWorld world;
    world.add_chunks({0, 0, 0}, {0, 0, 0});
    const WorldCell edge{15, 8, 8};
    const BlockLightField field = lamp_field(world, edge);
    // Light that would pass x = 15 creates no entry for the missing chunk, so the field holds one
    // chunk.
    EXPECT_EQ(field.size(), 1u);
    EXPECT_EQ(light_at(field, edge), LAMP_FULL);
    EXPECT_EQ(light_at(field, at(edge, -1, 0, 0)), 209);
}

TEST_P(BlockLightRuleTest, LightPassesWaterTallGrassLampsAndLava) {
    BlockWorld world;
    // The only chunk is filled with stone, so the tunnel of passing blocks is the sole path.
    world.add_chunks({0, 0, 0}, {0, 0, 0}, STONE);
    const std::uint8_t tunnel[] = {WATER, TALL_GRASS, LAMP, LAVA, AIR};
    for (std::size_t i = 0; i < std::size(tunnel); ++i) {
        world.set(at(S, static_cast<std::int64_t>(i) + 1, 0, 0), tunnel[i]);
    }
    const BlockLightField field = lamp_field(world);
    // The passing blocks cost nothing extra: the levels are the lamp ramp's for one to five steps.
    const int expected[] = {209, 177, 141, 141, 104};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(light_at(field, at(S, static_cast<std::int64_t>(i) + 1, 0, 0)), expected[i]) << i;
    }
    // The stone past the tunnel's end holds no light.
    EXPECT_EQ(light_at(field, at(S, 6, 0, 0)), 0);
}

TEST_P(BlockLightRuleTest, ASourceWalledInOnEverySideRecordsNothing) {
    BlockWorld world = open_air();
    for (const auto& offset : BLOCK_LIGHT_NEIGHBOR_OFFSETS) {
        world.set(at(S, offset[0], offset[1], offset[2]), STONE);
    }
    // Unlike a source at a chunk edge, a fully walled source records not even its own cell.
    EXPECT_TRUE(lamp_field(world).empty());
}

std::string path_name(const BlockLightFloodOptions& options) {
    // Names each parameter set; PrintTo also uses it so failures show the path.
    return options.reference_only ? "reference" : options.max_dense_cell_count == 0 ? "sparse" : "dense";
}

// reference_only forces the reference flood; a dense cell limit of 0 sends every flood down the
// sparse path.
INSTANTIATE_TEST_SUITE_P(Paths, BlockLightRuleTest,
                         ::testing::Values(BlockLightFloodOptions{MAX_DENSE_PROPAGATION_CELL_COUNT, true},
                                           BlockLightFloodOptions{MAX_DENSE_PROPAGATION_CELL_COUNT, false},
                                           BlockLightFloodOptions{0, false}),
                         [](const auto& info) { return path_name(info.param); });

// A random world of 3 x 3 x 3 chunks with some chunks missing, walls of the given density and
// every kind of block that passes light, lit by a mix of walled and open sources; 40 sources
// share the lamp's colour and range so that unrestricted batches are sliced.
struct RandomWorld {
    BlockWorld world;
    std::vector<BlockLightSource> sources;
};

RandomWorld random_world(unsigned seed, double wall_density) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    RandomWorld result;
    result.world.add_chunks({-1, -1, -1}, {1, 1, 1});
    for (auto it = result.world.chunks.begin(); it != result.world.chunks.end();) {
        // The centre chunk is always kept; each other chunk is dropped with chance 0.15.
        it = it->first != ChunkCoord{0, 0, 0} && unit(random) < 0.15 ? result.world.chunks.erase(it) : std::next(it);
    }
    const std::uint8_t passing[] = {WATER, TALL_GRASS, LAMP, LAVA};
    for (auto& [coord, blocks] : result.world.chunks) {
        for (auto& block : blocks) {
            const double roll = unit(random);
            // Each block is stone below wall_density, one of the four passing ids within the next
            // 0.03, and air otherwise.
            block = roll < wall_density ? STONE : roll < wall_density + 0.03 ? passing[random() % 4] : AIR;
        }
    }
    // Cells span all three chunks on each axis, so sources may land inside walls or in missing
    // chunks.
    std::uniform_int_distribution<std::int64_t> cell(-16, 31);
    const Rgb colors[] = {LAMP_COLOR, LAVA_COLOR, TORCH_COLOR, {0.2, 0.9, 1.0}};
    const double ranges[] = {1.5, 2.5, 3.0, 4.0, 5.5, 8.0, 11.0};
    for (int i = 0; i < 30; ++i) {
        result.sources.push_back(source({cell(random), cell(random), cell(random)}, colors[random() % 4],
                                        ranges[random() % std::size(ranges)]));
    }
    for (int i = 0; i < 40; ++i) {
        result.sources.push_back(source({cell(random), cell(random), cell(random)}, LAMP_COLOR, 8.0));
    }
    return result;
}

TEST(BlockLightDifferentialTest, EveryFloodPathGivesTheBytesOfTheReferenceFlood) {
    int checked_worlds = 0;
    for (const double wall_density : {0.02, 0.25, 0.55}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            // The seed mixes in the density, so each of the nine worlds differs.
            const RandomWorld random = random_world(seed * 977 + static_cast<unsigned>(wall_density * 100), wall_density);
            const BlockLightField reference = flood(random.world, random.sources, {MAX_DENSE_PROPAGATION_CELL_COUNT, true});
            // A non-empty reference keeps the comparisons from passing on two empty fields.
            ASSERT_FALSE(reference.empty());
            EXPECT_TRUE(same_fields(reference, flood(random.world, random.sources)))
                << "dense paths, walls " << wall_density << ", seed " << seed;
            EXPECT_TRUE(same_fields(reference, flood(random.world, random.sources, {0, false})))
                << "sparse path, walls " << wall_density << ", seed " << seed;
            ++checked_worlds;
        }
    }
    // Shows that all nine worlds were checked.
    EXPECT_EQ(checked_worlds, 9);
}

TEST(BlockLightDifferentialTest, TheFieldDoesNotDependOnTheOrderOfTheSources) {
    RandomWorld random = random_world(5, 0.1);
    const BlockLightField forward = flood(random.world, random.sources);
    std::reverse(random.sources.begin(), random.sources.end());
    EXPECT_TRUE(same_fields(forward, flood(random.world, random.sources)));
}

class BlockLightManagerTest : public ::testing::Test {
protected:
    // live_ copies the world's chunks and committed_ views live_, so the member order matters:
    // each initializer uses the one declared before it.
    BlockLightManagerTest() : world_(open_air()), live_(world_.live_chunks()), committed_(live_) {}

    std::shared_ptr<const ChunkBytes> light_of(const ChunkCoord& coord) { return live_.at(coord).block_light(); }

    BlockWorld world_;
    std::map<ChunkCoord, Chunk> live_;
    CommittedChunkMap<std::map<ChunkCoord, Chunk>> committed_;
};

TEST_F(BlockLightManagerTest, InstallingAFieldReportsOnlyChunksWhoseLightChanged) {
    BlockLightManager manager;
    const std::vector sources{source({0, 0, 0}, LAMP_COLOR, 8.0)};
    const BlockLightField field = manager.build_rebuild_result(committed_, sources);
    // Building a field installs nothing in the chunks or in the manager.
    EXPECT_FALSE(manager.has_lit_chunks());
    // The lamp at the corner cell (0, 0, 0) reaches the eight chunks meeting there.
    EXPECT_EQ(field.size(), 8u);

    const std::set<ChunkCoord> changed = manager.apply_rebuild_result(committed_, field);
    EXPECT_EQ(changed.size(), 8u);
    EXPECT_EQ(manager.lit_chunk_coords(), changed);
    EXPECT_EQ(light_of({-1, -1, -1}), field.at({-1, -1, -1}));
    // Installing the same field again changes no chunk.
    EXPECT_TRUE(manager.apply_rebuild_result(committed_, field).empty());

    BlockLightField with_absent = field;
    with_absent.emplace(ChunkCoord{9, 9, 9}, field.begin()->second);
    // A chunk missing from the window changes no live chunk but is still recorded as lit.
    EXPECT_TRUE(manager.apply_rebuild_result(committed_, with_absent).empty());
    EXPECT_TRUE(manager.lit_chunk_coords().contains({9, 9, 9}));

    // An empty field clears every lit chunk and reports each one as changed.
    EXPECT_EQ(manager.apply_rebuild_result(committed_, {}), changed);
    EXPECT_FALSE(manager.has_lit_chunks());
    EXPECT_EQ(light_of({0, 0, 0}), nullptr);
}

TEST_F(BlockLightManagerTest, AddingASourceMergesItIntoTheInstalledField) {
    BlockLightManager manager;
    const BlockLightSource lamp = source({-3, 8, 8}, LAMP_COLOR, 8.0);
    const BlockLightSource lava = source({6, 8, 8}, LAVA_COLOR, 4.0, LAVA);
    manager.rebuild(committed_, std::vector{lamp});

    // The lava at (6, 8, 8) with range 4 stays inside chunk (0, 0, 0), so only that chunk changes.
    const std::set<ChunkCoord> changed = manager.add_source(committed_, lava);
    EXPECT_EQ(changed, (std::set<ChunkCoord>{{0, 0, 0}}));

    BlockLightManager fresh;
    const BlockLightField both = fresh.build_rebuild_result(committed_, std::vector{lamp, lava});
    // The merged light must equal, byte for byte, a fresh build of both sources.
    for (const auto& [coord, light] : both) {
        ASSERT_NE(light_of(coord), nullptr);
        EXPECT_EQ(*light_of(coord), *light);
    }
    EXPECT_EQ(manager.lit_chunk_coords().size(), both.size());
}

TEST_F(BlockLightManagerTest, ASourceThatChangesNoByteStillJoinsTheLitSet) {
    BlockLightManager lamp_manager;
    // lamp_manager writes the lamp's light into the shared live chunks before the second manager
    // runs.
    lamp_manager.rebuild(committed_, std::vector{source({0, 0, 0}, LAMP_COLOR, 8.0)});

    // A dim copy of the lamp at its cell changes nothing the lamp already holds; its light
    // reaches every chunk around the cell but the one diagonally below.
    BlockLightManager manager;
    EXPECT_TRUE(manager.add_source(committed_, source({0, 0, 0}, LAMP_COLOR, 3.0)).empty());
    // Range 3 lights cells up to two steps from the corner; every neighbouring chunk has such a
    // cell except (-1, -1, -1), whose nearest cell is three steps away.
    EXPECT_EQ(manager.lit_chunk_coords().size(), 7u);
    EXPECT_FALSE(manager.lit_chunk_coords().contains({-1, -1, -1}));
}

TEST(CommittedChunkMapTest, ViewsMapsOfChunksByPointerToo) {
    std::unordered_map<ChunkCoord, std::unique_ptr<Chunk>, ChunkCoordHash> owned;
    owned.emplace(ChunkCoord{0, 0, 0}, std::make_unique<Chunk>(ChunkCoord{0, 0, 0}));
    std::map<ChunkCoord, Chunk*> borrowed{{ChunkCoord{0, 0, 0}, owned.at({0, 0, 0}).get()}};
    const CommittedChunkMap owned_view(owned);
    const CommittedChunkMap borrowed_view(borrowed);
    // find_chunk gives the pointer held in the map, or nullptr when the coordinate is absent.
    EXPECT_EQ(borrowed_view.find_chunk({0, 0, 0}), owned.at({0, 0, 0}).get());
    EXPECT_EQ(borrowed_view.find_chunk({1, 0, 0}), nullptr);

    BlockLightManager manager;
    // Rebuilding through the owned view writes the light into the chunk behind the unique_ptr.
    EXPECT_EQ(manager.rebuild(owned_view, std::vector{source(S, LAMP_COLOR, 8.0)}), (std::set<ChunkCoord>{{0, 0, 0}}));
    EXPECT_EQ((*owned.at({0, 0, 0})->block_light())[chunk_index(8, 8, 8)], LAMP_FULL);
    int visited = 0;
    // for_each_chunk hands out the pointed-to chunk itself, not a copy.
    borrowed_view.for_each_chunk([&](const ChunkCoord&, Chunk& chunk) {
        EXPECT_EQ(&chunk, owned.at({0, 0, 0}).get());
        ++visited;
    });
    EXPECT_EQ(visited, 1);
}

}  // namespace

// Lets GoogleTest print a flood options parameter by its path name.
void PrintTo(const BlockLightFloodOptions& options, std::ostream* out) { *out << path_name(options); }

}  // namespace voxmire
