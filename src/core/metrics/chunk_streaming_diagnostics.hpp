// The chunk-streaming diagnostics collector as chunk streaming and the saves see it. It is
// optional: present only when the chunk-streaming report is asked for on the command line.
// Every operation adds to counters under the collector's own lock, returns nothing and may be
// called from any thread.
#pragma once

#include <cstdint>

#include "world/chunk_snapshot_load_timing.hpp"

namespace voxmire {

class ChunkStreamingDiagnostics {
public:
    virtual ~ChunkStreamingDiagnostics() = default;

    // Adds `count` (negative counts as 0) to the interval's region file reads.
    virtual void record_region_file_reads(std::int64_t count = 1) = 0;
    // Adds the seven durations of one start-up region read to the start-up loading totals.
    virtual void record_startup_snapshot_load_timing(const ChunkSnapshotLoadTiming& timing) = 0;
};

}  // namespace voxmire
