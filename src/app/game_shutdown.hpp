// The end of a game session: stop the background shader work and the frame profile, stop the
// world's loading and generation, save the world with a full flush whatever stopping raised,
// then prune stale shader binaries. Called once by the game's main on the main thread, after
// the loop or after a failure from the initial chunk window on.
#pragma once

#include "app/game_session_interfaces.hpp"

namespace voxmire {

class ChunkStreamingDiagnosticsCollector;
class GameplayProfiler;

// Stops the world's runtime generation and, even when that fails, saves the world waiting for
// every chunk and mob page; with diagnostics, prints one forced chunk-streaming report after the
// save. The save's error propagates first; otherwise the stop's error after the save.
void shutdown_scene_and_save_world(GameScene& scene, ChunkStreamingDiagnosticsCollector* chunk_streaming_diagnostics);

// Closes the shader-family controller and the gameplay profile, then stops generation and saves
// as above even when closing failed (the world is never left unsaved for them), then prunes the
// shader binary cache when nothing failed (a failed prune is only logged). The save's error
// wins; otherwise the first error of the earlier steps propagates once the world is saved.
void shutdown_game_session(GameShaderController& advanced_shaders, GameplayProfiler* gameplay_profiler,
                           GameScene& scene, ChunkStreamingDiagnosticsCollector* chunk_streaming_diagnostics);

}  // namespace voxmire
