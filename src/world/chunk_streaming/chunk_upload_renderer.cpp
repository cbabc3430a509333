/*
 * Supplies the default bodies of ChunkUploadRenderer's optional operations. Each one throws a
 * StateError naming the operation, so a renderer that does not override one fails loudly if it is
 * called. ChunkRendererSynchronizer reaches these only when the matching support flag is true, so
 * the throw comes only from a renderer that reports an operation it does not override.
 */
#include "world/chunk_streaming/chunk_upload_renderer.hpp"

#include <string>

#include "utils/errors.hpp"

namespace voxmire {

namespace {

// [[noreturn]] lets the defaults that return bool or size_t end without a return statement.
[[noreturn]] void not_offered(const char* operation) {
    throw StateError(std::string(operation) + "() is not offered by this renderer.");
}

}  // namespace

std::size_t ChunkUploadRenderer::upload_chunks(std::span<const std::shared_ptr<Chunk>>) {
    not_offered("upload_chunks");
}
void ChunkUploadRenderer::begin_chunk_upload_batch() { not_offered("begin_chunk_upload_batch"); }
void ChunkUploadRenderer::end_chunk_upload_batch() { not_offered("end_chunk_upload_batch"); }
void ChunkUploadRenderer::begin_pending_window_upload_batch() { not_offered("begin_pending_window_upload_batch"); }
void ChunkUploadRenderer::end_pending_window_upload_batch() { not_offered("end_pending_window_upload_batch"); }
void ChunkUploadRenderer::complete_pending_window_upload() { not_offered("complete_pending_window_upload"); }
bool ChunkUploadRenderer::prepare_pending_window_upload(double) { not_offered("prepare_pending_window_upload"); }
bool ChunkUploadRenderer::pending_window_upload_is_prepared() const {
    not_offered("pending_window_upload_is_prepared");
}
void ChunkUploadRenderer::reset_pending_window_upload_preparation() {
    not_offered("reset_pending_window_upload_preparation");
}

}  // namespace voxmire
