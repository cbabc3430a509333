/*
 * Creates and deletes the OpenGL textures and framebuffers behind MacOSFrameTargets. One helper
 * makes an empty texture of the render size with a given format and filter, another wraps a list
 * of textures as colour attachments 0, 1, … of a new framebuffer, and two deleters zero a name
 * after deleting it. create_output and create_adaptive build their textures before the
 * framebuffers that reference them, and the release methods delete framebuffers before textures.
 * Each helper unbinds what it bound (texture 0, framebuffer 0) before returning, so callers never
 * inherit a bound object.
 */
#include "core/rendering/macos/frame_targets.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <initializer_list>
#include <vector>

#include "utils/errors.hpp"

namespace voxmire {
namespace {

unsigned int create_frame_target_texture(GLint internal_format, GLenum format, GLenum type, PixelSize size,
                                         GLint filter) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // A null data pointer only allocates storage; the contents stay undefined until a pass clears
    // or draws into them.
    glTexImage2D(GL_TEXTURE_2D, 0, internal_format, size.width, size.height, 0, format, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // Clamping stops filtered samples at the border from wrapping round to the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// A framebuffer over the given colour attachments, drawing into all of them.
unsigned int create_frame_target_framebuffer(std::initializer_list<unsigned int> attachments) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    std::vector<GLenum> draw_buffers;
    for (const unsigned int texture : attachments) {
        // The attachment index follows list order; for example {center_color_tex,
        // hit_metadata_tex} gives colour attachments 0 and 1.
        const auto attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(draw_buffers.size());
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture, 0);
        draw_buffers.push_back(attachment);
    }
    // Enables every attachment for drawing; without this call only attachment 0 would receive
    // output.
    glDrawBuffers(static_cast<GLsizei>(draw_buffers.size()), draw_buffers.data());
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Only the framebuffer is deleted before throwing. The textures are already held in members,
    // so the release methods still delete them.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteFramebuffers(1, &framebuffer);
        throw StateError(fmt::format("macOS render target framebuffer is incomplete: status={:#x}", status));
    }
    return framebuffer;
}

void delete_frame_target_texture(unsigned int& texture) {
    // Zero means absent, so deleting twice, or deleting something never created, makes no GL call.
    if (texture != 0) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
}

void delete_frame_target_framebuffer(unsigned int& framebuffer) {
    if (framebuffer != 0) {
        glDeleteFramebuffers(1, &framebuffer);
        framebuffer = 0;
    }
}

}  // namespace

void MacOSFrameTargets::create_output(PixelSize render_size) {
    scene_tex_ = create_frame_target_texture(GL_RGBA32F, GL_RGBA, GL_FLOAT, render_size, GL_LINEAR);
    scene_fbo_ = create_frame_target_framebuffer({scene_tex_});
}

void MacOSFrameTargets::release_output() {
    delete_frame_target_framebuffer(scene_fbo_);
    delete_frame_target_texture(scene_tex_);
}

void MacOSFrameTargets::create_adaptive(PixelSize render_size) {
    adaptive_.center_color_tex =
        create_frame_target_texture(GL_RGBA32F, GL_RGBA, GL_FLOAT, render_size, GL_NEAREST);
    adaptive_.hit_metadata_tex =
        create_frame_target_texture(GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, render_size, GL_NEAREST);
    adaptive_.edge_mask_tex =
        create_frame_target_texture(GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, render_size, GL_NEAREST);
    // Colour sits at attachment 0 and hit metadata at attachment 1, matching the float and
    // unsigned clears in MacOSRenderer::_submit_raytrace_stage.
    adaptive_.center_fbo = create_frame_target_framebuffer({adaptive_.center_color_tex, adaptive_.hit_metadata_tex});
    adaptive_.edge_mask_fbo = create_frame_target_framebuffer({adaptive_.edge_mask_tex});
}

void MacOSFrameTargets::release_adaptive() {
    delete_frame_target_framebuffer(adaptive_.center_fbo);
    delete_frame_target_framebuffer(adaptive_.edge_mask_fbo);
    delete_frame_target_texture(adaptive_.center_color_tex);
    delete_frame_target_texture(adaptive_.hit_metadata_tex);
    delete_frame_target_texture(adaptive_.edge_mask_tex);
}

// Checks names only, not size; MacOSRenderer pairs this with adaptive_target_size to decide
// whether the targets are current.
bool MacOSFrameTargets::has_adaptive() const {
    return adaptive_.center_color_tex != 0 && adaptive_.hit_metadata_tex != 0 && adaptive_.edge_mask_tex != 0 &&
           adaptive_.center_fbo != 0 && adaptive_.edge_mask_fbo != 0;
}

}  // namespace voxmire
