/*
 * Exposes the executable's worker table: block-light rebuild and chunk generation, each paired
 * with its entry function.
 */
#include "app/game_worker_kinds.hpp"

#include "world/chunk_streaming/chunk_loading/chunk_generation_worker.hpp"
#include "world/lighting/block_light_rebuild_worker.hpp"

namespace voxmire {

std::span<const WorkerKind> game_worker_kinds() {
    // Static storage, so the returned span stays valid for the whole program.
    static constexpr WorkerKind kinds[] = {{BLOCK_LIGHT_REBUILD_WORKER_KIND, run_block_light_rebuild_worker},
                                           {CHUNK_GENERATION_WORKER_KIND, run_chunk_generation_worker}};
    return kinds;
}

}  // namespace voxmire
