// The coarse distance field and the compute backend's chunk-upload overrides that drive it.
#include "core/rendering/compute_renderer_coarse_distance.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>

#include "core/rendering/coarse_distance_field.hpp"
#include "core/rendering/compute_pass_commands.hpp"
#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/gpu_voxel_volume.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

// Allocates one immutable single-level 3D texture of unsigned 16-bit texels at `size` and uploads
// a tightly packed vector of zeros into it, so the field reads as distance 0 before any rebuild.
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
    // With rows `width * 2` bytes long, the default 4-byte unpack alignment would expect padding
    // after rows of odd width that the packed vector does not have; alignment 1 makes the upload
    // read it exactly. The setting stays in effect after this function.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, width, height, depth, GL_RED_INTEGER, GL_UNSIGNED_SHORT, zeros.data());
    // Integer-format textures are complete for sampling only with nearest filtering, so both
    // filters are set explicitly.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Unbinding keeps later 3D texture calls from changing this texture by accident.
    glBindTexture(GL_TEXTURE_3D, 0);
    return texture;
}

// Zeroing the handle after deletion makes a second call, or a call on a never-created texture, do
// nothing.
void delete_coarse_distance_texture(unsigned int& texture) {
    if (texture != 0) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
}

}  // namespace

// --- CoarseDistanceField ---

void CoarseDistanceField::configure() {
    // Old textures are released first, so reconfiguring after a window change does not leak them.
    // The new ones take the volume layout's `coarse_gpu_map_size`. Marking the field dirty makes
    // the next rebuild fill them. Resetting the depth drops any batch still open.
    release_textures();
    const Int3& size = volume_.layout().coarse_gpu_map_size;
    texture_a_ = create_coarse_distance_texture(size);
    texture_b_ = create_coarse_distance_texture(size);
    dirty_ = true;
    batch_depth_ = 0;
}

void CoarseDistanceField::release_textures() {
    delete_coarse_distance_texture(texture_a_);
    delete_coarse_distance_texture(texture_b_);
}

// Clamps at 0, so an unmatched end leaves the depth at 0 (0 - 1 -> 0) instead of going negative,
// which would keep `rebuild_if_ready` from ever running again.
void CoarseDistanceField::end_batch() { batch_depth_ = std::max(0, batch_depth_ - 1); }

// Reads the volume's current ring mapping on each call, so the shader sees the ring as it is now;
// without a program nothing is written.
void CoarseDistanceField::upload_ring_uniforms(ShaderProgram* program, const UniformWriter& set_uniform) {
    if (program == nullptr) {
        return;
    }
    const VoxelRingMapping& mapping = volume_.ring_mapping();
    set_uniform("coarse_gpu_size", mapping.coarse_gpu_size);
    set_uniform("coarse_gpu_origin", mapping.coarse_gpu_origin);
}

// Nested batches count: begin, begin, end leaves depth 1 and no rebuild; only the matching last
// end lets the update run.
void CoarseDistanceField::rebuild_if_ready(ShaderProgram* program, const UniformWriter& set_uniform) {
    if (batch_depth_ == 0) {
        run_update_if_dirty(program, set_uniform);
    }
}

// A missing program leaves `dirty_` set, so a later call with the program still rebuilds.
void CoarseDistanceField::run_update_if_dirty(ShaderProgram* program, const UniformWriter& set_uniform) {
    if (!dirty_ || program == nullptr) {
        return;
    }
    // The ring size and origin go first because every stage dispatch uses them; each barrier makes
    // a stage's image writes visible to the next stage, which reads them.
    upload_ring_uniforms(program, set_uniform);
    commands_.memory_barrier(SHADER_IMAGE_ACCESS_BARRIER);
    run_stage(static_cast<int>(CoarseDistanceStage::X), program, set_uniform);
    commands_.memory_barrier(SHADER_IMAGE_ACCESS_BARRIER);
    run_stage(static_cast<int>(CoarseDistanceStage::Y), program, set_uniform);
    commands_.memory_barrier(SHADER_IMAGE_ACCESS_BARRIER);
    run_stage(static_cast<int>(CoarseDistanceStage::Z), program, set_uniform);
    // The ray tracer samples the results and later chunk uploads rewrite the coarse volume.
    commands_.memory_barrier(SHADER_IMAGE_ACCESS_BARRIER | TEXTURE_FETCH_BARRIER | TEXTURE_UPDATE_BARRIER);
    dirty_ = false;
}

// Ping-pong across the two textures: X reads the coarse mask and writes A, Y reads A and writes B,
// Z reads B and writes A. The finished field therefore ends in `texture_a_`.
void CoarseDistanceField::run_stage(int stage, ShaderProgram* program, const UniformWriter& set_uniform) {
    // The range is checked before the cast, so the switch below only ever sees one of the three
    // enum values.
    if (stage < 0 || stage > 2) {
        throw ArgumentError(fmt::format("Unknown coarse distance transform stage: {}", stage));
    }
    const unsigned int volume = volume_.texture(VoxelVolumeTexture::COARSE_MASK).name;
    const auto bind_volume = [&] {
        commands_.bind_image(COARSE_DISTANCE_VOLUME_IMAGE_BINDING, volume, true,
                             ComputeImageAccess::READ_WRITE, ComputeImageFormat::R8UI);
    };
    const auto bind_read = [&](unsigned int texture) {
        commands_.bind_image(COARSE_DISTANCE_READ_IMAGE_BINDING, texture, true,
                             ComputeImageAccess::READ_ONLY, ComputeImageFormat::R16UI);
    };
    const auto bind_write = [&](unsigned int texture) {
        commands_.bind_image(COARSE_DISTANCE_WRITE_IMAGE_BINDING, texture, true,
                             ComputeImageAccess::WRITE_ONLY, ComputeImageFormat::R16UI);
    };
    const auto kind = static_cast<CoarseDistanceStage>(stage);
    switch (kind) {
        case CoarseDistanceStage::X:
            bind_volume();
            bind_write(texture_a_);
            break;
        case CoarseDistanceStage::Y:
            bind_read(texture_a_);
            bind_write(texture_b_);
            break;
        case CoarseDistanceStage::Z:
            bind_read(texture_b_);
            bind_write(texture_a_);
            bind_volume();
            break;
    }
    // Each dispatch tells the shared program which axis pass it runs.
    set_uniform("coarse_distance_stage", stage);
    // Group counts come from the ring mapping's coarse size and depend on the stage kind.
    const Int3& size = volume_.ring_mapping().coarse_gpu_size;
    const auto groups = coarse_distance_dispatch_groups(
        kind, {static_cast<int>(size[0]), static_cast<int>(size[1]), static_cast<int>(size[2])});
    commands_.dispatch(*program, groups[0], groups[1], groups[2]);
}

// --- ComputeRenderer's volume overrides that drive the field ---

void ComputeRenderer::_configure_voxel_window_resources(RenderDistances distances) {
    // The base runs first so the volume layout already holds the new coarse size when the field
    // and the pending window are configured.
    RendererBase::_configure_voxel_window_resources(distances);
    coarse_distance_.configure();
    pending_window_.configure();
}

bool ComputeRenderer::set_render_distances(RenderDistances distances) {
    // Unchanged distances return false and keep the existing textures.
    if (render_distances_match(distances)) {
        return false;
    }
    coarse_distance_.release_textures();
    return RendererBase::set_render_distances(distances);
}

void ComputeRenderer::set_loaded_world_bounds(const VoxelPosition& loaded_min_voxel,
                                              const VoxelPosition& loaded_max_voxel) {
    // The origin is captured before the base call so a move can be detected afterwards. Only a
    // changed coarse origin dirties the field; bounds that move within the same origin do not.
    const Int3 previous_origin = voxel_ring_mapping().coarse_gpu_origin;
    RendererBase::set_loaded_world_bounds(loaded_min_voxel, loaded_max_voxel);
    if (voxel_ring_mapping().coarse_gpu_origin != previous_origin) {
        coarse_distance_.mark_dirty();
    }
}

void ComputeRenderer::begin_chunk_upload_batch() {
    RendererBase::begin_chunk_upload_batch();
    // Counted after the base opens its batch, so the field waits for the batch to close.
    coarse_distance_.begin_batch();
}

void ComputeRenderer::end_chunk_upload_batch() {
    RendererBase::end_chunk_upload_batch();
    // The rebuild runs only once this end brings the depth back to 0.
    coarse_distance_.end_batch();
    _rebuild_coarse_distance_if_ready();
}

void ComputeRenderer::_write_chunk_upload_run(const std::vector<ChunkUploadRecord>& records,
                                              const ChunkUploadRun& run) {
    RendererBase::_write_chunk_upload_run(records, run);
    // Spare-slot writes of a pending batch lie outside the loaded bounds; the bounds switch
    // itself dirties the field.
    if (pending_window_.batch_depth() > 0) {
        return;
    }
    // `run.members` index into `records`. One member needing a coarse mask upload is enough to
    // dirty the field.
    if (std::any_of(run.members.begin(), run.members.end(),
                    [&](std::size_t i) { return records[i].coarse_mask_upload_needed; })) {
        coarse_distance_.mark_dirty();
    }
}

void ComputeRenderer::_after_chunk_upload_commit() { _rebuild_coarse_distance_if_ready(); }

void ComputeRenderer::_after_voxel_volume_clear() {
    // A cleared volume changes the whole coarse mask, so the field is dirtied without checking any
    // record.
    coarse_distance_.mark_dirty();
    _rebuild_coarse_distance_if_ready();
}

CoarseDistanceField::UniformWriter ComputeRenderer::_coarse_distance_uniform_writer() {
    // The writer captures `this` and routes every write through `_set_coarse_distance_uniform` and
    // the renderer's uniform cache, so it must not outlive the renderer.
    return [this](std::string_view name, const UniformValue& value) { _set_coarse_distance_uniform(name, value); };
}

void ComputeRenderer::_rebuild_coarse_distance_if_ready() {
    // Each of these forwards looks up the `coarse_distance_prog` slot on every call. That lookup
    // yields null while the slot is empty, and the field methods that check for null then do
    // nothing.
    coarse_distance_.rebuild_if_ready(compute_program("coarse_distance_prog"), _coarse_distance_uniform_writer());
}

void ComputeRenderer::_run_coarse_distance_update_if_dirty() {
    coarse_distance_.run_update_if_dirty(compute_program("coarse_distance_prog"), _coarse_distance_uniform_writer());
}

void ComputeRenderer::_run_coarse_distance_stage(int stage) {
    coarse_distance_.run_stage(stage, compute_program("coarse_distance_prog"), _coarse_distance_uniform_writer());
}

void ComputeRenderer::_upload_coarse_distance_uniforms() {
    coarse_distance_.upload_ring_uniforms(compute_program("coarse_distance_prog"), _coarse_distance_uniform_writer());
}

}  // namespace voxmire
