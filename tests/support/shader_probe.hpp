// The shader probe bench: probe roots under tests/shader_probes include the production GLSL
// files, are prepared by the game's own source loader, compiled by the raw program layer and
// exchange a case table through the storage buffer at binding 0 (which the ray tracer's
// interface leaves free). A probe handles one case per invocation; every case is a fixed number
// of uvec4 slots that the test fills and the probe overwrites with its answers.
//
// Plus the integer textures the probes sample, bound at the units of the GPU interface.
// Needs a current OpenGL 4.3 context (HiddenGlContext); main thread only.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/shader_compiler/raw_compute_program.hpp"

namespace voxmire::testing {

// One uvec4 slot of a case table.
using ProbeSlot = std::array<std::uint32_t, 4>;

inline std::uint32_t probe_word(float value) { return std::bit_cast<std::uint32_t>(value); }
inline std::uint32_t probe_word(std::int32_t value) { return std::bit_cast<std::uint32_t>(value); }
inline float probe_float(std::uint32_t word) { return std::bit_cast<float>(word); }
inline std::int32_t probe_int(std::uint32_t word) { return std::bit_cast<std::int32_t>(word); }
inline ProbeSlot probe_floats(float x, float y = 0.0F, float z = 0.0F, float w = 0.0F) {
    return {probe_word(x), probe_word(y), probe_word(z), probe_word(w)};
}
inline ProbeSlot probe_ints(std::int32_t x, std::int32_t y = 0, std::int32_t z = 0, std::int32_t w = 0) {
    return {probe_word(x), probe_word(y), probe_word(z), probe_word(w)};
}

// A production shader file: assets/shaders/<asset>.
std::filesystem::path production_shader_path(std::string_view asset);
// A probe root: tests/shader_probes/<name>.
std::filesystem::path shader_probe_path(std::string_view name);

class ShaderProbe {
public:
    // Loads and compiles the probe root; OpenGLProgramError with the driver log on failure.
    explicit ShaderProbe(std::string_view probe_name);
    // Wraps a program built elsewhere, such as a production root with inserted defines.
    explicit ShaderProbe(std::unique_ptr<RawComputeProgram> program);

    RawComputeProgram& program() { return *program_; }
    GLuint glo() const { return program_->glo(); }
    GLint uniform_location(std::string_view name) const;

    // Uploads the slots, runs ceil(case_count / 256) groups of 16 x 16 with `probe_case_count`
    // set, and returns the slots as the probe left them.
    std::vector<ProbeSlot> run(std::span<const ProbeSlot> slots, std::size_t case_count);

    void set_int(std::string_view name, std::int32_t value);
    void set_ivec2(std::string_view name, std::array<std::int32_t, 2> value);
    void set_ivec3(std::string_view name, std::array<std::int32_t, 3> value);
    void set_uvec4(std::string_view name, std::array<std::uint32_t, 4> value);
    void set_float(std::string_view name, float value);
    void set_vec2(std::string_view name, std::array<float, 2> value);
    void set_vec3(std::string_view name, std::array<float, 3> value);
    void set_vec4(std::string_view name, std::array<float, 4> value);

private:
    std::unique_ptr<RawComputeProgram> program_;
};

// An integer or float texture filled from bytes, nearest filtering, bound to `unit` on creation.
class ProbeTexture {
public:
    // 3D when depth > 0, else 2D.
    ProbeTexture(GLenum internal_format, GLenum format, GLenum type, std::array<int, 3> size, const void* texels,
                 GLuint unit);
    ProbeTexture(const ProbeTexture&) = delete;
    ProbeTexture& operator=(const ProbeTexture&) = delete;
    ~ProbeTexture();

    GLuint name() const { return texture_; }
    GLenum target() const { return target_; }
    void bind(GLuint unit) const;

private:
    GLuint texture_ = 0;
    GLenum target_;
};

// Texels of level 0 of a texture as T (pack alignment 1).
template <typename T>
std::vector<T> read_texture_texels(GLenum target, GLuint texture, GLenum format, GLenum type, std::size_t count) {
    std::vector<T> texels(count);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(target, texture);
    glGetTexImage(target, 0, format, type, texels.data());
    return texels;
}

}  // namespace voxmire::testing
