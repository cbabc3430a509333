/*
 * Builds, loads, queries and drives OpenGL compute programs through the RawOpenGL entry-point
 * table. A source build creates a shader, compiles it, creates a program with the
 * binary-retrievable hint, attaches, links and hands the program name to a RawComputeProgram;
 * ShaderObject and ProgramObject delete whatever a throw leaves behind. A binary load skips the
 * shader and relies on the link status that glProgramBinary sets. Uniform handles are created
 * lazily by name and cached in the program, and every value write goes back through
 * set_uniform_value, which binds the program first.
 */
#include "core/shader_compiler/raw_compute_program.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "utils/errors.hpp"
#include "utils/stopwatch.hpp"
#include "utils/utf8.hpp"

namespace voxmire {
namespace {

using Clock = std::chrono::steady_clock;

// Shader and program logs alike: up to the first zero byte, ill-formed UTF-8 replaced.
template <typename GetLength, typename GetLog>
std::string read_info_log(GetLength get_length, GetLog get_log) {
    // INFO_LOG_LENGTH counts the terminating zero, so 0 or 1 means an empty log; a length of 12
    // holds 11 characters plus the zero.
    raw_gl::Int length = 0;
    get_length(&length);
    if (length <= 1) {
        return {};
    }
    std::string buffer(static_cast<std::size_t>(length), '\0');
    raw_gl::Sizei written = 0;
    get_log(length, &written, buffer.data());
    // c_str stops at the first zero byte, dropping the terminator the driver wrote and anything
    // after an earlier zero.
    return replace_invalid_utf8(std::string_view(buffer.c_str()));
}

std::string shader_info_log(const RawOpenGL& gl, raw_gl::Uint shader) {
    return read_info_log(
        [&](raw_gl::Int* length) { gl.get_shader_iv(shader, raw_gl::INFO_LOG_LENGTH, length); },
        [&](raw_gl::Sizei size, raw_gl::Sizei* written, char* log) { gl.get_shader_info_log(shader, size, written, log); });
}

std::string program_info_log(const RawOpenGL& gl, raw_gl::Uint program) {
    return read_info_log(
        [&](raw_gl::Int* length) { gl.get_program_iv(program, raw_gl::INFO_LOG_LENGTH, length); },
        [&](raw_gl::Sizei size, raw_gl::Sizei* written, char* log) {
            gl.get_program_info_log(program, size, written, log);
        });
}

// Shared by linking and binary loading; `operation` is "link" or "program-binary load".
void check_link_status(const RawOpenGL& gl, raw_gl::Uint program, std::string_view operation) {
    raw_gl::Int status = 0;
    gl.get_program_iv(program, raw_gl::LINK_STATUS, &status);
    // Both glLinkProgram and glProgramBinary set LINK_STATUS, so one check serves both paths; the
    // log is read only on failure.
    if (status != raw_gl::TRUE_VALUE) {
        throw OpenGLProgramError(
            fmt::format("Compute program {} failed:\n{}", operation, program_info_log(gl, program)));
    }
}

// A shader object deleted when the build ends, however it ends; attached to a linked program it
// is only marked for deletion with the program.
class ShaderObject {
public:
    ShaderObject(const RawOpenGL& gl, raw_gl::Uint shader) : gl_(gl), shader_(shader) {}
    ShaderObject(const ShaderObject&) = delete;
    ShaderObject& operator=(const ShaderObject&) = delete;
    // Declared before the ProgramObject in a source build, so on a throw the program is deleted
    // first and the shader after it.
    ~ShaderObject() { gl_.delete_shader(shader_); }
    raw_gl::Uint name() const { return shader_; }

private:
    const RawOpenGL& gl_;
    raw_gl::Uint shader_;
};

// Deletes the program unless the build hands it over.
class ProgramObject {
public:
    ProgramObject(const RawOpenGL& gl, raw_gl::Uint program) : gl_(gl), program_(program) {}
    ProgramObject(const ProgramObject&) = delete;
    ProgramObject& operator=(const ProgramObject&) = delete;
    ~ProgramObject() {
        if (program_ != 0) {
            gl_.delete_program(program_);
        }
    }
    raw_gl::Uint name() const { return program_; }
    // Zeroing the stored name is what makes the destructor skip deletion; after this call the
    // caller owns the program.
    raw_gl::Uint hand_over() { return std::exchange(program_, 0); }

private:
    const RawOpenGL& gl_;
    raw_gl::Uint program_;
};

raw_gl::Uint create_program(const RawOpenGL& gl) {
    const raw_gl::Uint program = gl.create_program();
    // A zero name is how glCreateProgram reports failure, so it is refused before any
    // ProgramObject wraps it.
    if (program == 0) {
        throw OpenGLProgramError("glCreateProgram returned 0.");
    }
    return program;
}

// The item kinds of a sequence: integers (flags excluded) or floats.
struct SequenceItems {
    std::vector<UniformScalar> items;
    bool all_integers = true;
};

SequenceItems sequence_items(const UniformValue& value, std::int32_t location) {
    SequenceItems result;
    // A Sequence is copied as it is; otherwise the value must hold a UniformArray, and only a
    // rank-one array is turned into items.
    if (const auto* sequence = std::get_if<UniformValue::Sequence>(&value.data())) {
        result.items = *sequence;
    } else {
        const UniformArray& array = std::get<UniformArray>(value.data());
        if (array.shape.size() != 1) {
            throw ArgumentError(fmt::format("Unsupported uniform value type for location {}: array", location));
        }
        for (double element : array.elements) {
            // Array elements arrive as doubles: BOOL becomes a flag, INT32 and UINT32 are
            // truncated toward zero into whole numbers (2.9 becomes 2), and every other element
            // type stays a float.
            switch (array.element_type) {
                case UniformElementType::BOOL: result.items.emplace_back(element != 0.0); break;
                case UniformElementType::INT32:
                case UniformElementType::UINT32: result.items.emplace_back(static_cast<std::int64_t>(element)); break;
                default: result.items.emplace_back(element);
            }
        }
    }
    // A single flag among whole numbers sends the whole sequence to the float setter: {1, 2, true}
    // is written as 1.0, 2.0, 1.0. An empty sequence counts as all integers but the caller rejects
    // it by length.
    result.all_integers = std::all_of(result.items.begin(), result.items.end(), [](const UniformScalar& item) {
        return std::holds_alternative<std::int64_t>(item);
    });
    return result;
}

template <typename Target>
Target checked_whole(std::int64_t value, std::int32_t location) {
    // Compared in 64 bits so both the Int and the Uint limits are exact: -1 fails for Uint, and
    // 3000000000 fails for Int but passes for Uint.
    if (value < static_cast<std::int64_t>(std::numeric_limits<Target>::min()) ||
        value > static_cast<std::int64_t>(std::numeric_limits<Target>::max())) {
        throw ArgumentError(fmt::format("Uniform value {} does not fit the setter for location {}.", value, location));
    }
    return static_cast<Target>(value);
}

float as_float(const UniformScalar& item) {
    // Converts whichever scalar alternative the item holds; a flag becomes 1.0 or 0.0.
    return std::visit([](auto value) { return static_cast<float>(value); }, item);
}

}  // namespace

void RawUniform::set_value(const UniformValue& value) {
    // Exact, case-sensitive match against the fixed list; every other uniform is written with the
    // signed setters.
    const bool is_unsigned = std::ranges::find(RawComputeProgram::UNSIGNED_INT_UNIFORM_NAMES, name_) !=
                             std::end(RawComputeProgram::UNSIGNED_INT_UNIFORM_NAMES);
    program_.set_uniform_value(location_, value, is_unsigned);
}

RawComputeProgram::RawComputeProgram(std::shared_ptr<RawOpenGL> gl, std::uint32_t program, bool owns)
    : gl_(std::move(gl)), glo_(program), owns_(owns) {}

std::unique_ptr<RawComputeProgram> RawComputeProgram::borrow_existing(std::uint32_t program,
                                                                      std::shared_ptr<RawOpenGL> gl) {
    // owns is false, so release leaves the program alive for whoever compiled it.
    return std::make_unique<RawComputeProgram>(raw_opengl_or_new(std::move(gl)), program, false);
}

std::unique_ptr<RawComputeProgram> RawComputeProgram::from_source(std::string_view source,
                                                                  std::shared_ptr<RawOpenGL> gl) {
    // The timings are dropped.
    return from_source_with_timings(source, std::move(gl)).program;
}

RawComputeProgramBuildResult RawComputeProgram::from_source_with_timings(std::string_view source,
                                                                         std::shared_ptr<RawOpenGL> gl) {
    // Started before a null gl is replaced, so the total includes creating the adapter and
    // resolving its entry points.
    const Clock::time_point start = Clock::now();
    gl = raw_opengl_or_new(std::move(gl));
    const raw_gl::Uint shader_name = gl->create_shader(raw_gl::COMPUTE_SHADER);
    if (shader_name == 0) {
        throw OpenGLProgramError("glCreateShader returned 0.");
    }
    const ShaderObject shader(*gl, shader_name);
    const raw_gl::Char* text = source.data();
    // An explicit length means the source needs no terminating zero; the -1 only fills the
    // location slot of the range error's message.
    const raw_gl::Int length = checked_whole<raw_gl::Int>(static_cast<std::int64_t>(source.size()), -1);
    gl->shader_source(shader.name(), 1, &text, &length);

    // The compile wait runs through the status query, which can block until the driver has
    // finished compiling.
    const Clock::time_point compile_start = Clock::now();
    gl->compile_shader(shader.name());
    raw_gl::Int status = 0;
    gl->get_shader_iv(shader.name(), raw_gl::COMPILE_STATUS, &status);
    if (status != raw_gl::TRUE_VALUE) {
        throw OpenGLProgramError(fmt::format("Compute shader compile failed:\n{}", shader_info_log(*gl, shader.name())));
    }
    OpenGLProgramBuildTimings timings;
    timings.shader_compile_wait_ms = milliseconds_since(compile_start);

    ProgramObject program(*gl, create_program(*gl));
    // The hint takes effect at the next link, so it must be set before link_program for get_binary
    // to find a binary later.
    gl->program_parameter_i(program.name(), raw_gl::PROGRAM_BINARY_RETRIEVABLE_HINT, raw_gl::TRUE_VALUE);
    gl->attach_shader(program.name(), shader.name());
    // Like the compile wait, this span includes the status check that may wait on the driver.
    const Clock::time_point link_start = Clock::now();
    gl->link_program(program.name());
    check_link_status(*gl, program.name(), "link");
    timings.program_link_wait_ms = milliseconds_since(link_start);

    // hand_over runs before the wrapper is built, so the ProgramObject destructor cannot delete
    // the name the wrapper now owns; the shader is still deleted on return, which only flags it
    // while attached.
    auto wrapper = std::make_unique<RawComputeProgram>(gl, program.hand_over(), true);
    timings.total_source_program_build_ms = milliseconds_since(start);
    return RawComputeProgramBuildResult{std::move(wrapper), timings};
}

std::unique_ptr<RawComputeProgram> RawComputeProgram::from_binary(const ProgramBinary& binary,
                                                                  std::shared_ptr<RawOpenGL> gl) {
    gl = raw_opengl_or_new(std::move(gl));
    ProgramObject program(*gl, create_program(*gl));
    // The binary size passes through the same range check as the source length.
    gl->program_binary(program.name(), binary.binary_format, binary.data.data(),
                       checked_whole<raw_gl::Sizei>(static_cast<std::int64_t>(binary.data.size()), -1));
    // No shader exists on this path; a driver that refuses the format or the data leaves
    // LINK_STATUS false and the same check throws.
    check_link_status(*gl, program.name(), "program-binary load");
    return std::make_unique<RawComputeProgram>(gl, program.hand_over(), true);
}

ProgramBinary RawComputeProgram::get_binary() { return get_binary_with_timings().binary; }

ProgramBinaryRetrievalResult RawComputeProgram::get_binary_with_timings() {
    raw_gl::Int length = 0;
    // The driver reports 0 here when it keeps no binary for this program.
    gl_->get_program_iv(glo_, raw_gl::PROGRAM_BINARY_LENGTH, &length);
    if (length <= 0) {
        throw OpenGLProgramError("OpenGL did not report a retrievable program binary.");
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
    raw_gl::Sizei written = 0;
    raw_gl::Enum format = 0;
    const Clock::time_point start = Clock::now();
    gl_->get_program_binary(glo_, length, &written, &format, buffer.data());
    const double elapsed = milliseconds_since(start);
    // written must fall in 1..length; the buffer is then trimmed to it, so a driver that writes
    // fewer bytes than it announced yields a shorter binary.
    if (written <= 0 || written > length) {
        throw OpenGLProgramError(fmt::format(
            "OpenGL returned an invalid program binary length: allocated={}, written={}.", length, written));
    }
    // A format of 0 is refused because from_binary would have no format to pass back to the
    // driver.
    if (format == 0) {
        throw OpenGLProgramError(fmt::format("OpenGL returned an invalid program binary format: {}.", format));
    }
    buffer.resize(static_cast<std::size_t>(written));
    return ProgramBinaryRetrievalResult{ProgramBinary{format, std::move(buffer)}, elapsed};
}

RawUniform& RawComputeProgram::operator[](std::string_view name) {
    // Unlike get, a name with no active uniform is an error here.
    if (RawUniform* uniform = get(name)) {
        return *uniform;
    }
    throw LookupError(std::string(name));
}

RawUniform* RawComputeProgram::get(std::string_view name) {
    // The map's transparent comparator lets the string_view be looked up without building a
    // string.
    if (const auto found = uniforms_.find(name); found != uniforms_.end()) {
        return found->second.get();
    }
    const std::string key(name);
    const raw_gl::Int location = gl_->get_uniform_location(glo_, key.c_str());
    // A negative location means no active uniform of that name; the miss is not cached, so asking
    // again queries the driver again.
    if (location < 0) {
        return nullptr;
    }
    // Each handle lives in a unique_ptr so its address stays stable as the map grows, and it holds
    // a reference back to this program.
    auto [entry, inserted] = uniforms_.emplace(key, std::make_unique<RawUniform>(*this, key, location));
    return entry->second.get();
}

void RawComputeProgram::set_uniform_value(std::int32_t location, const UniformValue& value, bool is_unsigned) {
    // glUniform calls write to the current program, so this one is bound on every call, not only
    // the first.
    gl_->use_program(glo_);
    const UniformValue::Data& data = value.data();
    if (const bool* flag = std::get_if<bool>(&data)) {
        // Flags go to the signed setter as 1 or 0.
        gl_->uniform_1i(location, *flag ? 1 : 0);
        return;
    }
    if (const std::int64_t* whole = std::get_if<std::int64_t>(&data)) {
        if (is_unsigned) {
            gl_->uniform_1ui(location, checked_whole<raw_gl::Uint>(*whole, location));
        } else {
            gl_->uniform_1i(location, checked_whole<raw_gl::Int>(*whole, location));
        }
        return;
    }
    if (const double* number = std::get_if<double>(&data)) {
        gl_->uniform_1f(location, static_cast<float>(*number));
        return;
    }
    const SequenceItems sequence = sequence_items(value, location);
    const std::vector<UniformScalar>& items = sequence.items;
    // Only lengths 1 to 4 have a setter; an empty sequence is caught here too.
    if (items.empty() || items.size() > 4) {
        throw ArgumentError(
            fmt::format("Unsupported uniform sequence length for location {}: {}", location, items.size()));
    }
    if (sequence.all_integers && is_unsigned) {
        // Unused trailing slots stay zero and are never passed, because the switch picks the
        // setter by the item count.
        std::array<raw_gl::Uint, 4> v{};
        for (std::size_t k = 0; k < items.size(); ++k) {
            v[k] = checked_whole<raw_gl::Uint>(std::get<std::int64_t>(items[k]), location);
        }
        switch (items.size()) {
            case 1: gl_->uniform_1ui(location, v[0]); break;
            case 2: gl_->uniform_2ui(location, v[0], v[1]); break;
            case 3: gl_->uniform_3ui(location, v[0], v[1], v[2]); break;
            default: gl_->uniform_4ui(location, v[0], v[1], v[2], v[3]); break;
        }
    } else if (sequence.all_integers) {
        std::array<raw_gl::Int, 4> v{};
        for (std::size_t k = 0; k < items.size(); ++k) {
            v[k] = checked_whole<raw_gl::Int>(std::get<std::int64_t>(items[k]), location);
        }
        switch (items.size()) {
            case 1: gl_->uniform_1i(location, v[0]); break;
            case 2: gl_->uniform_2i(location, v[0], v[1]); break;
            case 3: gl_->uniform_3i(location, v[0], v[1], v[2]); break;
            default: gl_->uniform_4i(location, v[0], v[1], v[2], v[3]); break;
        }
    } else {
        std::array<raw_gl::Float, 4> v{};
        for (std::size_t k = 0; k < items.size(); ++k) {
            v[k] = as_float(items[k]);
        }
        switch (items.size()) {
            case 1: gl_->uniform_1f(location, v[0]); break;
            case 2: gl_->uniform_2f(location, v[0], v[1]); break;
            case 3: gl_->uniform_3f(location, v[0], v[1], v[2]); break;
            default: gl_->uniform_4f(location, v[0], v[1], v[2], v[3]); break;
        }
    }
}

void RawComputeProgram::run(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // glDispatchCompute runs whatever program is current, so this one is bound first.
    gl_->use_program(glo_);
    gl_->dispatch_compute(x, y, z);
}

void RawComputeProgram::release() {
    // The name is cleared below, so a second call does nothing.
    if (glo_ == 0) {
        return;
    }
    // A borrowed program is only forgotten, never deleted.
    if (owns_) {
        gl_->delete_program(glo_);
    }
    glo_ = 0;
}

}  // namespace voxmire
