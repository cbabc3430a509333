// Scene payloads in real OpenGL storage buffers and a real float texture under a display server,
// read back, and read by a compute shader that declares the shaders' std430 records.
#include "core/rendering/scene_uploads.hpp"

#include <gtest/gtest.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.hpp"
#include "core/rendering/dropped_stack_bvh.hpp"
#include "core/rendering/gpu_buffers.hpp"
#include "core/rendering/placed_item_bvh.hpp"
#include "support/fake_render_scene.hpp"

namespace voxmire {
namespace {

using testing::FakeRenderScene;

std::shared_ptr<OrientedBox> part(float x, float y, OrientedBoxMaterialKind kind, int id) {
    return std::make_shared<OrientedBox>(Vec3f{x, y, 0.5f}, Vec3f{0.25f, 0.125f, 0.0625f}, Vec3f{0, 0, 1},
                                         Vec3f{0, 1, 0}, Vec3f{-1, 0, 0}, Vec3f{0.2f, 0.4f, 0.6f}, id % 2 == 1, id % 3 == 0,
                                         kind, id);
}

// Every category populated, with distinct values in every slot the shaders read.
FakeRenderScene populated_scene() {
    // The three spheres differ in origin x (1, 2, 3), radius (0.5, 1.0, 1.5) and color green (0,
    // 0.2, 0.4), and only the middle one sets the trailing flag, so a misplaced record shows up as
    // a wrong value.
    FakeRenderScene scene;
    for (int i = 0; i < 3; ++i) {
        scene.spheres_list.emplace_back(Vec3f{1.0f + i, 2.0f, 3.0f}, 0.5f * (i + 1), Vec3f{0.1f, 0.2f * i, 0.3f},
                                        i == 1);
    }
    scene.box_list.push_back(std::make_shared<Box>(Vec3f{0, 1, 0}, Vec3f{0.6f, 1.8f, 0.6f}, Vec3f{1, 1, 1}, false,
                                                   true, false, true));
    // The second box is a Cube whose child range fields are set to start 1 and count 2, so those
    // slots of its record are nonzero rather than defaulted.
    auto mob = std::make_shared<Cube>(Vec3f{4, 1, 4}, 1.5f, Vec3f{0.9f, 0.5f, 0.5f}, true, false, true, false);
    mob->child_oriented_box_start = 1;
    mob->child_oriented_box_count = 2;
    scene.box_list.push_back(mob);
    // Oriented boxes get ids 3, 4 and 5 at x 0, 2 and 4, all of BLOCK kind.
    for (int i = 0; i < 3; ++i) {
        scene.oriented_box_list.push_back(part(2.0f * i, 1.0f, OrientedBoxMaterialKind::BLOCK, 3 + i));
    }
    scene.viewmodel_boxes = 1;
    scene.light_list.emplace_back(Vec3f{1, 2, 3}, Vec3f{1.2f, 0.864f, 0.456f}, 8.0f, 0.25f, true);
    scene.light_list.emplace_back(Vec3f{-4, 5, 6}, Vec3f{1, 1, 1}, 12.0f, 0.5f, false);
    // Three placed items with ids 1, 2 and 7 go into a placed-item hierarchy, whose packed box and
    // node data the buffer and texture tests compare against.
    scene.placed_items = build_placed_item_bvh(std::vector{part(0, 0, OrientedBoxMaterialKind::PLACED_ITEM, 1),
                                                           part(5, 0, OrientedBoxMaterialKind::PLACED_ITEM, 2),
                                                           part(6, 0, OrientedBoxMaterialKind::PLACED_ITEM, 7)});
    std::vector<std::shared_ptr<OrientedBox>> stacks;
    // Five dropped stacks with ids 10 to 14: the first three are BLOCK, the last two ITEM_SPRITE,
    // giving a hierarchy with enough boxes and nodes for the shader to index box 4 and node 8.
    for (int i = 0; i < 5; ++i) {
        stacks.push_back(part(float(i), 3.0f,
                              i < 3 ? OrientedBoxMaterialKind::BLOCK : OrientedBoxMaterialKind::ITEM_SPRITE, 10 + i));
    }
    scene.dropped_stacks = build_dropped_stack_bvh(stacks);
    return scene;
}

// Builds the expected contents of a densely packed buffer: each item's get_data() record, appended
// in list order.
template <typename Record>
std::vector<float> concat_records(const std::vector<Record>& items) {
    std::vector<float> floats;
    for (const auto& item : items) {
        const auto record = [&] {
            // The requires check picks pointer access for shared_ptr lists (boxes, oriented boxes)
            // and member access for value lists (spheres, lights), so one template serves both.
            if constexpr (requires { item->get_data(); }) {
                return item->get_data();
            } else {
                return item.get_data();
            }
        }();
        floats.insert(floats.end(), record.begin(), record.end());
    }
    return floats;
}

std::vector<float> scene_uploads_gl_as_floats(const std::vector<std::byte>& bytes) {
    // Reinterprets raw bytes as floats; any trailing bytes past a multiple of four are dropped,
    // and memcpy avoids reading the bytes through a float pointer.
    std::vector<float> floats(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    return floats;
}

// Reads size bytes starting at offset back from the GPU through the shader-storage target, then
// unbinds so later calls start from no bound buffer; the range must lie inside the buffer or GL
// records an error, which the final glGetError checks would catch.
std::vector<std::byte> read_buffer(const GpuStorageBuffer& buffer, std::size_t offset, std::size_t size) {
    std::vector<std::byte> bytes(size);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer.name());
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size),
                       bytes.data());
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    return bytes;
}

std::vector<float> read_texture(const GpuFloatTexture& texture) {
    // Level 0 is read as RGBA floats, four per texel; the cast to size_t comes before the multiply
    // so width times height is not computed in int.
    std::vector<float> texels(static_cast<std::size_t>(texture.width()) * texture.height() * 4);
    glBindTexture(GL_TEXTURE_2D, texture.name());
    // With four-byte pack alignment, rows of 16-byte texels come back tightly packed, matching the
    // index formula used for the expected image.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

// Makes a distinct SharedBytes with equal content, so the skip checks below pass when
// write_payload_if_changed compares bytes rather than object identity.
SharedBytes copy_of(const SharedBytes& bytes) {
    return SharedBytes(bytes.span());
}

// The compute backend's six scene buffers, reserved once at their capacities.
struct SceneBuffers {
    // Each buffer is sized to its category's capacity constant, not to the scene; the boxes buffer
    // also holds the primary index and tile regions written at fixed offsets.
    GpuStorageBuffer placed_item_bvh{PLACED_ITEM_BVH_COMPUTE_BYTE_SIZE};
    GpuStorageBuffer spheres{SPHERE_CAPACITY * SPHERE_BYTE_SIZE};
    GpuStorageBuffer boxes{BOX_BUFFER_BYTE_SIZE};
    GpuStorageBuffer lights{LIGHT_CAPACITY * LIGHT_BYTE_SIZE};
    GpuStorageBuffer oriented_boxes{ORIENTED_BOX_CAPACITY * ORIENTED_BOX_BYTE_SIZE};
    GpuStorageBuffer dropped_stack_bvh{DROPPED_STACK_BVH_COMPUTE_BYTE_SIZE};

    // Passes an empty cache to every call so each payload has no earlier bytes to match, and
    // discards the returned caches.
    void write(const RenderScenePayload& payload) {
        write_payload_if_changed(spheres, payload.sphere_bytes, {});
        write_payload_if_changed(boxes, payload.box_bytes, {});
        write_payload_if_changed(oriented_boxes, payload.oriented_box_bytes, {});
        write_payload_if_changed(lights, payload.light_bytes, {});
        write_payload_if_changed(placed_item_bvh, payload.placed_item_bvh_bytes, {});
        write_payload_if_changed(dropped_stack_bvh, payload.dropped_stack_bvh_bytes, {});
        // The boxes buffer takes three writes: box records at offset zero, then the primary index
        // bytes and the tile bytes at their own offsets; the tile bytes carry both the ranges and
        // the tile index list, which the test reads back at two offsets.
        write_payload_if_changed(boxes, payload.primary_boxes.index_bytes, {}, BOX_INDEX_BUFFER_OFFSET);
        write_payload_if_changed(boxes, payload.primary_boxes.tiles.bytes, {}, BOX_TILE_RANGE_BUFFER_OFFSET);
    }
};

// Two primary indices {1, 0}, three tile ranges (0,1), (1,2), (3,0) and the tile index list {0, 0,
// 1}; the shader test expects range 1 to read (1,2) and tile index 2 to read 1.
PrimaryBoxPayload primary_boxes() {
    PrimaryBoxPayload primary;
    primary.index_bytes = pack_primary_box_indices_as_ssbo_bytes(std::vector<std::uint32_t>{1, 0});
    primary.num_indices = 2;
    const std::vector<TileRange> ranges = {{0, 1}, {1, 2}, {3, 0}};
    primary.tiles.bytes = pack_primary_box_tiles_as_ssbo_bytes(ranges, std::vector<std::uint32_t>{0, 0, 1});
    primary.tiles.num_indices = 3;
    return primary;
}

class SceneUploadsGlTest : public ::testing::Test {
protected:
    // Creates a real Engine with a 64 by 64 window, so a display server and GL context are
    // required; the dummy audio driver keeps SDL from needing a sound device.
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        EngineOptions options;
        options.width = 64;
        options.height = 64;
        options.title = "Voxmire";
        engine_ = std::make_unique<Engine>(options);
        // Compute shaders and shader storage buffers need GL 4.3, reported by epoxy as 43; ASSERT
        // here stops the test body from running on older contexts.
        ASSERT_GE(epoxy_gl_version(), 43);
    }

    void TearDown() override {
        // The engine and its GL context are released before SDL_Quit shuts SDL down.
        engine_.reset();
        SDL_Quit();
    }

    std::unique_ptr<Engine> engine_;
};

TEST_F(SceneUploadsGlTest, PayloadsReachRealBuffersOnceAndUnchangedBytesAreNotWrittenAgain) {
    const FakeRenderScene scene = populated_scene();
    SceneUploadSlots slots;
    // Fresh slots mean every category counts as dirty, so the payload carries bytes for all of
    // them.
    const RenderScenePayload payload = pack_compute_scene_payload_if_dirty(scene, slots, primary_boxes());
    SceneBuffers buffers;
    buffers.write(payload);

    struct Readback {
        const char* name;
        const GpuStorageBuffer& buffer;
        std::vector<float> expected;
    };
    const std::vector<Readback> readbacks = {
        {"spheres", buffers.spheres, concat_records(scene.spheres_list)},
        {"boxes", buffers.boxes, concat_records(scene.box_list)},
        {"oriented boxes", buffers.oriented_boxes, concat_records(scene.oriented_box_list)},
        {"lights", buffers.lights, concat_records(scene.light_list)},
        {"placed-item hierarchy", buffers.placed_item_bvh,
         std::vector<float>(scene.placed_items->packed_data().begin(), scene.placed_items->packed_data().end())},
        {"dropped-stack hierarchy", buffers.dropped_stack_bvh,
         std::vector<float>(scene.dropped_stacks->packed_data().begin(), scene.dropped_stacks->packed_data().end())},
    };
    for (const Readback& r : readbacks) {
        EXPECT_EQ(scene_uploads_gl_as_floats(read_buffer(r.buffer, 0, r.expected.size() * 4)), r.expected) << r.name;
        // Guards against an empty expected vector, which would make the equality above vacuous.
        EXPECT_GT(r.expected.size(), 0u) << r.name;
    }
    // Reads count 32-bit words from the boxes buffer at a byte offset.
    const auto words = [&](std::size_t offset, std::size_t count) {
        const std::vector<std::byte> bytes = read_buffer(buffers.boxes, offset, count * 4);
        std::vector<std::uint32_t> values(count);
        std::memcpy(values.data(), bytes.data(), bytes.size());
        return values;
    };
    EXPECT_EQ(words(BOX_INDEX_BUFFER_OFFSET, 2), (std::vector<std::uint32_t>{1, 0}));
    // Eight words are read: the three range pairs in order, then the test expects the next two
    // words to be zero.
    EXPECT_EQ(words(BOX_TILE_RANGE_BUFFER_OFFSET, 8), (std::vector<std::uint32_t>{0, 1, 1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(words(BOX_TILE_INDEX_BUFFER_OFFSET, 3), (std::vector<std::uint32_t>{0, 0, 1}));

    // A marker written behind the cache's back survives a write of equal bytes (another object).
    const std::vector<float> marker = {-7.0f, -7.0f, -7.0f, -7.0f};
    // Writes the marker directly through GL, bypassing the upload cache, over the first 16 bytes
    // of the spheres buffer.
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffers.spheres.name());
    glBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, 16, marker.data());
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    // New bytes are an equal-content copy and the cache is the original, so the write is skipped
    // and the marker must remain; the returned value is kept as the cache for the next write.
    const SharedBytes cache = write_payload_if_changed(buffers.spheres, copy_of(payload.sphere_bytes),
                                                       payload.sphere_bytes);
    EXPECT_EQ(scene_uploads_gl_as_floats(read_buffer(buffers.spheres, 0, 16)), marker);
    // Changed bytes are written.
    FakeRenderScene moved = scene;
    // Moving sphere 0 to x = 9 and bumping spheres_rev makes the same slots report the spheres as
    // dirty on the next pack, called without primary boxes.
    moved.spheres_list[0].origin[0] = 9.0f;
    ++moved.spheres_rev;
    const RenderScenePayload next = pack_compute_scene_payload_if_dirty(moved, slots);
    EXPECT_TRUE(next.sphere_dirty);
    write_payload_if_changed(buffers.spheres, next.sphere_bytes, cache);
    // The first record group is sphere 0's origin and radius: (9, 2, 3) and 0.5.
    EXPECT_EQ(scene_uploads_gl_as_floats(read_buffer(buffers.spheres, 0, 16)), (std::vector<float>{9.0f, 2.0f, 3.0f, 0.5f}));
    // One error check at the end covers every GL call made in the test.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SceneUploadsGlTest, TexturePayloadsFillTheirBandsOfTheSceneTexture) {
    const FakeRenderScene scene = populated_scene();
    SceneUploadSlots slots;
    // The texture payload gives per-category column widths that bound how much of each band is
    // written.
    const RenderScenePayload payload = pack_texture_scene_payload(scene, slots);
    GpuFloatTexture texture(static_cast<int>(TEXTURE_SCENE_WIDTH), static_cast<int>(TEXTURE_SCENE_ROWS));
    // A band is width columns by rows rows starting at first_row of the shared scene texture.
    struct Band {
        const SharedBytes& bytes;
        std::size_t width;
        std::size_t rows;
        std::size_t first_row;
    };
    const std::vector<Band> bands = {
        {payload.sphere_bytes, payload.sphere_texture_width, SPHERE_ROWS, TEXTURE_SCENE_SPHERE_ROW},
        {payload.box_bytes, payload.box_texture_width, BOX_ROWS, TEXTURE_SCENE_BOX_ROW},
        {payload.oriented_box_bytes, payload.oriented_box_texture_width, ORIENTED_BOX_ROWS,
         TEXTURE_SCENE_ORIENTED_BOX_ROW},
        {payload.placed_item_bvh_bytes, payload.placed_item_bvh_texture_width, PLACED_ITEM_BVH_TEXTURE_ROWS,
         TEXTURE_SCENE_PLACED_ITEM_BVH_ROW},
        {payload.dropped_stack_bvh_bytes, payload.dropped_stack_bvh_texture_width, DROPPED_STACK_BVH_TEXTURE_ROWS,
         TEXTURE_SCENE_DROPPED_STACK_BVH_ROW},
        {payload.light_bytes, payload.light_texture_width, LIGHT_ROWS, TEXTURE_SCENE_LIGHT_ROW},
    };
    // Each band is written with an empty cache, so nothing is skipped on this first pass.
    for (const Band& band : bands) {
        write_texture_prefix_payload_if_changed(texture, band.bytes, {}, static_cast<int>(band.width),
                                                static_cast<int>(band.rows), static_cast<int>(band.first_row));
    }

    // The reference from the layout text: item i's k-th group of four floats at column i of its
    // band's row k; a hierarchy's boxes in its first six rows, its nodes in the last two.
    std::vector<float> expected(TEXTURE_SCENE_WIDTH * TEXTURE_SCENE_ROWS * 4, 0.0f);
    // Copies each four-float group of a record to row first_row + group, column column; e.g.
    // sphere 2's second group lands at row TEXTURE_SCENE_SPHERE_ROW + 1, column 2, float offset
    // ((row) * width + 2) * 4.
    const auto place = [&](std::size_t first_row, std::size_t column, std::span<const float> record) {
        for (std::size_t group = 0; group < record.size() / 4; ++group) {
            std::memcpy(&expected[((first_row + group) * TEXTURE_SCENE_WIDTH + column) * 4], &record[group * 4], 16);
        }
    };
    for (std::size_t i = 0; i < scene.spheres_list.size(); ++i) {
        place(TEXTURE_SCENE_SPHERE_ROW, i, scene.spheres_list[i].get_data());
    }
    for (std::size_t i = 0; i < scene.box_list.size(); ++i) {
        place(TEXTURE_SCENE_BOX_ROW, i, scene.box_list[i]->get_data());
    }
    for (std::size_t i = 0; i < scene.oriented_box_list.size(); ++i) {
        place(TEXTURE_SCENE_ORIENTED_BOX_ROW, i, scene.oriented_box_list[i]->get_data());
    }
    // Hierarchy boxes are 24 floats, six groups in rows first_row to first_row + 5; nodes are 8
    // floats, two groups in rows first_row + 6 and + 7.
    for (const auto& [bvh, first_row] : {std::pair{scene.placed_items, TEXTURE_SCENE_PLACED_ITEM_BVH_ROW},
                                         std::pair{scene.dropped_stacks, TEXTURE_SCENE_DROPPED_STACK_BVH_ROW}}) {
        for (std::size_t i = 0; i < bvh->box_count(); ++i) {
            place(first_row, i, bvh->box_data().subspan(i * 24, 24));
        }
        for (std::size_t j = 0; j < bvh->node_count(); ++j) {
            place(first_row + 6, j, bvh->node_data().subspan(j * 8, 8));
        }
    }
    for (std::size_t i = 0; i < scene.light_list.size(); ++i) {
        place(TEXTURE_SCENE_LIGHT_ROW, i, scene.light_list[i].get_data());
    }
    // Texels outside the placed records are expected to be zero across the whole texture.
    EXPECT_EQ(read_texture(texture), expected);

    // An unchanged band is not written again: a marker texel stays.
    const std::vector<float> marker = {-3.0f, -3.0f, -3.0f, -3.0f};
    // Overwrites only the texel at column 0 of the light row, bypassing the cache.
    glBindTexture(GL_TEXTURE_2D, texture.name());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(TEXTURE_SCENE_LIGHT_ROW), 1, 1, GL_RGBA, GL_FLOAT,
                    marker.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Rewrites a 2 by 2 light band with equal bytes and the original as cache, so the write is
    // skipped and the marker texel must survive.
    write_texture_prefix_payload_if_changed(texture, copy_of(payload.light_bytes), payload.light_bytes, 2, 2,
                                            static_cast<int>(TEXTURE_SCENE_LIGHT_ROW));
    const std::vector<float> after = read_texture(texture);
    // The slice is the first texel of the light row: four floats starting at row * width * 4.
    EXPECT_EQ(std::vector<float>(after.begin() + TEXTURE_SCENE_LIGHT_ROW * TEXTURE_SCENE_WIDTH * 4,
                                 after.begin() + TEXTURE_SCENE_LIGHT_ROW * TEXTURE_SCENE_WIDTH * 4 + 4),
              marker);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Declares the records as the ray tracer's shaders do and copies chosen fields out.
constexpr const char* FIELD_READER_SHADER = R"(#version 430
layout(local_size_x = 1) in;
struct Sphere { vec4 pos_radius; vec4 color; };
struct Box { vec4 p_min; vec4 p_max; vec4 color; vec4 options; };
struct OrientedBox {
    vec4 center_half_x; vec4 axis_x_half_y; vec4 axis_y_half_z; vec4 axis_z_material; vec4 color; vec4 options;
};
struct PointLight { vec4 pos; vec4 color; };
layout(std430, binding = 1) readonly buffer PlacedItemBvhBuffer { vec4 placed_item_bvh_data[]; };
layout(std430, binding = 2) readonly buffer SphereBuffer { Sphere spheres[]; };
layout(std430, binding = 3) readonly buffer BoxBuffer {
    Box boxes[1024];
    uint primary_box_indices[1024];
    uvec2 primary_box_tile_ranges[576];
    uint primary_box_tile_indices[];
};
layout(std430, binding = 4) readonly buffer LightBuffer { PointLight lights[]; };
layout(std430, binding = 5) readonly buffer OrientedBoxBuffer { OrientedBox oriented_boxes[]; };
layout(std430, binding = 7) readonly buffer DroppedStackBvhBuffer { vec4 dropped_stack_bvh_data[]; };
layout(std430, binding = 0) writeonly buffer Result { vec4 result[]; };
uniform int num_placed_item_bvh_nodes;
uniform int num_dropped_stack_bvh_nodes;

void main() {
    result[0] = spheres[2].pos_radius;
    result[1] = spheres[1].color;
    result[2] = boxes[1].p_min;
    result[3] = boxes[0].p_max;
    result[4] = boxes[1].options;
    result[5] = vec4(primary_box_indices[0], primary_box_indices[1], primary_box_tile_ranges[1]);
    result[6] = vec4(primary_box_tile_indices[2], 0.0, 0.0, 0.0);
    result[7] = lights[0].color;
    result[8] = lights[1].pos;
    result[9] = oriented_boxes[2].axis_z_material;
    result[10] = oriented_boxes[1].options;
    result[11] = oriented_boxes[0].center_half_x;
    int placed_boxes = (num_placed_item_bvh_nodes + 1) / 2;
    result[12] = placed_item_bvh_data[2 * 6 + 4];
    result[13] = placed_item_bvh_data[placed_boxes * 6 + 4 * 2];
    result[14] = placed_item_bvh_data[placed_boxes * 6 + 4 * 2 + 1];
    int stack_boxes = (num_dropped_stack_bvh_nodes + 1) / 2;
    result[15] = dropped_stack_bvh_data[4 * 6 + 2];
    result[16] = dropped_stack_bvh_data[stack_boxes * 6 + 8 * 2 + 1];
}
)";

// Compile errors are reported as non-fatal failures with the info log, and the program is linked
// and returned even then, so a broken shader fails the test instead of aborting it.
GLuint compile_compute_program(const char* source) {
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[4096] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        ADD_FAILURE() << log;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    // The shader is deleted right after linking; GL keeps it alive while it is still attached to
    // the program.
    glDeleteShader(shader);
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    EXPECT_TRUE(ok);
    return program;
}

// Returns the index-th four-float group of a record; the record must hold at least (index + 1) * 4
// floats.
std::vector<float> group(std::span<const float> record, std::size_t index) {
    return std::vector<float>(record.begin() + index * 4, record.begin() + index * 4 + 4);
}

TEST_F(SceneUploadsGlTest, ShaderRecordsReadWhatThePackersWrote) {
    const FakeRenderScene scene = populated_scene();
    SceneUploadSlots slots;
    const RenderScenePayload payload = pack_compute_scene_payload_if_dirty(scene, slots, primary_boxes());
    SceneBuffers buffers;
    buffers.write(payload);
    // Seventeen vec4 results of 16 bytes each, matching result[0] to result[16] in the shader.
    GpuStorageBuffer result(17 * 16);
    // Binding numbers match the shader's layout bindings; binding 6 is not declared there and is
    // left unbound.
    const std::vector<std::pair<unsigned int, const GpuStorageBuffer*>> bindings = {
        {0, &result},         {1, &buffers.placed_item_bvh}, {2, &buffers.spheres},          {3, &buffers.boxes},
        {4, &buffers.lights}, {5, &buffers.oriented_boxes},  {7, &buffers.dropped_stack_bvh}};
    for (const auto& [binding, buffer] : bindings) {
        buffer->bind_storage(binding);
    }

    const GLuint program = compile_compute_program(FIELD_READER_SHADER);
    glUseProgram(program);
    // The shader derives box counts as (nodes + 1) / 2, e.g. 5 nodes give 3 boxes, while the
    // expected side uses box_count() directly; the two agree only when the built hierarchy keeps
    // that relation.
    glUniform1i(glGetUniformLocation(program, "num_placed_item_bvh_nodes"),
                static_cast<GLint>(payload.placed_item_bvh->node_count()));
    glUniform1i(glGetUniformLocation(program, "num_dropped_stack_bvh_nodes"),
                static_cast<GLint>(payload.dropped_stack_bvh->node_count()));
    glDispatchCompute(1, 1, 1);
    // The buffer-update barrier makes the shader's writes to result visible to the
    // glGetBufferSubData read that follows.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    const std::vector<float> fields = scene_uploads_gl_as_floats(read_buffer(result, 0, 17 * 16));
    glDeleteProgram(program);

    const auto sphere = [&](std::size_t i) { return scene.spheres_list[i].get_data(); };
    const auto box = [&](std::size_t i) { return scene.box_list[i]->get_data(); };
    const auto light = [&](std::size_t i) { return scene.light_list[i].get_data(); };
    const auto oriented = [&](std::size_t i) { return scene.oriented_box_list[i]->get_data(); };
    const auto placed = scene.placed_items->packed_data();
    const auto stacks = scene.dropped_stacks->packed_data();
    // These are float offsets where node data starts after the boxes; node 4's groups sit 4 * 8
    // floats beyond, matching the shader's vec4 index placed_boxes * 6 + 8.
    const std::size_t placed_nodes = scene.placed_items->box_count() * 24;
    const std::size_t stack_nodes = scene.dropped_stacks->box_count() * 24;
    // Each entry is the group the shader copied: e.g. options is Box group 3, axis_z_material is
    // OrientedBox group 3, and result 5 packs indices 1 and 0 with tile range (1, 2).
    const std::vector<std::vector<float>> expected = {
        group(sphere(2), 0),
        group(sphere(1), 1),
        group(box(1), 0),
        group(box(0), 1),
        group(box(1), 3),
        {1, 0, 1, 2},
        {1, 0, 0, 0},
        group(light(0), 1),
        group(light(1), 0),
        group(oriented(2), 3),
        group(oriented(1), 5),
        group(oriented(0), 0),
        group(placed.subspan(2 * 24), 4),
        group(placed.subspan(placed_nodes + 4 * 8), 0),
        group(placed.subspan(placed_nodes + 4 * 8), 1),
        group(stacks.subspan(4 * 24), 2),
        group(stacks.subspan(stack_nodes + 8 * 8), 1),
    };
    // Each result vec4 is compared with its expected group and labelled by index, so a failure
    // names the field the shader misread.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(group(fields, i), expected[i]) << "result " << i;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace voxmire
