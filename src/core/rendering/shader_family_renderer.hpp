// What the shader start-up services and the advanced shader controller ask of the running
// renderer: whether it has anti-aliasing shader families at all, the step-wise family loader,
// the blocking prewarm of the installed family and the identities the cache prune keeps.
// A backend without families answers false to `supports_compute_shader_families` and is asked
// nothing else. Main thread, with the renderer's OpenGL context current.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/rendering/compute_shader_binary_loader.hpp"
#include "core/shader_compiler/compute_dispatch_state.hpp"

namespace voxmire {

class RenderSceneView;
struct CameraView;

class ShaderFamilyRenderer {
public:
    virtual ~ShaderFamilyRenderer() = default;

    virtual bool supports_compute_shader_families() const = 0;

    // The family operations of the binary loader.
    virtual bool is_compute_shader_family_ready(ComputeShaderFamily family) const = 0;
    virtual bool begin_compute_shader_family_binary_cache_load(ComputeShaderFamily family) = 0;
    virtual bool preflight_compute_shader_family_binary_cache(ComputeShaderFamily family) = 0;
    virtual bool has_pending_full_shader_binary_cache_preflight() const = 0;
    virtual bool has_pending_full_shader_binary_cache_load() const = 0;
    virtual bool load_next_full_shader_binary_cache_variant() = 0;
    virtual bool cancel_pending_full_shader_binary_cache_load() = 0;
    virtual std::string _compute_program_binary_cache_source(std::string_view shader_name) const = 0;
    virtual const std::optional<FullShaderBinaryCachePreflight>& full_shader_binary_cache_preflight() const = 0;
    // The compaction default that precompile workers receive.
    virtual bool compact_shader_compile_source() const = 0;

    // The pair the start-up basic program was loaded from or written to; absent when its cache
    // write failed.
    virtual std::optional<ShaderBinaryCacheEntry> startup_basic_cache_entry() const = 0;

    // Prewarms normal, sky and underwater in that order; with a callback, waits for the GPU
    // after each and reports (modes completed, 3). Without full programs it returns at once.
    using ModeCompleteCallback = std::function<void(int completed, int total)>;
    virtual void prewarm_active_compute_shader_family(const RenderSceneView& scene, const CameraView& camera,
                                                      const ModeCompleteCallback& on_mode_complete) = 0;

    // What the family's programs will have bound at their first dispatch, for precompile
    // workers to rebuild; absent when the renderer cannot tell (then the workers only compile).
    virtual std::optional<ComputeDispatchState> first_dispatch_state(ComputeShaderFamily) const {
        return std::nullopt;
    }

protected:
    ShaderFamilyRenderer() = default;
    ShaderFamilyRenderer(const ShaderFamilyRenderer&) = default;
    ShaderFamilyRenderer& operator=(const ShaderFamilyRenderer&) = default;
};

// A family renderer whose loader operations are those of a binary loader it is given; the
// deriving class owns the loader and answers the rest.
class LoaderBackedShaderFamilyRenderer : public ShaderFamilyRenderer {
public:
    LoaderBackedShaderFamilyRenderer(const LoaderBackedShaderFamilyRenderer&) = delete;
    LoaderBackedShaderFamilyRenderer& operator=(const LoaderBackedShaderFamilyRenderer&) = delete;

    bool is_compute_shader_family_ready(ComputeShaderFamily family) const override;
    bool begin_compute_shader_family_binary_cache_load(ComputeShaderFamily family) override;
    bool preflight_compute_shader_family_binary_cache(ComputeShaderFamily family) override;
    bool has_pending_full_shader_binary_cache_preflight() const override;
    bool has_pending_full_shader_binary_cache_load() const override;
    bool load_next_full_shader_binary_cache_variant() override;
    bool cancel_pending_full_shader_binary_cache_load() override;
    std::string _compute_program_binary_cache_source(std::string_view shader_name) const override;
    const std::optional<FullShaderBinaryCachePreflight>& full_shader_binary_cache_preflight() const override;
    bool compact_shader_compile_source() const override;

protected:
    // Only the reference is kept, so a loader the deriving class constructs later may be named.
    explicit LoaderBackedShaderFamilyRenderer(ComputeShaderBinaryLoader& loader) : family_loader_(loader) {}

private:
    ComputeShaderBinaryLoader& family_loader_;
};

// The family view of a backend without families (macOS): nothing is ever ready, pending,
// loaded or prewarmed, so the controller and the services reduce to applying settings at once.
class RendererWithoutShaderFamilies final : public ShaderFamilyRenderer {
public:
    bool supports_compute_shader_families() const override { return false; }
    bool is_compute_shader_family_ready(ComputeShaderFamily) const override { return false; }
    bool begin_compute_shader_family_binary_cache_load(ComputeShaderFamily) override { return false; }
    bool preflight_compute_shader_family_binary_cache(ComputeShaderFamily) override { return false; }
    bool has_pending_full_shader_binary_cache_preflight() const override { return false; }
    bool has_pending_full_shader_binary_cache_load() const override { return false; }
    bool load_next_full_shader_binary_cache_variant() override { return false; }
    bool cancel_pending_full_shader_binary_cache_load() override { return false; }
    // StateError: a backend without families has no cached compute programs.
    std::string _compute_program_binary_cache_source(std::string_view shader_name) const override;
    const std::optional<FullShaderBinaryCachePreflight>& full_shader_binary_cache_preflight() const override {
        return no_preflight_;
    }
    bool compact_shader_compile_source() const override { return false; }
    std::optional<ShaderBinaryCacheEntry> startup_basic_cache_entry() const override { return std::nullopt; }
    void prewarm_active_compute_shader_family(const RenderSceneView&, const CameraView&,
                                              const ModeCompleteCallback&) override {}

private:
    std::optional<FullShaderBinaryCachePreflight> no_preflight_;
};

}  // namespace voxmire
