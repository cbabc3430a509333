// The compute backend's dispatch, memory-barrier and image-binding calls behind a small
// interface, so tests can record the order of a pass's calls while real OpenGL runs below.
// Main thread only, with the renderer's context current.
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

class ComputeDispatchApi {
public:
    virtual ~ComputeDispatchApi() = default;
    // Binds level 0 of `texture` to image unit `unit`; a layered binding exposes every layer of
    // a 3-D texture.
    virtual void bind_image(unsigned int unit, unsigned int texture, bool layered, ComputeImageAccess access,
                            ComputeImageFormat format) = 0;
    virtual void dispatch(ShaderProgram& program, std::uint32_t x, std::uint32_t y, std::uint32_t z) = 0;
    virtual void memory_barrier(std::uint32_t barriers) = 0;
};

std::unique_ptr<ComputeDispatchApi> make_opengl_compute_dispatch_api();

}  // namespace voxmire
