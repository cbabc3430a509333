/*
 * Checks that capture_log_output rethrows an action's exception only after ending its capture. The
 * thrown message arrives unchanged, and later captures each hold their own line but not the one
 * logged before the throw.
 */
#include "support/log_capture.hpp"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/logger.hpp"

namespace voxmire::testing {
namespace {

// A failing test's captured code may throw; the captures of every later test must still work.
TEST(LogCaptureTest, AThrowingActionPassesItsErrorAndLaterCapturesStillCapture) {
    std::string caught;
    try {
        capture_log_output([] {
            log_to_channel(LogLevel::Warning, "before the throw");
            throw std::runtime_error("thrown inside the capture");
        });
        // Reached only when the exception failed to pass out of the capture.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        caught = error.what();
    }
    EXPECT_EQ(caught, "thrown inside the capture");

    // Two captures in a row show that each one also ends cleanly for the next.
    for (const char* line : {"first capture after the throw", "second capture after the throw"}) {
        const std::string log = capture_log_output([&] { log_to_channel(LogLevel::Warning, line); });
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(log.find("before the throw"), std::string::npos) << "that capture ended with its throw: " << log;
    }
}

}  // namespace
}  // namespace voxmire::testing
