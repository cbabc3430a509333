/*
 * Creates and deletes the compute backend's frame textures and keeps the workgroup counts in step
 * with the output size. Every texture gets immutable single-level 2-D storage with one filter for
 * both minification and magnification. Deletion zeroes the handle, so releasing twice is harmless.
 */
#include "core/rendering/compute_frame_targets.hpp"

#include <epoxy/gl.h>

#include <algorithm>

#include "core/rendering/compute_gpu_bindings.hpp"

namespace voxmire {
namespace {

// Ceiling division with the size clamped to at least 1: with 16-pixel groups, 1920 gives 120, 1930
// gives 121 and 0 gives 1.
std::uint32_t compute_dispatch_group_count(int pixels) {
    return static_cast<std::uint32_t>((std::max(pixels, 1) + WORKGROUP_SIZE - 1) / WORKGROUP_SIZE);
}

unsigned int create_compute_render_texture(GLenum internal_format, PixelSize size, GLint filter) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, internal_format, size.width, size.height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // Leaves the active unit's 2-D target bound to nothing rather than to whatever was bound
    // before.
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void delete_compute_texture(unsigned int& texture) {
    if (texture != 0) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
}

}  // namespace

// Overwrites output_ without deleting it, so release_output must come first when the output is
// being replaced.
void ComputeFrameTargets::create_output(PixelSize render_size) {
    output_ = create_compute_render_texture(GL_RGBA32F, render_size, GL_LINEAR);
    dispatch_groups_ = {compute_dispatch_group_count(render_size.width), compute_dispatch_group_count(render_size.height)};
}

void ComputeFrameTargets::release_output() { delete_compute_texture(output_); }

void ComputeFrameTargets::create_adaptive(PixelSize render_size) {
    center_color_ = create_compute_render_texture(GL_RGBA32F, render_size, GL_NEAREST);
    hit_metadata_ = create_compute_render_texture(GL_R32UI, render_size, GL_NEAREST);
    edge_mask_ = create_compute_render_texture(GL_R8UI, render_size, GL_NEAREST);
}

void ComputeFrameTargets::release_adaptive() {
    delete_compute_texture(center_color_);
    delete_compute_texture(hit_metadata_);
    delete_compute_texture(edge_mask_);
}

}  // namespace voxmire
