/*
 * Compiles GLSL stages into a linked OpenGL program, then reads back each active plain uniform
 * into a name-keyed table of Uniform objects. Setting a value flattens a UniformValue into scalars
 * and checks their count against the declared type times the array size. It then converts each
 * component by kind, makes the program current and calls the matching glUniform entry point. A
 * failed compile or link deletes the objects made so far and throws OpenGLProgramError with the
 * driver's log; bad values throw ArgumentError. Every call needs the program's context current.
 */
#include "core/rendering/gl_shader_program.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "utils/errors.hpp"

namespace voxmire {
namespace {

// Picks which writer a uniform uses: FLOAT and DOUBLE each have their own, INT and BOOL share the
// signed one, UINT has the unsigned one.
enum class ComponentKind { FLOAT, DOUBLE, INT, UINT, BOOL };

// What a declared uniform type takes: its component kind, how many components one element has,
// and for matrices their columns and rows.
struct DeclaredType {
    GLenum type;
    std::string_view glsl_name;
    ComponentKind kind;
    int components;
    int columns = 0;
    int rows = 0;
};

// Matrices list columns times rows as their component count, e.g. mat3x4 takes 12. The sampler
// entry must stay last, because declared_type returns the last entry for any type not listed.
constexpr std::array<DeclaredType, 39> DECLARED_TYPES = {{
    {GL_FLOAT, "float", ComponentKind::FLOAT, 1},
    {GL_FLOAT_VEC2, "vec2", ComponentKind::FLOAT, 2},
    {GL_FLOAT_VEC3, "vec3", ComponentKind::FLOAT, 3},
    {GL_FLOAT_VEC4, "vec4", ComponentKind::FLOAT, 4},
    {GL_DOUBLE, "double", ComponentKind::DOUBLE, 1},
    {GL_DOUBLE_VEC2, "dvec2", ComponentKind::DOUBLE, 2},
    {GL_DOUBLE_VEC3, "dvec3", ComponentKind::DOUBLE, 3},
    {GL_DOUBLE_VEC4, "dvec4", ComponentKind::DOUBLE, 4},
    {GL_INT, "int", ComponentKind::INT, 1},
    {GL_INT_VEC2, "ivec2", ComponentKind::INT, 2},
    {GL_INT_VEC3, "ivec3", ComponentKind::INT, 3},
    {GL_INT_VEC4, "ivec4", ComponentKind::INT, 4},
    {GL_UNSIGNED_INT, "uint", ComponentKind::UINT, 1},
    {GL_UNSIGNED_INT_VEC2, "uvec2", ComponentKind::UINT, 2},
    {GL_UNSIGNED_INT_VEC3, "uvec3", ComponentKind::UINT, 3},
    {GL_UNSIGNED_INT_VEC4, "uvec4", ComponentKind::UINT, 4},
    {GL_BOOL, "bool", ComponentKind::BOOL, 1},
    {GL_BOOL_VEC2, "bvec2", ComponentKind::BOOL, 2},
    {GL_BOOL_VEC3, "bvec3", ComponentKind::BOOL, 3},
    {GL_BOOL_VEC4, "bvec4", ComponentKind::BOOL, 4},
    {GL_FLOAT_MAT2, "mat2", ComponentKind::FLOAT, 4, 2, 2},
    {GL_FLOAT_MAT3, "mat3", ComponentKind::FLOAT, 9, 3, 3},
    {GL_FLOAT_MAT4, "mat4", ComponentKind::FLOAT, 16, 4, 4},
    {GL_FLOAT_MAT2x3, "mat2x3", ComponentKind::FLOAT, 6, 2, 3},
    {GL_FLOAT_MAT2x4, "mat2x4", ComponentKind::FLOAT, 8, 2, 4},
    {GL_FLOAT_MAT3x2, "mat3x2", ComponentKind::FLOAT, 6, 3, 2},
    {GL_FLOAT_MAT3x4, "mat3x4", ComponentKind::FLOAT, 12, 3, 4},
    {GL_FLOAT_MAT4x2, "mat4x2", ComponentKind::FLOAT, 8, 4, 2},
    {GL_FLOAT_MAT4x3, "mat4x3", ComponentKind::FLOAT, 12, 4, 3},
    {GL_DOUBLE_MAT2, "dmat2", ComponentKind::DOUBLE, 4, 2, 2},
    {GL_DOUBLE_MAT3, "dmat3", ComponentKind::DOUBLE, 9, 3, 3},
    {GL_DOUBLE_MAT4, "dmat4", ComponentKind::DOUBLE, 16, 4, 4},
    {GL_DOUBLE_MAT2x3, "dmat2x3", ComponentKind::DOUBLE, 6, 2, 3},
    {GL_DOUBLE_MAT2x4, "dmat2x4", ComponentKind::DOUBLE, 8, 2, 4},
    {GL_DOUBLE_MAT3x2, "dmat3x2", ComponentKind::DOUBLE, 6, 3, 2},
    {GL_DOUBLE_MAT3x4, "dmat3x4", ComponentKind::DOUBLE, 12, 3, 4},
    {GL_DOUBLE_MAT4x2, "dmat4x2", ComponentKind::DOUBLE, 8, 4, 2},
    {GL_DOUBLE_MAT4x3, "dmat4x3", ComponentKind::DOUBLE, 12, 4, 3},
    // Samplers and images (every other active uniform type) take one texture or image unit.
    {0, "sampler", ComponentKind::INT, 1},
}};

// Linear search. Any type missing from the table, such as a sampler or image, falls back to the
// last entry: one signed integer, its unit number.
const DeclaredType& declared_type(GLenum type) {
    for (const DeclaredType& declared : DECLARED_TYPES) {
        if (declared.type == type) {
            return declared;
        }
    }
    return DECLARED_TYPES.back();
}

std::string info_log(GLuint object, bool is_program) {
    GLint length = 0;
    if (is_program) {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    // The reported length counts the terminating null, so 0 or 1 means there is no log to read.
    if (length <= 1) {
        return {};
    }
    std::string log(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    if (is_program) {
        glGetProgramInfoLog(object, length, &written, log.data());
    } else {
        glGetShaderInfoLog(object, length, &written, log.data());
    }
    // The written count excludes the null, so the resize trims it; a negative count gives an empty
    // string.
    log.resize(static_cast<std::size_t>(std::max(written, 0)));
    return log;
}

// Compiles one stage; a rejected stage leaves no shader object.
GLuint compile_stage(GLenum stage, std::string_view stage_name, std::string_view source) {
    const GLuint shader = glCreateShader(stage);
    if (shader == 0) {
        throw OpenGLProgramError("glCreateShader returned 0.");
    }
    const GLchar* text = source.data();
    // Passing the length explicitly means the string_view need not end in a null.
    const auto length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        const std::string log = info_log(shader, false);
        // The shader is deleted before throwing, so a rejected stage leaks nothing and the caller
        // has nothing to clean up.
        glDeleteShader(shader);
        throw OpenGLProgramError(fmt::format("{} shader compile failed:\n{}", stage_name, log));
    }
    return shader;
}

// Links the compiled stages; the stages are deleted whatever happens, and a failed link
// deletes the program too.
GLuint link_program(const std::vector<GLuint>& shaders) {
    const GLuint program = glCreateProgram();
    if (program == 0) {
        // The caller's compiled stages are deleted here too, so every path out of link_program
        // frees them.
        for (GLuint shader : shaders) {
            glDeleteShader(shader);
        }
        throw OpenGLProgramError("glCreateProgram returned 0.");
    }
    for (GLuint shader : shaders) {
        glAttachShader(program, shader);
    }
    // So that a compiled program's binary can be read back into the program-binary cache.
    glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glLinkProgram(program);
    // Once linked, the program keeps its own code, so the stages are detached and deleted even on
    // success.
    for (GLuint shader : shaders) {
        glDetachShader(program, shader);
        glDeleteShader(shader);
    }
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        const std::string log = info_log(program, true);
        glDeleteProgram(program);
        throw OpenGLProgramError(fmt::format("Program link failed:\n{}", log));
    }
    return program;
}

// The components of a value as flags, whole numbers and floats, in order.
std::vector<UniformScalar> flatten(const UniformValue& value) {
    // A Sequence is returned as it is. UniformArray elements, held as doubles, turn back into
    // their element type: INT32 3.0 becomes the integer 3 and BOOL 0.5 becomes true. Other element
    // types stay doubles, and a lone scalar becomes a one-item list.
    return std::visit(
        [](const auto& data) -> std::vector<UniformScalar> {
            using Data = std::decay_t<decltype(data)>;
            if constexpr (std::is_same_v<Data, UniformValue::Sequence>) {
                return data;
            } else if constexpr (std::is_same_v<Data, UniformArray>) {
                std::vector<UniformScalar> items;
                items.reserve(data.elements.size());
                for (double element : data.elements) {
                    switch (data.element_type) {
                        case UniformElementType::BOOL: items.emplace_back(element != 0.0); break;
                        case UniformElementType::INT32:
                        // The cast truncates toward zero, so -2.7 becomes -2 before any range
                        // check.
                        case UniformElementType::UINT32: items.emplace_back(static_cast<std::int64_t>(element)); break;
                        default: items.emplace_back(element);
                    }
                }
                return items;
            } else {
                return {UniformScalar{data}};
            }
        },
        value.data());
}

// Widens any scalar to a double; true becomes 1.0 and false 0.0.
double as_double(const UniformScalar& scalar) {
    return std::visit([](auto item) { return static_cast<double>(item); }, scalar);
}

}  // namespace

// One active plain uniform. It holds its program by reference and its type as a reference into
// DECLARED_TYPES, and the program's table holds it by shared pointer.
class GlShaderProgram::Uniform final : public ProgramUniform {
public:
    Uniform(GlShaderProgram& program, std::string name, GLint location, GLenum type, GLint array_size)
        : program_(program), name_(std::move(name)), location_(location), type_(declared_type(type)),
          array_size_(array_size) {}

    const std::string& name() const override { return name_; }

    void set_value(const UniformValue& value) override {
        const std::vector<UniformScalar> items = flatten(value);
        // The count must match exactly: a vec3[4] takes 12 scalars and a single mat4 takes 16.
        // Anything else throws before GL is touched.
        const std::size_t expected = static_cast<std::size_t>(type_.components) * static_cast<std::size_t>(array_size_);
        if (items.size() != expected) {
            throw ArgumentError(fmt::format("Uniform '{}' of type {}{} takes {} values, got {}.", name_, type_.glsl_name,
                                            array_size_ > 1 ? fmt::format("[{}]", array_size_) : "", expected,
                                            items.size()));
        }
        // The classic glUniform calls write to the current program, so this program is made
        // current first and stays current afterwards.
        program_.use();
        switch (type_.kind) {
            case ComponentKind::FLOAT: write_floats(items); break;
            case ComponentKind::DOUBLE: write_doubles(items); break;
            case ComponentKind::UINT: write_unsigned(items); break;
            case ComponentKind::INT:
            case ComponentKind::BOOL: write_signed(items); break;
        }
    }

private:
    // Returns an item as an integer within [low, high]. A double must be integral and in range, so
    // 2.5 for an int throws and so does -1.0 for a uint; a bool gives 1 or 0.
    std::int64_t whole_number(const UniformScalar& item, std::int64_t low, std::int64_t high) const {
        std::int64_t whole = 0;
        if (const double* number = std::get_if<double>(&item)) {
            if (std::trunc(*number) != *number || *number < static_cast<double>(low) ||
                *number > static_cast<double>(high)) {
                throw_not_whole(*number);
            }
            whole = static_cast<std::int64_t>(*number);
        } else if (const std::int64_t* integer = std::get_if<std::int64_t>(&item)) {
            whole = *integer;
        } else {
            whole = std::get<bool>(item) ? 1 : 0;
        }
        // This second check catches integer items, e.g. 3000000000 for a signed int, since only
        // doubles were range-checked above.
        if (whole < low || whole > high) {
            throw_not_whole(static_cast<double>(whole));
        }
        return whole;
    }

    [[noreturn]] void throw_not_whole(double value) const {
        throw ArgumentError(fmt::format("Uniform '{}' of type {} cannot take the value {}.", name_, type_.glsl_name,
                                        value));
    }

    void write_floats(const std::vector<UniformScalar>& items) {
        std::vector<GLfloat> data;
        for (const UniformScalar& item : items) {
            data.push_back(static_cast<GLfloat>(as_double(item)));
        }
        // Matrix entries have nonzero columns and go to the matrix writer; only vectors of 1 to 4
        // components reach the switch below.
        if (type_.columns != 0) {
            write_float_matrix(data.data());
            return;
        }
        switch (type_.components) {
            case 1: glUniform1fv(location_, array_size_, data.data()); break;
            case 2: glUniform2fv(location_, array_size_, data.data()); break;
            case 3: glUniform3fv(location_, array_size_, data.data()); break;
            default: glUniform4fv(location_, array_size_, data.data()); break;
        }
    }

    void write_float_matrix(const GLfloat* data) {
        // Encodes the shape as columns times 10 plus rows, e.g. mat2x3 gives 23; mat4x3 (43) is
        // the remaining default. GL_FALSE passes the data as given, column after column.
        const int shape = type_.columns * 10 + type_.rows;
        switch (shape) {
            case 22: glUniformMatrix2fv(location_, array_size_, GL_FALSE, data); break;
            case 33: glUniformMatrix3fv(location_, array_size_, GL_FALSE, data); break;
            case 44: glUniformMatrix4fv(location_, array_size_, GL_FALSE, data); break;
            case 23: glUniformMatrix2x3fv(location_, array_size_, GL_FALSE, data); break;
            case 24: glUniformMatrix2x4fv(location_, array_size_, GL_FALSE, data); break;
            case 32: glUniformMatrix3x2fv(location_, array_size_, GL_FALSE, data); break;
            case 34: glUniformMatrix3x4fv(location_, array_size_, GL_FALSE, data); break;
            case 42: glUniformMatrix4x2fv(location_, array_size_, GL_FALSE, data); break;
            default: glUniformMatrix4x3fv(location_, array_size_, GL_FALSE, data); break;
        }
    }

    void write_doubles(const std::vector<UniformScalar>& items) {
        std::vector<GLdouble> data;
        for (const UniformScalar& item : items) {
            data.push_back(as_double(item));
        }
        const int shape = type_.columns * 10 + type_.rows;
        // Vectors are keyed by component count (1 to 4) and matrices by shape (22 and up), so one
        // switch covers both without clashing keys.
        switch (type_.columns == 0 ? type_.components : shape) {
            case 1: glUniform1dv(location_, array_size_, data.data()); break;
            case 2: glUniform2dv(location_, array_size_, data.data()); break;
            case 3: glUniform3dv(location_, array_size_, data.data()); break;
            case 4: glUniform4dv(location_, array_size_, data.data()); break;
            case 22: glUniformMatrix2dv(location_, array_size_, GL_FALSE, data.data()); break;
            case 33: glUniformMatrix3dv(location_, array_size_, GL_FALSE, data.data()); break;
            case 44: glUniformMatrix4dv(location_, array_size_, GL_FALSE, data.data()); break;
            case 23: glUniformMatrix2x3dv(location_, array_size_, GL_FALSE, data.data()); break;
            case 24: glUniformMatrix2x4dv(location_, array_size_, GL_FALSE, data.data()); break;
            case 32: glUniformMatrix3x2dv(location_, array_size_, GL_FALSE, data.data()); break;
            case 34: glUniformMatrix3x4dv(location_, array_size_, GL_FALSE, data.data()); break;
            case 42: glUniformMatrix4x2dv(location_, array_size_, GL_FALSE, data.data()); break;
            default: glUniformMatrix4x3dv(location_, array_size_, GL_FALSE, data.data()); break;
        }
    }

    void write_signed(const std::vector<UniformScalar>& items) {
        std::vector<GLint> data;
        for (const UniformScalar& item : items) {
            if (type_.kind == ComponentKind::BOOL) {
                // Bools take 1 for any nonzero component, e.g. 0.25 gives 1. Samplers have kind
                // INT and go through the range check instead.
                data.push_back(as_double(item) != 0.0 ? 1 : 0);
            } else {
                data.push_back(static_cast<GLint>(whole_number(item, std::numeric_limits<GLint>::min(),
                                                               std::numeric_limits<GLint>::max())));
            }
        }
        switch (type_.components) {
            case 1: glUniform1iv(location_, array_size_, data.data()); break;
            case 2: glUniform2iv(location_, array_size_, data.data()); break;
            case 3: glUniform3iv(location_, array_size_, data.data()); break;
            default: glUniform4iv(location_, array_size_, data.data()); break;
        }
    }

    void write_unsigned(const std::vector<UniformScalar>& items) {
        std::vector<GLuint> data;
        for (const UniformScalar& item : items) {
            // Negative values or values above 4294967295 throw rather than wrapping.
            data.push_back(static_cast<GLuint>(whole_number(item, 0, std::numeric_limits<GLuint>::max())));
        }
        switch (type_.components) {
            case 1: glUniform1uiv(location_, array_size_, data.data()); break;
            case 2: glUniform2uiv(location_, array_size_, data.data()); break;
            case 3: glUniform3uiv(location_, array_size_, data.data()); break;
            default: glUniform4uiv(location_, array_size_, data.data()); break;
        }
    }

    GlShaderProgram& program_;
    std::string name_;
    GLint location_;
    const DeclaredType& type_;
    GLint array_size_;
};

// Takes the linked program name and reads its uniforms at once, so lookups work straight after
// construction; the context must be current.
GlShaderProgram::GlShaderProgram(std::uint32_t glo, bool compute) : glo_(glo), compute_(compute) {
    collect_active_uniforms();
}

GlShaderProgram::~GlShaderProgram() = default;

// link_program deletes the compute stage whether or not the link succeeds.
std::unique_ptr<GlShaderProgram> GlShaderProgram::compute(std::string_view source) {
    const GLuint shader = compile_stage(GL_COMPUTE_SHADER, "Compute", source);
    return std::unique_ptr<GlShaderProgram>(new GlShaderProgram(link_program({shader}), true));
}

std::unique_ptr<GlShaderProgram> GlShaderProgram::graphics(std::string_view vertex_source,
                                                           std::string_view fragment_source) {
    const GLuint vertex = compile_stage(GL_VERTEX_SHADER, "Vertex", vertex_source);
    GLuint fragment = 0;
    // If the fragment stage fails, the vertex stage is deleted before rethrowing; after that,
    // link_program owns the deletion of both.
    try {
        fragment = compile_stage(GL_FRAGMENT_SHADER, "Fragment", fragment_source);
    } catch (...) {
        glDeleteShader(vertex);
        throw;
    }
    return std::unique_ptr<GlShaderProgram>(new GlShaderProgram(link_program({vertex, fragment}), false));
}

void GlShaderProgram::collect_active_uniforms() {
    GLint count = 0;
    GLint longest = 0;
    glGetProgramiv(glo_, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(glo_, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    // The maximum length includes the null. The buffer is kept at least one byte long, so data()
    // is valid even when the program reports no uniforms.
    std::string buffer(static_cast<std::size_t>(std::max(longest, 1)), '\0');
    for (GLint index = 0; index < count; ++index) {
        GLsizei length = 0;
        GLint array_size = 0;
        GLenum type = 0;
        glGetActiveUniform(glo_, static_cast<GLuint>(index), longest, &length, &array_size, &type, buffer.data());
        std::string name(buffer.data(), static_cast<std::size_t>(std::max(length, 0)));
        const GLint location = glGetUniformLocation(glo_, name.c_str());
        if (location < 0) {
            continue;  // a member of a uniform block, not a plain uniform
        }
        auto uniform = std::make_shared<Uniform>(*this, name, location, type, array_size);
        // An array uniform reported as "name[0]" is also filed under "name", both keys sharing one
        // object, so either spelling finds it. emplace keeps the first entry if a key repeats.
        if (name.ends_with("[0]")) {
            uniforms_.emplace(name.substr(0, name.size() - 3), uniform);
        }
        uniforms_.emplace(std::move(name), std::move(uniform));
    }
}

// The throwing form of get: a missing or inactive uniform raises LookupError carrying the name,
// while get returns null.
ProgramUniform& GlShaderProgram::operator[](std::string_view name) {
    if (ProgramUniform* uniform = get(name)) {
        return *uniform;
    }
    throw LookupError(std::string(name));
}

ProgramUniform* GlShaderProgram::get(std::string_view name) {
    const auto found = uniforms_.find(name);
    return found == uniforms_.end() ? nullptr : found->second.get();
}

void GlShaderProgram::run(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // A graphics program is refused here rather than passed to glDispatchCompute.
    if (!compute_) {
        throw StateError("A program without a compute stage cannot be dispatched.");
    }
    use();
    // The arguments are work-group counts. No memory barrier is issued here, so readers of the
    // results must order themselves.
    glDispatchCompute(x, y, z);
}

void GlShaderProgram::release() {
    // Only release deletes the GL program in this file. Resetting glo_ to 0 makes a second call do
    // nothing.
    if (glo_ != 0) {
        glDeleteProgram(glo_);
        glo_ = 0;
    }
}

// After release glo_ is 0, so use then makes no program current.
void GlShaderProgram::use() { glUseProgram(glo_); }

std::optional<int> GlShaderProgram::attribute_location(std::string_view name) const {
    // The copy into std::string supplies the null GL needs. An input the program lacks or does not
    // use gives -1, returned as nullopt.
    const GLint location = glGetAttribLocation(glo_, std::string(name).c_str());
    if (location < 0) {
        return std::nullopt;
    }
    return location;
}

}  // namespace voxmire
