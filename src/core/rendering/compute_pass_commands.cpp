/*
 * Implements ComputePassCommands with direct OpenGL calls. Each method maps the backend's enums or
 * bits onto the matching GL constants and issues one call, and the factory hands out the
 * implementation as a shared pointer.
 */
#include "core/rendering/compute_pass_commands.hpp"

#include <epoxy/gl.h>

#include "core/shader_compiler/shader_program.hpp"

namespace voxmire {
namespace {

// READ_WRITE, and any value outside the three enumerators, falls through to GL_READ_WRITE.
GLenum gl_image_access(ComputeImageAccess access) {
    switch (access) {
        case ComputeImageAccess::READ_ONLY:
            return GL_READ_ONLY;
        case ComputeImageAccess::WRITE_ONLY:
            return GL_WRITE_ONLY;
        case ComputeImageAccess::READ_WRITE:
            break;
    }
    return GL_READ_WRITE;
}

// RGBA32F, and any value outside the four enumerators, falls through to GL_RGBA32F.
GLenum gl_image_format(ComputeImageFormat format) {
    switch (format) {
        case ComputeImageFormat::R8UI:
            return GL_R8UI;
        case ComputeImageFormat::R16UI:
            return GL_R16UI;
        case ComputeImageFormat::R32UI:
            return GL_R32UI;
        case ComputeImageFormat::RGBA32F:
            break;
    }
    return GL_RGBA32F;
}

class OpenGlComputePassCommands final : public ComputePassCommands {
public:
    void bind_image(unsigned int unit, unsigned int texture, bool layered, ComputeImageAccess access,
                    ComputeImageFormat format) override {
        // Always binds level 0. The layer argument is fixed at 0, which matters only for a
        // non-layered binding, where just that first layer is exposed.
        glBindImageTexture(unit, texture, 0, layered ? GL_TRUE : GL_FALSE, 0, gl_image_access(access),
                           gl_image_format(format));
    }
    void dispatch(ShaderProgram& program, std::uint32_t groups_x, std::uint32_t groups_y,
                  std::uint32_t groups_z) override {
        program.run(groups_x, groups_y, groups_z);
    }
    void memory_barrier(std::uint32_t barriers) override {
        // Only the three known bits are translated and any other bits are dropped, so a mask with
        // none of them still issues glMemoryBarrier with no bits.
        GLbitfield bits = 0;
        if ((barriers & SHADER_IMAGE_ACCESS_BARRIER) != 0U) {
            bits |= GL_SHADER_IMAGE_ACCESS_BARRIER_BIT;
        }
        if ((barriers & TEXTURE_FETCH_BARRIER) != 0U) {
            bits |= GL_TEXTURE_FETCH_BARRIER_BIT;
        }
        if ((barriers & TEXTURE_UPDATE_BARRIER) != 0U) {
            bits |= GL_TEXTURE_UPDATE_BARRIER_BIT;
        }
        glMemoryBarrier(bits);
    }
    // glFinish blocks until every previously issued command has completed.
    void wait_for_gpu() override { glFinish(); }
};

}  // namespace

std::shared_ptr<ComputePassCommands> make_opengl_compute_pass_commands() {
    return std::make_shared<OpenGlComputePassCommands>();
}

}  // namespace voxmire
