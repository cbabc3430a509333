/*
 * Checks that a worker failure survives the channel. describe_failure names an exception's kind
 * and message, encode_failure and decode_failure carry that as a payload, and raise_failure throws
 * a matching exception again.
 */
#include "core/process/worker_failure.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace voxmire {
namespace {

// Renders the raised exception as Kind('message'), so each check covers the kind and the text at
// once.
std::string round_trip(const std::exception_ptr& error) {
    const Bytes payload = encode_failure(describe_failure(error));
    MessageReader reader(payload);
    const WorkerFailure failure = decode_failure(reader);
    try {
        raise_failure(failure);
    } catch (const std::exception& raised) {
        return describe_exception(raised);
    }
    return "nothing raised";
}

TEST(WorkerFailureTest, FailuresKeepTheirKindAndMessageAcrossTheChannel) {
    EXPECT_EQ(round_trip(std::make_exception_ptr(ArgumentError("bad"))), "ArgumentError('bad')");
    // std::out_of_range comes back as an ArgumentError. A thrown value that is not an exception
    // comes back as UnknownError with an empty message.
    EXPECT_EQ(round_trip(std::make_exception_ptr(std::out_of_range("far"))), "ArgumentError('far')");
    EXPECT_EQ(round_trip(std::make_exception_ptr(std::runtime_error("x"))), "RuntimeError('x')");
    EXPECT_EQ(round_trip(std::make_exception_ptr(WorkerProcessError("gone"))), "WorkerProcessError('gone')");
    EXPECT_EQ(round_trip(std::make_exception_ptr(UnsupportedWorldFormatError(3, 2))),
              "UnsupportedWorldFormatError('Unsupported world format version 3; expected 2.')");
    EXPECT_EQ(round_trip(std::make_exception_ptr(42)), "UnknownError('')");
}

TEST(WorkerFailureTest, OwnKindsAreRaisedAsTheirOwnTypes) {
    EXPECT_THROW(raise_failure({"LookupError", "k"}), LookupError);
    EXPECT_THROW(raise_failure({"StateError", "s"}), StateError);
    EXPECT_THROW(raise_failure({"SaveLoadError", "f"}), SaveLoadError);
    EXPECT_THROW(raise_failure({"WorkerProcessError", "w"}), WorkerProcessError);
    // A kind name that raise_failure does not know is raised as WorkerJobError.
    EXPECT_THROW(raise_failure({"SomethingElse", "?"}), WorkerJobError);
}

}  // namespace
}  // namespace voxmire
