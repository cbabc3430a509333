/*
 * Ends a session in a fixed order. Errors from closing the shader controller and the profiler, and
 * from stopping generation, are collected while the remaining steps still run. The world save
 * itself is not caught. Only after the world is saved is the first collected error rethrown, and
 * stale shader binaries are pruned only when nothing failed.
 */
#include "app/game_shutdown.hpp"

#include <exception>
#include <iostream>

#include "core/logger.hpp"
#include "core/metrics/chunk_streaming_diagnostics_collector.hpp"
#include "core/metrics/gameplay_profiler.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

// Runs one shutdown step; its error is kept when none was kept before, and the steps go on.
template <typename Step>
void run_shutdown_step(std::exception_ptr& first_error, Step&& step) {
    // Catching everything, not only std::exception, keeps any throw from a step from skipping the
    // steps after it.
    try {
        step();
    } catch (...) {
        // Later errors are dropped, so the caller sees the earliest cause.
        if (!first_error) {
            first_error = std::current_exception();
        }
    }
}

// The save outweighs every earlier error: it is the one step that keeps the player's work.
void stop_generation_and_save_world(GameScene& scene, ChunkStreamingDiagnosticsCollector* chunk_streaming_diagnostics,
                                    std::exception_ptr& first_error) {
    run_shutdown_step(first_error, [&scene] { scene.shutdown_runtime_generation(); });
    // Not wrapped in run_shutdown_step: a failed save leaves at once with its own exception,
    // passing over any error kept earlier and the diagnostics report.
    scene.save_world(true);
    if (chunk_streaming_diagnostics != nullptr) {
        if (const ChunkManagerDiagnosticsView* chunk_manager = scene.chunk_manager_diagnostics()) {
            // The true argument forces a report now; it is printed only when diagnostics were
            // requested and the scene reports a chunk manager.
            std::cout << format_chunk_streaming_snapshot(chunk_streaming_diagnostics->update(*chunk_manager, true))
                      << std::endl;
        }
    }
}

}  // namespace

void shutdown_scene_and_save_world(GameScene& scene, ChunkStreamingDiagnosticsCollector* chunk_streaming_diagnostics) {
    std::exception_ptr first_error;
    stop_generation_and_save_world(scene, chunk_streaming_diagnostics, first_error);
    if (first_error) {
        std::rethrow_exception(first_error);
    }
}

void shutdown_game_session(GameShaderController& advanced_shaders, GameplayProfiler* gameplay_profiler,
                           GameScene& scene, ChunkStreamingDiagnosticsCollector* chunk_streaming_diagnostics) {
    std::exception_ptr first_error;
    run_shutdown_step(first_error, [&advanced_shaders] { advanced_shaders.close(); });
    if (gameplay_profiler != nullptr) {
        run_shutdown_step(first_error, [gameplay_profiler] { gameplay_profiler->close(); });
    }
    stop_generation_and_save_world(scene, chunk_streaming_diagnostics, first_error);
    if (first_error) {
        std::rethrow_exception(first_error);
    }
    // Reached only when every earlier step succeeded; a std::exception here is only logged, since
    // the world is already saved.
    try {
        advanced_shaders.prune_stale_shader_binary_cache();
    } catch (const std::exception& error) {
        log_warning("Shader binary cache cleanup failed during shutdown: " + describe_exception(error));
    }
}

}  // namespace voxmire
