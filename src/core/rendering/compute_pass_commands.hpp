// The OpenGL calls of the compute frame passes (image bindings, dispatches, memory barriers and
// the GPU wait of the blocking prewarm) behind one small interface, so that a test can record
// their order, or make one fail, while the real calls run below. Main thread only, with the
// renderer's context current.
#pragma once

#include <cstdint>
#include <memory>

namespace voxmire {

class ShaderProgram;

enum class ComputeImageAccess { READ_ONLY, WRITE_ONLY };
// The formats of the output and adaptive images.
enum class ComputeImageFormat { RGBA32F, R32UI, R8UI };
enum class ComputeMemoryBarrier { SHADER_IMAGE_ACCESS, TEXTURE_FETCH };

class ComputePassCommands {
public:
    ComputePassCommands(const ComputePassCommands&) = delete;
    ComputePassCommands& operator=(const ComputePassCommands&) = delete;
    virtual ~ComputePassCommands() = default;

    // Binds level 0 of a 2-D texture to an image unit.
    virtual void bind_image(unsigned int unit, unsigned int texture, ComputeImageAccess access,
                            ComputeImageFormat format) = 0;
    virtual void dispatch(ShaderProgram& program, std::uint32_t groups_x, std::uint32_t groups_y,
                          std::uint32_t groups_z) = 0;
    virtual void memory_barrier(ComputeMemoryBarrier barrier) = 0;
    // Returns once the GPU has finished all work submitted before the call.
    virtual void wait_for_gpu() = 0;

protected:
    ComputePassCommands() = default;
};

std::shared_ptr<ComputePassCommands> make_opengl_compute_pass_commands();

}  // namespace voxmire
