// ComputeRenderer: the coarse distance field (its two transform textures, when it becomes dirty,
// when and how it is rebuilt) and the chunk-upload overrides that drive it.
#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>

#include "core/rendering/coarse_distance_field.hpp"
#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/compute_pass_commands.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

unsigned int create_coarse_distance_texture(const Int3& size) {
    const auto width = static_cast<GLsizei>(size[0]);
    const auto height = static_cast<GLsizei>(size[1]);
    const auto depth = static_cast<GLsizei>(size[2]);
    // Distance 0 everywhere until the first pass: traversal then steps one cell at a time.
    const std::vector<std::uint16_t> zeros(static_cast<std::size_t>(size[0] * size[1] * size[2]), 0);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    glTexStorage3D(GL_TEXTURE_3D, 1, GL_R16UI, width, height, depth);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, width, height, depth, GL_RED_INTEGER, GL_UNSIGNED_SHORT, zeros.data());
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_3D, 0);
    return texture;
}

void delete_coarse_distance_texture(unsigned int& texture) {
    if (texture != 0) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
}

}  // namespace

// --- Textures and configuration ---

void ComputeRenderer::_configure_voxel_window_resources(RenderDistances distances) {
    RendererBase::_configure_voxel_window_resources(distances);
    _create_coarse_distance_textures();
    coarse_distance_dirty_ = true;
    coarse_distance_update_batch_depth_ = 0;
    pending_window_upload_batch_depth_ = 0;
    pending_column_top_preparation_.reset();
    // The old window's arrays go first, so both sizes are never held at once.
    pending_column_top_storage_ = {};
    pending_column_top_storage_ = allocate_pending_column_top_storage(_column_top_slot_summaries());
}

void ComputeRenderer::_create_coarse_distance_textures() {
    _release_coarse_distance_textures();
    const Int3& size = voxel_window_layout().coarse_gpu_map_size;
    coarse_distance_tex_a_ = create_coarse_distance_texture(size);
    coarse_distance_tex_b_ = create_coarse_distance_texture(size);
}

void ComputeRenderer::_release_coarse_distance_textures() {
    delete_coarse_distance_texture(coarse_distance_tex_a_);
    delete_coarse_distance_texture(coarse_distance_tex_b_);
}

bool ComputeRenderer::set_render_distances(RenderDistances distances) {
    if (render_distances_match(distances)) {
        return false;
    }
    _release_coarse_distance_textures();
    return RendererBase::set_render_distances(distances);
}

void ComputeRenderer::set_loaded_world_bounds(const VoxelPosition& loaded_min_voxel,
                                              const VoxelPosition& loaded_max_voxel) {
    const Int3 previous_origin = voxel_ring_mapping().coarse_gpu_origin;
    RendererBase::set_loaded_world_bounds(loaded_min_voxel, loaded_max_voxel);
    if (voxel_ring_mapping().coarse_gpu_origin != previous_origin) {
        coarse_distance_dirty_ = true;
    }
}

void ComputeRenderer::_upload_coarse_distance_uniforms() {
    if (compute_program("coarse_distance_prog") == nullptr) {
        return;
    }
    const VoxelRingMapping& mapping = voxel_ring_mapping();
    _set_coarse_distance_uniform("coarse_gpu_size", mapping.coarse_gpu_size);
    _set_coarse_distance_uniform("coarse_gpu_origin", mapping.coarse_gpu_origin);
}

// --- Upload batches and hooks ---

void ComputeRenderer::begin_chunk_upload_batch() {
    RendererBase::begin_chunk_upload_batch();
    ++coarse_distance_update_batch_depth_;
}

void ComputeRenderer::end_chunk_upload_batch() {
    RendererBase::end_chunk_upload_batch();
    coarse_distance_update_batch_depth_ = std::max(0, coarse_distance_update_batch_depth_ - 1);
    _rebuild_coarse_distance_if_ready();
}

void ComputeRenderer::_write_chunk_upload_run(const std::vector<ChunkUploadRecord>& records,
                                              const ChunkUploadRun& run) {
    RendererBase::_write_chunk_upload_run(records, run);
    // Spare-slot writes of a pending batch lie outside the loaded bounds; the bounds switch
    // itself dirties the field.
    if (pending_window_upload_batch_depth_ > 0) {
        return;
    }
    if (std::any_of(run.members.begin(), run.members.end(),
                    [&](std::size_t i) { return records[i].coarse_mask_upload_needed; })) {
        coarse_distance_dirty_ = true;
    }
}

void ComputeRenderer::_after_chunk_upload_commit() { _rebuild_coarse_distance_if_ready(); }

void ComputeRenderer::_after_voxel_volume_clear() {
    coarse_distance_dirty_ = true;
    _rebuild_coarse_distance_if_ready();
}

// --- The pass ---

void ComputeRenderer::_rebuild_coarse_distance_if_ready() {
    if (coarse_distance_update_batch_depth_ == 0) {
        _run_coarse_distance_update_if_dirty();
    }
}

void ComputeRenderer::_run_coarse_distance_update_if_dirty() {
    if (!coarse_distance_dirty_ || compute_program("coarse_distance_prog") == nullptr) {
        return;
    }
    _upload_coarse_distance_uniforms();
    pass_commands_->memory_barrier(SHADER_IMAGE_ACCESS_BARRIER);
    _run_coarse_distance_stage(static_cast<int>(CoarseDistanceStage::X));
    pass_commands_->memory_barrier(SHADER_IMAGE_ACCESS_BARRIER);
    _run_coarse_distance_stage(static_cast<int>(CoarseDistanceStage::Y));
    pass_commands_->memory_barrier(SHADER_IMAGE_ACCESS_BARRIER);
    _run_coarse_distance_stage(static_cast<int>(CoarseDistanceStage::Z));
    // The ray tracer samples the results and later chunk uploads rewrite the coarse volume.
    pass_commands_->memory_barrier(SHADER_IMAGE_ACCESS_BARRIER | TEXTURE_FETCH_BARRIER | TEXTURE_UPDATE_BARRIER);
    coarse_distance_dirty_ = false;
}

void ComputeRenderer::_run_coarse_distance_stage(int stage) {
    if (stage < 0 || stage > 2) {
        throw ArgumentError(fmt::format("Unknown coarse distance transform stage: {}", stage));
    }
    const unsigned int volume = voxel_texture(VoxelVolumeTexture::COARSE_MASK).name;
    const auto bind_volume = [&] {
        pass_commands_->bind_image(COARSE_DISTANCE_VOLUME_IMAGE_BINDING, volume, true, ComputeImageAccess::READ_WRITE,
                                  ComputeImageFormat::R8UI);
    };
    const auto bind_read = [&](unsigned int texture) {
        pass_commands_->bind_image(COARSE_DISTANCE_READ_IMAGE_BINDING, texture, true, ComputeImageAccess::READ_ONLY,
                                  ComputeImageFormat::R16UI);
    };
    const auto bind_write = [&](unsigned int texture) {
        pass_commands_->bind_image(COARSE_DISTANCE_WRITE_IMAGE_BINDING, texture, true, ComputeImageAccess::WRITE_ONLY,
                                  ComputeImageFormat::R16UI);
    };
    const auto kind = static_cast<CoarseDistanceStage>(stage);
    switch (kind) {
        case CoarseDistanceStage::X:
            bind_volume();
            bind_write(coarse_distance_tex_a_);
            break;
        case CoarseDistanceStage::Y:
            bind_read(coarse_distance_tex_a_);
            bind_write(coarse_distance_tex_b_);
            break;
        case CoarseDistanceStage::Z:
            bind_read(coarse_distance_tex_b_);
            bind_write(coarse_distance_tex_a_);
            bind_volume();
            break;
    }
    _set_coarse_distance_uniform("coarse_distance_stage", stage);
    const Int3& size = voxel_ring_mapping().coarse_gpu_size;
    const auto groups = coarse_distance_dispatch_groups(
        kind, {static_cast<int>(size[0]), static_cast<int>(size[1]), static_cast<int>(size[2])});
    pass_commands_->dispatch(*compute_program("coarse_distance_prog"), groups[0], groups[1], groups[2]);
}

}  // namespace voxmire
