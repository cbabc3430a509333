// The shaders' fluid surface plane against the frame state's camera-medium rule, which picks the
// underwater program on the CPU before the dispatch: on a table of neighbourhoods uploaded through
// the renderer's chunk path, a camera just below the shader's surface counts as below it and one
// just above as above.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/rendering/voxel_volume_layout.hpp"
#include "support/fake_render_scene.hpp"
#include "support/gl_test_renderer.hpp"
#include "support/shader_probe.hpp"
#include "support/test_block_ids.hpp"
#include "world/chunk.hpp"

namespace voxmire {
namespace {

using testing::ProbeSlot;

// Opcode that asks the probe shader for a cell's fluid surface plane.
constexpr int OP_SURFACE_PLANE = 3;

// One water test case: a centre cell and the water placed at offsets around it.
struct Neighbourhood {
    WorldCell centre;
    std::vector<std::pair<WorldCell, int>> water;  // offsets from the centre and fluid states
};

TEST(FluidSurfaceGlTest, SurfacePlaneAgreesWithTheCameraMediumRule) {
    RendererSettings settings;
    // A render distance of 1 loads the 3×3×3 chunks built below, so each neighbourhood cell,
    // including the ones flagged outside, falls inside a real chunk.
    settings.render_distance = 1;
    settings.vertical_render_distance = 1;
    testing::GlTestRenderer renderer({32, 32}, settings);
    testing::FakeRenderScene scene;
    for (std::int64_t z = -1; z <= 1; ++z) {
        for (std::int64_t y = -1; y <= 1; ++y) {
            for (std::int64_t x = -1; x <= 1; ++x) {
                scene.chunks[{x, y, z}] = std::make_shared<Chunk>(ChunkCoord{x, y, z});
            }
        }
    }
    const std::vector<Neighbourhood> table = {
        {{0, 0, 0}, {{{0, 0, 0}, 8}}},                                          // open source: flat 8/9
        {{4, 0, 0}, {{{0, 0, 0}, 8}, {{0, 1, 0}, 8}}},                          // water above: full
        {{8, 0, 0}, {{{0, 0, 0}, 131}}},                                        // falling: full
        {{12, 0, 0}, {{{0, 0, 0}, 0}}},                                         // no state: level 8
        {{-4, 0, 4}, {{{0, 0, 0}, 4}, {{1, 0, 0}, 2}, {{-1, 0, 0}, 6}}},        // slope along X
        {{-8, 0, 8}, {{{0, 0, 0}, 3}, {{0, 0, -1}, 5}, {{-1, 0, 0}, 7}, {{1, 0, 0}, 1}}},
        {{31, 0, 12}, {{{0, 0, 0}, 5}, {{-1, 0, 0}, 1}}},                       // east neighbour outside
        {{20, 31, 12}, {{{0, 0, 0}, 2}}},                                       // cell above outside: full
        {{-12, 4, -12}, {{{0, 0, 0}, 6}, {{0, 0, 1}, 136}, {{1, 0, 0}, 7}}},    // falling neighbour
    };
    for (const Neighbourhood& n : table) {
        for (const auto& [offset, state] : n.water) {
            // Offsets are added to the centre, then split into a chunk and a local cell so the
            // water is written into the chunk that owns it.
            const WorldCell cell{n.centre.x + offset.x, n.centre.y + offset.y, n.centre.z + offset.z};
            const auto local = local_of_cell(cell);
            scene.chunks.at(chunk_of_cell(cell))->set_block_local(local[0], local[1], local[2], testing::WATER, state);
        }
    }
    std::vector<std::shared_ptr<Chunk>> chunks;
    for (const auto& [coord, chunk] : scene.chunks) {
        chunks.push_back(chunk);
    }
    // The chunks are uploaded inside a batch, in the same way the renderer's chunk path uploads
    // them.
    renderer.begin_chunk_upload_batch();
    renderer.upload_chunks(chunks);
    renderer.end_chunk_upload_batch();
    renderer.set_loaded_world_bounds({-16, -16, -16}, {32, 32, 32});

    testing::ShaderProbe probe("block_materials_probe.comp");
    // Only the uniforms the probe program declares are set; get returns null for any others, and
    // those are skipped.
    for (const auto& uniforms : {voxel_volume_static_uniforms(renderer.voxel_window_layout(), renderer.voxel_ring_mapping()),
                                 voxel_loaded_bounds_uniforms(renderer.voxel_ring_mapping())}) {
        for (const auto& [name, value] : uniforms) {
            if (ProgramUniform* uniform = probe.program().get(name)) {
                uniform->set_value(value);
            }
        }
    }
    for (const auto& [kind, unit] : std::array<std::pair<VoxelVolumeTexture, GLuint>, 2>{
             {{VoxelVolumeTexture::BLOCK_IDS, 4}, {VoxelVolumeTexture::FLUID_STATE, 13}}}) {
        // Block ids go to texture unit 4 and fluid state to unit 13. The active unit is then reset
        // to 0 so later texture calls do not land on unit 13.
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_3D, renderer.voxel_texture(kind).name);
    }
    glActiveTexture(GL_TEXTURE0);

    std::vector<ProbeSlot> slots;
    for (const Neighbourhood& n : table) {
        // Each neighbourhood takes 8 slots: the first carries the opcode and the centre cell, and
        // the 7 empty slots receive the output.
        slots.push_back(testing::probe_ints(OP_SURFACE_PLANE, static_cast<std::int32_t>(n.centre.x),
                                            static_cast<std::int32_t>(n.centre.y), static_cast<std::int32_t>(n.centre.z)));
        slots.insert(slots.end(), 7, ProbeSlot{});
    }
    const std::vector<ProbeSlot> out = probe.run(slots, table.size());
    constexpr std::array<std::array<double, 2>, 3> CAMERA_XZ = {{{0.2, 0.3}, {0.8, 0.7}, {0.5, 0.5}}};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Neighbourhood& n = table[i];
        // Slot 4 of each group holds the plane as height = a + b·x + c·z over the cell's
        // fractional X and Z. For example, (0.5, 0.25, 0) at (0.8, 0.7) gives 0.7.
        const std::array<float, 3> plane = {testing::probe_float(out[i * 8 + 4][0]), testing::probe_float(out[i * 8 + 4][1]),
                                            testing::probe_float(out[i * 8 + 4][2])};
        for (const auto& xz : CAMERA_XZ) {
            const double height = plane[0] + plane[1] * xz[0] + plane[2] * xz[1];
            // The expected surface is the cell floor plus the plane height, lowered by 0.0001, and
            // the camera is placed 0.002 below or above it.
            const double surface = static_cast<double>(n.centre.y) + height - 0.0001;
            const double x = static_cast<double>(n.centre.x) + xz[0];
            const double z = static_cast<double>(n.centre.z) + xz[1];
            SCOPED_TRACE(::testing::Message() << "neighbourhood " << i << " at (" << xz[0] << ", " << xz[1]
                                              << "), shader surface " << height);
            EXPECT_TRUE(renderer.frame_uniforms().camera_is_below_rendered_fluid_surface(scene, {x, surface - 0.002, z}));
            // The camera-above check runs only when the plane lies below the top of the cell; at
            // full height the camera-below check is the only one made.
            if (height < 1.0) {
                EXPECT_FALSE(renderer.frame_uniforms().camera_is_below_rendered_fluid_surface(scene, {x, surface + 0.002, z}));
            }
        }
    }
}

}  // namespace
}  // namespace voxmire
