/*
 * Implements the name lookups of MacOSProgramSet. Slot names resolve by linear search of SLOTS to
 * an index shared by programs_ and vertex_arrays_, while the five alias names resolve to raw
 * pointer members that point into slots without owning them. set replaces and releases a slot's
 * program. alias copies whatever the slot holds at that moment. select copies the mode's final and
 * centre programs, with their vertex arrays, into the selection the renderer draws with. Vertex
 * arrays must exist before select, since it looks them up by program pointer and records 0 for a
 * program without one.
 */
#include "core/rendering/macos/program_set.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/rendering/gl_shader_program.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

// The slots of the three final and the three centre programs within SLOTS.
constexpr std::size_t MACOS_FIRST_RAYTRACE_SLOT = 1;
// Slots 1 through 6; slot 7, the edge program, is not counted as a ray-tracer variant.
constexpr std::size_t MACOS_RAYTRACE_SLOT_COUNT = 6;
constexpr std::size_t MACOS_COMPOSITE_SLOT = 0;

[[noreturn]] void throw_unknown_macos_program(std::string_view name) {
    throw ArgumentError(fmt::format("Unknown macOS shader program attribute: '{}'", name));
}

}  // namespace

std::size_t MacOSProgramSet::slot_index(std::string_view slot_name) const {
    // The index found here addresses both programs_ and vertex_arrays_.
    const auto found = std::find(SLOTS.begin(), SLOTS.end(), slot_name);
    if (found == SLOTS.end()) {
        throw_unknown_macos_program(slot_name);
    }
    return static_cast<std::size_t>(found - SLOTS.begin());
}

GlShaderProgram** MacOSProgramSet::alias_slot(std::string_view alias_name) {
    // Built on each call; it yields member addresses, so callers can both read an alias and
    // reassign it.
    const std::array<std::pair<std::string_view, GlShaderProgram**>, 5> aliases{{
        {"raytrace_prog_normal", &raytrace_prog_normal_},
        {"raytrace_prog_underwater", &raytrace_prog_underwater_},
        {"raytrace_prog_sky", &raytrace_prog_sky_},
        {"raytrace_prog", &raytrace_prog_},
        {"raytrace_prog_adaptive_center", &raytrace_prog_adaptive_center_},
    }};
    for (const auto& [name, slot] : aliases) {
        if (name == alias_name) {
            return slot;
        }
    }
    // nullptr makes program() fall back to slot names and makes alias() throw.
    return nullptr;
}

GlShaderProgram* MacOSProgramSet::program(std::string_view name) const {
    // alias_slot is non-const only because it returns writable pointers; this read goes through it
    // without writing. Aliases are checked first, so an alias name never reaches slot_index and
    // never throws.
    if (GlShaderProgram* const* alias = const_cast<MacOSProgramSet*>(this)->alias_slot(name)) {
        return *alias;
    }
    // A name that is neither an alias nor a slot throws ArgumentError from slot_index.
    return programs_[slot_index(name)].get();
}

unsigned int MacOSProgramSet::vertex_array(std::string_view slot_name) const {
    return vertex_arrays_[slot_index(slot_name)];
}

void MacOSProgramSet::set(std::string_view slot_name, std::unique_ptr<GlShaderProgram> program) {
    std::unique_ptr<GlShaderProgram>& slot = programs_[slot_index(slot_name)];
    if (slot) {
        // Aliases and the selection hold raw pointers into slots and are not updated here; they
        // see the new program only when alias or select is called again.
        slot->release();
    }
    slot = std::move(program);
}

void MacOSProgramSet::alias(std::string_view alias_name, std::string_view slot_name) {
    GlShaderProgram** alias = alias_slot(alias_name);
    if (alias == nullptr) {
        throw_unknown_macos_program(alias_name);
    }
    *alias = programs_[slot_index(slot_name)].get();
}

std::vector<ShaderProgram*> MacOSProgramSet::compiled_raytrace_programs() const {
    std::vector<ShaderProgram*> programs;
    for (std::size_t i = 0; i < MACOS_RAYTRACE_SLOT_COUNT; ++i) {
        // Empty slots are skipped, so the list can hold fewer than six programs, or none.
        if (programs_[MACOS_FIRST_RAYTRACE_SLOT + i]) {
            programs.push_back(programs_[MACOS_FIRST_RAYTRACE_SLOT + i].get());
        }
    }
    return programs;
}

void MacOSProgramSet::create_composite_vertex_array(const VertexArrayFactory& make) {
    if (vertex_arrays_[MACOS_COMPOSITE_SLOT] == 0) {
        // Dereferences the composite slot unchecked, so the composite program must be set before
        // this call.
        vertex_arrays_[MACOS_COMPOSITE_SLOT] = make(*programs_[MACOS_COMPOSITE_SLOT]);
    }
}

void MacOSProgramSet::create_raytrace_vertex_arrays(const VertexArrayFactory& make) {
    for (std::size_t index = 0; index < programs_.size(); ++index) {
        // The composite slot is left to create_composite_vertex_array; the edge program at slot 7
        // gets its vertex array here.
        if (index != MACOS_COMPOSITE_SLOT && programs_[index] && vertex_arrays_[index] == 0) {
            vertex_arrays_[index] = make(*programs_[index]);
        }
    }
}

unsigned int MacOSProgramSet::vertex_array_of(const ShaderProgram* program) const {
    for (std::size_t index = 0; index < programs_.size(); ++index) {
        // A null program matches nothing and yields 0, even though empty slots also hold null.
        if (program != nullptr && programs_[index].get() == program) {
            return vertex_arrays_[index];
        }
    }
    return 0;
}

void MacOSProgramSet::select(MacOSRaytraceMode mode) {
    GlShaderProgram* final_program = raytrace_prog_normal_;
    std::string_view center_slot = "raytrace_prog_adaptive_center_normal";
    if (mode == MacOSRaytraceMode::UNDERWATER) {
        final_program = raytrace_prog_underwater_;
        center_slot = "raytrace_prog_adaptive_center_underwater";
    } else if (mode == MacOSRaytraceMode::SKY) {
        final_program = raytrace_prog_sky_;
        center_slot = "raytrace_prog_adaptive_center_sky";
    }
    // The centre program comes straight from its slot, but the final program comes through the
    // alias, so it is whatever alias() last stored. For example, SKY with raytrace_prog_sky never
    // aliased gives a null final program with vertex array 0.
    GlShaderProgram* center_program = programs_[slot_index(center_slot)].get();
    raytrace_prog_ = final_program;
    raytrace_prog_adaptive_center_ = center_program;
    // Vertex arrays are looked up now, so a select made before create_raytrace_vertex_arrays
    // records 0 for them.
    selection_ = {final_program, center_program, vertex_array_of(final_program), vertex_array_of(center_program)};
}

void MacOSProgramSet::release() {
    // Aliases and selection are cleared first, so no raw pointer outlives the programs released
    // below.
    raytrace_prog_normal_ = raytrace_prog_underwater_ = raytrace_prog_sky_ = nullptr;
    raytrace_prog_ = raytrace_prog_adaptive_center_ = nullptr;
    selection_ = {};
    for (std::size_t i = 0; i < programs_.size(); ++i) {
        if (vertex_arrays_[i] != 0) {
            glDeleteVertexArrays(1, &vertex_arrays_[i]);
            vertex_arrays_[i] = 0;
        }
        if (programs_[i]) {
            // The program frees its GL objects through release() before its owning pointer is
            // dropped.
            programs_[i]->release();
            programs_[i].reset();
        }
    }
}

}  // namespace voxmire
