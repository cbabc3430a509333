/*
 * Tests describe_exception, which renders an exception as its kind followed by its quoted message
 * in parentheses. Also tests that UnsupportedWorldFormatError builds its message and keeps both
 * version numbers.
 */
#include "utils/errors.hpp"

#include <gtest/gtest.h>

namespace voxmire {

TEST(DescribeExceptionTest, KindAndQuotedMessage) {
    EXPECT_EQ(describe_exception(ArgumentError("bad value")), "ArgumentError('bad value')");
    EXPECT_EQ(describe_exception(SaveLoadError("Could not write JSON file: C:\\w")),
              "SaveLoadError('Could not write JSON file: C:\\\\w')");
    // A message holding a single quote is wrapped in double quotes instead.
    EXPECT_EQ(describe_exception(OpenGLProgramError("it's broken")), "OpenGLProgramError(\"it's broken\")");
    // A standard runtime_error is named RuntimeError, and a thrown value that is not an exception
    // gives UnknownError with an empty message.
    EXPECT_EQ(describe_exception(std::runtime_error("x")), "RuntimeError('x')");
    EXPECT_EQ(describe_exception(std::make_exception_ptr(42)), "UnknownError('')");
}

TEST(DescribeExceptionTest, UnsupportedWorldFormatIsASaveLoadError) {
    try {
        // Caught through its SaveLoadError base, the error still reports its own kind and keeps
        // both version numbers.
        throw UnsupportedWorldFormatError(3, 2);
    } catch (const SaveLoadError& error) {
        EXPECT_STREQ(error.what(), "Unsupported world format version 3; expected 2.");
        EXPECT_EQ(describe_exception(error), "UnsupportedWorldFormatError('Unsupported world format version 3; expected 2.')");
        const auto& unsupported = dynamic_cast<const UnsupportedWorldFormatError&>(error);
        EXPECT_EQ(unsupported.stored_version, 3);
        EXPECT_EQ(unsupported.expected_version, 2);
    }
}

}  // namespace voxmire
