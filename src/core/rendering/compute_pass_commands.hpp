// The OpenGL calls of the compute passes (image bindings, dispatches, memory barriers and the GPU
// wait of the blocking prewarm) behind one small interface, so that a test can record their
// order, or make one fail, while the real calls run below. Main thread only, with the renderer's
// context current.
#pragma once

#include <cstdint>
#include <memory>

namespace voxmire {

class ShaderProgram;

enum class ComputeImageAccess { READ_ONLY, WRITE_ONLY, READ_WRITE };
// The texel formats the programs' image qualifiers declare (r8ui, r16ui, r32ui, rgba32f).
enum class ComputeImageFormat { R8UI, R16UI, R32UI, RGBA32F };

// Memory barrier bits, combined with `|`.
enum ComputeBarrier : std::uint32_t {
    SHADER_IMAGE_ACCESS_BARRIER = 1U << 0,
    TEXTURE_FETCH_BARRIER = 1U << 1,
    TEXTURE_UPDATE_BARRIER = 1U << 2,
};

class ComputePassCommands {
public:
    ComputePassCommands(const ComputePassCommands&) = delete;
    ComputePassCommands& operator=(const ComputePassCommands&) = delete;
    virtual ~ComputePassCommands() = default;

    // Binds level 0 of `texture` to image unit `unit`; a layered binding exposes every layer of a
    // 3-D texture.
    virtual void bind_image(unsigned int unit, unsigned int texture, bool layered, ComputeImageAccess access,
                            ComputeImageFormat format) = 0;
    virtual void dispatch(ShaderProgram& program, std::uint32_t groups_x, std::uint32_t groups_y,
                          std::uint32_t groups_z) = 0;
    virtual void memory_barrier(std::uint32_t barriers) = 0;
    // Returns once the GPU has finished all work submitted before the call.
    virtual void wait_for_gpu() = 0;

protected:
    ComputePassCommands() = default;
};

std::shared_ptr<ComputePassCommands> make_opengl_compute_pass_commands();

}  // namespace voxmire
