// An error as it crosses from a worker process to the parent, or from a pool thread to the
// caller: as data (the kind's name and the message), so the exception itself is made afresh on
// the thread that raises it and never shared between threads.
#pragma once

#include <exception>
#include <string>

#include "core/process/message.hpp"

namespace voxmire {

struct WorkerFailure {
    std::string kind;
    std::string message;

    bool operator==(const WorkerFailure&) const = default;
};

// The kind (as describe_exception names it) and message of an exception.
WorkerFailure describe_failure(const std::exception_ptr& error);
// Raises the failure: the game's own kinds, WorkerProcessError and RuntimeError as themselves,
// any other kind as a WorkerJobError that keeps the kind's name.
[[noreturn]] void raise_failure(const WorkerFailure& failure);

Bytes encode_failure(const WorkerFailure& failure);
WorkerFailure decode_failure(MessageReader& payload);

// An error of a kind this side cannot make itself; describe_exception shows the original kind.
class WorkerJobError : public VoxmireError {
public:
    WorkerJobError(std::string kind, const std::string& message) : VoxmireError(message), kind_(std::move(kind)) {}
    const char* kind() const noexcept override { return kind_.c_str(); }

private:
    std::string kind_;
};

}  // namespace voxmire
