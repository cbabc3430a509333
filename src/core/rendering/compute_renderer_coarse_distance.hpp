// The compute backend's coarse distance field: its two transform textures, when it becomes dirty
// (a coarse mask write outside a pending batch, a moved coarse ring origin, a cleared or rebuilt
// volume) and its rebuild on the GPU in three separable stages.
//
// ComputeRenderer owns one and hands it its voxel volume and pass commands; each rebuild gets the
// coarse distance program (absent: nothing runs) and the renderer's cached uniform writer. The
// rebuild waits while an upload batch is open. Main thread, with the renderer's context current.
#pragma once

#include <functional>
#include <string_view>

#include "core/shader_compiler/uniform_value.hpp"

namespace voxmire {

class ComputePassCommands;
class GpuVoxelVolume;
class ShaderProgram;

class CoarseDistanceField {
public:
    // Writes one uniform of the coarse distance program.
    using UniformWriter = std::function<void(std::string_view name, const UniformValue& value)>;

    CoarseDistanceField(const GpuVoxelVolume& volume, ComputePassCommands& commands)
        : volume_(volume), commands_(commands) {}
    CoarseDistanceField(const CoarseDistanceField&) = delete;
    CoarseDistanceField& operator=(const CoarseDistanceField&) = delete;

    // Both textures anew at the volume's coarse size (distance 0 everywhere), dirty, no open batch.
    void configure();
    void release_textures();
    void mark_dirty() { dirty_ = true; }
    void begin_batch() { ++batch_depth_; }
    void end_batch();

    // The update when no batch is open.
    void rebuild_if_ready(ShaderProgram* program, const UniformWriter& set_uniform);
    // The three stages and their barriers when dirty and `program` exists; clean afterwards.
    void run_update_if_dirty(ShaderProgram* program, const UniformWriter& set_uniform);
    // One stage's image bindings, stage uniform and dispatch; ArgumentError
    // "Unknown coarse distance transform stage: {stage}" for a stage outside 0 to 2.
    void run_stage(int stage, ShaderProgram* program, const UniformWriter& set_uniform);

    // The ring's size and origin, when `program` exists.
    void upload_ring_uniforms(ShaderProgram* program, const UniformWriter& set_uniform);

    unsigned int texture_a() const { return texture_a_; }
    unsigned int texture_b() const { return texture_b_; }
    bool dirty() const { return dirty_; }
    int batch_depth() const { return batch_depth_; }

private:
    const GpuVoxelVolume& volume_;
    ComputePassCommands& commands_;
    unsigned int texture_a_ = 0;
    unsigned int texture_b_ = 0;
    bool dirty_ = true;
    int batch_depth_ = 0;
};

}  // namespace voxmire
