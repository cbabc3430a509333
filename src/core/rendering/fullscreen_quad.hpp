// The fullscreen quad that the composite passes (and the macOS ray-trace passes) draw: one vertex
// buffer of four vertices drawn as a triangle strip, each a position (x, y) and a texture
// coordinate (u, v), made at most once, and the vertex arrays over it that each program binds.
// RendererBase owns one; main thread only, with the renderer's context current.
#pragma once

namespace voxmire {

class ShaderProgram;

class FullscreenQuad {
public:
    FullscreenQuad() = default;
    FullscreenQuad(const FullscreenQuad&) = delete;
    FullscreenQuad& operator=(const FullscreenQuad&) = delete;

    // Creates the vertex buffer unless it exists.
    void ensure_buffer();
    // A vertex array over the quad bound to the program's "in_vert" and "in_uv"; the caller owns it.
    unsigned int create_vao(ShaderProgram& program);
    // Deletes the buffer; the owner calls it while the context is still current.
    void release();

private:
    unsigned int buffer_ = 0;
};

}  // namespace voxmire
