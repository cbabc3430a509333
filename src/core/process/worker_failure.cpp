#include "core/process/worker_failure.hpp"

#include <stdexcept>

namespace voxmire {

WorkerFailure describe_failure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return WorkerFailure{exception_kind(caught), caught.what()};
    } catch (...) {
        return WorkerFailure{"UnknownError", ""};
    }
}

void raise_failure(const WorkerFailure& failure) {
    const auto& [kind, message] = failure;
    if (kind == "ArgumentError") {
        throw ArgumentError(message);
    }
    if (kind == "LookupError") {
        throw LookupError(message);
    }
    if (kind == "StateError") {
        throw StateError(message);
    }
    if (kind == "SaveLoadError") {
        throw SaveLoadError(message);
    }
    if (kind == "OpenGLProgramError") {
        throw OpenGLProgramError(message);
    }
    if (kind == "WorkerProcessError") {
        throw WorkerProcessError(message);
    }
    if (kind == "RuntimeError") {
        throw std::runtime_error(message);
    }
    throw WorkerJobError(kind, message);
}

Bytes encode_failure(const WorkerFailure& failure) {
    return MessageWriter().write_string(failure.kind).write_string(failure.message).take();
}

WorkerFailure decode_failure(MessageReader& payload) {
    WorkerFailure failure;
    failure.kind = payload.read_string();
    failure.message = payload.read_string();
    payload.expect_end();
    return failure;
}

}  // namespace voxmire
