// Compute programs held by their raw OpenGL program name: compiled from source with timings,
// created from a driver program binary, asked for their binary, given uniform values and
// dispatched. They implement the renderer's program interface, so the compute backend keeps
// them beside the programs of the general layer. A failing call leaves no shader or program
// object behind.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/shader_compiler/raw_opengl.hpp"
#include "core/shader_compiler/shader_program.hpp"

namespace voxmire {

struct ProgramBinary {
    // The driver's binary format enumeration value.
    std::uint32_t binary_format = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const ProgramBinary&) const = default;
};

// Milliseconds of host-side waiting; the driver may do its back-end work inside any of them.
struct OpenGLProgramBuildTimings {
    double shader_compile_wait_ms = 0.0;
    double program_link_wait_ms = 0.0;
    double total_source_program_build_ms = 0.0;
    bool operator==(const OpenGLProgramBuildTimings&) const = default;
};

class RawComputeProgram;

struct RawComputeProgramBuildResult {
    std::unique_ptr<RawComputeProgram> program;
    OpenGLProgramBuildTimings timings;
};

struct ProgramBinaryRetrievalResult {
    ProgramBinary binary;
    // The blocking retrieval call alone.
    double program_binary_get_ms = 0.0;
    bool operator==(const ProgramBinaryRetrievalResult&) const = default;
};

// The handle of one active uniform. Write-only: there is no way to read a value back.
class RawUniform final : public ProgramUniform {
public:
    RawUniform(RawComputeProgram& program, std::string name, std::int32_t location)
        : program_(program), name_(std::move(name)), location_(location) {}

    RawComputeProgram& program() const { return program_; }
    const std::string& name() const override { return name_; }
    std::int32_t location() const { return location_; }
    // Writes through the program's set_uniform_value, unsigned exactly when the name is one of
    // RawComputeProgram::UNSIGNED_INT_UNIFORM_NAMES.
    void set_value(const UniformValue& value) override;

private:
    RawComputeProgram& program_;
    std::string name_;
    std::int32_t location_;
};

class RawComputeProgram final : public ShaderProgram {
public:
    // The uniforms the shaders declare as unsigned 4-component vectors.
    static constexpr std::string_view UNSIGNED_INT_UNIFORM_NAMES[] = {"cross_plane_block_mask_words_0",
                                                                      "cross_plane_block_mask_words_1"};

    // Wraps an existing program name; an owned one is deleted by `release`.
    RawComputeProgram(std::shared_ptr<RawOpenGL> gl, std::uint32_t program, bool owns = true);

    // A wrapper that never deletes the program: used to read the binary of a program that the
    // general layer compiled. Its `release` only forgets the name.
    static std::unique_ptr<RawComputeProgram> borrow_existing(std::uint32_t program, std::shared_ptr<RawOpenGL> gl);
    // Compile and link with the retrievable-binary hint set. Failures are OpenGLProgramError:
    // "glCreateShader returned 0.", "Compute shader compile failed:\n{log}",
    // "glCreateProgram returned 0.", "Compute program link failed:\n{log}". A null `gl` means a
    // new RawOpenGL for the current context.
    static std::unique_ptr<RawComputeProgram> from_source(std::string_view source,
                                                          std::shared_ptr<RawOpenGL> gl = nullptr);
    static RawComputeProgramBuildResult from_source_with_timings(std::string_view source,
                                                                 std::shared_ptr<RawOpenGL> gl = nullptr);
    // A driver that refuses the binary fails with "Compute program program-binary load failed:\n{log}".
    static std::unique_ptr<RawComputeProgram> from_binary(const ProgramBinary& binary,
                                                          std::shared_ptr<RawOpenGL> gl = nullptr);

    // OpenGLProgramError "OpenGL did not report a retrievable program binary." when the driver
    // keeps none, or the invalid-length and invalid-format messages for a broken answer.
    ProgramBinary get_binary();
    ProgramBinaryRetrievalResult get_binary_with_timings();

    const std::shared_ptr<RawOpenGL>& gl() const { return gl_; }
    std::uint32_t glo() const noexcept override { return glo_; }
    bool owns_program() const { return owns_; }

    RawUniform& operator[](std::string_view name) override;
    RawUniform* get(std::string_view name) override;

    // Makes the program current (every time), then picks the setter by the value's kind: a flag
    // glUniform1i; a whole number glUniform1ui when unsigned, else glUniform1i; a float
    // glUniform1f; a sequence (or one-dimensional array) of 1 to 4 items the unsigned or signed
    // integer setter of that size when every item is a whole number (flags do not count), else
    // the float setter. Other lengths fail with ArgumentError "Unsupported uniform sequence
    // length for location {location}: {count}", arrays of other ranks with "Unsupported uniform
    // value type for location {location}: array", whole numbers the setter cannot hold with an
    // ArgumentError too.
    void set_uniform_value(std::int32_t location, const UniformValue& value, bool is_unsigned = false);

    void run(std::uint32_t x = 1, std::uint32_t y = 1, std::uint32_t z = 1) override;
    void release() override;

private:
    std::shared_ptr<RawOpenGL> gl_;
    std::uint32_t glo_;
    bool owns_;
    std::map<std::string, std::unique_ptr<RawUniform>, std::less<>> uniforms_;
};

}  // namespace voxmire
