#include "core/process/worker_channel.hpp"

#include <array>

#include <fmt/format.h>

#include "core/process/worker_failure.hpp"

namespace voxmire {

std::optional<Message> WorkerChannel::receive() {
    for (;;) {
        if (auto message = decoder_.next()) {
            return message;
        }
        const auto outcome = requests_.read_some(decoder_.free_space(), -1);
        if (outcome.status == detail::ReadStatus::EndOfFile) {
            if (decoder_.has_partial_frame()) {
                throw WorkerProcessError("The parent process closed the channel in the middle of a message.");
            }
            return std::nullopt;
        }
        decoder_.commit(outcome.count);
    }
}

void WorkerChannel::send(const Message& message) {
    const auto header = encode_frame_header(message);
    const std::array<std::span<const std::uint8_t>, 2> frame{header, message.payload};
    if (!responses_.write_all(frame)) {
        throw WorkerProcessError("The parent process is gone; a reply could not be sent.");
    }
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
        if (request->type == message_type::READY_CHECK) {
            channel.send(Message{message_type::READY, {}});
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
            reply = Message{message_type::FAILURE, encode_failure(describe_failure(std::current_exception()))};
        }
        channel.send(reply);
    }
    return 0;
}

}  // namespace voxmire
