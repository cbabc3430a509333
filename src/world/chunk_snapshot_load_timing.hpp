// How long one region read took, phase by phase; reported once per region read that ends
// without an error, on the reading thread.
#pragma once

#include <functional>

namespace voxmire {

struct ChunkSnapshotLoadTiming {
    // The test whether the region file exists (0 when the missing-region set answers).
    double file_check_seconds = 0.0;
    // Counting the read and opening the archive.
    double npz_open_seconds = 0.0;
    // The member check and reading the four header members.
    double metadata_read_seconds = 0.0;
    // Reading "coords", "blocks" and "fluid_state".
    double array_read_seconds = 0.0;
    double header_validation_seconds = 0.0;
    double array_validation_seconds = 0.0;
    // Building the returned (and cached) snapshots.
    double copy_seconds = 0.0;

    friend bool operator==(const ChunkSnapshotLoadTiming&, const ChunkSnapshotLoadTiming&) = default;
};

// Called on the reading thread; must be safe to call from several threads at once.
using ChunkSnapshotLoadTimingRecorder = std::function<void(const ChunkSnapshotLoadTiming&)>;

}  // namespace voxmire
