/*
 * Carries out the probe bench the header describes. Paths resolve through resource_path, and a
 * probe root goes through the game's source loader before the raw program layer compiles it. run
 * copies a case table into a storage buffer at binding 0, dispatches enough groups for the cases
 * and reads the whole table back. Every uniform setter writes through glProgramUniform*, so no
 * program has to be bound. ProbeTexture uploads a single-level 2D or 3D texture, binds it at the
 * requested unit and leaves unit 0 active again.
 */
#include "support/shader_probe.hpp"

#include <string>
#include <utility>

#include "core/paths.hpp"
#include "core/shader_compiler/shader_source.hpp"

namespace voxmire::testing {
namespace {

// Invocations per work group, the 16 x 16 that run's group count is derived from.
constexpr std::size_t PROBE_GROUP_INVOCATIONS = 256;

}  // namespace

std::filesystem::path production_shader_path(std::string_view asset) {
    return resource_path("assets", "shaders", std::string(asset));
}

std::filesystem::path shader_probe_path(std::string_view name) {
    return resource_path("tests", "shader_probes", std::string(name));
}

ShaderProbe::ShaderProbe(std::string_view probe_name)
    : program_(RawComputeProgram::from_source(load_shader_source(shader_probe_path(probe_name)))) {}

ShaderProbe::ShaderProbe(std::unique_ptr<RawComputeProgram> program) : program_(std::move(program)) {}

GLint ShaderProbe::uniform_location(std::string_view name) const {
    return glGetUniformLocation(program_->glo(), std::string(name).c_str());
}

std::vector<ProbeSlot> ShaderProbe::run(std::span<const ProbeSlot> slots, std::size_t case_count) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    // The buffer starts as a copy of the test's slots, so any slot the probe leaves untouched
    // comes back with the value the test wrote.
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(slots.size_bytes()), slots.data(), GL_DYNAMIC_READ);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
    set_int("probe_case_count", static_cast<std::int32_t>(case_count));
    // Ceiling division: 300 cases give (300 + 255) / 256 = 2 groups and 256 give 1; 0 cases give
    // 0, which the next line raises to one group.
    const auto groups = static_cast<std::uint32_t>((case_count + PROBE_GROUP_INVOCATIONS - 1) / PROBE_GROUP_INVOCATIONS);
    program_->run(groups == 0 ? 1 : groups);
    // Makes the shader's storage writes visible to the glGetBufferSubData read that follows.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    // Sized by the slot count, not the case count, so the entire table is read back.
    std::vector<ProbeSlot> result(slots.size());
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(slots.size_bytes()), result.data());
    glDeleteBuffers(1, &buffer);
    return result;
}

void ShaderProbe::set_int(std::string_view name, std::int32_t value) {
    // A name the linker dropped has location -1, and GL silently ignores uniform writes to -1, so
    // setting an unused uniform is not an error.
    glProgramUniform1i(glo(), uniform_location(name), value);
}

void ShaderProbe::set_ivec2(std::string_view name, std::array<std::int32_t, 2> value) {
    glProgramUniform2i(glo(), uniform_location(name), value[0], value[1]);
}

void ShaderProbe::set_ivec3(std::string_view name, std::array<std::int32_t, 3> value) {
    glProgramUniform3i(glo(), uniform_location(name), value[0], value[1], value[2]);
}

void ShaderProbe::set_uvec4(std::string_view name, std::array<std::uint32_t, 4> value) {
    glProgramUniform4ui(glo(), uniform_location(name), value[0], value[1], value[2], value[3]);
}

void ShaderProbe::set_float(std::string_view name, float value) {
    glProgramUniform1f(glo(), uniform_location(name), value);
}

void ShaderProbe::set_vec2(std::string_view name, std::array<float, 2> value) {
    glProgramUniform2f(glo(), uniform_location(name), value[0], value[1]);
}

void ShaderProbe::set_vec3(std::string_view name, std::array<float, 3> value) {
    glProgramUniform3f(glo(), uniform_location(name), value[0], value[1], value[2]);
}

void ShaderProbe::set_vec4(std::string_view name, std::array<float, 4> value) {
    glProgramUniform4f(glo(), uniform_location(name), value[0], value[1], value[2], value[3]);
}

ProbeTexture::ProbeTexture(GLenum internal_format, GLenum format, GLenum type, std::array<int, 3> size,
                           const void* texels, GLuint unit)
    : target_(size[2] > 0 ? GL_TEXTURE_3D : GL_TEXTURE_2D) {
    glGenTextures(1, &texture_);
    glBindTexture(target_, texture_);
    // Unpack alignment 1 reads rows tightly packed; with the default of 4, a 7-byte row of R8UI
    // texels would be read as if padded to 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (target_ == GL_TEXTURE_3D) {
        glTexImage3D(target_, 0, static_cast<GLint>(internal_format), size[0], size[1], size[2], 0, format, type,
                     texels);
    } else {
        glTexImage2D(target_, 0, static_cast<GLint>(internal_format), size[0], size[1], 0, format, type, texels);
    }
    // Nearest filtering, because integer textures cannot be filtered linearly; with max level 0,
    // the single uploaded level makes the texture complete without mipmaps.
    glTexParameteri(target_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(target_, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(target_, GL_TEXTURE_MAX_LEVEL, 0);
    bind(unit);
}

ProbeTexture::~ProbeTexture() { glDeleteTextures(1, &texture_); }

void ProbeTexture::bind(GLuint unit) const {
    // Switches back to unit 0 afterwards, so later plain glBindTexture calls, such as the one in
    // read_texture_texels, do not replace the probe's binding.
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(target_, texture_);
    glActiveTexture(GL_TEXTURE0);
}

}  // namespace voxmire::testing
