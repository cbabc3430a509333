// Window addressing against the chunks' own arrays: a render-distance-1 window at negative chunk
// coordinates, uploaded by the renderer's real chunk path and moved one step so that its ring
// origin is not zero and it spans the wrap seam; every voxel read through the shader fetches.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "core/rendering/voxel_volume_layout.hpp"
#include "support/gl_test_renderer.hpp"
#include "support/shader_probe.hpp"
#include "support/test_block_ids.hpp"
#include "world/chunk.hpp"

namespace voxmire {
namespace {

using testing::ProbeSlot;

// Operation code placed in the first slot of each probe case; the shader answers it in the three
// slots after it, read back below as slots 1 to 3 of each group of four.
constexpr int OP_FETCH_ALL = 8;
// Starting value of every column maximum, so the first non-air voxel replaces it, and the value
// expected for a column holding only air inside the window.
constexpr std::int32_t EMPTY_TOP = std::numeric_limits<std::int32_t>::min();

// Linear congruential step modulo 2^32 through unsigned wraparound; the low eight bits are dropped
// because they repeat with short periods. The same seed always yields the same chunk, so a failure
// reproduces.
std::uint32_t voxel_addressing_next_random(std::uint32_t& state) {
    state = state * 1664525U + 1013904223U;
    return state >> 8;
}

// Stone, water, lava and grass with levels and falling states, random block and sky light.
std::shared_ptr<Chunk> seeded_chunk(ChunkCoord coord, std::uint32_t seed) {
    ChunkBytes blocks{};
    ChunkBytes fluid{};
    std::uint32_t state = seed;
    // Fluid bytes for water and lava: 8 and 3 are levels, 131 and 136 carry bit 128, 12 is above 8
    // without it, and 0 is none; through voxel_addressing_fluid_code they become 8, 3, 9, 9, 0 and
    // 0.
    constexpr std::array<std::uint8_t, 6> fluid_states{8, 3, 131, 136, 12, 0};
    for (std::size_t i = 0; i < CHUNK_VOLUME; ++i) {
        // A roll of 0 to 39 leaves air, 40 to 64 gives stone, 65 to 79 water, 80 to 89 lava and 90
        // to 99 tall grass.
        const auto roll = voxel_addressing_next_random(state) % 100;
        if (roll < 40) {
            continue;
        }
        blocks[i] = roll < 65 ? testing::STONE : roll < 80 ? testing::WATER : roll < 90 ? testing::LAVA : testing::TALL_GRASS;
        if (blocks[i] == testing::WATER || blocks[i] == testing::LAVA) {
            // Only fluids take an extra draw, so every later voxel depends on the blocks already
            // rolled.
            fluid[i] = fluid_states[voxel_addressing_next_random(state) % fluid_states.size()];
        }
    }
    auto chunk = std::make_shared<Chunk>(coord, blocks, fluid);
    // Every block light byte is random, so about 255 voxels in 256 are lit. The draws continue
    // from the block state, so this order of draws is part of what a seed produces.
    auto light = std::make_shared<ChunkBytes>();
    for (auto& byte : *light) {
        byte = static_cast<std::uint8_t>(voxel_addressing_next_random(state));
    }
    chunk->set_block_light(light);
    // Sky light packs two 4-bit values per byte along x; the comparison below decodes them.
    auto sky = std::make_shared<PackedSkyLight>();
    for (auto& byte : *sky) {
        byte = static_cast<std::uint8_t>(voxel_addressing_next_random(state));
    }
    chunk->set_sky_light(sky);
    return chunk;
}

// The GPU fluid code of a fluid state byte: levels 0 to 8 themselves, any falling state 9.
std::uint32_t voxel_addressing_fluid_code(std::uint8_t state) {
    // Bit 128 marks a falling state whatever the level bits hold, so 131 and 136 both give 9.
    if ((state & 128) != 0) {
        return 9;
    }
    // Values 9 to 127 have no GPU code and read as 0, e.g. 12.
    return state <= 8 ? state : 0;
}

// Bit of a block in the coarse byte; the expected byte of a 4 x 4 x 4 cell is the OR of its
// voxels' bits, and any id not listed counts as 1.
std::uint32_t voxel_addressing_coarse_category(std::uint8_t id) {
    switch (id) {
        case testing::AIR: return 0;
        case testing::WATER: return 2;
        case testing::LAVA: return 4;
        case testing::TALL_GRASS: return 8;
        default: return 1;
    }
}

// Read access to the window's world voxels, from the chunks.
struct World {
    // Keyed by chunk coordinates; holds every seeded chunk, including x = -3, which the moved
    // window no longer covers.
    std::map<std::array<std::int64_t, 3>, std::shared_ptr<Chunk>> chunks;

    // map::at throws std::out_of_range for a voxel outside the seeded chunks instead of inserting
    // an empty entry.
    const Chunk& chunk_of(std::array<int, 3> v) const {
        return *chunks.at({floor_div(v[0]), floor_div(v[1]), floor_div(v[2])});
    }
    // Floor division by 16 for negatives too: -1 gives -1, -16 gives -1 and -17 gives -2, where
    // plain C++ division would round -1 toward 0.
    static std::int64_t floor_div(int c) { return c >= 0 ? c / 16 : -((-c + 15) / 16); }
    // Position inside the chunk in 0 to 15: -1 and -17 both give 15, since C++ % keeps the sign of
    // the dividend.
    static int local(int c) { return ((c % 16) + 16) % 16; }
    static std::size_t index(std::array<int, 3> v) { return chunk_index(local(v[0]), local(v[1]), local(v[2])); }
    std::uint8_t block(std::array<int, 3> v) const { return chunk_of(v).blocks()[index(v)]; }
};

TEST(VoxelAddressingGlTest, ShaderFetchesEqualTheChunkDataAcrossTheWrapSeam) {
    RendererSettings settings;
    settings.render_distance = 1;
    settings.vertical_render_distance = 1;
    testing::GlTestRenderer renderer({32, 32}, settings);
    World world;
    std::vector<std::shared_ptr<Chunk>> first;
    std::vector<std::shared_ptr<Chunk>> entering;
    std::uint32_t seed = 11;
    // Chunks x -3 to 0, y -2 to 0 and z -3 to -1, 36 in all, seeded 12 onward; the nine chunks at
    // x = 0 are held back to enter after the window exists.
    for (std::int64_t z = -3; z <= -1; ++z) {
        for (std::int64_t y = -2; y <= 0; ++y) {
            for (std::int64_t x = -3; x <= 0; ++x) {
                auto chunk = seeded_chunk({x, y, z}, ++seed);
                (x == 0 ? entering : first).push_back(chunk);
                world.chunks[{x, y, z}] = chunk;
            }
        }
    }
    // Bounds are set between the batches, so the window first sits at chunks x -3 to -1 and the
    // second call moves it one chunk in +x, to x -2 to 0.
    renderer.begin_chunk_upload_batch();
    renderer.upload_chunks(first);
    renderer.end_chunk_upload_batch();
    renderer.set_loaded_world_bounds({-48, -32, -48}, {0, 16, 0});
    renderer.begin_chunk_upload_batch();
    renderer.upload_chunks(entering);
    renderer.end_chunk_upload_batch();
    renderer.set_loaded_world_bounds({-32, -32, -48}, {16, 16, 0});
    const VoxelRingMapping& mapping = renderer.voxel_ring_mapping();
    ASSERT_EQ(mapping.fine_gpu_origin[0], 32);  // chunk -2 sits in slot 2 of 4: x = 0 wraps to texel 0

    testing::ShaderProbe probe("voxel_mapping_probe.comp");
    // Sets only uniforms the probe program declares; names it lacks return null from get and are
    // skipped, so the renderer's full uniform lists pass unchanged.
    auto write = [&](const std::vector<NamedUniform>& uniforms) {
        for (const auto& [name, value] : uniforms) {
            if (ProgramUniform* uniform = probe.program().get(name)) {
                uniform->set_value(value);
            }
        }
    };
    write(voxel_volume_static_uniforms(renderer.voxel_window_layout(), mapping));
    write(voxel_loaded_bounds_uniforms(mapping));
    // The units of the GPU interface.
    const std::array<std::pair<VoxelVolumeTexture, GLuint>, 7> units = {{
        {VoxelVolumeTexture::BLOCK_IDS, 4}, {VoxelVolumeTexture::COARSE_MASK, 5}, {VoxelVolumeTexture::COLUMN_TOP_Y, 6},
        {VoxelVolumeTexture::SKY_COLUMN_TOP_Y, 8}, {VoxelVolumeTexture::BLOCK_LIGHT, 9},
        {VoxelVolumeTexture::SKY_LIGHT, 11}, {VoxelVolumeTexture::FLUID_STATE, 13},
    }};
    // Each voxel texture goes to its fixed unit, on the 3D or 2D target by its dimension count.
    for (const auto& [kind, unit] : units) {
        const VoxelTexture& texture = renderer.voxel_texture(kind);
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(texture.dimensions == 3 ? GL_TEXTURE_3D : GL_TEXTURE_2D, texture.name);
    }
    // Leaves unit 0 active, so a texture bound afterwards does not replace the one on unit 13.
    glActiveTexture(GL_TEXTURE0);

    std::vector<std::array<int, 3>> voxels;
    // Every voxel of the moved window, 48 on each axis and 110592 in all, including both sides of
    // the x = 0 seam.
    for (int z = -48; z < 0; ++z) {
        for (int y = -32; y < 16; ++y) {
            for (int x = -32; x < 16; ++x) {
                voxels.push_back({x, y, z});
            }
        }
    }
    std::vector<ProbeSlot> slots;
    for (const auto& v : voxels) {
        slots.push_back(testing::probe_ints(OP_FETCH_ALL, v[0], v[1], v[2]));
        slots.insert(slots.end(), 3, ProbeSlot{});
    }
    const std::vector<ProbeSlot> out = probe.run(slots, voxels.size());

    // Coarse bytes and column tops from the chunks, by world cell and world column.
    std::map<std::array<int, 3>, std::uint32_t> coarse;
    std::map<std::array<int, 2>, std::int32_t> column_top;
    std::map<std::array<int, 2>, std::int32_t> sky_column_top;
    for (const auto& v : voxels) {
        const std::uint8_t id = world.block(v);
        // Arithmetic shift floors for negatives, so voxels -4 to -1 share cell -1; operator[]
        // starts each cell at 0 before the OR.
        coarse[{v[0] >> 2, v[1] >> 2, v[2] >> 2}] |= voxel_addressing_coarse_category(id);
        auto& top = column_top.try_emplace({v[0] >> 2, v[2] >> 2}, EMPTY_TOP).first->second;
        auto& sky_top = sky_column_top.try_emplace({v[0], v[2]}, EMPTY_TOP).first->second;
        if (id != testing::AIR) {
            // A coarse column top is the top voxel of its highest occupied cell: y = 5 gives 1 * 4
            // + 3 = 7, y = -5 gives -2 * 4 + 3 = -5.
            top = std::max(top, (v[1] >> 2) * 4 + 3);
            sky_top = std::max(sky_top, v[1]);
        }
    }
    int mismatches = 0;
    int lit = 0;
    for (std::size_t i = 0; i < voxels.size(); ++i) {
        const auto& v = voxels[i];
        const Chunk& chunk = world.chunk_of(v);
        const std::size_t local = World::index(v);
        const std::uint8_t packed_light = (*chunk.block_light())[local];
        // Byte index x / 2 + 8 * (y + 16 * z) in local coordinates; even x reads the low nibble,
        // odd x the high one, e.g. local (5, 2, 1) reads the high nibble of byte 146.
        const std::uint8_t sky_byte = (*chunk.sky_light())[World::local(v[0]) / 2 + 8 * (World::local(v[1]) + 16 * World::local(v[2]))];
        const std::uint32_t sky = (World::local(v[0]) % 2 == 0) ? (sky_byte & 15U) : (sky_byte >> 4U);
        const ProbeSlot& fetched = out[i * 4 + 3];
        const ProbeSlot& extra = out[i * 4 + 2];
        const ProbeSlot& unpacked = out[i * 4 + 1];
        const ProbeSlot expected = {chunk.blocks()[local], voxel_addressing_fluid_code(chunk.fluid_state()[local]), sky, packed_light};
        const ProbeSlot expected_extra = {coarse[{v[0] >> 2, v[1] >> 2, v[2] >> 2}],
                                          testing::probe_word(column_top[{v[0] >> 2, v[2] >> 2}]),
                                          testing::probe_word(sky_column_top[{v[0], v[2]}]), 0};
        // Bits 5 to 7 and 2 to 4 each scale by 1/7, bits 0 to 1 by 1/3: 183 gives 5/7, 5/7 and 1.
        // The floats are compared exactly below.
        const std::array<float, 3> light = {((packed_light >> 5) & 7) / 7.0F, ((packed_light >> 2) & 7) / 7.0F,
                                            (packed_light & 3) / 3.0F};
        const bool light_equal = testing::probe_float(unpacked[0]) == light[0] &&
                                 testing::probe_float(unpacked[1]) == light[1] &&
                                 testing::probe_float(unpacked[2]) == light[2] && unpacked[3] == sky;
        lit += packed_light != 0 ? 1 : 0;
        // Every mismatching voxel is counted but only the first five are printed.
        if ((fetched != expected || extra != expected_extra || !light_equal) && ++mismatches <= 5) {
            ADD_FAILURE() << "voxel (" << v[0] << ", " << v[1] << ", " << v[2] << "): block " << fetched[0] << "/"
                          << expected[0] << " fluid " << fetched[1] << "/" << expected[1] << " sky " << fetched[2] << "/"
                          << expected[2] << " light " << fetched[3] << "/" << expected[3] << " coarse " << extra[0]
                          << "/" << expected_extra[0] << " column " << testing::probe_int(extra[1]) << "/"
                          << testing::probe_int(expected_extra[1]) << " sky column " << testing::probe_int(extra[2])
                          << "/" << testing::probe_int(expected_extra[2]);
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Keeps the light comparisons from passing on all-zero light; with random bytes nearly every
    // voxel is lit.
    EXPECT_GT(lit, 1000);
}

}  // namespace
}  // namespace voxmire
