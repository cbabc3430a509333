// Dispatching the ray-tracer program roots over a fixture window through the probe bench: a
// root built from its file (with inserted defines), the resources every root reads besides the
// voxel window (storage buffers 1 to 7, the block atlas and material table, cloud scores, a
// marker night sky), a camera, and the output, centre, metadata and edge images read back.
// Needs a current OpenGL 4.3 context (the window's renderer); main thread only.
#pragma once

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "core/rendering/static_textures.hpp"
#include "core/shader_compiler/raw_compute_program.hpp"
#include "core/shader_compiler/shader_source.hpp"
#include "support/shader_probe.hpp"
#include "support/shading_frame.hpp"
#include "support/voxel_traversal_fixture.hpp"

namespace voxmire::testing {

using Texel = std::array<float, 4>;
using Float3 = std::array<float, 3>;

// The root's file through the game's source loader, `defines` inserted after the version line.
std::unique_ptr<RawComputeProgram> build_root(std::string_view asset, const ShaderDefines& defines = {});

struct Camera {
    Float3 pos;
    Float3 dir;
    Float3 right;  // scaled by the projection plane
    Float3 up;
};

Float3 unit(const Float3& v);
// A camera at `pos` looking along `forward` with a 70 degree vertical field of view.
Camera look_along(const Float3& pos, const Float3& forward);
// The camera ray of a target position as the pipeline defines it, in 32-bit floats.
Float3 camera_ray_dir(const Camera& camera, float x, float y, int width, int height);

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Texel> texels;
    const Texel& at(int x, int y) const { return texels[static_cast<std::size_t>(y * width + x)]; }
    Float3 rgb(int x, int y) const { return {at(x, y)[0], at(x, y)[1], at(x, y)[2]}; }
};

class ImageTexture {
public:
    ImageTexture(GLenum internal_format, int width, int height) : width_(width), height_(height) {
        glGenTextures(1, &name_);
        glBindTexture(GL_TEXTURE_2D, name_);
        glTexStorage2D(GL_TEXTURE_2D, 1, internal_format, width, height);
    }
    ImageTexture(const ImageTexture&) = delete;
    ImageTexture& operator=(const ImageTexture&) = delete;
    ~ImageTexture() { glDeleteTextures(1, &name_); }

    void fill(GLenum format, GLenum type, const void* texels) const {
        glBindTexture(GL_TEXTURE_2D, name_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, format, type, texels);
    }
    void bind_image(GLuint unit, GLenum internal_format) const {
        glBindImageTexture(unit, name_, 0, GL_FALSE, 0, GL_READ_WRITE, internal_format);
    }
    Image read_rgba() const {
        Image image{width_, height_, {}};
        image.texels = read_texture_texels<Texel>(GL_TEXTURE_2D, name_, GL_RGBA, GL_FLOAT,
                                                           static_cast<std::size_t>(width_ * height_));
        return image;
    }
    std::vector<std::uint32_t> read_uint() const {
        return read_texture_texels<std::uint32_t>(GL_TEXTURE_2D, name_, GL_RED_INTEGER, GL_UNSIGNED_INT,
                                                           static_cast<std::size_t>(width_ * height_));
    }
    GLuint name() const { return name_; }

private:
    GLuint name_ = 0;
    int width_;
    int height_;
};

// Work groups of 16 x 16 over the target, then an image and texture barrier.
void dispatch(ShaderProbe& root, int width, int height);
// The final or start-up program's image over a target of this size; texels it never writes stay
// (-1, -1, -1, -1).
Image render_final(ShaderProbe& root, int width, int height);

struct CenterImages {
    Image color;
    std::vector<std::uint32_t> metadata;
};

CenterImages render_center(ShaderProbe& root, int width, int height);

// Everything a root reads besides the voxel window.
class RootResources {
public:
    RootResources() {
        glGenBuffers(static_cast<GLsizei>(buffers_.size()), buffers_.data());
        for (GLuint binding = 1; binding < buffers_.size(); ++binding) {
            upload(binding, nullptr, 0);
        }
        const std::vector<FloatTableRow> materials = build_renderer_block_material_table();
        upload(6, materials.data(), materials.size() * sizeof(FloatTableRow));
        atlas_ = load_block_atlas_texture();
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, atlas_.texture.name);
        glActiveTexture(GL_TEXTURE0);
        std::vector<std::uint8_t> scores(64 * 64);
        for (std::size_t i = 0; i < scores.size(); ++i) {
            scores[i] = static_cast<std::uint8_t>((i * 97 + (i / 64) * 31) % 256);
        }
        clouds_ = upload_cloud_scores(scores, 64);
    }
    RootResources(const RootResources&) = delete;
    RootResources& operator=(const RootResources&) = delete;
    ~RootResources() {
        release_static_texture(atlas_.texture);
        glDeleteBuffers(static_cast<GLsizei>(buffers_.size()), buffers_.data());
    }

    // The box buffer always holds its fixed-size part (boxes, cone list, tile ranges); every other
    // buffer at least one vec4, since an empty store cannot be bound.
    void upload(GLuint binding, const void* bytes, std::size_t size) {
        constexpr std::size_t BOX_BUFFER_FIXED_BYTES = 1024 * 64 + 1024 * 4 + 576 * 8;
        std::vector<std::uint8_t> data(std::max<std::size_t>(size, binding == 3 ? BOX_BUFFER_FIXED_BYTES + 16 : 16), 0);
        if (size > 0) {
            std::memcpy(data.data(), bytes, size);
        }
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffers_[binding]);
        glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(data.size()), data.data(), GL_STATIC_DRAW);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffers_[binding]);
    }
    const std::array<float, 2>& atlas_texel_size() const { return atlas_.texel_size; }

private:
    std::array<GLuint, 8> buffers_{};
    LoadedBlockAtlas atlas_;
    std::unique_ptr<ProbeTexture> clouds_;
    MarkerCubeMap night_sky_;
};

// Morning sun, half cloud cover; `rain` in 0..1.
ShadingFrame daylight_frame(double rain = 0.0);
// Everything but the camera: window, frame, switches, no primitives, all features on, 1 sample.
void configure(ShaderProbe& probe, const TraversalWindow& window, const RootResources& resources,
               const ShadingFrame& frame);
void set_camera(ShaderProbe& probe, const Camera& camera);

}  // namespace voxmire::testing
