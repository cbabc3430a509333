// Small stand-ins for the family loader's surroundings: tiny compute programs under the entry
// file names of every cacheable variant (each writes its own number into storage buffer 0), a
// cache folder filled from them, a program-slot host that behaves like the compute renderer's,
// and a family renderer over the real loader whose prewarm only reports its modes.
#pragma once

#include <epoxy/gl.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/rendering/compute_shader_binary_loader.hpp"
#include "core/rendering/shader_family_renderer.hpp"
#include "core/shader_compiler/raw_opengl.hpp"
#include "core/shader_compiler/shader_binary_cache.hpp"
#include "core/shader_compiler/shader_program.hpp"

namespace voxmire::testing {

// Every entry file the loader and the keep-path planner name, start-up basic first.
inline std::vector<ShaderBinaryVariantEntry> fixture_cacheable_entries() {
    std::vector<ShaderBinaryVariantEntry> entries{compute_startup_basic_variant().as_binary_cache_entry()};
    for (const ShaderBinaryVariantEntry& entry : compute_shader_binary_variant_entries()) {
        entries.push_back(entry);
    }
    return entries;
}

// The number a fixture program writes: its place among the cacheable entries plus 100.
inline std::uint32_t fixture_program_marker(std::string_view variant_name) {
    const auto entries = fixture_cacheable_entries();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (entries[index].diagnostic_name == variant_name) {
            return static_cast<std::uint32_t>(100 + index);
        }
    }
    return 0;
}

inline void write_fixture_shader_files(const std::filesystem::path& shader_dir) {
    std::filesystem::create_directories(shader_dir);
    for (const ShaderBinaryVariantEntry& entry : fixture_cacheable_entries()) {
        std::ofstream(shader_dir / entry.shader_name, std::ios::binary | std::ios::trunc)
            << "#version 430 core\n"
               "layout(local_size_x = 1) in;\n"
               "layout(std430, binding = 0) buffer Result { uint words[1]; };\n"
               "void main() { words[0] = "
            << fixture_program_marker(entry.diagnostic_name) << "u; }\n";
    }
}

// Compiles the named variants' compile sources (as `loader` builds them) into the cache folder.
inline std::map<std::string, ShaderBinaryCacheEntry> fill_fixture_cache(
    const ComputeShaderBinaryLoader& loader, const std::filesystem::path& cache_dir,
    const std::vector<ShaderBinaryVariantEntry>& entries) {
    const auto gl = std::make_shared<RawOpenGL>();
    std::map<std::string, ShaderBinaryCacheEntry> written;
    for (const ShaderBinaryVariantEntry& entry : entries) {
        written[std::string(entry.diagnostic_name)] = write_compute_program_binary_cache(
            entry.diagnostic_name, loader._compute_program_binary_cache_source(entry.shader_name), gl, cache_dir);
    }
    return written;
}

// The number a program writes when dispatched once.
inline std::uint32_t run_fixture_program(ShaderProgram& program) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    const std::uint32_t zero = 0;
    glBufferData(GL_SHADER_STORAGE_BUFFER, sizeof(zero), &zero, GL_DYNAMIC_READ);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
    program.run(1);
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    std::uint32_t value = 0;
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, sizeof(value), &value);
    glDeleteBuffers(1, &buffer);
    return value;
}

// Keeps program slots as the compute renderer does and records every host call by name.
class FakeShaderFamilyHost : public ComputeShaderFamilyHost {
public:
    ~FakeShaderFamilyHost() override {
        for (auto& [slot, program] : slots) {
            program->release();
        }
    }

    bool full_shader_variants_ready() const override { return ready; }
    std::optional<ComputeShaderFamily> loaded_compute_shader_family() const override { return family; }
    void _record_full_shader_variant_set_installed() override {
        calls.push_back("record_full_set");
        ready = true;
        family.reset();
    }
    void _clear_defer_full_shader_compile() override {
        calls.push_back("clear_defer");
        defer = false;
    }
    void _set_compiled_compute_shader_program(std::string_view attribute_name,
                                              std::unique_ptr<ShaderProgram> program) override {
        calls.push_back("set:" + std::string(attribute_name));
        store(std::string(attribute_name), std::move(program));
    }
    void _activate_full_compute_programs() override { calls.push_back("activate_full"); }
    void _replace_compute_shader_family_programs(
        ComputeShaderFamily installed, std::map<std::string, std::unique_ptr<ShaderProgram>> programs) override {
        calls.push_back("replace:" + std::string(to_text(installed)));
        for (auto& [slot, program] : programs) {
            store(slot, std::move(program));
        }
        for (const ShaderBinaryVariantEntry& entry :
             compute_shader_binary_variant_entries_for_family(inactive_compute_shader_family(installed))) {
            store(std::string(entry.attribute_name), nullptr);
        }
        family = installed;
        ready = true;
    }
    void _sync_adaptive_antialiasing_targets() override { calls.push_back("sync_targets"); }
    void _setup_static_compute_bindings() override { calls.push_back("static_bindings"); }
    void _mark_full_shader_first_use_prewarm_pending() override { calls.push_back("mark_prewarm"); }

    ShaderProgram* program(const std::string& slot) const {
        const auto found = slots.find(slot);
        return found == slots.end() ? nullptr : found->second.get();
    }

    bool ready = false;
    bool defer = true;
    std::optional<ComputeShaderFamily> family;
    std::map<std::string, std::unique_ptr<ShaderProgram>> slots;
    std::vector<std::string> calls;

private:
    void store(const std::string& slot, std::unique_ptr<ShaderProgram> program) {
        auto& held = slots[slot];
        if (held && held != program) {
            held->release();
        }
        held = std::move(program);
        if (!held) {
            slots.erase(slot);
        }
    }
};

// A family renderer over the real loader and the fake host; its prewarm reports the three
// modes (or nothing without full programs) and counts its calls.
class LoaderShaderFamilyRenderer : public LoaderBackedShaderFamilyRenderer {
public:
    LoaderShaderFamilyRenderer(FakeShaderFamilyHost& host, ComputeShaderBinaryLoaderOptions options)
        : LoaderBackedShaderFamilyRenderer(loader), host_(host), loader(host, std::move(options)) {}

    bool supports_compute_shader_families() const override { return true; }
    std::optional<ShaderBinaryCacheEntry> startup_basic_cache_entry() const override { return startup_entry; }
    void prewarm_active_compute_shader_family(const RenderSceneView&, const CameraView&,
                                              const ModeCompleteCallback& on_mode_complete) override {
        prewarm_calls += 1;
        if (!host_.ready || !on_mode_complete) {
            return;
        }
        for (int mode = 1; mode <= 3; ++mode) {
            on_mode_complete(mode, 3);
        }
    }

    FakeShaderFamilyHost& host_;
    ComputeShaderBinaryLoader loader;
    std::optional<ShaderBinaryCacheEntry> startup_entry;
    int prewarm_calls = 0;
};

}  // namespace voxmire::testing
