/*
 * Tests chunk uploads into the seven voxel-volume textures. After each step the GPU contents, read
 * back with glGetTexImage, are checked against a CPU reference built from the same chunk data
 * using the texture addressing and packing. Table-driven edge cases pin down which textures each
 * upload writes and whether it reports a change. Other tests cover merging adjacent slots into
 * runs, packing fluid codes into nibbles, choosing between column-top tiles, strips or one full
 * write, and sharing sky-light payloads. RecordedRenderer routes texture writes into a shared log,
 * so tests can map each write to a texture kind and box. mixed_chunk makes deterministic random
 * terrain from a seed.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "support/error_message.hpp"
#include "support/gl_test_renderer.hpp"
#include "support/recording_voxel_texture_api.hpp"
#include "support/test_block_ids.hpp"
#include "utils/errors.hpp"
#include "utils/numeric.hpp"
#include "world/chunk.hpp"

namespace voxmire {
namespace {

using testing::GlTestRenderer;
using testing::RecordedTextureWrite;
using Chunks = std::vector<std::shared_ptr<Chunk>>;

constexpr PixelSize UPLOAD_WINDOW{32, 32};

// A renderer whose texture writes are recorded, for R and V given.
struct RecordedRenderer {
    // Shared with the RecordingVoxelTextureApi, which appends one entry per texture write. The
    // test reads the same vector.
    std::shared_ptr<std::vector<RecordedTextureWrite>> log = std::make_shared<std::vector<RecordedTextureWrite>>();
    std::unique_ptr<GlTestRenderer> renderer;

    explicit RecordedRenderer(int render_distance, int vertical_render_distance) {
        RendererSettings settings;
        settings.render_distance = render_distance;
        settings.vertical_render_distance = vertical_render_distance;
        renderer = std::make_unique<GlTestRenderer>(UPLOAD_WINDOW, settings, make_opengl_timer_query_api(),
                                                    std::make_unique<testing::RecordingVoxelTextureApi>(log));
        // Drops the fills made during construction, so the log starts empty for the code under
        // test.
        log->clear();
    }

    // Maps a GL texture name back to its kind by a linear search over every kind. An unknown name
    // throws instead of being miscounted.
    VoxelVolumeTexture kind_of(unsigned int name) const {
        for (int i = 0; i < VOXEL_VOLUME_TEXTURE_COUNT; ++i) {
            if (renderer->voxel_texture(static_cast<VoxelVolumeTexture>(i)).name == name) {
                return static_cast<VoxelVolumeTexture>(i);
            }
        }
        throw std::logic_error("unknown texture");
    }
    // Keeps write order, so tests can compare the exact sequence of textures written.
    std::vector<VoxelVolumeTexture> written() const {
        std::vector<VoxelVolumeTexture> kinds;
        for (const auto& write : *log) {
            kinds.push_back(kind_of(write.texture));
        }
        return kinds;
    }
    std::vector<TexelBox> boxes_of(VoxelVolumeTexture kind) const {
        std::vector<TexelBox> boxes;
        for (const auto& write : *log) {
            if (kind_of(write.texture) == kind) {
                boxes.push_back(write.box);
            }
        }
        return boxes;
    }
};

std::vector<std::uint8_t> read_bytes(const VoxelTexture& texture) {
    // One byte per texel across the whole 3D texture. A pack alignment of 1 keeps rows unpadded,
    // so the buffer size is exactly the product of the dimensions.
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(texture.size[0] * texture.size[1] * texture.size[2]));
    glBindTexture(GL_TEXTURE_3D, texture.name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

std::vector<std::int32_t> read_ints(const VoxelTexture& texture) {
    // One int32 per texel of the 2D column-top texture, read with the same tight packing.
    std::vector<std::int32_t> texels(static_cast<std::size_t>(texture.size[0] * texture.size[1]));
    glBindTexture(GL_TEXTURE_2D, texture.name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED_INTEGER, GL_INT, texels.data());
    return texels;
}

// --- Fixtures ---

std::uint32_t next_random(std::uint32_t& state) {
    // A linear congruential step that wraps modulo 2^32 through unsigned overflow. The shift drops
    // the low bits, which cycle with short periods.
    state = state * 1664525U + 1013904223U;
    return state >> 8;
}

// Terrain with stone, water, lava and tall grass; liquids carry sources, levels and falling states.
std::shared_ptr<Chunk> mixed_chunk(ChunkCoord coord, std::uint32_t seed, bool block_light, bool sky_light) {
    ChunkBytes blocks{};
    ChunkBytes fluid{};
    std::uint32_t state = seed;
    // These mix plain levels (1, 3, 8), states with bit 7 set (131, 136) and an out-of-range 12.
    // The reference maps them to 1, 3, 8, then 9, 9, then 0.
    constexpr std::array<std::uint8_t, 6> fluid_states{8, 3, 131, 136, 12, 1};
    for (std::size_t i = 0; i < CHUNK_VOLUME; ++i) {
        const auto roll = next_random(state) % 100;
        // Takes the second coordinate of the flat voxel index as y.
        const auto y = static_cast<std::uint32_t>((i / CHUNK_SIZE) % CHUNK_SIZE);
        // Air grows more likely with height: 12% at y = 0 and 42% at y = 15. Rolls of 67 and above
        // also stay air.
        if (roll < 12 + 2 * y) {
            continue;
        }
        if (roll < 50) {
            blocks[i] = testing::STONE;
        } else if (roll < 60) {
            blocks[i] = testing::WATER;
            fluid[i] = fluid_states[next_random(state) % fluid_states.size()];
        } else if (roll < 64) {
            blocks[i] = testing::LAVA;
            fluid[i] = fluid_states[next_random(state) % fluid_states.size()];
        } else if (roll < 67) {
            blocks[i] = testing::TALL_GRASS;
        }
    }
    auto chunk = std::make_shared<Chunk>(coord, blocks, fluid);
    if (block_light) {
        auto light = std::make_shared<ChunkBytes>();
        for (auto& byte : *light) {
            byte = static_cast<std::uint8_t>(next_random(state));
        }
        chunk->set_block_light(light);
    }
    if (sky_light) {
        auto light = std::make_shared<PackedSkyLight>();
        for (auto& byte : *light) {
            // Setting the low bit makes every sky-light byte nonzero.
            byte = static_cast<std::uint8_t>(next_random(state) | 1U);
        }
        chunk->set_sky_light(light);
    }
    return chunk;
}

std::shared_ptr<Chunk> stone_chunk(ChunkCoord coord) {
    ChunkBytes blocks{};
    // A single stone at local (3, 5, 7). Later checks rely on its world y of chunk_y × 16 + 5.
    blocks[chunk_index(3, 5, 7)] = testing::STONE;
    return std::make_shared<Chunk>(coord, blocks);
}

// --- Reference volume, from the addressing and formats of the texture table ---

int fluid_code(std::uint8_t state) {
    // Bit 7 wins regardless of the low bits, so 131 becomes 9. Values 0 to 8 pass through
    // unchanged, and anything else becomes 0, so 12 becomes 0.
    if (state & 128) {
        return 9;
    }
    return state <= 8 ? state : 0;
}

// The categories are distinct bits, ORed together per coarse cell. Any id not listed counts as 1.
int coarse_category(std::uint8_t id) {
    switch (id) {
        case testing::AIR:
            return 0;
        case testing::WATER:
            return 2;
        case testing::LAVA:
            return 4;
        case testing::TALL_GRASS:
            return 8;
        default:
            return 1;
    }
}

// Models the ring-addressed volume. Each chunk lands in its coordinate's slot modulo `slots`, and
// a later chunk in the same slot replaces the earlier one.
struct ReferenceVolume {
    Int3 slots;
    std::map<Int3, std::shared_ptr<Chunk>> resident;  // last chunk written per slot

    std::int64_t n(int axis) const { return slots[axis]; }

    void write(const std::shared_ptr<Chunk>& chunk) {
        // floor_mod keeps negative coordinates in range: x = -3 with 4 slots lands in slot 1, and
        // x = 0 in slot 0.
        resident[{floor_mod<std::int64_t>(chunk->coord().x, slots[0]), floor_mod<std::int64_t>(chunk->coord().y, slots[1]),
                  floor_mod<std::int64_t>(chunk->coord().z, slots[2])}] = chunk;
    }

    void expect_equal(const GlTestRenderer& renderer) const {
        const std::int64_t sx = n(0) * 16, sy = n(1) * 16, sz = n(2) * 16;
        // Fluid and sky light pack two voxels per byte along x, so those buffers are half width.
        // The coarse mask holds one byte per 4³ cell.
        std::vector<std::uint8_t> blocks(sx * sy * sz), light(sx * sy * sz), fluid(sx / 2 * sy * sz),
            sky(sx / 2 * sy * sz), coarse(sx / 4 * sy / 4 * sz / 4);
        // Coarse column tops cover 4×4 voxel columns and sky column tops cover single voxel
        // columns. Both start at the empty sentinel, so unwritten columns must still read as
        // empty.
        std::vector<std::int32_t> column(sx / 4 * sz / 4, EMPTY_COLUMN_TOP_Y), sky_column(sx * sz, EMPTY_COLUMN_TOP_Y);
        for (const auto& [slot, chunk] : resident) {
            for (int z = 0; z < 16; ++z) {
                for (int y = 0; y < 16; ++y) {
                    for (int x = 0; x < 16; ++x) {
                        const std::int64_t tx = slot[0] * 16 + x, ty = slot[1] * 16 + y, tz = slot[2] * 16 + z;
                        const std::uint8_t id = chunk->blocks()[chunk_index(x, y, z)];
                        blocks[tx + sx * (ty + sy * tz)] = id;
                        light[tx + sx * (ty + sy * tz)] = chunk->block_light() ? (*chunk->block_light())[chunk_index(x, y, z)] : 0;
                        const int code = fluid_code(chunk->fluid_state()[chunk_index(x, y, z)]);
                        // Even x fills the low nibble and odd x the high nibble of the shared
                        // byte.
                        fluid[tx / 2 + sx / 2 * (ty + sy * tz)] |= static_cast<std::uint8_t>(code << (4 * (x & 1)));
                        // The chunk's sky array already holds one byte per x pair, indexed x/2 +
                        // 8(y + 16z). It is copied once, at the even x.
                        if (chunk->sky_light() && (x & 1) == 0) {
                            sky[tx / 2 + sx / 2 * (ty + sy * tz)] = (*chunk->sky_light())[x / 2 + 8 * (y + 16 * z)];
                        }
                        coarse[tx / 4 + sx / 4 * (ty / 4 + sy / 4 * (tz / 4))] |=
                            static_cast<std::uint8_t>(coarse_category(id));
                        if (id != testing::AIR) {
                            // Tops are world Y, not texel Y, so the same slot gives different
                            // values for chunks at different heights.
                            const auto world_y = static_cast<std::int32_t>(chunk->coord().y * 16 + y);
                            auto& top = sky_column[tx + sx * tz];
                            top = std::max(top, world_y);
                            auto& coarse_top = column[tx / 4 + sx / 4 * (tz / 4)];
                            // The coarse top is the top voxel of the 4-high cell: local y = 5
                            // gives 4 + 3 = 7 above the chunk base.
                            coarse_top = std::max(coarse_top, static_cast<std::int32_t>(chunk->coord().y * 16 + (y / 4) * 4 + 3));
                        }
                    }
                }
            }
        }
        // Whole textures are compared, so slots never written must also still hold their cleared
        // values.
        EXPECT_EQ(read_bytes(renderer.voxel_texture(VoxelVolumeTexture::BLOCK_IDS)), blocks);
        EXPECT_EQ(read_bytes(renderer.voxel_texture(VoxelVolumeTexture::FLUID_STATE)), fluid);
        EXPECT_EQ(read_bytes(renderer.voxel_texture(VoxelVolumeTexture::BLOCK_LIGHT)), light);
        EXPECT_EQ(read_bytes(renderer.voxel_texture(VoxelVolumeTexture::SKY_LIGHT)), sky);
        EXPECT_EQ(read_bytes(renderer.voxel_texture(VoxelVolumeTexture::COARSE_MASK)), coarse);
        EXPECT_EQ(read_ints(renderer.voxel_texture(VoxelVolumeTexture::COLUMN_TOP_Y)), column);
        EXPECT_EQ(read_ints(renderer.voxel_texture(VoxelVolumeTexture::SKY_COLUMN_TOP_Y)), sky_column);
    }
};

TEST(ChunkUploadsGlTest, AllSevenTexturesMatchTheReferenceThroughAMoveAndALightChange) {
    RecordedRenderer recorded(1, 1);
    GlTestRenderer& renderer = *recorded.renderer;
    ReferenceVolume reference{{4, 4, 4}, {}};
    Chunks window;
    std::uint32_t seed = 7;
    // 27 chunks fill x, y, z in -3..-1, -2..0, -3..-1, which is the 3³ window for distance 1. It
    // occupies slots 1 to 3 on x and leaves slot 0 spare.
    for (std::int64_t z = -3; z <= -1; ++z) {
        for (std::int64_t y = -2; y <= 0; ++y) {
            for (std::int64_t x = -3; x <= -1; ++x) {
                // One empty chunk per z (y = 0, x = -2), three in all. Hence 27 - 3 = 24 writes
                // below.
                const bool empty = y == 0 && x == -2;
                ++seed;
                auto chunk = empty ? std::make_shared<Chunk>(ChunkCoord{x, y, z})
                                   : mixed_chunk({x, y, z}, seed, seed % 2 == 0, seed % 3 != 0);
                window.push_back(chunk);
                reference.write(chunk);
            }
        }
    }
    renderer.clear_voxel_volume();
    renderer.begin_chunk_upload_batch();
    EXPECT_EQ(renderer.upload_chunks(window), 24U);  // the three empty chunks enter empty slots unwritten
    renderer.end_chunk_upload_batch();
    // Bounds are set after the batch. Here they span chunks -3..-1 on x and z and -2..0 on y,
    // which is 48 voxels per axis.
    renderer.set_loaded_world_bounds({-48, -32, -48}, {0, 16, 0});
    reference.expect_equal(renderer);

    // One step along +X: the entering slab goes to the spare slots; nothing is cleared.
    Chunks entering;
    // The x = 0 slab wraps to x slot 0, the spare one. It overwrites no resident chunk, and no
    // fill is logged.
    for (std::int64_t z = -3; z <= -1; ++z) {
        for (std::int64_t y = -2; y <= 0; ++y) {
            ++seed;
            auto chunk = mixed_chunk({0, y, z}, seed, true, true);
            entering.push_back(chunk);
            reference.write(chunk);
        }
    }
    recorded.log->clear();
    EXPECT_EQ(renderer.upload_chunks(entering), 9U);
    EXPECT_FALSE(std::any_of(recorded.log->begin(), recorded.log->end(), [](const auto& w) { return w.fill; }));
    // The window now covers x chunks -2..0. The x = -3 chunks still sit in slot 1, outside the
    // bounds, but they remain in the reference and so must remain on the GPU.
    renderer.set_loaded_world_bounds({-32, -32, -48}, {16, 16, 0});
    reference.expect_equal(renderer);

    // A light-only change rewrites that chunk's block-light region alone.
    const auto& lit = window[3 * 9 / 2];
    auto new_light = std::make_shared<ChunkBytes>();
    new_light->fill(0x5A);
    lit->set_block_light(new_light);
    recorded.log->clear();
    EXPECT_EQ(renderer.upload_block_light_chunks(Chunks{lit}), 1U);
    ASSERT_EQ(recorded.written(), std::vector{VoxelVolumeTexture::BLOCK_LIGHT});
    // Exactly one block-light write, covering that slot's 16³ box at slot × 16.
    const Int3 slot = gpu_chunk_slot(Int3{lit->coord().x, lit->coord().y, lit->coord().z}, Int3{4, 4, 4});
    EXPECT_EQ(recorded.log->front().box, (TexelBox{{slot[0] * 16, slot[1] * 16, slot[2] * 16}, {16, 16, 16}}));
    reference.expect_equal(renderer);
    // Every chunk in the original window is already resident and unchanged, and the empty ones
    // still target empty slots, so nothing is written.
    EXPECT_EQ(renderer.upload_chunks(window), 0U);
}

struct EdgeCase {
    const char* name;
    // Prepares the renderer and returns the call under test.
    std::function<std::function<bool()>(GlTestRenderer&)> arrange;
    bool result;
    std::vector<VoxelVolumeTexture> writes;
    // Expected block_light_lit_slot_count after the call.
    std::int64_t lit_slots;
};

std::shared_ptr<Chunk> lit_stone_chunk(ChunkCoord coord, std::uint8_t light) {
    auto chunk = stone_chunk(coord);
    auto array = std::make_shared<ChunkBytes>();
    array->fill(light);
    chunk->set_block_light(array);
    return chunk;
}

TEST(ChunkUploadsGlTest, UploadEdgeCases) {
    using K = VoxelVolumeTexture;
    const std::vector<EdgeCase> cases{
        {"unchanged chunk twice",
         [](GlTestRenderer& r) {
             auto chunk = stone_chunk({0, 0, 0});
             r.upload_chunk(*chunk);
             // The same object uploaded again is unchanged, so the call returns false and writes
             // nothing.
             return std::function<bool()>([&r, chunk] { return r.upload_chunk(*chunk); });
         },
         false, {}, 0},
        {"reloaded object with equal revisions",
         [](GlTestRenderer& r) {
             r.upload_chunk(*stone_chunk({0, 0, 0}));
             // A new object with equal contents still counts as a change. Only block ids and both
             // column-top textures are expected to be written; coarse mask, fluid and lights are
             // left alone.
             auto chunk = stone_chunk({0, 0, 0});
             return std::function<bool()>([&r, chunk] { return r.upload_chunk(*chunk); });
         },
         true, {K::BLOCK_IDS, K::COLUMN_TOP_Y, K::SKY_COLUMN_TOP_Y}, 0},
        {"empty chunk into an empty slot",
         [](GlTestRenderer& r) {
             auto chunk = std::make_shared<Chunk>(ChunkCoord{1, 0, 0});
             // Both uploads go into an empty slot with empty contents and report no change.
             return std::function<bool()>([&r, chunk] { return r.upload_chunk(*chunk) || r.upload_chunk(*chunk); });
         },
         false, {}, 0},
        {"empty chunk into a slot that held terrain",
         [](GlTestRenderer& r) {
             r.upload_chunk(*stone_chunk({1, 0, 0}));
             // (5,0,0) wraps to the same x slot 1 as (1,0,0), so the empty chunk replaces terrain.
             // The maximum must fall back to the sentinel.
             auto chunk = std::make_shared<Chunk>(ChunkCoord{5, 0, 0});
             return std::function<bool()>([&r, chunk] {
                 return r.upload_chunk(*chunk) && r.loaded_max_occupied_y() == EMPTY_HIGHEST_OCCUPIED_Y;
             });
         },
         true, {K::BLOCK_IDS, K::COARSE_MASK, K::COLUMN_TOP_Y, K::SKY_COLUMN_TOP_Y}, 0},
        {"block light alone changed",
         [](GlTestRenderer& r) {
             auto chunk = lit_stone_chunk({0, 1, 0}, 0x21);
             r.upload_chunk(*chunk);
             auto array = std::make_shared<ChunkBytes>();
             array->fill(0x44);
             // Only the light array changes, so only BLOCK_LIGHT is written and the slot counts as
             // lit.
             chunk->set_block_light(array);
             return std::function<bool()>([&r, chunk] { return r.upload_chunk(*chunk); });
         },
         true, {K::BLOCK_LIGHT}, 1},
        {"block light removed",
         [](GlTestRenderer& r) {
             auto chunk = lit_stone_chunk({0, 1, 0}, 0x21);
             r.upload_chunk(*chunk);
             // Removing the light rewrites the region dark and drops the lit-slot count to 0.
             chunk->clear_block_light();
             return std::function<bool()>([&r, chunk] { return r.upload_chunk(*chunk); });
         },
         true, {K::BLOCK_LIGHT}, 0},
        {"second unlit chunk in a dark slot",
         [](GlTestRenderer& r) {
             auto chunk = lit_stone_chunk({0, 1, 0}, 0x21);
             r.upload_chunk(*chunk);
             chunk->clear_block_light();
             r.upload_chunk(*chunk);
             auto other = stone_chunk({0, 1, 0});
             r.upload_chunk(*other);
             // The light is set and cleared before the call, and the slot is already dark, so the
             // final upload has nothing to write.
             other->set_block_light(std::make_shared<ChunkBytes>());
             other->clear_block_light();
             return std::function<bool()>([&r, other] { return r.upload_chunk(*other); });
         },
         false, {}, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RecordedRenderer recorded(1, 1);
        // A fresh renderer per row keeps state from leaking between cases.
        auto call = row.arrange(*recorded.renderer);
        recorded.log->clear();
        EXPECT_EQ(call(), row.result);
        EXPECT_EQ(recorded.written(), row.writes);
        EXPECT_EQ(recorded.renderer->block_light_lit_slot_count(), row.lit_slots);
    }
}

TEST(ChunkUploadsGlTest, RunsJoinAdjacentSlotsIntoOneWritePerTexture) {
    using Runs = std::vector<std::vector<std::size_t>>;
    const auto members = [](const std::vector<ChunkUploadRun>& runs) {
        Runs result;
        for (const auto& run : runs) {
            result.push_back(run.members);
        }
        return result;
    };
    // Chunks at x = 0, 1, 2 join one run along x. Its members are input indices in x order: 1, 0,
    // 2.
    EXPECT_EQ(members(GpuVoxelVolume::chunk_upload_runs({{1, 0, 0}, {0, 0, 0}, {2, 0, 0}})), (Runs{{1, 0, 2}}));
    // Neighbours along z form a run on axis 2.
    EXPECT_EQ(GpuVoxelVolume::chunk_upload_runs({{0, 0, 0}, {0, 0, 1}}).front().axis, 2);
    // Non-adjacent chunks stay as separate runs. A lone chunk's run reports axis 0.
    const auto apart = GpuVoxelVolume::chunk_upload_runs({{0, 0, 0}, {5, 0, 5}});
    EXPECT_EQ(apart.size(), 2U);
    EXPECT_EQ(apart.front().axis, 0);
    EXPECT_EQ(GpuVoxelVolume::chunk_upload_runs({{41, 0, 0}, {0, 0, 0}}).size(), 2U);
    // Axis 1 is rejected by the per-axis builder.
    EXPECT_EQ(testing::error_message_of<ArgumentError>([] { GpuVoxelVolume::chunk_upload_runs_for_axis({}, 1); }),
              "Unsupported chunk upload axis: 1");

    // Three chunks in a row with fluid and both lights: one write per volume texture.
    RecordedRenderer recorded(1, 1);
    Chunks row;
    for (std::int64_t x = 0; x < 3; ++x) {
        row.push_back(mixed_chunk({x, 0, 0}, static_cast<std::uint32_t>(x + 1), true, true));
    }
    EXPECT_EQ(recorded.renderer->upload_chunks(row), 3U);
    using K = VoxelVolumeTexture;
    for (const K kind : {K::BLOCK_IDS, K::FLUID_STATE, K::BLOCK_LIGHT, K::SKY_LIGHT, K::COARSE_MASK}) {
        EXPECT_EQ(recorded.boxes_of(kind).size(), 1U);
    }
    // Three 16³ chunks side by side make one 48×16×16 box. Fluid halves x to 24, and the coarse
    // mask divides every axis by 4, giving 12×4×4.
    EXPECT_EQ(recorded.boxes_of(K::BLOCK_IDS).front(), (TexelBox{{0, 0, 0}, {48, 16, 16}}));
    EXPECT_EQ(recorded.boxes_of(K::FLUID_STATE).front(), (TexelBox{{0, 0, 0}, {24, 16, 16}}));
    EXPECT_EQ(recorded.boxes_of(K::COARSE_MASK).front(), (TexelBox{{0, 0, 0}, {12, 4, 4}}));
    // Column tops are not merged here: one write per chunk.
    EXPECT_EQ(recorded.boxes_of(K::COLUMN_TOP_Y).size(), 3U);
}

TEST(ChunkUploadsGlTest, FluidCodesPackTwoVoxelsPerByte) {
    RecordedRenderer recorded(1, 1);
    ChunkBytes blocks{};
    ChunkBytes fluid{};
    blocks[chunk_index(0, 0, 0)] = testing::WATER;
    blocks[chunk_index(1, 0, 0)] = testing::WATER;
    fluid[chunk_index(0, 0, 0)] = 8;
    fluid[chunk_index(1, 0, 0)] = 131;
    blocks[chunk_index(2, 0, 0)] = testing::WATER;
    fluid[chunk_index(2, 0, 0)] = 12;
    Chunk chunk({1, 0, 0}, blocks, fluid);
    ASSERT_TRUE(recorded.renderer->upload_chunk(chunk));
    const auto texels = read_bytes(recorded.renderer->voxel_texture(VoxelVolumeTexture::FLUID_STATE));
    EXPECT_EQ(texels[8], 152);
    EXPECT_EQ(texels[9], 0);
}

TEST(ChunkUploadsGlTest, ColumnTopsUseTilesStripsOrOneFullWrite) {
    {
        // R = 20 and V = 0 give 42 x/z slots, so i % 42 and i / 42 lay the chunks out across them.
        // The full-write threshold lies between 881 and 900 chunks.
        RecordedRenderer recorded(20, 0);
        GlTestRenderer& renderer = *recorded.renderer;
        EXPECT_TRUE(renderer.voxel_volume().should_upload_full_column_top_texture(900));
        EXPECT_FALSE(renderer.voxel_volume().should_upload_full_column_top_texture(881));
        for (const int count : {881, 900}) {
            Chunks chunks;
            for (int i = 0; i < count; ++i) {
                chunks.push_back(stone_chunk({i % 42, count == 881 ? 0 : 1, i / 42}));
            }
            recorded.log->clear();
            renderer.upload_chunks(chunks);
            // Below the threshold each chunk writes its own tile of both column textures. At 900
            // each texture gets one full write.
            const auto expected_writes = count == 881 ? 881U : 1U;
            EXPECT_EQ(recorded.boxes_of(VoxelVolumeTexture::COLUMN_TOP_Y).size(), expected_writes);
            EXPECT_EQ(recorded.boxes_of(VoxelVolumeTexture::SKY_COLUMN_TOP_Y).size(), expected_writes);
        }
        const auto full = read_ints(renderer.voxel_texture(VoxelVolumeTexture::SKY_COLUMN_TOP_Y));
        // The sky column texture is 42 × 16 = 672 wide. Texel (3, 7) is the stone at local (3, 5,
        // 7) in chunk (0, 1, 0), so world y is 16 + 5.
        EXPECT_EQ(full[3 + 672 * 7], 16 + 5);  // chunk (0, 1, 0): stone at local (3, 5, 7)
    }
    {
        RecordedRenderer recorded(4, 0);
        EXPECT_FALSE(recorded.renderer->voxel_volume().should_upload_full_column_top_texture(100));
    }
    RecordedRenderer recorded(3, 0);
    // Tiles are 4 coarse texels per chunk. Tiles (3,0) to (3,2) are contiguous and merge into one
    // 4×12 strip at (12, 0). Tile (7,5) stays a lone 4×4 box at (28, 20).
    recorded.renderer->mutable_voxel_volume().upload_dirty_column_top_y_strips({{3, 0}, {3, 1}, {3, 2}, {7, 5}});
    EXPECT_EQ(recorded.boxes_of(VoxelVolumeTexture::COLUMN_TOP_Y),
              (std::vector<TexelBox>{{{12, 0, 0}, {4, 12, 1}}, {{28, 20, 0}, {4, 4, 1}}}));

    // Deferred tiles wait for the flush, then go up as strips.
    recorded.log->clear();
    recorded.renderer->mutable_voxel_volume().begin_deferred_column_top_y_uploads();
    recorded.renderer->upload_chunks(Chunks{stone_chunk({2, 0, 0}), stone_chunk({2, 0, 1})});
    recorded.renderer->mutable_voxel_volume().end_deferred_column_top_y_uploads();
    // While deferred, the uploads only record dirty tiles, so no column-top write happens before
    // the flush.
    EXPECT_TRUE(recorded.boxes_of(VoxelVolumeTexture::COLUMN_TOP_Y).empty());
    recorded.renderer->mutable_voxel_volume().flush_deferred_column_top_y_uploads();
    // Tiles (2,0) and (2,1) flush as one strip: origin 2 × 4 = 8, size 4×8.
    EXPECT_EQ(recorded.boxes_of(VoxelVolumeTexture::COLUMN_TOP_Y), (std::vector<TexelBox>{{{8, 0, 0}, {4, 8, 1}}}));
}

TEST(ChunkUploadsGlTest, TheNinthSharedSkyArrayEmptiesThePayloadMap) {
    for (const int distinct : {8, 9}) {
        RecordedRenderer recorded(1, 1);
        std::vector<std::shared_ptr<const PackedSkyLight>> arrays;
        Chunks chunks;
        for (int i = 0; i < distinct; ++i) {
            auto array = std::make_shared<PackedSkyLight>();
            array->fill(static_cast<std::uint8_t>(i + 1));
            arrays.push_back(array);
            // Coordinates i % 3 and i / 3 put each chunk in its own slot, with 4 slots per axis.
            auto chunk = stone_chunk({i % 3, i / 3, 0});
            chunk->set_sky_light(array);
            recorded.renderer->upload_chunk(*chunk);
            chunks.push_back(chunk);
        }
        auto again = stone_chunk({0, 0, 2});
        again->set_sky_light(arrays.front());
        recorded.renderer->upload_chunk(*again);
        // Compares the cached upload bytes of two chunks that share the first sky array. Equal
        // values mean the second upload reused the first payload. With 9 distinct arrays the map
        // has been emptied, so the values differ.
        const bool shared = again->get_cached_gpu_sky_light_upload_bytes() ==
                            chunks.front()->get_cached_gpu_sky_light_upload_bytes();
        EXPECT_EQ(shared, distinct == 8) << distinct;
    }
}

}  // namespace
}  // namespace voxmire
