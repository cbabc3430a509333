// Everything the process logs to standard error while `action` runs: records of the logger
// when one exists in this process (it is drained before the capture ends), and the bare lines
// of the channel when none does.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "core/logger.hpp"

namespace voxmire::testing {

template <typename Action>
std::string capture_log_output(Action&& action) {
    ::testing::internal::CaptureStderr();
    std::forward<Action>(action)();
    if (Logger* logger = Logger::existing()) {
        logger->flush();
    }
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace voxmire::testing
