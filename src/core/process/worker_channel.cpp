#include "core/process/worker_channel.hpp"

#include <array>

#include <fmt/format.h>

namespace voxmire {

std::optional<Message> WorkerChannel::receive() {
    std::array<std::uint8_t, 64 * 1024> buffer{};
    for (;;) {
        if (auto message = decoder_.next()) {
            return message;
        }
        const auto outcome = requests_.read_some(buffer, -1);
        if (outcome.status == detail::ReadStatus::EndOfFile) {
            if (decoder_.has_partial_frame()) {
                throw WorkerProcessError("The parent process closed the channel in the middle of a message.");
            }
            return std::nullopt;
        }
        decoder_.feed(std::span(buffer.data(), outcome.count));
    }
}

void WorkerChannel::send(const Message& message) {
    if (!responses_.write_all(encode_frame(message))) {
        throw WorkerProcessError("The parent process is gone; a reply could not be sent.");
    }
}

Bytes encode_failure(const std::exception_ptr& error) {
    MessageWriter writer;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        writer.write_string(exception_kind(caught)).write_string(caught.what());
    } catch (...) {
        writer.write_string("UnknownError").write_string("");
    }
    return writer.take();
}

std::exception_ptr decode_failure(MessageReader& failure) {
    const std::string kind = failure.read_string();
    const std::string message = failure.read_string();
    if (kind == "ArgumentError") {
        return std::make_exception_ptr(ArgumentError(message));
    }
    if (kind == "LookupError") {
        return std::make_exception_ptr(LookupError(message));
    }
    if (kind == "StateError") {
        return std::make_exception_ptr(StateError(message));
    }
    if (kind == "SaveLoadError") {
        return std::make_exception_ptr(SaveLoadError(message));
    }
    if (kind == "OpenGLProgramError") {
        return std::make_exception_ptr(OpenGLProgramError(message));
    }
    if (kind == "RuntimeError") {
        return std::make_exception_ptr(std::runtime_error(message));
    }
    return std::make_exception_ptr(WorkerJobError(kind, message));
}

int serve_worker_jobs(WorkerChannel& channel, const WorkerJobHandler& run_job, const WorkerInitHandler& initialize) {
    std::exception_ptr init_error;
    while (auto request = channel.receive()) {
        MessageReader reader(request->payload);
        if (request->type == message_type::INIT) {
            try {
                if (initialize) {
                    initialize(reader);
                }
            } catch (...) {
                init_error = std::current_exception();
            }
            continue;
        }
        if (request->type != message_type::JOB) {
            throw WorkerProcessError(fmt::format("Worker received a message of unknown type {}.", request->type));
        }
        Message reply;
        try {
            if (init_error) {
                std::rethrow_exception(init_error);
            }
            reply = Message{message_type::RESULT, run_job(reader)};
        } catch (...) {
            reply = Message{message_type::FAILURE, encode_failure(std::current_exception())};
        }
        channel.send(reply);
    }
    return 0;
}

}  // namespace voxmire
