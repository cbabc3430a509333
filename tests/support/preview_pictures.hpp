// Helpers of the tests that render the first picture's preview world through a whole renderer:
// the world as the CPU reference traversal sees it, the pipeline's camera ray through a target
// position, and a compute shader family compiled from its source files and installed the way the
// binary loader installs it (so a test need not wait for a background precompile). Main thread.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/compute_shader_program_loader.hpp"
#include "core/rendering/gl_shader_program.hpp"
#include "support/png_pictures.hpp"
#include "support/preview_world.hpp"
#include "support/test_block_ids.hpp"
#include "support/voxel_traversal_fixture.hpp"
#include "utils/numeric.hpp"

namespace voxmire::testing {

// The preview world seen by the CPU reference, with the renderer's highest occupied Y.
class PreviewReferenceWindow final : public ReferenceVoxelWindow {
public:
    PreviewReferenceWindow(const PreviewWorld& world, const RendererBase& renderer)
        : world_(world), renderer_(renderer) {}
    std::array<int, 3> min_voxel() const override { return narrow(world_.min_voxel); }
    std::array<int, 3> max_voxel() const override { return narrow(world_.max_voxel); }
    std::int64_t loaded_max_occupied_y() const override { return renderer_.loaded_max_occupied_y(); }
    std::uint8_t block(std::array<int, 3> voxel) const override {
        const Chunk* chunk = chunk_of(voxel);
        return chunk == nullptr ? AIR : chunk->blocks()[local_index(voxel)];
    }
    std::uint8_t fluid_state(std::array<int, 3> voxel) const override {
        const Chunk* chunk = chunk_of(voxel);
        return chunk == nullptr ? 0 : chunk->fluid_state()[local_index(voxel)];
    }

private:
    const Chunk* chunk_of(std::array<int, 3> voxel) const {
        const ChunkCoord coord{floor_div(voxel[0], 16), floor_div(voxel[1], 16), floor_div(voxel[2], 16)};
        const auto found = world_.chunks.find(coord);
        return found == world_.chunks.end() ? nullptr : found->second.get();
    }
    static int local_index(std::array<int, 3> voxel) {
        return chunk_index(floor_mod(voxel[0], 16), floor_mod(voxel[1], 16), floor_mod(voxel[2], 16));
    }
    static std::array<int, 3> narrow(const std::array<std::int64_t, 3>& v) {
        return {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2])};
    }

    const PreviewWorld& world_;
    const RendererBase& renderer_;
};

struct PreviewRay {
    std::array<double, 3> origin;
    std::array<double, 3> direction;
};

// The pipeline's camera ray through target position (x, y) of a width x height target, rows
// counted from the bottom.
inline PreviewRay preview_camera_ray(const CameraView& camera, double plane_scale, int width, int height, double x,
                                     double y) {
    const double u = (x / width * 2.0 - 1.0) * (static_cast<double>(width) / height);
    const double v = y / height * 2.0 - 1.0;
    std::array<double, 3> d{};
    for (int k = 0; k < 3; ++k) {
        d[static_cast<std::size_t>(k)] =
            camera.front[k] + u * plane_scale * camera.right[k] + v * plane_scale * camera.up[k];
    }
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return {{camera.position[0], camera.position[1], camera.position[2]},
            {d[0] / length, d[1] / length, d[2] / length}};
}

inline void install_compute_family_from_source(ComputeRenderer& renderer, ComputeShaderFamily family) {
    ComputeShaderProgramLoader loader(renderer);
    ComputeRenderer::LoadedComputePrograms programs;
    for (const ComputeShaderVariant& variant : compute_shader_variants_for_family(family)) {
        programs.emplace(variant.attribute_name,
                         GlShaderProgram::compute(loader.load_shader_entry(variant.shader_name).compile_source));
    }
    renderer._replace_compute_shader_family_programs(family, std::move(programs));
    renderer.set_antialiasing_samples(renderer.antialiasing_samples());
    renderer._setup_static_compute_bindings();
}

}  // namespace voxmire::testing
