/*
 * Keeps the compute backend's shader programs and decides which of them run. Twelve owned storable
 * slots hold what a loader compiled, and five non-owning selection pointers plus two cached lists
 * say which programs the current mode uses. A mode or family change builds a
 * RaytraceProgramSelection from slot names, then `apply_selection` swaps the pointers and fires
 * the callback. Any path that releases an owned program first clears every selection pointer to
 * it. The prewarm state is a small queue of modes that the renderer drains one at a time through
 * `take_next_prewarm_mode`.
 */
#include "core/rendering/compute_program_set.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/rendering/renderer_base.hpp"
#include "core/shader_compiler/shader_program.hpp"
#include "utils/errors.hpp"

namespace voxmire {

// --- Slots ---

std::unique_ptr<ShaderProgram>& ComputeProgramSet::storable_slot(std::string_view attribute_name) {
    // A linear search of the twelve names. The slot's index in STORABLE_PROGRAM_SLOTS is the same
    // as its index in `storable_programs_`.
    const auto found = std::find(STORABLE_PROGRAM_SLOTS.begin(), STORABLE_PROGRAM_SLOTS.end(), attribute_name);
    if (found == STORABLE_PROGRAM_SLOTS.end()) {
        throw ArgumentError(fmt::format("Unknown compute shader program attribute: '{}'", attribute_name));
    }
    // Returns a reference, so callers can replace or move the owned program in place.
    return storable_programs_[static_cast<std::size_t>(found - STORABLE_PROGRAM_SLOTS.begin())];
}

// The table is rebuilt on each call and holds addresses of the pointer members, so the result
// reads the current selection.
ShaderProgram* const* ComputeProgramSet::selection_slot(std::string_view attribute_name) const {
    const std::array<std::pair<std::string_view, ShaderProgram* const*>, 5> selection{{
        {"compute_prog_normal", &compute_prog_normal_},
        {"compute_prog_underwater", &compute_prog_underwater_},
        {"compute_prog_sky", &compute_prog_sky_},
        {"compute_prog", &compute_prog_},
        {"compute_prog_adaptive_center", &compute_prog_adaptive_center_},
    }};
    for (const auto& [name, slot] : selection) {
        if (name == attribute_name) {
            return slot;
        }
    }
    // A null result is not an error here. `program` uses it to fall back to the storable names,
    // which throw on a miss.
    return nullptr;
}

void ComputeProgramSet::store(std::string_view attribute_name, std::unique_ptr<ShaderProgram> program) {
    std::unique_ptr<ShaderProgram>& slot = storable_slot(attribute_name);
    // Storing the program a slot already holds skips the release. Otherwise any selection pointer
    // to the old program is cleared before it is released, so no pointer is left to a released
    // program.
    if (slot && slot != program) {
        forget_selected(slot.get());
        slot->release();
    }
    slot = std::move(program);
}

ShaderProgram* ComputeProgramSet::program(std::string_view attribute_name) const {
    if (ShaderProgram* const* selection = selection_slot(attribute_name)) {
        return *selection;
    }
    // `storable_slot` is non-const only because it returns a mutable reference, and only `.get()`
    // is used here. An unknown name throws ArgumentError.
    return const_cast<ComputeProgramSet*>(this)->storable_slot(attribute_name).get();
}

void ComputeProgramSet::forget_selected(const ShaderProgram* program) {
    for (ShaderProgram** slot :
         {&compute_prog_normal_, &compute_prog_underwater_, &compute_prog_sky_, &compute_prog_,
          &compute_prog_adaptive_center_}) {
        if (*slot == program) {
            *slot = nullptr;
        }
    }
    // The cached lists are purged as well, so `selected_programs` never hands out a program that
    // was just released.
    std::erase(selected_final_programs_, program);
    std::erase(selected_final_and_center_programs_, program);
}

std::vector<ShaderProgram*> ComputeProgramSet::raytrace_programs() const {
    std::vector<ShaderProgram*> programs;
    // The start-up basic slot and the nine family slots lead the storable list.
    for (std::size_t i = 0; i < 10; ++i) {
        // Empty slots are skipped. With only the start-up basic program loaded, the list has one
        // entry.
        if (storable_programs_[i]) {
            programs.push_back(storable_programs_[i].get());
        }
    }
    if (!programs.empty()) {
        return programs;
    }
    // This fallback covers the case where none of the first ten storable slots holds a program.
    programs =
        RendererBase::_unique_program_tuple({compute_prog_normal_, compute_prog_underwater_, compute_prog_sky_});
    if (!programs.empty()) {
        return programs;
    }
    return RendererBase::_unique_program_tuple({compute_prog_});
}

void ComputeProgramSet::release_all() {
    // Non-owning pointers are cleared before the owned programs are released, so nothing points at
    // them afterwards.
    compute_prog_normal_ = compute_prog_underwater_ = compute_prog_sky_ = nullptr;
    compute_prog_ = compute_prog_adaptive_center_ = nullptr;
    selected_final_programs_.clear();
    selected_final_and_center_programs_.clear();
    for (auto& program : storable_programs_) {
        if (program) {
            program->release();
            program.reset();
        }
    }
}

// --- Modes and program sets ---

RaytraceProgramSelection ComputeProgramSet::selection_for_mode(int mode, bool adaptive_targets) const {
    // Example: adaptive targets on, suffix "sky" gives "compute_prog_final_adaptive_sky" and
    // "compute_prog_adaptive_center_sky". The centre name never depends on the family.
    const auto final_and_center = [&](std::string_view suffix) {
        const std::string family = adaptive_targets ? "adaptive" : "uniform";
        return RaytraceProgramSelection{
            program(fmt::format("compute_prog_final_{}_{}", family, suffix)),
            program(fmt::format("compute_prog_adaptive_center_{}", suffix)),
        };
    };
    switch (mode) {
        case RAYTRACE_MODE_STARTUP_BASIC:
            // Start-up basic has no centre program.
            return {program("compute_prog_startup_basic"), nullptr};
        case RAYTRACE_MODE_NORMAL:
            return final_and_center("normal");
        case RAYTRACE_MODE_UNDERWATER:
            return final_and_center("underwater");
        case RAYTRACE_MODE_SKY:
            return final_and_center("sky");
        default:
            throw ArgumentError(fmt::format("Unknown compute raytrace mode: {}", mode));
    }
}

// Both cached lists are rebuilt from the new pointers. The callback then tells the owner that
// uniforms sent per selection must be sent again.
void ComputeProgramSet::apply_selection(const RaytraceProgramSelection& selection) {
    compute_prog_ = selection.final_program;
    compute_prog_adaptive_center_ = selection.adaptive_center_program;
    selected_final_programs_ = RendererBase::_unique_program_tuple({compute_prog_});
    selected_final_and_center_programs_ =
        RendererBase::_unique_program_tuple({compute_prog_, compute_prog_adaptive_center_});
    on_selection_applied_();
}

void ComputeProgramSet::set_mode(int mode, bool force, bool adaptive_targets) {
    // An unset current mode never equals `mode`, so the first call always applies.
    if (!force && compute_raytrace_mode_ == mode) {
        return;
    }
    // The selection is computed before the mode is recorded, so an unknown mode throws and leaves
    // the current mode unchanged.
    const RaytraceProgramSelection selection = selection_for_mode(mode, adaptive_targets);
    compute_raytrace_mode_ = mode;
    apply_selection(selection);
}

void ComputeProgramSet::activate_startup_basic() {
    ShaderProgram* startup = program("compute_prog_startup_basic");
    compute_prog_normal_ = compute_prog_underwater_ = compute_prog_sky_ = startup;
    // `force` is needed because the mode may already be 0 while the programs behind it changed.
    set_mode(RAYTRACE_MODE_STARTUP_BASIC, true, false);
    // Storing null releases any edge program the slot owned.
    store("adaptive_edge_prog", nullptr);
    full_shader_variants_ready_ = false;
}

void ComputeProgramSet::activate_full(ComputeShaderFamily family) {
    const std::string family_text(to_text(family));
    compute_prog_normal_ = program(fmt::format("compute_prog_final_{}_normal", family_text));
    compute_prog_underwater_ = program(fmt::format("compute_prog_final_{}_underwater", family_text));
    compute_prog_sky_ = program(fmt::format("compute_prog_final_{}_sky", family_text));
    // The mode is written directly and `apply_selection` is called, bypassing `set_mode`. The
    // selection therefore always uses the named family's normal final, whatever adaptive setting
    // the caller has.
    compute_raytrace_mode_ = RAYTRACE_MODE_NORMAL;
    apply_selection({compute_prog_normal_, program("compute_prog_adaptive_center_normal")});
}

std::vector<std::unique_ptr<ShaderProgram>> ComputeProgramSet::install_family(ComputeShaderFamily family,
                                                                              LoadedComputePrograms loaded_programs) {
    const auto slots_of = [](ComputeShaderFamily of) {
        std::set<std::string_view> slots;
        for (const ComputeShaderVariant& variant : compute_shader_variants_for_family(of)) {
            slots.insert(variant.attribute_name);
        }
        return slots;
    };
    const std::set<std::string_view> own_slots = slots_of(family);
    for (const auto& [slot, program] : loaded_programs) {
        // A null program counts as invalid too. Every entry is checked before any slot changes, so
        // a bad map leaves the set untouched.
        if (!own_slots.contains(slot) || !program) {
            throw ArgumentError(
                fmt::format("Not a program slot of the {} shader family: '{}'", to_text(family), slot));
        }
    }
    // Taken out of their slots but released only once the new family is active, since the
    // selection still points at them until then. Loaded programs arrive owned, so none of them
    // can be one of these; a slot of this family that nothing replaces keeps its program.
    std::vector<std::unique_ptr<ShaderProgram>> replaced;
    const auto take_out = [&](std::string_view slot) {
        if (std::unique_ptr<ShaderProgram>& held = storable_slot(slot)) {
            replaced.push_back(std::move(held));
        }
    };
    // The inactive family's slots are emptied even when `loaded_programs` is empty.
    for (const std::string_view slot : slots_of(inactive_compute_shader_family(family))) {
        take_out(slot);
    }
    for (auto& [slot, program] : loaded_programs) {
        take_out(slot);
        // The slot was just emptied by `take_out`, so this assignment never drops an owned
        // program.
        storable_slot(slot) = std::move(program);
    }
    loaded_compute_shader_family_ = family;
    full_shader_variants_ready_ = true;
    return replaced;
}

void ComputeProgramSet::record_full_variant_set_installed() {
    full_shader_variants_ready_ = true;
    // An empty family together with ready variants means the full set is installed, which
    // `adaptive_variants_ready` accepts.
    loaded_compute_shader_family_.reset();
}

bool ComputeProgramSet::adaptive_variants_ready() const {
    return full_shader_variants_ready_ &&
           (!loaded_compute_shader_family_ || *loaded_compute_shader_family_ == ComputeShaderFamily::ADAPTIVE);
}

// --- First-use prewarm ---

void ComputeProgramSet::mark_prewarm_pending(bool adaptive_targets) {
    // Normal is not queued, only sky and underwater.
    prewarm_pending_modes_ = {RAYTRACE_MODE_SKY, RAYTRACE_MODE_UNDERWATER};
    prewarm_requested_mode_.reset();
    prewarm_uses_adaptive_targets_ = adaptive_targets;
}

void ComputeProgramSet::after_adaptive_targets_changed(bool adaptive_targets) {
    const bool adaptive_before = prewarm_uses_adaptive_targets_;
    // Re-applying with `force` lets `selection_for_mode` pick the other family's final for the
    // same mode. Before any mode is set, nothing is applied.
    if (compute_raytrace_mode_) {
        set_mode(*compute_raytrace_mode_, true, adaptive_targets);
    }
    // The pending set is refilled only when the setting actually flipped after the full variants
    // were ready. Otherwise only the remembered setting changes.
    if (full_shader_variants_ready_ && adaptive_targets != adaptive_before) {
        mark_prewarm_pending(adaptive_targets);
    } else {
        prewarm_uses_adaptive_targets_ = adaptive_targets;
    }
}

std::optional<int> ComputeProgramSet::next_prewarm_mode() const {
    // A request counts only while its mode is still pending. A stale request falls through to the
    // default order.
    if (prewarm_requested_mode_ && prewarm_pending_modes_.contains(*prewarm_requested_mode_)) {
        return prewarm_requested_mode_;
    }
    // Without a request, prewarm runs only while the normal mode is current, including when no
    // mode is set yet.
    if (compute_raytrace_mode_ != RAYTRACE_MODE_NORMAL) {
        return std::nullopt;
    }
    for (const int mode : {RAYTRACE_MODE_SKY, RAYTRACE_MODE_UNDERWATER}) {
        if (prewarm_pending_modes_.contains(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

std::optional<int> ComputeProgramSet::take_next_prewarm_mode() {
    const std::optional<int> mode = next_prewarm_mode();
    if (mode) {
        // The request is cleared even when the mode came from the default order.
        prewarm_pending_modes_.erase(*mode);
        prewarm_requested_mode_.reset();
    }
    return mode;
}

void ComputeProgramSet::clear_prewarm() {
    prewarm_pending_modes_.clear();
    prewarm_requested_mode_.reset();
}

}  // namespace voxmire
