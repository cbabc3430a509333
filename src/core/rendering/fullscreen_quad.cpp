/*
 * Uploads the quad's sixteen floats once into a static vertex buffer, then builds, for each
 * program, a vertex array that points that program's position and texture-coordinate inputs into
 * the shared buffer.
 */
#include "core/rendering/fullscreen_quad.hpp"

#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <utility>

#include "core/shader_compiler/shader_program.hpp"

namespace voxmire {
namespace {

// Four vertices of (x, y, u, v) in strip order: top-left, bottom-left, top-right, bottom-right, so
// clip space -1 to 1 maps to texture coordinates 0 to 1.
constexpr std::array<float, 16> FULLSCREEN_QUAD_VERTICES = {
    -1.0F, 1.0F, 0.0F, 1.0F, -1.0F, -1.0F, 0.0F, 0.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F, -1.0F, 1.0F, 0.0F,
};

}  // namespace

void FullscreenQuad::ensure_buffer() {
    // A buffer name of 0 means not created yet; release resets it to 0, so the next call uploads
    // again.
    if (buffer_ != 0) {
        return;
    }
    glGenBuffers(1, &buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(FULLSCREEN_QUAD_VERTICES), FULLSCREEN_QUAD_VERTICES.data(), GL_STATIC_DRAW);
}

unsigned int FullscreenQuad::create_vao(ShaderProgram& program) {
    ensure_buffer();
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    // Binding the buffer while the new vertex array is bound lets glVertexAttribPointer record
    // this buffer in that array.
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    constexpr GLsizei stride = 4 * sizeof(float);
    // Offsets are in floats within the 16-byte stride: "in_uv" starts 2 floats, or 8 bytes, into
    // each vertex.
    const std::array<std::pair<const char*, std::size_t>, 2> inputs{{{"in_vert", 0}, {"in_uv", 2}}};
    for (const auto& [name, offset] : inputs) {
        const GLint location = glGetAttribLocation(program.glo(), name);
        // A program without this input gets -1 and is skipped, leaving that attribute disabled in
        // the array.
        if (location < 0) {
            continue;
        }
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        glVertexAttribPointer(static_cast<GLuint>(location), 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offset * sizeof(float)));
    }
    // Unbinding keeps later attribute calls elsewhere from changing this vertex array.
    glBindVertexArray(0);
    return vao;
}

void FullscreenQuad::release() {
    if (buffer_ != 0) {
        glDeleteBuffers(1, &buffer_);
        buffer_ = 0;
    }
}

}  // namespace voxmire
