/*
 * Passes bytes already waiting on a pipe to its consumer without waiting, so a writer stuck on a
 * full pipe keeps the peer draining.
 */
#include "core/process/native_process.hpp"

namespace voxmire::detail {

bool PipeDrain::drain() {
    if (!open_) {
        return false;
    }
    buffer_.resize(64 * 1024);
    // A time-out of 0 only looks, so this never blocks.
    const auto outcome = incoming_.read_some(buffer_, 0);
    if (outcome.status == ReadStatus::EndOfFile) {
        open_ = false;
    }
    if (outcome.status != ReadStatus::Data) {
        return false;
    }
    on_incoming_(std::span<const std::uint8_t>(buffer_.data(), outcome.count));
    return true;
}

}  // namespace voxmire::detail
