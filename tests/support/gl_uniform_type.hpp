// The OpenGL type enum that glGetActiveUniform reports for a declared uniform type, and an int
// uniform read back from a linked program.
#pragma once

#include <epoxy/gl.h>

#include "core/rendering/frame_state.hpp"
#include "core/shader_compiler/shader_program.hpp"

namespace voxmire::testing {

inline GLenum gl_uniform_type(UniformGlslType type) {
    switch (type) {
        case UniformGlslType::BOOL:
            return GL_BOOL;
        case UniformGlslType::INT:
            return GL_INT;
        case UniformGlslType::FLOAT:
            return GL_FLOAT;
        case UniformGlslType::VEC2:
            return GL_FLOAT_VEC2;
        case UniformGlslType::VEC3:
            return GL_FLOAT_VEC3;
        case UniformGlslType::VEC4:
            return GL_FLOAT_VEC4;
        case UniformGlslType::IVEC3:
            return GL_INT_VEC3;
        case UniformGlslType::UVEC4:
            return GL_UNSIGNED_INT_VEC4;
    }
    return GL_NONE;
}

inline int program_uniform_int(const ShaderProgram& program, const char* name) {
    GLint value = -1;
    glGetUniformiv(program.glo(), glGetUniformLocation(program.glo(), name), &value);
    return value;
}

}  // namespace voxmire::testing
