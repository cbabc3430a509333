// The material layer through a probe over a small window at negative coordinates and a
// synthetic atlas whose tiles mark their quadrants: face orientation, fluid surfaces and face
// visibility, cross-plane quads, ambient occlusion, block light, overlay and outlines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/rendering/voxel_volume_layout.hpp"
#include "support/gl_context.hpp"
#include "support/shader_probe.hpp"

namespace voxmire {
namespace {

using testing::ProbeSlot;
using testing::probe_float;
using testing::probe_floats;
using testing::probe_ints;
using testing::probe_word;

// Probes the block material shader stage through ShaderProbe and block_materials_probe.comp, one
// invocation per eight-slot case. Each test fills a 16-cube voxel window whose lowest corner is
// (-8, -8, -8) with block ids, 4-bit fluid codes and light bytes through set_block. It must then
// call upload_volume, which rebuilds the three volume textures from those arrays. SetUp sets the
// window, selection, breaking and light uniforms and uploads a 64 x 64 atlas of 8 x 8 tiles. Each
// tile's red channel encodes its index and its green channel encodes the quadrant, so a sampled
// colour reveals which tile and which part of it was read. SetUp also uploads a material buffer
// that maps block faces and destroy stages to tile rectangles. Expected colours are rebuilt on the
// CPU with atlas_rgba, face_uv and bilinear.
constexpr int EDGE = 16;
constexpr std::array<int, 3> WINDOW_MIN = {-8, -8, -8};
constexpr int ATLAS_SIZE = 64;
constexpr int TILE = 8;
constexpr int STONE = 1;
constexpr int LAVA = 4;
constexpr int WATER = 5;
constexpr int GLOW = 20;
constexpr int FERN = 40;
// Blocks with their own tiles. Block k in this list owns tiles k * 6 + face, so FERN's +Z face is
// tile 22 and GLOW uses tiles 24-29. Tile 30 onward is free for the destroy stages.
constexpr std::array<int, 5> TILED_BLOCKS = {STONE, WATER, LAVA, FERN, GLOW};
constexpr int DESTROY_TILE = 30;

// The operation the probe runs, written into the first word of slot 0.
enum Op { CUBE = 0, CROSS_PLANE = 1, FLUID = 2, SURFACE_PLANE = 3, AMBIENT_OCCLUSION = 4, FACE_BLOCK_LIGHT = 5 };

int block_tile(int block, int face) {
    for (int k = 0; k < static_cast<int>(TILED_BLOCKS.size()); ++k) {
        if (TILED_BLOCKS[k] == block) {
            return k * 6 + face;
        }
    }
    // Any block not in TILED_BLOCKS maps to the last atlas tile.
    return 63;
}

// Texel (i, j) of a tile: red names the tile, green the quadrant (u half + 2 * v half).
std::array<std::uint8_t, 4> tile_texel(int tile, int i, int j) {
    // With TILE 8, texels 4-7 fall in the upper half of either axis. Green is then quadrant * 80,
    // giving 0, 80, 160 or 240. Red is tile * 4, which stays at most 252 for the 64 tiles.
    const int quadrant = (i >= TILE / 2 ? 1 : 0) + (j >= TILE / 2 ? 2 : 0);
    std::uint8_t alpha = 255;
    // The fern's +Z tile is transparent in its low-u half, which gives the cross-plane test its
    // alpha cut.
    if (tile == block_tile(FERN, 4) && i < TILE / 2) {
        alpha = 0;
    }
    // Destroy stage s has alpha (s + 1) * 25. For example, stage 3 is 100/255 and stage 9 is
    // 250/255.
    if (tile >= DESTROY_TILE && tile < DESTROY_TILE + 10) {
        alpha = static_cast<std::uint8_t>((tile - DESTROY_TILE + 1) * 25);
    }
    return {static_cast<std::uint8_t>(tile * 4), static_cast<std::uint8_t>(quadrant * 80), 200, alpha};
}

// The atlas texel the half-texel-inset sampling reads at face coordinate uv of a tile.
std::array<float, 4> atlas_rgba(int tile, std::array<float, 2> uv) {
    // Maps a coordinate in 0-1 onto texel centres 0-7 and rounds. For example, 0.3 gives
    // floor(2.6) = 2 and 0.7 gives floor(5.4) = 5, so 0.7 reads the upper u half.
    auto texel = [](float c) { return std::clamp(static_cast<int>(std::floor(0.5F + 7.0F * std::clamp(c, 0.0F, 1.0F))), 0, 7); };
    const auto bytes = tile_texel(tile, texel(uv[0]), texel(uv[1]));
    return {bytes[0] / 255.0F, bytes[1] / 255.0F, bytes[2] / 255.0F, bytes[3] / 255.0F};
}

std::array<float, 3> rgb(std::array<float, 4> c, float scale = 1.0F) { return {c[0] * scale, c[1] * scale, c[2] * scale}; }

// Face coordinates of a local position, per face (0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z).
std::array<float, 2> face_uv(std::array<float, 3> p, int face) {
    // Face 0 at local (1, 0.3, 0.7) gives uv (0.7, 0.7), which is quadrant 3 of the stone +X tile.
    switch (face) {
        case 0: return {p[2], 1.0F - p[1]};
        case 1: return {1.0F - p[2], 1.0F - p[1]};
        case 2: case 3: return {p[0], p[2]};
        case 4: return {1.0F - p[0], 1.0F - p[1]};
        default: return {p[0], 1.0F - p[1]};
    }
}

// Interpolates along u first, then v. f00 is the value at (0, 0), f10 at u = 1, f01 at v = 1 and
// f11 at (1, 1).
float bilinear(float u, float v, float f00, float f10, float f01, float f11) {
    const float bottom = f00 + (f10 - f00) * u;
    const float top = f01 + (f11 - f01) * u;
    return bottom + (top - bottom) * v;
}

// One probe hit decoded from output slots 4-7. reflective_or_single is set when either of the flag
// bits 8 and 16 is set.
struct HitResult {
    std::array<float, 3> color;
    float t;
    int face;
    int kind;
    bool emissive;
    bool has_candidate;
    bool custom;
    bool reflective_or_single;
    std::uint32_t block;
    std::array<float, 3> normal;
    float candidate_t;
    std::array<float, 3> block_light;
    float custom_u;
};

class BlockMaterialsGlTest : public ::testing::Test {
protected:
    BlockMaterialsGlTest() : probe_("block_materials_probe.comp") {}

    // The window spans -8 to 8 on each axis. The fine volume origin 0 and size 16 make texel =
    // world - window minimum.
    void SetUp() override {
        blocks_.assign(EDGE * EDGE * EDGE, 0);
        fluids_.assign(EDGE * EDGE * EDGE, 0);
        lights_.assign(EDGE * EDGE * EDGE, 0);
        probe_.set_ivec3("loaded_min_voxel", WINDOW_MIN);
        probe_.set_ivec3("loaded_max_voxel", {WINDOW_MIN[0] + EDGE, WINDOW_MIN[1] + EDGE, WINDOW_MIN[2] + EDGE});
        probe_.set_ivec3("fine_gpu_origin", {0, 0, 0});
        probe_.set_ivec3("fine_gpu_size", {EDGE, EDGE, EDGE});
        probe_.set_int("water_block_id", WATER);
        probe_.set_int("lava_block_id", LAVA);
        // FERN is id 40, so it sets bit 8 of the second mask word. It is the only cross-plane
        // block here.
        probe_.set_uvec4("cross_plane_block_mask_words_0", {0, std::uint32_t{1} << (FERN - 32), 0, 0});
        probe_.set_uvec4("cross_plane_block_mask_words_1", {0, 0, 0, 0});
        probe_.set_vec2("block_atlas_texel_size", {1.0F / ATLAS_SIZE, 1.0F / ATLAS_SIZE});
        probe_.set_ivec3("selected_block", ABSENT_SELECTION_CELL);
        probe_.set_ivec3("breaking_block", {0, 0, 0});
        // Stage -1 and the absent selection cell leave both the overlay and the outline off until
        // a test sets them.
        probe_.set_int("breaking_stage", -1);
        probe_.set_int("show_grid", 0);
        // With this flag at 0, block light reads as black however the light volume is filled.
        probe_.set_int("block_light_volume_has_light", 0);
        probe_.set_vec4("fluid_texture_offsets", {0.0F, 0.0F, 0.0F, 0.0F});
        probe_.set_vec2("still_water_texture_offset", {0.0F, 0.0F});
        upload_atlas_and_materials();
    }

    void TearDown() override {
        glDeleteTextures(1, &atlas_);
        glDeleteBuffers(1, &materials_);
    }

    // X varies fastest, then y, then z. A world cell must lie in [-8, 8) on every axis, or the
    // index leaves the arrays.
    static std::size_t index(std::array<int, 3> world) {
        const int x = world[0] - WINDOW_MIN[0];
        const int y = world[1] - WINDOW_MIN[1];
        const int z = world[2] - WINDOW_MIN[2];
        return static_cast<std::size_t>(x + EDGE * (y + EDGE * z));
    }
    // The light byte is used as red in bits 5-7, green in bits 2-4 and blue in bits 0-1. The tests
    // set 0xE0 for red, 0x1C for green and 0x03 for blue.
    void set_block(std::array<int, 3> world, int block, int fluid_code = 0, int light = 0) {
        blocks_[index(world)] = static_cast<std::uint8_t>(block);
        fluids_[index(world)] = static_cast<std::uint8_t>(fluid_code);
        lights_[index(world)] = static_cast<std::uint8_t>(light);
    }

    // The ring equals the window here (origin 0), so texel = world - window minimum.
    void upload_volume() {
        // Two 4-bit fluid codes share a byte, with even x in the low nibble. Levels 8 and 2 at x =
        // 0 and 1 pack as 0x28. EDGE is even, so a byte never spans two rows.
        std::vector<std::uint8_t> packed(EDGE / 2 * EDGE * EDGE, 0);
        for (std::size_t i = 0; i < fluids_.size(); ++i) {
            const std::size_t x = i % EDGE;
            packed[i / 2] |= static_cast<std::uint8_t>(fluids_[i] << ((x % 2) * 4));
        }
        // Each call replaces the previous textures, so every set_block must come before it.
        volume_ = std::make_unique<testing::ProbeTexture>(GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                                                          std::array<int, 3>{EDGE, EDGE, EDGE}, blocks_.data(), 4);
        light_ = std::make_unique<testing::ProbeTexture>(GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                                                         std::array<int, 3>{EDGE, EDGE, EDGE}, lights_.data(), 9);
        fluid_ = std::make_unique<testing::ProbeTexture>(GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                                                         std::array<int, 3>{EDGE / 2, EDGE, EDGE}, packed.data(), 13);
    }

    void upload_atlas_and_materials() {
        std::vector<std::uint8_t> pixels(ATLAS_SIZE * ATLAS_SIZE * 4);
        constexpr int TILES_PER_ROW = ATLAS_SIZE / TILE;
        for (int y = 0; y < ATLAS_SIZE; ++y) {
            for (int x = 0; x < ATLAS_SIZE; ++x) {
                // Tile index is row * 8 + column, so tile 22 covers pixels 48-55 in x and 16-23 in
                // y.
                const auto texel = tile_texel((y / TILE) * TILES_PER_ROW + x / TILE, x % TILE, y % TILE);
                std::copy(texel.begin(), texel.end(), pixels.begin() + (y * ATLAS_SIZE + x) * 4);
            }
        }
        glGenTextures(1, &atlas_);
        // The atlas goes on texture unit 1, with nearest filtering and a single level so no mip
        // level is sampled. Unit 0 is made active again afterwards.
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, atlas_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, ATLAS_SIZE, ATLAS_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glActiveTexture(GL_TEXTURE0);

        // Tile rectangle as (u0, v0, u1, v1) in normalised atlas coordinates. For example, tile 22
        // gives (0.75, 0.25, 0.875, 0.375).
        auto rect = [](int tile) {
            const float u = static_cast<float>(tile % (ATLAS_SIZE / TILE)) * TILE / ATLAS_SIZE;
            const float v = static_cast<float>(tile / (ATLAS_SIZE / TILE)) * TILE / ATLAS_SIZE;
            return std::array<float, 4>{u, v, u + static_cast<float>(TILE) / ATLAS_SIZE, v + static_cast<float>(TILE) / ATLAS_SIZE};
        };
        // Holds 256 blocks times 6 faces of rectangles, then 10 destroy-stage rows starting at
        // 1536, then 256 rows indexed by block starting at 1546. Unset rows stay zero.
        std::vector<std::array<float, 4>> rows(1536 + 10 + 256, {0.0F, 0.0F, 0.0F, 0.0F});
        for (const int block : TILED_BLOCKS) {
            for (int face = 0; face < 6; ++face) {
                rows[block * 6 + face] = rect(block_tile(block, face));
            }
        }
        for (int stage = 0; stage < 10; ++stage) {
            rows[1536 + stage] = rect(DESTROY_TILE + stage);
        }
        // GLOW's row is the only non-zero one in the block-indexed range. GLOW is also the block
        // the tests expect to be emissive.
        rows[1546 + GLOW] = {1.0F, 0.5F, 0.2F, 8.0F};
        glGenBuffers(1, &materials_);
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, materials_);
        glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(rows.size() * sizeof(rows[0])), rows.data(),
                     GL_STATIC_DRAW);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 6, materials_);
    }

    // Eight four-word input slots. Slots left unset stay zero.
    struct Case {
        std::array<ProbeSlot, 8> slots{};
    };
    // Slot 1's w and slot 3's w carry 0 and the entry side. Slot 2's w and slot 6's x hold 1e30 as
    // the next and end distances.
    static Case cube(std::array<int, 3> voxel, std::array<float, 3> origin, std::array<float, 3> dir,
                     std::array<int, 3> step, int side) {
        Case c;
        c.slots[0] = probe_ints(CUBE, voxel[0], voxel[1], voxel[2]);
        c.slots[1] = probe_floats(origin[0], origin[1], origin[2], 0.0F);
        c.slots[2] = probe_floats(dir[0], dir[1], dir[2], 1e30F);
        c.slots[3] = probe_ints(step[0], step[1], step[2], side);
        c.slots[6] = probe_floats(1e30F);
        return c;
    }
    // Reuses the cube layout and then overwrites the operation, the current and next distances in
    // the w words, and the end distance.
    static Case traced(Op op, std::array<int, 3> voxel, std::array<float, 3> origin, std::array<float, 3> dir,
                       std::array<int, 3> step, int side, float current_t, float next_t, float t_end = 1e30F) {
        Case c = cube(voxel, origin, dir, step, side);
        c.slots[0][0] = probe_word(static_cast<std::int32_t>(op));
        c.slots[1][3] = probe_word(current_t);
        c.slots[2][3] = probe_word(next_t);
        c.slots[6] = probe_floats(t_end);
        return c;
    }
    // Only the voxel, face and face coordinate are set. The probe answers in slot 4.
    static Case face_query(Op op, std::array<int, 3> voxel, int face, std::array<float, 2> uv) {
        Case c;
        c.slots[0] = probe_ints(op, voxel[0], voxel[1], voxel[2]);
        c.slots[1] = probe_floats(uv[0], uv[1]);
        c.slots[3] = probe_ints(face);
        return c;
    }
    static Case surface_plane(std::array<int, 3> voxel, bool open_top_known) {
        Case c;
        c.slots[0] = probe_ints(SURFACE_PLANE, voxel[0], voxel[1], voxel[2]);
        c.slots[3] = probe_ints(open_top_known ? 1 : 0);
        return c;
    }

    // Cases are flattened eight slots at a time. The output is split back on the same stride, so
    // case i reads output slots i * 8 to i * 8 + 7.
    std::vector<std::array<ProbeSlot, 8>> run(const std::vector<Case>& cases) {
        std::vector<ProbeSlot> slots;
        for (const Case& c : cases) {
            slots.insert(slots.end(), c.slots.begin(), c.slots.end());
        }
        const std::vector<ProbeSlot> out = probe_.run(slots, cases.size());
        std::vector<std::array<ProbeSlot, 8>> result(cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            std::copy(out.begin() + static_cast<std::ptrdiff_t>(i * 8), out.begin() + static_cast<std::ptrdiff_t>(i * 8 + 8),
                      result[i].begin());
        }
        return result;
    }
    // The flag word in slot 5 holds emissive in bit 0, a candidate hit in bit 1 and a custom
    // surface in bit 2. The block id sits in the same slot's last word.
    std::vector<HitResult> run_hits(const std::vector<Case>& cases) {
        std::vector<HitResult> hits;
        for (const auto& s : run(cases)) {
            HitResult h{};
            h.color = {probe_float(s[4][0]), probe_float(s[4][1]), probe_float(s[4][2])};
            h.t = probe_float(s[4][3]);
            h.face = testing::probe_int(s[5][0]);
            h.kind = testing::probe_int(s[5][1]);
            h.emissive = (s[5][2] & 1U) != 0;
            h.has_candidate = (s[5][2] & 2U) != 0;
            h.custom = (s[5][2] & 4U) != 0;
            h.reflective_or_single = (s[5][2] & 24U) != 0;
            h.block = s[5][3];
            h.normal = {probe_float(s[6][0]), probe_float(s[6][1]), probe_float(s[6][2])};
            h.candidate_t = probe_float(s[6][3]);
            h.block_light = {probe_float(s[7][0]), probe_float(s[7][1]), probe_float(s[7][2])};
            h.custom_u = probe_float(s[7][3]);
            hits.push_back(h);
        }
        return hits;
    }
    std::vector<std::array<float, 3>> run_vectors(const std::vector<Case>& cases) {
        std::vector<std::array<float, 3>> values;
        for (const auto& s : run(cases)) {
            values.push_back({probe_float(s[4][0]), probe_float(s[4][1]), probe_float(s[4][2])});
        }
        return values;
    }

    // Declared before probe_, so the GL context exists while the probe is built.
    testing::HiddenGlContext context_;
    testing::ShaderProbe probe_;
    std::vector<std::uint8_t> blocks_;
    std::vector<std::uint8_t> fluids_;
    std::vector<std::uint8_t> lights_;
    std::unique_ptr<testing::ProbeTexture> volume_;
    std::unique_ptr<testing::ProbeTexture> light_;
    std::unique_ptr<testing::ProbeTexture> fluid_;
    GLuint atlas_ = 0;
    GLuint materials_ = 0;
};

void expect_color(const std::array<float, 3>& actual, const std::array<float, 3>& expected, const char* what) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-5) << what << " channel " << i;
    }
}

TEST_F(BlockMaterialsGlTest, SixFaceOrientationsSampleTheirOwnTileQuadrants) {
    // Every offset from the window minimum is positive, which exercises negative world
    // coordinates.
    const std::array<int, 3> cell = {-3, -2, -5};
    set_block(cell, STONE);
    upload_volume();
    // A point on each face at local offsets that put every face coordinate in a known quadrant.
    const std::array<float, 3> local = {0.2F, 0.3F, 0.7F};
    const std::array<float, 3> base = {static_cast<float>(cell[0]), static_cast<float>(cell[1]), static_cast<float>(cell[2])};
    std::vector<Case> cases;
    std::vector<std::array<float, 3>> hit_locals;
    for (int face = 0; face < 6; ++face) {
        const int axis = face / 2;
        const bool positive = face % 2 == 0;
        std::array<float, 3> point = local;
        point[axis] = positive ? 1.0F : 0.0F;
        hit_locals.push_back(point);
        std::array<float, 3> origin{};
        std::array<float, 3> dir{};
        std::array<int, 3> step{};
        for (int i = 0; i < 3; ++i) {
            origin[i] = base[i] + point[i];
        }
        // Each ray starts 2 units outside the face and points straight at it, so every hit
        // distance is 2.
        origin[axis] += positive ? 2.0F : -2.0F;
        dir[axis] = positive ? -1.0F : 1.0F;
        step[axis] = positive ? -1 : 1;
        cases.push_back(cube(cell, origin, dir, step, axis));
    }
    const std::vector<HitResult> hits = run_hits(cases);
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        const HitResult& hit = hits[face];
        EXPECT_EQ(hit.face, face);
        EXPECT_EQ(hit.kind, 1);
        EXPECT_NEAR(hit.t, 2.0F, 1e-5);
        EXPECT_FALSE(hit.reflective_or_single);
        expect_color(hit.color, rgb(atlas_rgba(block_tile(STONE, face), face_uv(hit_locals[face], face))), "face");
        // Light stays black because the volume's has-light flag is off.
        EXPECT_EQ(hit.block_light, (std::array<float, 3>{0.0F, 0.0F, 0.0F}));
    }
}

// The +Y face uses world x as u and z as v. Two occluded sides at a corner give 0.72, one side and
// the corner give 0.80, and one side alone gives 0.90. Emissive blocks and cells outside the
// window are left undarkened.
TEST_F(BlockMaterialsGlTest, AmbientOcclusionIsPerFaceCornerAndIgnoresFluidsAndOutsideCells) {
    // Floor cells at y = -6 with occluders in the layer above.
    set_block({-6, -6, -6}, STONE);  // open floor
    set_block({-2, -6, -6}, STONE);
    set_block({-3, -5, -6}, STONE);  // -u side
    set_block({-2, -5, -7}, STONE);  // -v side
    set_block({2, -6, -6}, STONE);
    set_block({3, -5, -6}, STONE);  // +u side
    set_block({3, -5, -5}, STONE);  // +u +v corner
    set_block({5, -6, -6}, STONE);
    set_block({5, -5, -5}, STONE);  // +v side
    set_block({4, -5, -6}, WATER, 8);  // fluids never occlude
    set_block({-8, -6, 0}, STONE);  // at the window's -X edge; the wrapped ring slot holds a block
    set_block({7, -5, 0}, STONE);
    set_block({7, -5, 1}, STONE);
    set_block({0, -6, 3}, GLOW);  // emissive: textured but not darkened
    set_block({-1, -5, 3}, STONE);
    set_block({0, -5, 2}, STONE);
    upload_volume();
    const std::vector<std::array<float, 3>> ao = run_vectors({
        face_query(AMBIENT_OCCLUSION, {-6, -6, -6}, 2, {0.5F, 0.5F}),
        face_query(AMBIENT_OCCLUSION, {-6, -6, -6}, 2, {0.0F, 1.0F}),
        face_query(AMBIENT_OCCLUSION, {-2, -6, -6}, 2, {0.0F, 0.0F}),
        face_query(AMBIENT_OCCLUSION, {2, -6, -6}, 2, {1.0F, 1.0F}),
        face_query(AMBIENT_OCCLUSION, {5, -6, -6}, 2, {1.0F, 1.0F}),
        face_query(AMBIENT_OCCLUSION, {5, -6, -6}, 2, {0.0F, 0.0F}),
        face_query(AMBIENT_OCCLUSION, {5, -6, -6}, 2, {0.5F, 1.0F}),
        face_query(AMBIENT_OCCLUSION, {-8, -6, 0}, 2, {0.0F, 0.0F}),
        face_query(AMBIENT_OCCLUSION, {-8, -6, 0}, 2, {0.0F, 1.0F}),
    });
    EXPECT_FLOAT_EQ(ao[0][0], 1.0F);
    EXPECT_FLOAT_EQ(ao[1][0], 1.0F);
    EXPECT_FLOAT_EQ(ao[2][0], 0.72F);
    EXPECT_FLOAT_EQ(ao[3][0], 0.80F);
    EXPECT_FLOAT_EQ(ao[4][0], 0.90F);
    EXPECT_FLOAT_EQ(ao[5][0], 1.0F);
    // Corner (0, 1) sees the +v stone, giving 0.90. If the water at -u also counted, that corner
    // would drop to 0.72.
    EXPECT_FLOAT_EQ(ao[6][0], 0.90F);  // the water at -u does not count
    // The -X neighbours at x = -9 lie outside the window, so the blocks at x = 7, which occupy the
    // same wrapped slots, must not occlude.
    EXPECT_FLOAT_EQ(ao[7][0], 1.0F);
    EXPECT_FLOAT_EQ(ao[8][0], 1.0F);

    // Materialised: an occluded corner darkens stone but not the emissive block.
    const std::vector<HitResult> hits = run_hits({
        cube({-2, -6, -6}, {-1.9F, -3.0F, -5.9F}, {0.0F, -1.0F, 0.0F}, {0, -1, 0}, 1),
        cube({0, -6, 3}, {0.1F, -3.0F, 3.1F}, {0.0F, -1.0F, 0.0F}, {0, -1, 0}, 1),
    });
    // The hit lands at local (0.1, 0.1). Bottom is 0.72 + 0.18 * 0.1 = 0.738, top is 0.90 + 0.1 *
    // 0.1 = 0.91, and the result is 0.738 + 0.172 * 0.1 = 0.7552.
    const float stone_ao = bilinear(0.1F, 0.1F, 0.72F, 0.90F, 0.90F, 1.0F);
    expect_color(hits[0].color, rgb(atlas_rgba(block_tile(STONE, 2), {0.1F, 0.1F}), stone_ao), "occluded stone");
    expect_color(hits[1].color, rgb(atlas_rgba(block_tile(GLOW, 2), {0.1F, 0.1F})), "emissive");
    EXPECT_TRUE(hits[1].emissive);
    EXPECT_FALSE(hits[0].emissive);
}


// The tests' fluid heights are level / 9, so the source level 8 gives a top at 8/9.
constexpr float NINTH = 1.0F / 9.0F;

TEST_F(BlockMaterialsGlTest, FluidSurfacesAreLevelledSlopedOrFullCubes) {
    set_block({0, 0, 0}, WATER, 8);  // source under open air
    set_block({2, 0, 0}, WATER, 8);
    set_block({2, 1, 0}, WATER, 8);  // water above: full cube
    set_block({4, 0, 0}, WATER, 9);  // falling
    set_block({6, 0, 0}, WATER, 0);  // no state: level 8
    set_block({-1, 0, 3}, WATER, 6);
    set_block({0, 0, 3}, WATER, 4);  // sloped between 6 and 2
    set_block({1, 0, 3}, WATER, 2);
    set_block({6, 0, 3}, WATER, 6);
    set_block({7, 0, 3}, WATER, 4);  // east neighbour outside the window
    set_block({-8, 0, 3}, WATER, 1);  // the wrapped slot east of it
    set_block({3, 0, 6}, LAVA, 8);
    upload_volume();
    // The flowing and lava offsets and the still-water u offset of 0.5 are what shift the expected
    // atlas coordinates below, such as 0.3 to 0.8 in u for the still top.
    probe_.set_vec4("fluid_texture_offsets", {0.0F, 0.5F, 0.5F, 0.0F});
    probe_.set_vec2("still_water_texture_offset", {0.5F, 0.0F});

    const std::vector<std::array<float, 3>> planes = run_vectors({
        surface_plane({0, 0, 0}, false), surface_plane({2, 0, 0}, false), surface_plane({4, 0, 0}, false),
        surface_plane({6, 0, 0}, false), surface_plane({0, 0, 3}, false), surface_plane({7, 0, 3}, false),
        surface_plane({2, 0, 0}, true),
    });
    // Plane values are the height at local x = 0 and then the slope along x. The cell at (0, 0, 3)
    // has level 4/9 at its centre and a slope of (2 - 6) / 2 / 9 = -2/9, giving 5/9 at x = 0. At
    // (7, 0, 3) the outside east neighbour is replaced by the cell's own level, so the slope is (4
    // - 6) / 2 / 9 = -1/9 and the value at x = 0 is 0.5. The wrapped level 1 plays no part. The
    // last case, with the open-top flag set, ignores the water above and returns the level-8
    // plane.
    const std::vector<std::array<float, 3>> expected_planes = {
        {8 * NINTH, 0, 0}, {1, 0, 0}, {1, 0, 0}, {8 * NINTH, 0, 0}, {5 * NINTH, -2 * NINTH, 0},
        {0.5F, -NINTH, 0}, {8 * NINTH, 0, 0}};
    for (std::size_t i = 0; i < planes.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(planes[i][k], expected_planes[i][k], 1e-6) << "plane " << i << " component " << k;
        }
    }

    // The sloped top's height at local x = 0.3, which the downward ray from y = 3 meets.
    const float slope_height = 5 * NINTH - 2 * NINTH * 0.3F;
    const std::vector<HitResult> hits = run_hits({
        traced(FLUID, {0, 0, 0}, {0.3F, 3.0F, 0.6F}, {0, -1, 0}, {0, -1, 0}, 1, 2.0F, 3.0F),
        traced(FLUID, {2, 0, 0}, {1.2F, 0.95F, 0.5F}, {1, 0, 0}, {1, 0, 0}, 0, 0.8F, 1.8F),
        traced(FLUID, {4, 0, 0}, {3.2F, 0.95F, 0.5F}, {1, 0, 0}, {1, 0, 0}, 0, 0.8F, 1.8F),
        traced(FLUID, {6, 0, 0}, {5.2F, 0.95F, 0.5F}, {1, 0, 0}, {1, 0, 0}, 0, 0.8F, 1.8F),
        traced(FLUID, {0, 0, 3}, {0.3F, 3.0F, 3.2F}, {0, -1, 0}, {0, -1, 0}, 1, 2.0F, 3.0F),
        traced(FLUID, {3, 0, 6}, {3.3F, 3.0F, 6.6F}, {0, -1, 0}, {0, -1, 0}, 1, 2.0F, 3.0F),
    });
    // Open source: flat top 1/9 below the cell top, still-water offset.
    EXPECT_TRUE(hits[0].custom);
    EXPECT_NEAR(hits[0].t, 3.0F - 8 * NINTH, 1e-5);
    EXPECT_EQ(hits[0].normal, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(hits[0].face, 2);
    EXPECT_EQ(hits[0].kind, 2);
    expect_color(hits[0].color, rgb(atlas_rgba(block_tile(WATER, 2), {0.8F, 0.6F})), "still water top");
    // Water above and falling water: full cubes; no state: level 8, so nothing at 0.95.
    EXPECT_TRUE(hits[1].has_candidate);
    // The ray starts at x = 1.2 and enters the full cube at x = 2 through its -X face, so t is
    // 0.8.
    EXPECT_NEAR(hits[1].t, 0.8F, 1e-5);
    EXPECT_EQ(hits[1].face, 1);
    EXPECT_TRUE(hits[2].has_candidate);
    // A level-8 top at 8/9 is about 0.889, below the ray's y of 0.95, so this ray misses.
    EXPECT_FALSE(hits[3].has_candidate);
    EXPECT_EQ(hits[3].kind, 0);
    // Sloped top: plane normal, flowing tile in downhill coordinates with the flowing offset.
    EXPECT_TRUE(hits[4].custom);
    EXPECT_NEAR(hits[4].t, 3.0F - slope_height, 1e-5);
    const float length = std::sqrt(1.0F + 4 * NINTH * NINTH);
    // For height h = a + s * x, the normal is (-s, 1, 0) normalised. With s = -2/9 this is (2/9,
    // 1, 0) / length.
    EXPECT_NEAR(hits[4].normal[0], 2 * NINTH / length, 1e-6);
    EXPECT_NEAR(hits[4].normal[1], 1.0F / length, 1e-6);
    EXPECT_EQ(hits[4].face, 2);
    expect_color(hits[4].color, rgb(atlas_rgba(block_tile(WATER, 0), {0.8F, 0.8F})), "sloped water top");
    // Lava: a voxel hit kind and the lava offset.
    EXPECT_EQ(hits[5].kind, 1);
    EXPECT_NEAR(hits[5].t, 3.0F - 8 * NINTH, 1e-5);
    expect_color(hits[5].color, rgb(atlas_rgba(block_tile(LAVA, 2), {0.8F, 0.6F})), "lava top");
}

// The ray enters the +X face at x = 1 with t = 0.5. The face is drawn only between the neighbour's
// surface, 7/18 (about 0.389), and the cell's own top at 8/9. Heights 0.2 and 0.95 fall outside
// that band and miss.
TEST_F(BlockMaterialsGlTest, WaterSideFaceShowsOnlyAboveTheNeighboursSurface) {
    set_block({0, 0, 6}, WATER, 8);
    set_block({1, 0, 6}, WATER, 2);  // lower neighbour: surface 7/18 at the shared face
    set_block({0, 0, 1}, WATER, 8);
    set_block({1, 0, 1}, STONE);
    upload_volume();
    probe_.set_vec4("fluid_texture_offsets", {0.0F, 0.5F, 0.5F, 0.0F});
    const std::vector<HitResult> hits = run_hits({
        traced(FLUID, {0, 0, 6}, {1.5F, 0.6F, 6.5F}, {-1, 0, 0}, {-1, 0, 0}, 0, 0.5F, 1.5F),
        traced(FLUID, {0, 0, 6}, {1.5F, 0.2F, 6.5F}, {-1, 0, 0}, {-1, 0, 0}, 0, 0.5F, 1.5F),
        traced(FLUID, {0, 0, 6}, {1.5F, 0.95F, 6.5F}, {-1, 0, 0}, {-1, 0, 0}, 0, 0.5F, 1.5F),
        traced(FLUID, {0, 0, 1}, {1.5F, 0.2F, 1.5F}, {-1, 0, 0}, {-1, 0, 0}, 0, 0.5F, 1.5F),
    });
    EXPECT_TRUE(hits[0].has_candidate);
    EXPECT_FALSE(hits[0].custom);
    EXPECT_NEAR(hits[0].t, 0.5F, 1e-5);
    EXPECT_EQ(hits[0].face, 0);
    // Stretched side coordinates: v = 1 - 0.6 / (8/9).
    EXPECT_NEAR(hits[0].custom_u, 0.5F, 1e-5);
    // v is stretched over the 8/9 column: 1 - 0.6 / (8/9) = 0.325. The 0.5 offset then wraps it to
    // 0.825.
    expect_color(hits[0].color, rgb(atlas_rgba(block_tile(WATER, 0), {0.5F, std::fmod(1.0F - 0.6F / (8 * NINTH) + 0.5F, 1.0F)})),
                 "stretched water side");
    EXPECT_FALSE(hits[1].has_candidate);
    EXPECT_FALSE(hits[2].has_candidate);
    EXPECT_TRUE(hits[3].has_candidate);  // against another block the face is visible
}

// The fern at (-4, 0, -4) has two diagonal quads and carries green light. Rays cross it at local z
// 0.7 and 0.3, and at heights 0.4 and 0.98.
TEST_F(BlockMaterialsGlTest, CrossPlaneQuadsAreAlphaTestedAndOutlinedOnBoth) {
    const std::array<int, 3> fern = {-4, 0, -4};
    set_block(fern, FERN, 0, 0x1C);
    set_block({-1, -1, -1}, STONE);
    set_block({0, 0, 0}, WATER, 9);
    upload_volume();
    probe_.set_int("block_light_volume_has_light", 1);
    // Cases 0 and 1 come from opposite x sides at local z 0.7. Case 2 comes at local z 0.3, where
    // both quads hit transparent texels.
    auto rays = [&](float y) {
        return std::vector<Case>{
            traced(CROSS_PLANE, fern, {-5.5F, y, -3.3F}, {1, 0, 0}, {1, 0, 0}, 0, 1.5F, 2.5F),
            traced(CROSS_PLANE, fern, {-1.5F, y, -3.3F}, {-1, 0, 0}, {-1, 0, 0}, 0, 1.5F, 2.5F),
            traced(CROSS_PLANE, fern, {-5.5F, y, -3.7F}, {1, 0, 0}, {1, 0, 0}, 0, 1.5F, 2.5F),
            // The stone at (-1, -1, -1): its top face near the u = 0 edge; then water near an edge.
            cube({-1, -1, -1}, {-0.98F, 2.0F, -0.5F}, {0, -1, 0}, {0, -1, 0}, 1),
            traced(FLUID, {0, 0, 0}, {0.02F, 3.0F, 0.5F}, {0, -1, 0}, {0, -1, 0}, 1, 2.0F, 3.0F),
        };
    };
    const std::vector<HitResult> plain = run_hits(rays(0.4F));
    // +X meets quad B (x + z = 1) first, -X quad A (x = z); both at u = 0.7, an opaque texel.
    EXPECT_NEAR(plain[0].t, 1.8F, 1e-5);
    EXPECT_NEAR(plain[0].normal[0], -std::sqrt(0.5F), 1e-6);
    EXPECT_NEAR(plain[0].normal[2], -std::sqrt(0.5F), 1e-6);
    EXPECT_NEAR(plain[1].t, 1.8F, 1e-5);
    EXPECT_NEAR(plain[1].normal[0], std::sqrt(0.5F), 1e-6);
    EXPECT_NEAR(plain[1].normal[2], -std::sqrt(0.5F), 1e-6);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(plain[i].face, 4);
        EXPECT_EQ(plain[i].kind, 1);
        expect_color(plain[i].color, rgb(atlas_rgba(block_tile(FERN, 4), {0.7F, 0.6F})), "fern");
        // Light 0x1C decodes to pure green now that the has-light flag is on.
        EXPECT_EQ(plain[i].block_light, (std::array<float, 3>{0.0F, 1.0F, 0.0F}));
    }
    // Both quads transparent there: the ray goes on.
    EXPECT_FALSE(plain[2].has_candidate);
    EXPECT_EQ(plain[2].kind, 0);
    // Nothing selected: the block at (-1, -1, -1) keeps its texture.
    expect_color(plain[3].color, rgb(atlas_rgba(block_tile(STONE, 2), {0.02F, 0.5F})), "unselected stone");

    // Rays at height 0.98 hit near the quads' top edge. With the fern selected, both quads show
    // the yellow outline.
    probe_.set_ivec3("selected_block", fern);
    const std::vector<HitResult> near_top = run_hits(rays(0.98F));
    expect_color(near_top[0].color, {1, 1, 0}, "outline on quad B");
    expect_color(near_top[1].color, {1, 1, 0}, "outline on quad A");
    probe_.set_ivec3("selected_block", {-1, -1, -1});
    expect_color(run_hits(rays(0.4F))[3].color, {1, 1, 0}, "selected stone");
    probe_.set_ivec3("selected_block", {0, 0, 0});
    // The falling water fills its cell, and the ray meets its top near the x = 0 edge. Even when
    // the water cell is selected, the ray does not get the outline colour.
    const HitResult water = run_hits(rays(0.4F))[4];
    EXPECT_EQ(water.kind, 2);
    EXPECT_NE(water.color, (std::array<float, 3>{1, 1, 0}));
}

TEST_F(BlockMaterialsGlTest, BreakingOverlayAndGridLines) {
    set_block({-1, -1, -1}, STONE);
    upload_volume();
    // Hits land at local (0.3, 0.3) on the top face, or at (0.02, 0.3) next to the u = 0 edge for
    // the grid check.
    const Case centre = cube({-1, -1, -1}, {-0.7F, 2.0F, -0.7F}, {0, -1, 0}, {0, -1, 0}, 1);
    const Case edge = cube({-1, -1, -1}, {-0.98F, 2.0F, -0.7F}, {0, -1, 0}, {0, -1, 0}, 1);
    const auto base = rgb(atlas_rgba(block_tile(STONE, 2), {0.3F, 0.3F}));
    auto overlay = [&](int stage) {
        const float alpha = atlas_rgba(DESTROY_TILE + stage, {0.3F, 0.3F})[3];
        // The overlay darkens by 70% of the stage tile's alpha. For stage 3 that is 1 - (100/255)
        // * 0.7.
        return rgb(atlas_rgba(block_tile(STONE, 2), {0.3F, 0.3F}), 1.0F - alpha * 0.70F);
    };
    expect_color(run_hits({centre})[0].color, base, "no stage");
    probe_.set_ivec3("breaking_block", {-1, -1, -1});
    probe_.set_int("breaking_stage", -1);
    expect_color(run_hits({centre})[0].color, base, "stage -1");
    probe_.set_int("breaking_stage", 3);
    expect_color(run_hits({centre})[0].color, overlay(3), "stage 3");
    probe_.set_int("breaking_stage", 12);
    // A stage above 9 is drawn as stage 9.
    expect_color(run_hits({centre})[0].color, overlay(9), "stage 12 draws stage 9");
    probe_.set_ivec3("breaking_block", {-1, -1, 0});
    expect_color(run_hits({centre})[0].color, base, "another cell");

    probe_.set_int("show_grid", 1);
    // With the grid on, texels near a face edge are halved and the face centre keeps its colour.
    expect_color(run_hits({edge})[0].color, rgb(atlas_rgba(block_tile(STONE, 2), {0.02F, 0.3F}), 0.5F), "grid edge");
    expect_color(run_hits({centre})[0].color, base, "grid centre");
}

// The light at a face point blends the cell beside the face with its u, v and diagonal neighbours.
// The weights are 0.6 for the near cell and 0.4 for the far cell per axis at u = v = 0.1.
TEST_F(BlockMaterialsGlTest, FaceBlockLightBlendsFourCellsBesideTheFace) {
    set_block({2, -1, 2}, STONE);
    set_block({2, 0, 2}, 0, 0, 0xE0);  // red beside the top face
    set_block({1, 0, 2}, 0, 0, 0x1C);  // green one step along -u
    set_block({2, 0, 1}, 0, 0, 0x03);  // blue one step along -v
    set_block({1, -2, 2}, 0, 0, 0xFF);  // lit beside the unlit bottom face cell
    set_block({7, -1, 2}, STONE);
    set_block({-8, -1, 2}, 0, 0, 0xFF);  // the wrapped slot beyond the +X face at the window edge
    upload_volume();
    const std::vector<Case> cases = {
        face_query(FACE_BLOCK_LIGHT, {2, -1, 2}, 2, {0.5F, 0.5F}),
        face_query(FACE_BLOCK_LIGHT, {2, -1, 2}, 2, {0.1F, 0.1F}),
        face_query(FACE_BLOCK_LIGHT, {2, -1, 2}, 3, {0.1F, 0.5F}),
        face_query(FACE_BLOCK_LIGHT, {7, -1, 2}, 0, {0.5F, 0.5F}),
    };
    for (const auto& light : run_vectors(cases)) {
        EXPECT_EQ(light, (std::array<float, 3>{0, 0, 0}));  // the volume is marked dark
    }
    probe_.set_int("block_light_volume_has_light", 1);
    const std::vector<std::array<float, 3>> lit = run_vectors(cases);
    expect_color(lit[0], {1, 0, 0}, "face centre");
    // The weights give red 0.6 * 0.6 = 0.36, green from -u 0.4 * 0.6 = 0.24, blue from -v 0.6 *
    // 0.4 = 0.24, and the unlit diagonal 0.16.
    expect_color(lit[1], {0.36F, 0.24F, 0.24F}, "near the -u -v corner");
    // The cell beside the bottom face is dark, and the expected light is zero even though its -u
    // neighbour is fully lit.
    expect_color(lit[2], {0, 0, 0}, "dark face cell");
    // The cell beyond the +X face at x = 7 lies outside the window. The lit byte in its wrapped
    // slot at x = -8 must not be read.
    expect_color(lit[3], {0, 0, 0}, "face cell outside the window");
}

}  // namespace
}  // namespace voxmire
