/*
 * Manages two OpenGL objects. One is a storage buffer whose whole capacity is allocated once with
 * no initial data. The other is an RGBA32F 2-D texture created zero-filled. Each write checks its
 * range against the stored size and throws ArgumentError before any OpenGL call. It then binds the
 * object, uploads, and lets a scoped BindingRestorer rebind whatever was bound before.
 * bind_storage and bind_to_unit change OpenGL state on purpose and restore nothing.
 */
#include "core/rendering/gpu_buffers.hpp"

#include <vector>

#include <epoxy/gl.h>
#include <fmt/format.h>

#include "utils/errors.hpp"

namespace voxmire {
namespace {

// Restores a binding on scope exit, so writes never disturb what the renderer bound.
class BindingRestorer {
public:
    // Reads the name currently bound for `query`, and the destructor rebinds it to `target`, so
    // each pair must match, as the two helpers below do.
    BindingRestorer(GLenum target, GLenum query) : target_(target) { glGetIntegerv(query, &previous_); }
    BindingRestorer(const BindingRestorer&) = delete;
    BindingRestorer& operator=(const BindingRestorer&) = delete;
    ~BindingRestorer() {
        // Only GL_TEXTURE_2D is restored with glBindTexture, which affects the active texture
        // unit; any other target is rebound as a buffer.
        if (target_ == GL_TEXTURE_2D) {
            glBindTexture(target_, static_cast<GLuint>(previous_));
        } else {
            glBindBuffer(target_, static_cast<GLuint>(previous_));
        }
    }

private:
    GLenum target_;
    GLint previous_ = 0;
};

// Returned as a prvalue, which C++17 guaranteed copy elision allows even though copying is deleted
// and no move exists.
BindingRestorer keep_buffer_binding() {
    return BindingRestorer(GL_SHADER_STORAGE_BUFFER, GL_SHADER_STORAGE_BUFFER_BINDING);
}
BindingRestorer keep_texture_binding() { return BindingRestorer(GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D); }

}  // namespace

// A null data pointer allocates reserved_bytes with undefined contents; later writes fill only the
// ranges they cover.
GpuStorageBuffer::GpuStorageBuffer(std::size_t reserved_bytes) : reserved_bytes_(reserved_bytes) {
    const auto restore = keep_buffer_binding();
    glGenBuffers(1, &name_);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, name_);
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(reserved_bytes), nullptr, GL_DYNAMIC_DRAW);
}

GpuStorageBuffer::~GpuStorageBuffer() { glDeleteBuffers(1, &name_); }

void GpuStorageBuffer::write(std::span<const std::byte> bytes, std::size_t offset) {
    // Comparing against reserved_bytes_ - offset avoids overflow of offset + size. With
    // reserved=256, offset=200 and size=64, the write fails because 64 > 56. An offset of 300
    // fails the first test before the subtraction could wrap.
    if (offset > reserved_bytes_ || bytes.size() > reserved_bytes_ - offset) {
        throw ArgumentError(fmt::format("Storage buffer write out of range: offset={}, size={}, reserved={}", offset,
                                        bytes.size(), reserved_bytes_));
    }
    // An empty in-range write returns without binding anything.
    if (bytes.empty()) {
        return;
    }
    const auto restore = keep_buffer_binding();
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, name_);
    glBufferSubData(GL_SHADER_STORAGE_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes.size()),
                    bytes.data());
}

void GpuStorageBuffer::bind_storage(unsigned int binding) const {
    // glBindBufferBase also sets the generic GL_SHADER_STORAGE_BUFFER binding, and that binding is
    // left changed.
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, name_);
}

GpuFloatTexture::GpuFloatTexture(int width, int height) : width_(width), height_(height) {
    if (width <= 0 || height <= 0) {
        throw ArgumentError(fmt::format("Float texture size must be positive: size=({}, {})", width, height));
    }
    // Explicit zeros make the initial contents defined: a 3 x 2 texture gets 3*2*4 = 24 floats.
    const std::vector<float> zeros(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0.0f);
    const auto restore = keep_texture_binding();
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
    // Nearest filtering and edge clamping make samples return stored texel values without
    // blending.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // An RGBA32F texel is 16 bytes, so 4-byte alignment never pads a row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, zeros.data());
}

GpuFloatTexture::~GpuFloatTexture() { glDeleteTextures(1, &name_); }

void GpuFloatTexture::write(std::span<const std::byte> bytes, int x, int y, int width, int height) {
    // Written as x <= width_ - width instead of x + width <= width_ so the sum cannot overflow.
    // For a texture 8 wide, x=6 with width=2 fits and x=7 does not. A 2 x 3 rectangle then expects
    // 2*3*16 = 96 bytes.
    const bool inside = x >= 0 && y >= 0 && width >= 0 && height >= 0 && x <= width_ - width && y <= height_ - height;
    const std::size_t expected =
        inside ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * TEXEL_BYTE_SIZE : 0;
    if (!inside || bytes.size() != expected) {
        throw ArgumentError(fmt::format(
            "Float texture write does not fit: viewport=({}, {}, {}, {}), bytes={}, texture=({}, {})", x, y, width,
            height, bytes.size(), width_, height_));
    }
    if (bytes.empty()) {
        return;
    }
    const auto restore = keep_texture_binding();
    glBindTexture(GL_TEXTURE_2D, name_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Row length 0 treats rows as packed at exactly `width` texels, matching the byte-size check
    // above.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_FLOAT, bytes.data());
}

void GpuFloatTexture::bind_to_unit(unsigned int unit) const {
    // Leaves this unit active and the texture bound on it.
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, name_);
}

}  // namespace voxmire
