/*
 * Opens the platform's OpenGL library, resolves entry points through it and fills RawOpenGL's
 * table of function pointers. OpenGLFunctionLoader tries the platform's by-name lookup first, then
 * the library's exported symbols, caching each hit per name and signature. RawOpenGL's constructor
 * loads its slots one by one in the order of RAW_OPENGL_ENTRY_POINT_NAMES, so the first missing
 * function throws before any is called. The library stays open for the loader's lifetime and is
 * closed by its destructor.
 */
#include "core/shader_compiler/raw_opengl.hpp"

#include <fmt/format.h>

#include <iterator>
#include <stdexcept>
#include <type_traits>

#include "utils/errors.hpp"
#include "utils/utf8.hpp"

#if defined(_WIN32)
#if !defined(NOMINMAX)
#define NOMINMAX
#endif
#if !defined(WIN32_LEAN_AND_MEAN)
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace voxmire {
namespace {

#if defined(_WIN32)

using WglGetProcAddress = PROC(WINAPI*)(LPCSTR);

void* open_platform_library() {
    HMODULE library = LoadLibraryA("opengl32.dll");
    if (library == nullptr) {
        throw std::runtime_error(fmt::format("LoadLibrary(\"opengl32.dll\") failed with error {}", GetLastError()));
    }
    return library;
}

OpenGLFunctionLoader::Lookup lookup_by_name(void* library) {
    const auto wgl_get_proc_address = reinterpret_cast<WglGetProcAddress>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), "wglGetProcAddress")));
    if (wgl_get_proc_address == nullptr) {
        return {};
    }
    // wglGetProcAddress gives nothing for functions that opengl32.dll exports itself, such as
    // glGetString, so resolve finds those through exported_symbol.
    return [wgl_get_proc_address](const char* name) {
        return reinterpret_cast<void*>(wgl_get_proc_address(name));
    };
}

OpenGLFunctionLoader::Lookup exported_symbol(void* library) {
    return [library](const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
    };
}

void close_platform_library(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

#else

using GlxGetProcAddress = void (*(*)(const unsigned char*))();

void* open_platform_library() {
#if defined(__APPLE__)
    const char* name = "/System/Library/Frameworks/OpenGL.framework/OpenGL";
#else
    const char* name = "libGL.so.1";
#endif
    // RTLD_NOW binds the library's symbols at open time, so a library that cannot be bound fails
    // here; RTLD_LOCAL keeps its symbols out of later symbol lookups.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror can return null, so a fallback message names the library.
        const char* reason = dlerror();
        throw std::runtime_error(reason != nullptr ? reason : fmt::format("{}: cannot open shared object file", name));
    }
    return library;
}

OpenGLFunctionLoader::Lookup lookup_by_name([[maybe_unused]] void* library) {
#if defined(__APPLE__)
    // macOS has no by-name lookup; every entry point comes from dlsym on the framework.
    return {};
#else
    const auto glx_get_proc_address = reinterpret_cast<GlxGetProcAddress>(dlsym(library, "glXGetProcAddressARB"));
    if (glx_get_proc_address == nullptr) {
        return {};
    }
    return [glx_get_proc_address](const char* name) {
        return reinterpret_cast<void*>(glx_get_proc_address(reinterpret_cast<const unsigned char*>(name)));
    };
#endif
}

OpenGLFunctionLoader::Lookup exported_symbol(void* library) {
    return [library](const char* name) { return dlsym(library, name); };
}

void close_platform_library(void* library) { dlclose(library); }

#endif

}  // namespace

// library_ is set in the initializer list, so an open that throws leaves nothing to close.
OpenGLFunctionLoader::OpenGLFunctionLoader() : platform_(current_platform()), library_(open_platform_library()) {
    by_name_ = lookup_by_name(library_);
    exported_symbol_ = exported_symbol(library_);
}

// library_ stays null here, so the destructor closes nothing.
OpenGLFunctionLoader::OpenGLFunctionLoader(Lookup by_name, Lookup exported_symbol, PlatformKind platform)
    : platform_(platform), by_name_(std::move(by_name)), exported_symbol_(std::move(exported_symbol)) {}

OpenGLFunctionLoader::~OpenGLFunctionLoader() {
    if (library_ != nullptr) {
        close_platform_library(library_);
    }
}

void* OpenGLFunctionLoader::resolve(std::string_view name, std::type_index signature) {
    // The name is copied into the key once, giving both the cache entry and the zero-terminated
    // string the lookups need.
    auto key = std::make_pair(std::string(name), signature);
    if (const auto found = resolved_.find(key); found != resolved_.end()) {
        return found->second;
    }
    void* address = by_name_ ? by_name_(key.first.c_str()) : nullptr;
    if (address == nullptr && exported_symbol_) {
        address = exported_symbol_(key.first.c_str());
    }
    // Failures are not cached: a later call with the same name looks it up again.
    if (address == nullptr) {
        throw OpenGLProgramError(fmt::format("OpenGL function is unavailable: {}", name));
    }
    resolved_.emplace(std::move(key), address);
    return address;
}

// Checks only the table's size; the constructor pairs each load call with the next name, so a new
// entry point needs its name and its load call at the same position.
static_assert(std::size(RAW_OPENGL_ENTRY_POINT_NAMES) == 31);

RawOpenGL::RawOpenGL(std::shared_ptr<OpenGLFunctionLoader> loader)
    : loader_(loader ? std::move(loader) : std::make_shared<OpenGLFunctionLoader>()) {
    OpenGLFunctionLoader& entry = *loader_;
    std::size_t next = 0;
    const auto load = [&](auto& slot) {
        // decltype(slot) is a reference to a function pointer; stripping both gives the function
        // type that keys the loader's cache.
        slot = entry.load<std::remove_pointer_t<std::remove_reference_t<decltype(slot)>>>(
            RAW_OPENGL_ENTRY_POINT_NAMES[next++]);
    };
    load(create_shader);
    load(shader_source);
    load(compile_shader);
    load(get_shader_iv);
    load(get_shader_info_log);
    load(delete_shader);
    load(create_program);
    load(program_parameter_i);
    load(attach_shader);
    load(link_program);
    load(get_program_iv);
    load(get_program_info_log);
    load(delete_program);
    load(get_program_binary);
    load(program_binary);
    load(use_program);
    load(dispatch_compute);
    load(get_uniform_location);
    load(uniform_1i);
    load(uniform_2i);
    load(uniform_3i);
    load(uniform_4i);
    load(uniform_1ui);
    load(uniform_2ui);
    load(uniform_3ui);
    load(uniform_4ui);
    load(uniform_1f);
    load(uniform_2f);
    load(uniform_3f);
    load(uniform_4f);
    load(get_string_entry);
}

std::string RawOpenGL::get_string(raw_gl::Enum name) const {
    const raw_gl::Ubyte* text = get_string_entry(name);
    if (text == nullptr) {
        return {};
    }
    return replace_invalid_utf8(reinterpret_cast<const char*>(text));
}

std::shared_ptr<RawOpenGL> raw_opengl_or_new(std::shared_ptr<RawOpenGL> gl) {
    // A new adapter creates its own loader, opening the library and resolving all 31 entry points
    // again; passing one in reuses its table.
    return gl ? std::move(gl) : std::make_shared<RawOpenGL>();
}

}  // namespace voxmire
