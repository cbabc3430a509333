// The compute renderer as the family loader's host and as the shader controller's family
// renderer: one object owned by the renderer, forwarding to its program slots and to the loader.
#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/compute_shader_binary_loader.hpp"
#include "core/rendering/shader_family_renderer.hpp"
#include "core/shader_compiler/shader_program.hpp"

namespace voxmire {

// One object serves as both the binary loader's host and the controller's family renderer,
// forwarding each call to the owning renderer.
class ComputeRenderer::ShaderFamilies final : public ComputeShaderFamilyHost,
                                                 public LoaderBackedShaderFamilyRenderer {
public:
    // Base classes are built before members, so the family-renderer base receives `loader` before
    // that member exists and may only keep the reference while construction runs. The loader gets
    // this object as its host, the shader directory and entry-point factory from the options, and
    // no cache directory.
    ShaderFamilies(ComputeRenderer& renderer, const ComputeRendererOptions& options)
        : LoaderBackedShaderFamilyRenderer(loader),
          renderer_(renderer),
          loader(*this, ComputeShaderBinaryLoaderOptions{.shader_dir = options.shader_dir,
                                                         .cache_dir = std::nullopt,
                                                         .raw_opengl_factory = options.raw_opengl_factory}) {}

    // --- The loader's host ---
    bool full_shader_variants_ready() const override { return renderer_.full_shader_variants_ready(); }
    std::optional<ComputeShaderFamily> loaded_compute_shader_family() const override {
        return renderer_.loaded_compute_shader_family();
    }
    // As a nested class it writes the renderer's private program set and defer flag directly.
    void _record_full_shader_variant_set_installed() override {
        renderer_.program_set_.record_full_variant_set_installed();
    }
    void _clear_defer_full_shader_compile() override { renderer_.defer_full_shader_compile_ = false; }
    void _set_compiled_compute_shader_program(std::string_view attribute_name,
                                              std::unique_ptr<ShaderProgram> program) override {
        renderer_._set_compiled_compute_shader_program(attribute_name, std::move(program));
    }
    void _activate_full_compute_programs() override { renderer_._activate_full_compute_programs(); }
    // Each program is moved out of the loader's map into the renderer's program container under
    // the same slot name, leaving the incoming map's pointers empty.
    void _replace_compute_shader_family_programs(
        ComputeShaderFamily family, std::map<std::string, std::unique_ptr<ShaderProgram>> programs) override {
        LoadedComputePrograms loaded;
        for (auto& [slot, program] : programs) {
            loaded.emplace(slot, std::move(program));
        }
        renderer_._replace_compute_shader_family_programs(family, std::move(loaded));
    }
    void _sync_adaptive_antialiasing_targets() override { renderer_._sync_adaptive_antialiasing_targets(); }
    void _setup_static_compute_bindings() override { renderer_._setup_static_compute_bindings(); }
    void _mark_full_shader_first_use_prewarm_pending() override {
        renderer_._mark_full_shader_first_use_prewarm_pending();
    }

    // --- What the controller and the start-up services ask ---
    bool supports_compute_shader_families() const override { return renderer_.supports_compute_shader_families(); }
    std::optional<ShaderBinaryCacheEntry> startup_basic_cache_entry() const override {
        const std::optional<StartupBasicProgramPreparation>& preparation = renderer_.startup_basic_program_preparation_;
        // No start-up basic preparation means no cache entry to report.
        return preparation ? preparation->cache_entry : std::nullopt;
    }
    void prewarm_active_compute_shader_family(const RenderSceneView& scene, const CameraView& camera,
                                              const ModeCompleteCallback& on_mode_complete) override {
        renderer_.prewarm_active_compute_shader_family(scene, camera, on_mode_complete);
    }
    std::optional<ComputeDispatchState> first_dispatch_state(ComputeShaderFamily family) const override {
        // The optional is always filled here, since the renderer computes a state for any family.
        return renderer_.first_dispatch_state(family);
    }

private:
    // The renderer owns this object through `shader_families_`, so the reference stays valid for
    // this object's whole life.
    ComputeRenderer& renderer_;

public:
    // After the renderer reference, which the loader's host calls reach through.
    ComputeShaderBinaryLoader loader;
};

// Defined where `ShaderFamilies` is complete, so the header's `unique_ptr` can hold the incomplete
// type.
void ComputeRenderer::ShaderFamiliesDeleter::operator()(ShaderFamilies* families) const { delete families; }

void ComputeRenderer::_create_shader_families(const ComputeRendererOptions& options) {
    // Replaces and destroys any previous instance, along with its loader.
    shader_families_.reset(new ShaderFamilies(*this, options));
}

// Requires `_create_shader_families` to have run; before then `shader_families_` is empty.
ShaderFamilyRenderer& ComputeRenderer::shader_family_renderer() { return *shader_families_; }

ComputeShaderBinaryLoader& ComputeRenderer::shader_binary_loader() { return shader_families_->loader; }

const ComputeShaderBinaryLoader& ComputeRenderer::shader_binary_loader() const { return shader_families_->loader; }

}  // namespace voxmire
