// The message of the exception a call throws, so refusal tests can be tables of
// (call, message) rows.
#pragma once

#include <functional>
#include <string>

namespace voxmire::testing {

// The `what()` of the `Error` the call throws, or "<no error>" when it returns. Other
// exceptions propagate and fail the test.
template <typename Error>
std::string error_message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.what();
    }
    return "<no error>";
}

}  // namespace voxmire::testing
