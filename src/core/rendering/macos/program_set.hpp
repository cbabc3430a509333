// The macOS backend's programs: the eight slots its program loader fills, the aliases onto them,
// one vertex array per filled slot over the shared full-screen quad, and the current selection
// of a final and a centre program. MacOSRenderer owns one and releases it while its context is
// current. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/rendering/frame_state.hpp"

namespace voxmire {

class GlShaderProgram;
class ShaderProgram;

enum class MacOSRaytraceMode { NORMAL, UNDERWATER, SKY };

class MacOSProgramSet {
public:
    // The composite program, the six ray-tracer variants in compile order, then the edge program.
    static constexpr std::array<std::string_view, 8> SLOTS{
        "composite_prog",
        "raytrace_prog_final_normal",
        "raytrace_prog_final_underwater",
        "raytrace_prog_final_sky",
        "raytrace_prog_adaptive_center_normal",
        "raytrace_prog_adaptive_center_underwater",
        "raytrace_prog_adaptive_center_sky",
        "adaptive_edge_prog",
    };
    // Builds a vertex array over the shared quad for a program.
    using VertexArrayFactory = std::function<unsigned int(GlShaderProgram&)>;

    MacOSProgramSet() = default;
    MacOSProgramSet(const MacOSProgramSet&) = delete;
    MacOSProgramSet& operator=(const MacOSProgramSet&) = delete;

    // Names outside SLOTS (and, for aliases, outside the five alias names) fail with
    // ArgumentError "Unknown macOS shader program attribute: '{name}'".
    // Takes a program into a slot, releasing the one it held.
    void set(std::string_view slot_name, std::unique_ptr<GlShaderProgram> program);
    // Points an alias ("raytrace_prog_normal", "raytrace_prog_underwater", "raytrace_prog_sky",
    // "raytrace_prog", "raytrace_prog_adaptive_center") at a slot.
    void alias(std::string_view alias_name, std::string_view slot_name);
    // A slot or an alias; nullptr when empty.
    GlShaderProgram* program(std::string_view name) const;
    unsigned int vertex_array(std::string_view slot_name) const;
    // The compiled ray-tracer variants that exist, in slot order.
    std::vector<ShaderProgram*> compiled_raytrace_programs() const;

    // A vertex array for the composite slot when it has none.
    void create_composite_vertex_array(const VertexArrayFactory& make);
    // A vertex array for every other filled slot without one.
    void create_raytrace_vertex_arrays(const VertexArrayFactory& make);
    // The mode's final program (its alias) and centre program become current.
    void select(MacOSRaytraceMode mode);
    const RaytraceProgramSelection& selection() const { return selection_; }
    // Deletes the vertex arrays and releases the programs; forgets aliases and selection.
    void release();

private:
    std::size_t slot_index(std::string_view slot_name) const;
    GlShaderProgram** alias_slot(std::string_view alias_name);
    unsigned int vertex_array_of(const ShaderProgram* program) const;

    std::array<std::unique_ptr<GlShaderProgram>, SLOTS.size()> programs_;
    // One per slot (0 while absent).
    std::array<unsigned int, SLOTS.size()> vertex_arrays_{};
    GlShaderProgram* raytrace_prog_normal_ = nullptr;
    GlShaderProgram* raytrace_prog_underwater_ = nullptr;
    GlShaderProgram* raytrace_prog_sky_ = nullptr;
    GlShaderProgram* raytrace_prog_ = nullptr;
    GlShaderProgram* raytrace_prog_adaptive_center_ = nullptr;
    RaytraceProgramSelection selection_;
};

}  // namespace voxmire
