// What chunk streaming needs of a renderer: the GPU voxel volume's geometry, single-chunk
// uploads, the loaded bounds, and optional bulk uploads, upload batches and the pending-window
// path (entering chunks written into spare ring slots ahead of a window move, made visible at
// the commit). Both backends implement it; the synchroniser of chunk streaming is its only
// caller of the upload operations and reads the capability answers once.
//
// Every operation belongs to the main thread, which owns the OpenGL context. An optional
// operation whose capability answers false must not be called; the defaults raise StateError.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "core/render_distances.hpp"

namespace voxmire {

class Chunk;

// A world voxel position (x, y, z).
using VoxelPosition = std::array<std::int64_t, 3>;

// The visible window in world voxels: inclusive minimum, exclusive maximum, whole chunks.
struct LoadedWorldBounds {
    VoxelPosition min_voxel{};
    VoxelPosition max_voxel{};

    friend bool operator==(const LoadedWorldBounds&, const LoadedWorldBounds&) = default;
};

class ChunkUploadRenderer {
public:
    virtual ~ChunkUploadRenderer() = default;

    // Voxels per chunk axis; the chunk manager is built with it.
    virtual int chunk_size() const = 0;
    // The coarse mask's cell edge the workers must build, or nothing for no coarse mask.
    virtual std::optional<int> coarse_scale() const = 0;
    // Whether the workers must precompute each chunk's highest occupied Y.
    virtual bool uses_highest_occupied_y_acceleration() const = 0;

    virtual bool render_distances_match(RenderDistances distances) const = 0;
    // Rebuilds the voxel volume for other distances; false (and nothing done) when they match.
    virtual bool set_render_distances(RenderDistances distances) = 0;
    // Empties every ring slot; the render distances and the loaded bounds stay.
    virtual void clear_voxel_volume() = 0;
    // Chunk-aligned bounds spanning exactly the active window, else an ArgumentError before
    // anything changes. Every chunk inside them must already be uploaded.
    virtual void set_loaded_world_bounds(const VoxelPosition& loaded_min_voxel, const VoxelPosition& loaded_max_voxel) = 0;

    // Writes the chunk into its ring slot; false when the slot already held its current data.
    virtual bool upload_chunk(Chunk& chunk) = 0;

    virtual bool supports_bulk_chunk_upload() const { return false; }
    // The number of chunks that needed writing.
    virtual std::size_t upload_chunks(std::span<const std::shared_ptr<Chunk>> chunks);

    virtual bool supports_chunk_upload_batches() const { return false; }
    // A nestable batch: derived values are published once, at the outermost end. An end without
    // a begin is a StateError.
    virtual void begin_chunk_upload_batch();
    virtual void end_chunk_upload_batch();

    // The pending-window path: a pending batch writes entering chunks into spare slots outside
    // the loaded bounds without changing what is visible; prepare_pending_window_upload is
    // called once per update after the last such upload until it answers true; right after the
    // new bounds are set, complete_pending_window_upload publishes what the batches deferred.
    virtual bool supports_pending_window_upload() const { return false; }
    virtual void begin_pending_window_upload_batch();
    virtual void end_pending_window_upload_batch();
    virtual void complete_pending_window_upload();
    virtual bool prepare_pending_window_upload(double budget_ms);
    virtual bool pending_window_upload_is_prepared() const;
    // Called whenever the pending window is replaced or abandoned.
    virtual void reset_pending_window_upload_preparation();
};

}  // namespace voxmire
