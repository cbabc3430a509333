// A loss clock for worker pools that stamps the pool's n-th worker loss with the n-th time of a
// script (offsets from one start), so a test of the loss rule does not depend on how fast the
// machine kills and restarts workers. A loss beyond the script fails the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "core/process/worker_process_pool.hpp"

namespace voxmire::testing {

inline WorkerLossClock scripted_loss_clock(std::vector<std::chrono::steady_clock::duration> offsets) {
    struct Script {
        std::mutex mutex;
        std::vector<std::chrono::steady_clock::duration> offsets;
        std::size_t next = 0;
    };
    auto script = std::make_shared<Script>();
    script->offsets = std::move(offsets);
    const std::chrono::steady_clock::time_point start{};
    return [script, start] {
        std::lock_guard lock(script->mutex);
        if (script->next >= script->offsets.size()) {
            ADD_FAILURE() << "the pool lost more workers than the script stamps";
            return start;
        }
        return start + script->offsets[script->next++];
    };
}

}  // namespace voxmire::testing
