// Everything the process logs to standard error while `action` runs: records of the logger
// when one exists in this process (it is drained before the capture ends), and the bare lines
// of the channel when none does. An exception of `action` passes through with the capture
// ended, so that the captures after it still work.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "core/logger.hpp"

namespace voxmire::testing {

template <typename Action>
std::string capture_log_output(Action&& action) {
    const auto end_capture = [] {
        if (Logger* logger = Logger::existing()) {
            logger->flush();
        }
        return ::testing::internal::GetCapturedStderr();
    };
    ::testing::internal::CaptureStderr();
    try {
        std::forward<Action>(action)();
    } catch (...) {
        // Left open, the capture makes every later one abort the whole test run.
        end_capture();
        throw;
    }
    return end_capture();
}

}  // namespace voxmire::testing
