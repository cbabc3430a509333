// The GPU interface as the driver sees it: bindings, layouts, formats and units of a probe that
// touches every resource, the constants C++ mirrors, and the adaptive hit-metadata word.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/rendering/coarse_distance_field.hpp"
#include "core/rendering/frame_state.hpp"
#include "core/rendering/render_scene_layout.hpp"
#include "core/rendering/static_textures.hpp"
#include "core/rendering/visibility.hpp"
#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"
#include "core/rendering/voxel_volume_layout.hpp"
#include "core/rendering/voxel_summaries/coarse_voxel_mask.hpp"
#include "support/gl_context.hpp"
#include "support/shader_probe.hpp"
#include "world/block_registry.hpp"
#include "world/fluids/fluid_state.hpp"

namespace voxmire {
namespace {

using testing::ProbeSlot;
using testing::ShaderProbe;

// Looks up a named resource and reads one property from it. A missing name records a failure and
// returns -1 so the test can go on.
GLint resource_property(GLuint program, GLenum interface, const char* name, GLenum property) {
    const GLuint index = glGetProgramResourceIndex(program, interface, name);
    EXPECT_NE(index, GL_INVALID_INDEX) << name;
    if (index == GL_INVALID_INDEX) {
        return -1;
    }
    GLint value = -1;
    glGetProgramResourceiv(program, interface, index, 1, &property, 1, nullptr, &value);
    return value;
}

// For samplers and images the value read is the unit they are bound to.
GLint uniform_int(GLuint program, const char* name) {
    GLint value = -1;
    glGetUniformiv(program, glGetUniformLocation(program, name), &value);
    return value;
}

TEST(GpuInterfaceGlTest, ProbeTouchingEveryResourceHasTheInterfaceLayout) {
    const testing::HiddenGlContext context;
    ShaderProbe probe("gpu_interface_probe.comp");
    const GLuint program = probe.glo();

    GLint work_group[3] = {};
    glGetProgramiv(program, GL_COMPUTE_WORK_GROUP_SIZE, work_group);
    // The probe's work group size must be 16 × 16 × 1.
    EXPECT_EQ(std::to_array(work_group), (std::array<GLint, 3>{16, 16, 1}));

    struct Block {
        const char* name;
        GLint binding;
    };
    // Each storage block must sit at the binding the C++ side binds its buffer to, 0 to 7.
    for (const Block& block : {Block{"ProbeBuffer", 0}, Block{"PlacedItemBvhBuffer", 1}, Block{"SphereBuffer", 2},
                               Block{"BoxBuffer", 3}, Block{"LightBuffer", 4}, Block{"OrientedBoxBuffer", 5},
                               Block{"BlockMaterialBuffer", 6}, Block{"DroppedStackBvhBuffer", 7}}) {
        EXPECT_EQ(resource_property(program, GL_SHADER_STORAGE_BLOCK, block.name, GL_BUFFER_BINDING), block.binding)
            << block.name;
    }
    struct Member {
        const char* name;
        std::size_t offset;
    };
    // Members of shared buffers must start where the C++ constants place them. The destroy stage
    // table begins after the face UV rows, at 16 bytes a row.
    for (const Member& member :
         {Member{"boxes[0].p_min", 0}, Member{"primary_box_indices[0]", BOX_INDEX_BUFFER_OFFSET},
          Member{"primary_box_tile_ranges[0]", BOX_TILE_RANGE_BUFFER_OFFSET},
          Member{"primary_box_tile_indices[0]", BOX_TILE_INDEX_BUFFER_OFFSET}, Member{"block_face_uvs[0]", 0},
          Member{"destroy_stage_uvs[0]", BLOCK_FACE_UV_ROW_COUNT * 16},
          Member{"block_emissive_materials[0]", (BLOCK_FACE_UV_ROW_COUNT + 10) * 16}}) {
        EXPECT_EQ(resource_property(program, GL_BUFFER_VARIABLE, member.name, GL_OFFSET),
                  static_cast<GLint>(member.offset))
            << member.name;
    }
    // Boxes start at 0 with a 64-byte stride, so 65536 leaves room for 1024 boxes. The tile ranges
    // follow 4096 bytes later and the tile indices 4608 bytes after that.
    EXPECT_EQ(BOX_INDEX_BUFFER_OFFSET, 65536U);
    EXPECT_EQ(BOX_TILE_RANGE_BUFFER_OFFSET, 69632U);
    EXPECT_EQ(BOX_TILE_INDEX_BUFFER_OFFSET, 74240U);
    // 24576 / 16 gives 1536 face UV rows. The 160-byte gap before the emissive materials is ten
    // 16-byte rows of destroy stages.
    EXPECT_EQ(resource_property(program, GL_BUFFER_VARIABLE, "destroy_stage_uvs[0]", GL_OFFSET), 24576);
    EXPECT_EQ(resource_property(program, GL_BUFFER_VARIABLE, "block_emissive_materials[0]", GL_OFFSET), 24736);
    struct Stride {
        const char* name;
        std::size_t stride;
    };
    // Each array's stride in the shader must equal the byte size the C++ side writes per record.
    for (const Stride& record : {Stride{"spheres[0].pos_radius", SPHERE_BYTE_SIZE}, Stride{"boxes[0].p_min", BOX_BYTE_SIZE},
                                 Stride{"oriented_boxes[0].center_half_x", ORIENTED_BOX_BYTE_SIZE},
                                 Stride{"lights[0].pos", LIGHT_BYTE_SIZE}}) {
        EXPECT_EQ(resource_property(program, GL_BUFFER_VARIABLE, record.name, GL_TOP_LEVEL_ARRAY_STRIDE),
                  static_cast<GLint>(record.stride))
            << record.name;
    }
    EXPECT_EQ((std::array{SPHERE_BYTE_SIZE, BOX_BYTE_SIZE, ORIENTED_BOX_BYTE_SIZE, LIGHT_BYTE_SIZE}),
              (std::array<std::size_t, 4>{32, 64, 96, 32}));

    struct Opaque {
        const char* name;
        GLint unit;
        GLenum type;
    };
    // Each image must have its unit and its float or unsigned image type; the textures bound below
    // depend on these units.
    for (const Opaque& image : {Opaque{"img_output", 0, GL_IMAGE_2D}, Opaque{"adaptive_center_color_image", 1, GL_IMAGE_2D},
                                Opaque{"adaptive_hit_metadata_image", 2, GL_UNSIGNED_INT_IMAGE_2D},
                                Opaque{"adaptive_edge_mask_image", 3, GL_UNSIGNED_INT_IMAGE_2D}}) {
        EXPECT_EQ(uniform_int(program, image.name), image.unit) << image.name;
        EXPECT_EQ(static_cast<GLenum>(resource_property(program, GL_UNIFORM, image.name, GL_TYPE)), image.type)
            << image.name;
    }
    // Each sampler's unit and sampler type must match what the renderer binds.
    for (const Opaque& sampler :
         {Opaque{"block_tex", 1, GL_SAMPLER_2D}, Opaque{"skybox", 2, GL_SAMPLER_CUBE},
          Opaque{"voxel_volume", 4, GL_UNSIGNED_INT_SAMPLER_3D}, Opaque{"coarse_voxel_volume", 5, GL_UNSIGNED_INT_SAMPLER_3D},
          Opaque{"column_top_y_texture", 6, GL_INT_SAMPLER_2D}, Opaque{"cloud_density_texture", 7, GL_UNSIGNED_INT_SAMPLER_2D},
          Opaque{"sky_column_top_y_texture", 8, GL_INT_SAMPLER_2D},
          Opaque{"block_light_volume", 9, GL_UNSIGNED_INT_SAMPLER_3D}, Opaque{"item_tex", 10, GL_SAMPLER_2D_ARRAY},
          Opaque{"sky_light_volume", 11, GL_UNSIGNED_INT_SAMPLER_3D},
          Opaque{"coarse_sun_shadow_distance_volume", 12, GL_UNSIGNED_INT_SAMPLER_3D},
          Opaque{"fluid_state_volume", 13, GL_UNSIGNED_INT_SAMPLER_3D}}) {
        EXPECT_EQ(uniform_int(program, sampler.name), sampler.unit) << sampler.name;
        EXPECT_EQ(static_cast<GLenum>(resource_property(program, GL_UNIFORM, sampler.name, GL_TYPE)), sampler.type)
            << sampler.name;
    }

    // Within the minimum limits of OpenGL 4.3 for compute programs.
    GLint storage_blocks = 0;
    glGetProgramInterfaceiv(program, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, &storage_blocks);
    EXPECT_LE(storage_blocks, 8);
    GLint uniforms = 0;
    glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &uniforms);
    int components = 0;
    int plain_uniforms = 0;
    int images = 0;
    int samplers = 0;
    for (GLint index = 0; index < uniforms; ++index) {
        const GLenum properties[] = {GL_TYPE, GL_ARRAY_SIZE, GL_BLOCK_INDEX};
        GLint values[3] = {};
        glGetProgramResourceiv(program, GL_UNIFORM, static_cast<GLuint>(index), 3, properties, 3, nullptr, values);
        const auto type = static_cast<GLenum>(values[0]);
        // Uniforms inside a block have a block index. They do not count against the plain uniform
        // limits, so they are skipped.
        if (values[2] != -1) {
            continue;
        }
        if (type == GL_IMAGE_2D || type == GL_UNSIGNED_INT_IMAGE_2D) {
            ++images;
            continue;
        }
        // Components per uniform. Any type outside this list counts as a sampler, so the exact
        // sampler count of 12 also shows that no other plain type is active.
        const int per_item = type == GL_FLOAT_VEC2 || type == GL_INT_VEC2   ? 2
                             : type == GL_FLOAT_VEC3 || type == GL_INT_VEC3 ? 3
                             : type == GL_FLOAT_VEC4 || type == GL_UNSIGNED_INT_VEC4 ? 4
                             : type == GL_FLOAT || type == GL_INT || type == GL_BOOL ? 1
                                                                                        : 0;
        if (per_item == 0) {
            ++samplers;
            continue;
        }
        ++plain_uniforms;
        // Arrays count their components once for each element.
        components += per_item * values[1];
    }
    EXPECT_LE(components, 512);
    EXPECT_LE(images, 8);
    EXPECT_LE(samplers, 16);
    EXPECT_EQ(samplers, 12);
    EXPECT_EQ(plain_uniforms, 96 + 1);  // every uniform of the interface is live, plus the case count

    // Each image works with a texture of its declared format.
    auto image_texture = [](GLenum format) {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, format, 1, 1);
        return texture;
    };
    // The formats must match the layouts the probe declares for units 0 to 3, or the image
    // bindings would not work with the shader.
    const std::array<GLenum, 4> formats = {GL_RGBA32F, GL_RGBA32F, GL_R32UI, GL_R8UI};
    std::array<GLuint, 4> textures{};
    for (GLuint unit = 0; unit < 4; ++unit) {
        textures[unit] = image_texture(formats[unit]);
        glBindImageTexture(unit, textures[unit], 0, GL_FALSE, 0, GL_READ_WRITE, formats[unit]);
    }
    const std::vector<ProbeSlot> slots(2);
    probe.run(slots, slots.size());
    // The barrier makes the shader's image writes visible to the `glGetTexImage` reads below.
    glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
    std::array<float, 4> output{};
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, output.data());
    EXPECT_EQ(output, (std::array<float, 4>{0.25F, 0.5F, 0.75F, 1.0F}));
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, output.data());
    EXPECT_EQ(output, (std::array<float, 4>{2.0F, 2.0F, 2.0F, 2.0F}));
    std::uint32_t metadata = 0;
    glBindTexture(GL_TEXTURE_2D, textures[2]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &metadata);
    // The metadata word holds kind 2 in the low byte, block 7 at bit 8 and face code 6 at bit 16.
    EXPECT_EQ(metadata, 2U | (7U << 8) | (6U << 16));
    std::uint8_t edge = 0;
    // Byte alignment suits the one-byte destination of the R8UI read.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, textures[3]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, &edge);
    EXPECT_EQ(edge, 2);
    glDeleteTextures(4, textures.data());
}

// The constants the GLSL must equal, each defined once in C++; written by the probe in this order.
TEST(GpuInterfaceGlTest, ConstantsWrittenByTheShadersEqualTheirCppDefinitions) {
    using Value = std::variant<std::int64_t, float>;
    struct Constant {
        const char* name;
        Value value;
    };
    // Each constant is converted to the integer or float kind the probe reports for it.
    const std::vector<Constant> constants = {
        {"COARSE_MASK_SOLID_BLOCKER", std::int64_t{COARSE_MASK_SOLID_BLOCKER}},
        {"COARSE_MASK_WATER", std::int64_t{COARSE_MASK_WATER}},
        {"COARSE_MASK_LAVA", std::int64_t{COARSE_MASK_LAVA}},
        {"COARSE_MASK_CUTOUT", std::int64_t{COARSE_MASK_CUTOUT}},
        {"COARSE_MASK_CATEGORY_BITS", std::int64_t{COARSE_MASK_ANY_VOXEL}},
        {"COARSE_DISTANCE_SHIFT", std::int64_t{COARSE_DISTANCE_SHIFT}},
        {"COARSE_DISTANCE_MAX", std::int64_t{COARSE_DISTANCE_MAX}},
        {"COARSE_SUN_POSITIVE_Z_DISTANCE_SHIFT", std::int64_t{COARSE_SUN_POSITIVE_Z_DISTANCE_SHIFT}},
        {"COARSE_SUN_NEGATIVE_Z_DISTANCE_SHIFT", std::int64_t{COARSE_SUN_NEGATIVE_Z_DISTANCE_SHIFT}},
        {"EMPTY_HIGHEST_OCCUPIED_Y", std::int64_t{EMPTY_HIGHEST_OCCUPIED_Y}},
        {"BOX_BUFFER_CAPACITY", static_cast<std::int64_t>(BOX_CAPACITY)},
        {"PRIMARY_BOX_TILE_CAPACITY", static_cast<std::int64_t>(PRIMARY_BOX_TILE_CAPACITY)},
        {"FLUID_RENDER_MAX_LEVEL", std::int64_t{FLUID_MAX_LEVEL}},
        {"BLOCK_FACE_COUNT", std::int64_t{FACE_COUNT}},
        {"BLOCK_MATERIAL_BLOCK_COUNT", static_cast<std::int64_t>(BLOCK_MATERIAL_ROW_COUNT)},
        {"DESTROY_STAGE_COUNT", static_cast<std::int64_t>(build_renderer_destroy_stage_uv_table().size())},
        {"FLUID_RENDER_FALLING_CODE", std::int64_t{GPU_FLUID_FALLING_CODE}},
        {"ABSENT_SELECTION_COORDINATE", std::int64_t{ABSENT_SELECTION_COORDINATE}},
        {"FLUID_RENDER_LEVEL_HEIGHT_SCALE", static_cast<float>(FLUID_RENDER_LEVEL_HEIGHT)},
        {"DIRECTIONAL_SHADOW_MAX_T", static_cast<float>(DIRECTIONAL_SHADOW_MAX_DISTANCE)},
        {"SUN_SHADOW_MIN_LIGHT", static_cast<float>(SUN_SHADOW_MIN_LIGHT)},
        {"SHADOW_RAY_BIAS", static_cast<float>(SHADOW_RAY_ORIGIN_BIAS)},
        {"WATER_TRANSMISSION_RAY_BIAS", static_cast<float>(WATER_TRANSMISSION_RAY_ORIGIN_BIAS)},
    };
    const testing::HiddenGlContext context;
    ShaderProbe probe("gpu_interface_probe.comp");
    // The run gets one slot more than there are constants.
    const std::vector<ProbeSlot> slots(constants.size() + 1);
    const std::vector<ProbeSlot> written = probe.run(slots, slots.size());
    for (std::size_t i = 0; i < constants.size(); ++i) {
        const Constant& constant = constants[i];
        if (const auto* integer = std::get_if<std::int64_t>(&constant.value)) {
            // The second word of each slot tags the kind, 0 for integer and 1 for float, before
            // the first word is decoded.
            EXPECT_EQ(written[i][1], 0U) << constant.name;
            EXPECT_EQ(static_cast<std::int64_t>(testing::probe_int(written[i][0])), *integer) << constant.name;
        } else {
            EXPECT_EQ(written[i][1], 1U) << constant.name;
            EXPECT_EQ(testing::probe_float(written[i][0]), std::get<float>(constant.value)) << constant.name;
        }
    }
}

TEST(GpuInterfaceGlTest, AdaptiveMetadataClampsKindAndFaceAndKeepsTheBlockIdsLowByte) {
    struct Case {
        std::int32_t kind;
        std::uint32_t block;
        std::int32_t face;
        std::uint32_t kind_field;
        std::uint32_t block_field;
        std::uint32_t face_code;
    };
    // Worked cases: kind is clamped to 0 to 255 (300 gives 255, -1 gives 0). The block keeps its
    // low byte (300 gives 44). The face code is face plus one, held to 0 to 15 (2 gives 3, -1
    // gives 0, 1000 gives 15).
    const std::vector<Case> cases = {
        {300, 7, 2, 255, 7, 3},   {-1, 7, 2, 0, 7, 3},      {1, 300, 0, 1, 44, 1},   {2, 255, -1, 2, 255, 0},
        {4, 5, 5, 4, 5, 6},       {3, 0, 14, 3, 0, 15},     {3, 0, 15, 3, 0, 15},    {3, 0, 1000, 3, 0, 15},
        {0, 0, -1, 0, 0, 0},      {0, 0, -50, 0, 0, 0},
    };
    const testing::HiddenGlContext context;
    ShaderProbe probe("adaptive_metadata_probe.comp");
    std::vector<ProbeSlot> slots;
    for (const Case& c : cases) {
        // Kind and face go in as signed words through `probe_word`, and the fourth input word is
        // zero.
        slots.push_back({testing::probe_word(c.kind), c.block, testing::probe_word(c.face), 0});
    }
    const std::vector<ProbeSlot> out = probe.run(slots, slots.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " block " << c.block << " face " << c.face);
        // The first output is the packed word: kind in bits 0 to 7, block in 8 to 15 and face code
        // from bit 16. The other three outputs are the separate fields.
        EXPECT_EQ(out[i][0], c.kind_field | (c.block_field << 8) | (c.face_code << 16));
        EXPECT_EQ(out[i][1], c.kind_field);
        EXPECT_EQ(out[i][2], c.block_field);
        EXPECT_EQ(out[i][3], c.face_code);
    }
}

}  // namespace
}  // namespace voxmire
