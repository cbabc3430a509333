// The renderer's program interface: what the renderer and its backends ask of a compiled
// OpenGL program, whichever layer compiled it (the general layer of gl_shader_program.hpp or
// the raw layer of shader_compiler/raw_opengl.hpp), so a backend keeps programs of either kind
// in the same fields and never asks which kind it holds.
//
// Every call goes to the OpenGL context that was current when the program was made; only the
// thread that owns that context calls in. A program's OpenGL object is deleted by `release`
// and nowhere else (not by the destructor, which may run after the context is gone): whoever
// replaces or abandons an owned program calls `release` first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/shader_compiler/uniform_value.hpp"
#include "utils/array_identity.hpp"

namespace voxmire {

// One active uniform of a program, handed out (and owned) by the program. Write-only.
class ProgramUniform {
public:
    virtual ~ProgramUniform() = default;
    virtual const std::string& name() const = 0;
    // Writes the value converted to what the uniform is declared as; leaves the program in use.
    // A value the declared type cannot take is an ArgumentError.
    virtual void set_value(const UniformValue& value) = 0;

protected:
    ProgramUniform() = default;
    ProgramUniform(const ProgramUniform&) = default;
    ProgramUniform& operator=(const ProgramUniform&) = default;
};

class ShaderProgram {
public:
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;
    virtual ~ShaderProgram() = default;

    // The program's identity for caches: a serial number never reused, unlike `glo`.
    std::uint64_t identity() const noexcept { return identity_; }
    // The OpenGL program name; 0 once released.
    virtual std::uint32_t glo() const noexcept = 0;

    // The active uniform of that name, looked up once and then kept. A name the program does not
    // have (the compiler may have removed it) fails with a LookupError whose message is the name.
    virtual ProgramUniform& operator[](std::string_view name) = 0;
    // The same, or nullptr for a name the program does not have; nothing is kept for it then.
    virtual ProgramUniform* get(std::string_view name) = 0;
    // Shorthand for (*this)[name].set_value(value).
    void set_uniform(std::string_view name, const UniformValue& value) { (*this)[name].set_value(value); }

    // Dispatches x * y * z work groups of a compute program (StateError for a program without a
    // compute stage); leaves the program in use.
    virtual void run(std::uint32_t x = 1, std::uint32_t y = 1, std::uint32_t z = 1) = 0;
    // Deletes an owned OpenGL program, forgets a borrowed one; `glo` is 0 afterwards. Idempotent.
    virtual void release() = 0;

protected:
    ShaderProgram() : identity_(next_array_identity()) {}

private:
    std::uint64_t identity_;
};

}  // namespace voxmire
