#include "core/rendering/compute_pass_commands.hpp"

#include <epoxy/gl.h>

#include "core/rendering/shader_program.hpp"

namespace voxmire {
namespace {

GLenum gl_image_format(ComputeImageFormat format) {
    switch (format) {
        case ComputeImageFormat::RGBA32F:
            return GL_RGBA32F;
        case ComputeImageFormat::R32UI:
            return GL_R32UI;
        case ComputeImageFormat::R8UI:
            return GL_R8UI;
    }
    return GL_RGBA32F;
}

class OpenGlComputePassCommands final : public ComputePassCommands {
public:
    void bind_image(unsigned int unit, unsigned int texture, ComputeImageAccess access,
                    ComputeImageFormat format) override {
        glBindImageTexture(unit, texture, 0, GL_FALSE, 0,
                           access == ComputeImageAccess::READ_ONLY ? GL_READ_ONLY : GL_WRITE_ONLY,
                           gl_image_format(format));
    }
    void dispatch(ShaderProgram& program, std::uint32_t groups_x, std::uint32_t groups_y,
                  std::uint32_t groups_z) override {
        program.run(groups_x, groups_y, groups_z);
    }
    void memory_barrier(ComputeMemoryBarrier barrier) override {
        glMemoryBarrier(barrier == ComputeMemoryBarrier::SHADER_IMAGE_ACCESS ? GL_SHADER_IMAGE_ACCESS_BARRIER_BIT
                                                                             : GL_TEXTURE_FETCH_BARRIER_BIT);
    }
    void wait_for_gpu() override { glFinish(); }
};

}  // namespace

std::shared_ptr<ComputePassCommands> make_opengl_compute_pass_commands() {
    return std::make_shared<OpenGlComputePassCommands>();
}

}  // namespace voxmire
