// The renderer's anti-aliasing settings (mode, samples, FXAA) and the adaptive targets kept in
// step with them: after a mode or sample change the backend writes its uniforms, its adaptive
// targets are created or released for the current render size, and it hears of the change.
// RendererBase owns one and passes itself as the listener; main thread only.
#pragma once

#include <optional>
#include <string_view>

#include "core/rendering/scene_renderer.hpp"
#include "core/settings_values.hpp"

namespace voxmire {

// The backend's side: the hooks the anti-aliasing part calls, named as the backends know them.
class AntialiasingListener {
public:
    // False while the backend cannot draw the adaptive family yet; no adaptive targets then.
    virtual bool _adaptive_antialiasing_variants_ready() { return true; }
    // Writes the anti-aliasing uniforms after a mode or sample change.
    virtual void _upload_antialiasing_uniforms() = 0;
    virtual bool _has_current_adaptive_antialiasing_targets() = 0;
    virtual void _create_adaptive_antialiasing_targets() = 0;
    // Releases what exists and makes the adaptive target size absent; harmless when none exist.
    virtual void _release_adaptive_antialiasing_targets() = 0;
    virtual void _reset_adaptive_antialiasing_target_refs() = 0;
    virtual void _after_antialiasing_settings_changed() {}

protected:
    ~AntialiasingListener() = default;
};

class AntialiasingState {
public:
    explicit AntialiasingState(AntialiasingListener& listener) : listener_(listener) {}
    AntialiasingState(const AntialiasingState&) = delete;
    AntialiasingState& operator=(const AntialiasingState&) = delete;

    // 1, 2 or 4: truncated, at most 1 gives 1, 2 gives 2, above 2 gives 4; non-finite gives 1.
    static int normalize_samples(double samples);
    // A text that is not a whole number gives 1.
    static int normalize_samples(std::string_view samples);
    // ArgumentError for a text other than off, uniform or adaptive (case and spaces ignored).
    static AntialiasingMode normalize_mode(std::string_view mode);

    // Takes the construction values without calling the listener.
    void adopt(AntialiasingMode mode, double samples, bool fxaa_enabled);
    // Each stores the value, then uploads the uniforms, syncs the targets for `render_size`
    // and tells the listener.
    void set_samples(double samples, PixelSize render_size);
    void set_mode(AntialiasingMode mode, PixelSize render_size);
    void set_fxaa_enabled(bool enabled) { fxaa_enabled_ = enabled; }

    AntialiasingMode mode() const { return mode_; }
    int samples() const { return samples_; }
    bool fxaa_enabled() const { return fxaa_enabled_; }
    // 1 while the mode is OFF, else the samples.
    int effective_samples() const { return mode_ == AntialiasingMode::OFF ? 1 : samples_; }
    bool uses_adaptive_targets();

    // The render size the adaptive targets were made for; absent while none exist.
    const std::optional<PixelSize>& adaptive_target_size() const { return adaptive_target_size_; }
    void set_adaptive_target_size(std::optional<PixelSize> size) { adaptive_target_size_ = size; }
    // Forgets the backend's target references and the target size (construction).
    void forget_adaptive_targets();
    // Has the backend release the targets (a resize makes them again).
    void release_adaptive_targets() { listener_._release_adaptive_antialiasing_targets(); }
    // Creates the targets for `render_size` when they are in use and not current; releases
    // them when not in use.
    void sync_adaptive_targets(PixelSize render_size);

private:
    void after_change(PixelSize render_size);

    AntialiasingListener& listener_;
    AntialiasingMode mode_ = AntialiasingMode::UNIFORM;
    int samples_ = 1;
    bool fxaa_enabled_ = true;
    std::optional<PixelSize> adaptive_target_size_;
};

}  // namespace voxmire
