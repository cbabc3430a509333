/*
 * Turns exceptions into WorkerFailure data and back. describe_failure captures the kind and
 * message on the sending side, and encode_failure packs them as two strings. decode_failure reads
 * them back on the receiving side, and raise_failure throws a fresh exception there. Kinds listed
 * in the table are rebuilt as their own types; others become WorkerJobError.
 */
#include "core/process/worker_failure.hpp"

#include <stdexcept>
#include <string_view>

namespace voxmire {

namespace {

// One instantiation per listed kind, built from the message alone.
template <typename Error>
[[noreturn]] void raise_as(const std::string& message) {
    throw Error(message);
}

struct RaisableKind {
    std::string_view name;
    void (*raise)(const std::string& message);
};

// Kinds whose exceptions are made from a message alone.
constexpr RaisableKind RAISABLE_KINDS[] = {
    {"ArgumentError", raise_as<ArgumentError>},
    {"LookupError", raise_as<LookupError>},
    {"StateError", raise_as<StateError>},
    {"SaveLoadError", raise_as<SaveLoadError>},
    {"OpenGLProgramError", raise_as<OpenGLProgramError>},
    {"WorkerProcessError", raise_as<WorkerProcessError>},
    {"RuntimeError", raise_as<std::runtime_error>},
};

}  // namespace

WorkerFailure describe_failure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return WorkerFailure{exception_kind(caught), caught.what()};
    } catch (...) {
        // An exception not derived from std::exception carries no message.
        return WorkerFailure{"UnknownError", ""};
    }
}

void raise_failure(const WorkerFailure& failure) {
    // A match throws, so the loop never goes past the first matching name.
    for (const auto& [kind, raise] : RAISABLE_KINDS) {
        if (kind == failure.kind) {
            raise(failure.message);
        }
    }
    // For example describe_failure's "UnknownError" is not in the table, so it arrives as a
    // WorkerJobError whose kind() still reads "UnknownError".
    throw WorkerJobError(failure.kind, failure.message);
}

Bytes encode_failure(const WorkerFailure& failure) {
    // Kind first, then message: the order decode_failure reads them in.
    return MessageWriter().write_string(failure.kind).write_string(failure.message).take();
}

WorkerFailure decode_failure(MessageReader& payload) {
    WorkerFailure failure;
    failure.kind = payload.read_string();
    failure.message = payload.read_string();
    // Bytes left after the two strings are rejected.
    payload.expect_end();
    return failure;
}

}  // namespace voxmire
