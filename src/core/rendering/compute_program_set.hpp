// The compute backend's programs: the twelve slots a loader fills, the three per-mode finals and
// the selected final and centre programs, the current mode, which family is installed and whether
// the full variants are ready, and the modes that still await their first-use prewarm.
//
// ComputeRenderer owns one. The set holds programs and decides; the renderer resets its uniform
// cache before an activation, dispatches, and hears through `on_selection_applied` that the
// per-selection uniforms must be sent again. Whether adaptive targets are in use is the
// renderer's to say, so each call that depends on it takes it. Main thread only; releasing a
// program needs the renderer's context current.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/rendering/compute_shader_variants.hpp"
#include "core/rendering/frame_state.hpp"
#include "core/shader_compiler/shader_program.hpp"

namespace voxmire {

class ComputeProgramSet {
public:
    static constexpr int RAYTRACE_MODE_STARTUP_BASIC = 0;
    static constexpr int RAYTRACE_MODE_NORMAL = 2;
    static constexpr int RAYTRACE_MODE_UNDERWATER = 3;
    static constexpr int RAYTRACE_MODE_SKY = 4;

    // The slots a loader may fill, in the order of the ray-trace program set after the start-up
    // basic slot, then the three programs outside that set.
    static constexpr std::array<std::string_view, 12> STORABLE_PROGRAM_SLOTS{
        "compute_prog_startup_basic",          "compute_prog_final_uniform_normal",
        "compute_prog_final_uniform_underwater", "compute_prog_final_uniform_sky",
        "compute_prog_final_adaptive_normal",  "compute_prog_final_adaptive_underwater",
        "compute_prog_final_adaptive_sky",     "compute_prog_adaptive_center_normal",
        "compute_prog_adaptive_center_underwater", "compute_prog_adaptive_center_sky",
        "adaptive_edge_prog",                  "coarse_distance_prog",
    };

    // Loaded programs by slot name.
    using LoadedComputePrograms = std::map<std::string, std::unique_ptr<ShaderProgram>, std::less<>>;

    explicit ComputeProgramSet(std::function<void()> on_selection_applied)
        : on_selection_applied_(std::move(on_selection_applied)) {}
    ComputeProgramSet(const ComputeProgramSet&) = delete;
    ComputeProgramSet& operator=(const ComputeProgramSet&) = delete;

    // --- Slots ---
    // One of STORABLE_PROGRAM_SLOTS; an owned program that the slot held before is released.
    // ArgumentError "Unknown compute shader program attribute: '{name}'" for any other name.
    void store(std::string_view attribute_name, std::unique_ptr<ShaderProgram> program);
    // The program in a storable or a selection slot ("compute_prog", "compute_prog_normal"...),
    // nullptr when empty; ArgumentError as above for an unknown name.
    ShaderProgram* program(std::string_view attribute_name) const;
    // The ray-trace program set: the start-up basic program and the nine family programs that
    // exist; when all ten are empty the mode programs, else the selected one.
    std::vector<ShaderProgram*> raytrace_programs() const;
    // The selected final program, plus its centre program while adaptive targets are in use.
    const std::vector<ShaderProgram*>& selected_programs(bool adaptive_targets) const {
        return adaptive_targets ? selected_final_and_center_programs_ : selected_final_programs_;
    }
    ShaderProgram* selected_final() const { return compute_prog_; }
    ShaderProgram* selected_center() const { return compute_prog_adaptive_center_; }
    // Empties every slot, releasing the programs it owns.
    void release_all();

    // --- Modes and program sets ---
    // ArgumentError "Unknown compute raytrace mode: {mode}" for a mode outside 0, 2, 3, 4.
    RaytraceProgramSelection selection_for_mode(int mode, bool adaptive_targets) const;
    // Asking for the current mode without `force` changes nothing.
    void set_mode(int mode, bool force, bool adaptive_targets);
    // The three mode programs become the start-up basic program, mode 0 with force, no edge
    // program, full variants not ready. The caller resets its uniform cache first.
    void activate_startup_basic();
    // The family's three finals become the mode programs and the normal selection is applied.
    // The caller resets its uniform cache first.
    void activate_full(ComputeShaderFamily family);
    // Stores the loaded programs of `family`, empties the other family's slots and records the
    // family as installed and the full variants as ready; returns the programs taken out, which
    // the caller releases once it activated the family. ArgumentError
    // "Not a program slot of the {family} shader family: '{slot}'" before any change.
    std::vector<std::unique_ptr<ShaderProgram>> install_family(ComputeShaderFamily family,
                                                               LoadedComputePrograms loaded_programs);
    void record_full_variant_set_installed();
    std::optional<int> compute_raytrace_mode() const { return compute_raytrace_mode_; }
    bool full_shader_variants_ready() const { return full_shader_variants_ready_; }
    void set_full_shader_variants_ready(bool ready) { full_shader_variants_ready_ = ready; }
    std::optional<ComputeShaderFamily> loaded_compute_shader_family() const { return loaded_compute_shader_family_; }
    // Only with the full variants ready and the adaptive family (or the full set) installed.
    bool adaptive_variants_ready() const;

    // --- First-use prewarm ---
    // Pending: sky and underwater; nothing requested.
    void mark_prewarm_pending(bool adaptive_targets);
    // Re-applies the current mode (the final switches variant) and marks the prewarm pending when
    // the use of adaptive targets changed with the full variants ready.
    void after_adaptive_targets_changed(bool adaptive_targets);
    void request_prewarm_mode(std::optional<int> mode) { prewarm_requested_mode_ = mode; }
    // The requested mode while pending; else, in the normal mode, sky then underwater if pending.
    std::optional<int> next_prewarm_mode() const;
    // The next mode, taken out of the pending set; the request is cleared.
    std::optional<int> take_next_prewarm_mode();
    void clear_prewarm();
    // Remembers the use of adaptive targets that a later change is compared with.
    void note_adaptive_targets(bool adaptive_targets) { prewarm_uses_adaptive_targets_ = adaptive_targets; }
    const std::set<int>& full_shader_first_use_prewarm_pending_modes() const { return prewarm_pending_modes_; }

private:
    std::unique_ptr<ShaderProgram>& storable_slot(std::string_view attribute_name);
    ShaderProgram* const* selection_slot(std::string_view attribute_name) const;
    void apply_selection(const RaytraceProgramSelection& selection);
    // Empties every selection slot that points at `program`.
    void forget_selected(const ShaderProgram* program);

    std::function<void()> on_selection_applied_;
    // Storable slots in STORABLE_PROGRAM_SLOTS order.
    std::array<std::unique_ptr<ShaderProgram>, STORABLE_PROGRAM_SLOTS.size()> storable_programs_;
    // Selection slots: not owned, always one of the storable programs or empty.
    ShaderProgram* compute_prog_normal_ = nullptr;
    ShaderProgram* compute_prog_underwater_ = nullptr;
    ShaderProgram* compute_prog_sky_ = nullptr;
    ShaderProgram* compute_prog_ = nullptr;
    ShaderProgram* compute_prog_adaptive_center_ = nullptr;
    std::vector<ShaderProgram*> selected_final_programs_;
    std::vector<ShaderProgram*> selected_final_and_center_programs_;

    std::optional<int> compute_raytrace_mode_;
    bool full_shader_variants_ready_ = true;
    std::optional<ComputeShaderFamily> loaded_compute_shader_family_;
    std::set<int> prewarm_pending_modes_;
    std::optional<int> prewarm_requested_mode_;
    bool prewarm_uses_adaptive_targets_ = false;
};

}  // namespace voxmire
