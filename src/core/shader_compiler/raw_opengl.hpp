// The raw OpenGL layer's entry points: the 31 functions that the general OpenGL layer does not
// give (program binaries, adopting foreign programs), resolved by name from the system's OpenGL
// library for the context that is current. A RawOpenGL is created while its context is current
// and used only with that context and on the thread that owns it (Windows hands out addresses
// per context).
//
// The enumeration values live in `raw_gl` without the "GL_" prefix so this header can sit beside
// a general OpenGL header, whose macros use those names.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include "core/paths.hpp"

#if defined(_WIN32)
#define VOXMIRE_GL_APIENTRY __stdcall
#else
#define VOXMIRE_GL_APIENTRY
#endif

namespace voxmire {

namespace raw_gl {
using Enum = std::uint32_t;
using Uint = std::uint32_t;
using Int = std::int32_t;
using Sizei = std::int32_t;
using Char = char;
using Float = float;
using Ubyte = unsigned char;

inline constexpr Enum COMPUTE_SHADER = 0x91B9;
inline constexpr Enum COMPILE_STATUS = 0x8B81;
inline constexpr Enum LINK_STATUS = 0x8B82;
inline constexpr Enum INFO_LOG_LENGTH = 0x8B84;
inline constexpr Enum PROGRAM_BINARY_RETRIEVABLE_HINT = 0x8257;
inline constexpr Enum PROGRAM_BINARY_LENGTH = 0x8741;
inline constexpr Int TRUE_VALUE = 1;
inline constexpr Enum VENDOR = 0x1F00;
inline constexpr Enum RENDERER = 0x1F01;
inline constexpr Enum VERSION = 0x1F02;
}  // namespace raw_gl

// Resolves OpenGL entry points by name: the platform's lookup-by-name function first
// (wglGetProcAddress, glXGetProcAddressARB; none on macOS), then the library's own exported
// symbol. Resolved addresses are kept per (name, signature).
class OpenGLFunctionLoader {
public:
    // One way of turning a name into an address; nullptr when it gives none.
    using Lookup = std::function<void*(const char* name)>;

    // Opens the platform's OpenGL library: "opengl32.dll" on Windows, the OpenGL framework on
    // macOS, "libGL.so.1" elsewhere. A library that does not open fails with the platform's own
    // error (a std::runtime_error with its text).
    OpenGLFunctionLoader();
    // Over given lookups instead of a library (either may be empty): tests use this to offer a
    // table of their own functions.
    OpenGLFunctionLoader(Lookup by_name, Lookup exported_symbol, PlatformKind platform = current_platform());
    OpenGLFunctionLoader(const OpenGLFunctionLoader&) = delete;
    OpenGLFunctionLoader& operator=(const OpenGLFunctionLoader&) = delete;
    ~OpenGLFunctionLoader();

    PlatformKind platform() const { return platform_; }

    // The entry point of that name as a function of type `Function`; OpenGLProgramError
    // "OpenGL function is unavailable: {name}" when neither lookup finds it.
    template <typename Function>
    Function* load(std::string_view name) {
        return reinterpret_cast<Function*>(resolve(name, std::type_index(typeid(Function))));
    }

private:
    void* resolve(std::string_view name, std::type_index signature);

    PlatformKind platform_;
    void* library_ = nullptr;
    Lookup by_name_;
    Lookup exported_symbol_;
    std::map<std::pair<std::string, std::type_index>, void*> resolved_;
};

// The 31 entry points, resolved in this order by the constructor (the GL names are in
// RAW_OPENGL_ENTRY_POINT_NAMES). The first that cannot be found fails the constructor with the
// loader's error, before any program is touched.
class RawOpenGL {
public:
    explicit RawOpenGL(std::shared_ptr<OpenGLFunctionLoader> loader = nullptr);
    RawOpenGL(const RawOpenGL&) = delete;
    RawOpenGL& operator=(const RawOpenGL&) = delete;

    const std::shared_ptr<OpenGLFunctionLoader>& loader() const { return loader_; }

    // glGetString decoded as UTF-8 with ill-formed sequences replaced; empty when the driver
    // gives no string.
    std::string get_string(raw_gl::Enum name) const;

    raw_gl::Uint(VOXMIRE_GL_APIENTRY* create_shader)(raw_gl::Enum type);
    void(VOXMIRE_GL_APIENTRY* shader_source)(raw_gl::Uint shader, raw_gl::Sizei count, const raw_gl::Char* const* text,
                                             const raw_gl::Int* lengths);
    void(VOXMIRE_GL_APIENTRY* compile_shader)(raw_gl::Uint shader);
    void(VOXMIRE_GL_APIENTRY* get_shader_iv)(raw_gl::Uint shader, raw_gl::Enum name, raw_gl::Int* value);
    void(VOXMIRE_GL_APIENTRY* get_shader_info_log)(raw_gl::Uint shader, raw_gl::Sizei size, raw_gl::Sizei* length,
                                                   raw_gl::Char* log);
    void(VOXMIRE_GL_APIENTRY* delete_shader)(raw_gl::Uint shader);
    raw_gl::Uint(VOXMIRE_GL_APIENTRY* create_program)();
    void(VOXMIRE_GL_APIENTRY* program_parameter_i)(raw_gl::Uint program, raw_gl::Enum name, raw_gl::Int value);
    void(VOXMIRE_GL_APIENTRY* attach_shader)(raw_gl::Uint program, raw_gl::Uint shader);
    void(VOXMIRE_GL_APIENTRY* link_program)(raw_gl::Uint program);
    void(VOXMIRE_GL_APIENTRY* get_program_iv)(raw_gl::Uint program, raw_gl::Enum name, raw_gl::Int* value);
    void(VOXMIRE_GL_APIENTRY* get_program_info_log)(raw_gl::Uint program, raw_gl::Sizei size, raw_gl::Sizei* length,
                                                    raw_gl::Char* log);
    void(VOXMIRE_GL_APIENTRY* delete_program)(raw_gl::Uint program);
    void(VOXMIRE_GL_APIENTRY* get_program_binary)(raw_gl::Uint program, raw_gl::Sizei size, raw_gl::Sizei* length,
                                                  raw_gl::Enum* format, void* binary);
    void(VOXMIRE_GL_APIENTRY* program_binary)(raw_gl::Uint program, raw_gl::Enum format, const void* binary,
                                              raw_gl::Sizei length);
    void(VOXMIRE_GL_APIENTRY* use_program)(raw_gl::Uint program);
    void(VOXMIRE_GL_APIENTRY* dispatch_compute)(raw_gl::Uint x, raw_gl::Uint y, raw_gl::Uint z);
    raw_gl::Int(VOXMIRE_GL_APIENTRY* get_uniform_location)(raw_gl::Uint program, const raw_gl::Char* name);
    void(VOXMIRE_GL_APIENTRY* uniform_1i)(raw_gl::Int location, raw_gl::Int x);
    void(VOXMIRE_GL_APIENTRY* uniform_2i)(raw_gl::Int location, raw_gl::Int x, raw_gl::Int y);
    void(VOXMIRE_GL_APIENTRY* uniform_3i)(raw_gl::Int location, raw_gl::Int x, raw_gl::Int y, raw_gl::Int z);
    void(VOXMIRE_GL_APIENTRY* uniform_4i)(raw_gl::Int location, raw_gl::Int x, raw_gl::Int y, raw_gl::Int z,
                                          raw_gl::Int w);
    void(VOXMIRE_GL_APIENTRY* uniform_1ui)(raw_gl::Int location, raw_gl::Uint x);
    void(VOXMIRE_GL_APIENTRY* uniform_2ui)(raw_gl::Int location, raw_gl::Uint x, raw_gl::Uint y);
    void(VOXMIRE_GL_APIENTRY* uniform_3ui)(raw_gl::Int location, raw_gl::Uint x, raw_gl::Uint y, raw_gl::Uint z);
    void(VOXMIRE_GL_APIENTRY* uniform_4ui)(raw_gl::Int location, raw_gl::Uint x, raw_gl::Uint y, raw_gl::Uint z,
                                           raw_gl::Uint w);
    void(VOXMIRE_GL_APIENTRY* uniform_1f)(raw_gl::Int location, raw_gl::Float x);
    void(VOXMIRE_GL_APIENTRY* uniform_2f)(raw_gl::Int location, raw_gl::Float x, raw_gl::Float y);
    void(VOXMIRE_GL_APIENTRY* uniform_3f)(raw_gl::Int location, raw_gl::Float x, raw_gl::Float y, raw_gl::Float z);
    void(VOXMIRE_GL_APIENTRY* uniform_4f)(raw_gl::Int location, raw_gl::Float x, raw_gl::Float y, raw_gl::Float z,
                                          raw_gl::Float w);
    const raw_gl::Ubyte*(VOXMIRE_GL_APIENTRY* get_string_entry)(raw_gl::Enum name);

private:
    std::shared_ptr<OpenGLFunctionLoader> loader_;
};

// The GL names of RawOpenGL's entry points, in resolution order.
inline constexpr std::string_view RAW_OPENGL_ENTRY_POINT_NAMES[] = {
    "glCreateShader",      "glShaderSource",    "glCompileShader",     "glGetShaderiv",   "glGetShaderInfoLog",
    "glDeleteShader",      "glCreateProgram",   "glProgramParameteri", "glAttachShader",  "glLinkProgram",
    "glGetProgramiv",      "glGetProgramInfoLog", "glDeleteProgram",   "glGetProgramBinary", "glProgramBinary",
    "glUseProgram",        "glDispatchCompute", "glGetUniformLocation", "glUniform1i",    "glUniform2i",
    "glUniform3i",         "glUniform4i",       "glUniform1ui",        "glUniform2ui",    "glUniform3ui",
    "glUniform4ui",        "glUniform1f",       "glUniform2f",         "glUniform3f",     "glUniform4f",
    "glGetString",
};

// The given adapter, or a new one over the current context when none is given.
std::shared_ptr<RawOpenGL> raw_opengl_or_new(std::shared_ptr<RawOpenGL> gl);

}  // namespace voxmire
