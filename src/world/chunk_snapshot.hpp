// The detached, saveable copy of one chunk's blocks and fluid states: the unit of chunk
// persistence. A snapshot owns its two arrays by value, so it shares nothing with a live chunk
// or a cache and may be read on another thread while the chunk goes on changing. Its arrays
// have the chunk shape by type; only arrays read from outside (files) need checking.
#pragma once

#include "world/chunk_coord.hpp"

namespace voxmire {

struct ChunkSnapshot {
    ChunkCoord coord;
    ChunkBytes blocks{};
    ChunkBytes fluid_state{};

    friend bool operator==(const ChunkSnapshot&, const ChunkSnapshot&) = default;
};

}  // namespace voxmire
