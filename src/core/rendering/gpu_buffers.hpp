// OpenGL storage for scene data: a storage buffer reserved once at its full capacity, into which
// uploads write only a populated range, and an RGBA 32-bit float 2-D texture, created
// zero-filled with nearest filtering, whose rectangles uploads overwrite. Both are created,
// written and destroyed on the main thread with the owning context current.
#pragma once

#include <cstddef>
#include <span>

namespace voxmire {

class GpuStorageBuffer {
public:
    explicit GpuStorageBuffer(std::size_t reserved_bytes);
    GpuStorageBuffer(const GpuStorageBuffer&) = delete;
    GpuStorageBuffer& operator=(const GpuStorageBuffer&) = delete;
    ~GpuStorageBuffer();

    unsigned int name() const { return name_; }
    std::size_t reserved_bytes() const { return reserved_bytes_; }
    // Writes the bytes at the byte offset. A range beyond the reservation is an ArgumentError,
    // raised before any OpenGL call.
    void write(std::span<const std::byte> bytes, std::size_t offset = 0);
    void bind_storage(unsigned int binding) const;

private:
    unsigned int name_ = 0;
    std::size_t reserved_bytes_ = 0;
};

class GpuFloatTexture {
public:
    static constexpr std::size_t TEXEL_BYTE_SIZE = 16;

    GpuFloatTexture(int width, int height);
    GpuFloatTexture(const GpuFloatTexture&) = delete;
    GpuFloatTexture& operator=(const GpuFloatTexture&) = delete;
    ~GpuFloatTexture();

    unsigned int name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Overwrites the texels of the rectangle (x, y, width, height) with rows of RGBA floats,
    // bottom row first. A rectangle outside the texture or bytes of another size than it are an
    // ArgumentError, raised before any OpenGL call.
    void write(std::span<const std::byte> bytes, int x, int y, int width, int height);
    void bind_to_unit(unsigned int unit) const;

private:
    unsigned int name_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace voxmire
