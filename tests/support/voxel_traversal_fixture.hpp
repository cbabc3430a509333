// Voxel traversal fixtures for tests and benchmarks: a generated chunk window with injected
// fluids and plants, lit by the real sky-light build (and, with placed lights, by the real
// block-light flood of those and of the window's glowing blocks), uploaded through the GL test renderer's
// chunk path and given its coarse distances by the real distance pass; a probe binder; and CPU
// references of the visible-ray query and of shadow visibility, written from what they must find,
// each as one fine walk over the clipped interval with no coarse level, plus a coarse-and-fine
// walk of the visible query for rays whose boundary ties decide the result. The visible reference
// treats every non-skipped block as a cube (probes bind no cross-plane mask, so the shader does
// the same), fluids too unless asked for their surfaces; the shadow reference knows which blocks
// are plants.
// The window needs a current OpenGL context (its renderer's); main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "support/coarse_distance_field.hpp"
#include "support/gl_test_renderer.hpp"
#include "support/shader_probe.hpp"
#include "world/chunk.hpp"
#include "world/placed_item.hpp"

namespace voxmire::testing {

struct VoxelEdit {
    std::array<int, 3> voxel{};
    std::uint8_t block = 0;
    std::uint8_t fluid_state = 0;
};

struct TraversalWindowOptions {
    std::int64_t seed = 1337;
    int render_distance = 1;
    // Chunk at the window's centre; its Y is chosen at the terrain surface when absent.
    std::int64_t center_chunk_x = 0;
    std::optional<std::int64_t> center_chunk_y{};
    std::int64_t center_chunk_z = 0;
    // Source, flowing and falling water, lava and tall grass placed at the surface.
    bool inject_features = true;
    // False leaves every chunk air, for hand-built scenes made of `edits` alone.
    bool generate_terrain = true;
    // Applied last, in order; each voxel must lie inside the window.
    std::vector<VoxelEdit> edits{};
    // Light-giving placed items (torches) whose cells lie inside the window. With any, the game's
    // block-light flood lights the window from them and its emissive blocks before the upload;
    // without, the window has no block light.
    std::vector<PlacedItem> placed_lights{};
    // The renderer's window, for tests that present a picture into it.
    PixelSize window_size{32, 32};
};

// What the CPU references read of a loaded window: its bounds, its highest occupied Y as the
// renderer tracks it, and its blocks.
class ReferenceVoxelWindow {
public:
    virtual ~ReferenceVoxelWindow() = default;
    virtual std::array<int, 3> min_voxel() const = 0;
    virtual std::array<int, 3> max_voxel() const = 0;
    virtual std::int64_t loaded_max_occupied_y() const = 0;
    virtual std::uint8_t block(std::array<int, 3> voxel) const = 0;
    virtual std::uint8_t fluid_state(std::array<int, 3> voxel) const = 0;
    bool is_inside(std::array<int, 3> voxel) const;
};

class TraversalWindow final : public ReferenceVoxelWindow {
public:
    explicit TraversalWindow(const TraversalWindowOptions& options);
    TraversalWindow(const TraversalWindow&) = delete;
    TraversalWindow& operator=(const TraversalWindow&) = delete;
    ~TraversalWindow();

    GlTestRenderer& renderer() { return *renderer_; }
    std::array<int, 3> min_voxel() const override { return min_voxel_; }
    std::array<int, 3> max_voxel() const override { return max_voxel_; }
    // The window's highest non-air voxel as the renderer tracks it.
    std::int64_t loaded_max_occupied_y() const override;
    std::uint8_t block(std::array<int, 3> voxel) const override;
    std::uint8_t fluid_state(std::array<int, 3> voxel) const override;
    // The chunk's published sky-light level of the cell (0 without an array or outside the window).
    int sky_light_level(std::array<int, 3> voxel) const;
    // The cell's packed RGB 3-3-2 block light (0 without an array or outside the window).
    std::uint8_t packed_block_light(std::array<int, 3> voxel) const;
    // Whether the renderer's block-light volume holds any lit chunk.
    bool has_block_light() const;

    // Writes every volume uniform the probe declares and binds the volume textures and the sun
    // distance texture at the interface's units; no cross-plane mask and no atlas.
    void bind(ShaderProbe& probe) const;
    // The game's cross-plane block mask, for probes whose rules depend on it.
    static void bind_cross_plane_mask(ShaderProbe& probe);

private:
    const Chunk* chunk_of(std::array<int, 3> voxel) const;

    std::unique_ptr<GlTestRenderer> renderer_;
    std::unique_ptr<CoarseDistanceFieldDriver> distance_pass_;
    std::map<std::array<std::int64_t, 3>, std::shared_ptr<Chunk>> chunks_;
    std::array<int, 3> min_voxel_{};
    std::array<int, 3> max_voxel_{};
};

struct ReferenceRayState {
    bool camera_underwater = false;
    bool camera_in_lava = false;
    bool skip_water = false;
    // Fluid cells show their rendered surface (levelled or sloped top, the cube faces that are
    // not internal liquid boundaries) instead of a full cube; a ray that misses it goes on.
    bool fluid_surfaces = false;
};

struct ReferenceCandidate {
    bool hit = false;
    double t = 0.0;
    std::array<int, 3> voxel{};
    std::uint8_t block = 0;
    int side = 0;
    // A fluid's top plane was hit: its face is the top, whatever the side.
    bool fluid_top = false;
    // Two boundary distances of a deciding step lay within the tolerance: float rounding may
    // legitimately pick either voxel.
    bool degenerate = false;
};

// Tolerance within which two boundary distances make a step ambiguous.
inline constexpr double REFERENCE_DEGENERATE_TOLERANCE = 1e-4;

// The first visible cube face along the ray inside the window, or no hit; `maximum_t` bounds the
// query exclusively.
ReferenceCandidate reference_visible_candidate(const ReferenceVoxelWindow& window, std::array<double, 3> origin,
                                               std::array<double, 3> direction, const ReferenceRayState& state,
                                               double maximum_t = 1e30);

// The same query as the traversal without distance jumps and without the column-top prefix runs
// it: a coarse walk over 4 x 4 x 4 cells whose boundary ties go to X, then Y, then Z, and in each
// cell holding a block the ray can see a fine walk whose ties go to Z, then Y, then X. A tie that
// holds in every precision (boundaries of equal direction components, or both at the start) is
// decided by those orders; any other decision within the tolerance marks the result degenerate,
// as does a ray that starts outside the window. Cross-plane blocks are their two diagonal planes
// with every texel opaque; a plane hit reports side -1. Fluids are cubes or skipped.
ReferenceCandidate reference_coarse_walk_candidate(const ReferenceVoxelWindow& window, std::array<double, 3> origin,
                                                   std::array<double, 3> direction, const ReferenceRayState& state);

struct ReferenceShadow {
    bool occluded = false;
    // A deciding step, or a blocker entered at the limit, lay within the tolerance.
    bool degenerate = false;
};

// Whether a voxel blocks the ray below `max_t` (and inside the window, below the highest occupied
// Y): water and cross-plane plants never, lava unless the camera is in lava, any other block.
ReferenceShadow reference_shadow_occluded(const ReferenceVoxelWindow& window, std::array<double, 3> origin,
                                          std::array<double, 3> direction, double max_t, bool camera_in_lava);

}  // namespace voxmire::testing
