/*
 * Worker-side end of the parent channel and the job loop built on it. receive pulls bytes from the
 * request pipe into the frame decoder until one whole message is buffered. send writes a frame
 * header and then the payload pieces to the response pipe. serve_worker_jobs dispatches each
 * received message: INIT runs the init handler, READY_CHECK gets READY, and JOB runs the handler
 * with a WorkerJobReply that allows one result. The Bytes overload wraps its handler so the
 * returned bytes are sent through that reply.
 */
#include "core/process/worker_channel.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "core/process/worker_failure.hpp"

namespace voxmire {

std::optional<Message> WorkerChannel::receive() {
    for (;;) {
        // Messages already buffered are returned before any read, so a single read that brought
        // several frames yields them one call at a time.
        if (auto message = decoder_.next()) {
            return message;
        }
        // Reads straight into the decoder's spare room, with -1 as the wait, meaning no time-out.
        const auto outcome = requests_.read_some(decoder_.free_space(), -1);
        if (outcome.status == detail::ReadStatus::EndOfFile) {
            // End of file between frames is the normal close and gives nullopt; end of file with
            // part of a frame buffered is an error.
            if (decoder_.has_partial_frame()) {
                throw WorkerProcessError("The parent process closed the channel in the middle of a message.");
            }
            return std::nullopt;
        }
        decoder_.commit(outcome.count);
    }
}

void WorkerChannel::send(const Message& message) {
    const std::array<std::span<const std::uint8_t>, 1> payload{message.payload};
    send(message.type, payload);
}

void WorkerChannel::send(std::uint32_t type, std::span<const std::span<const std::uint8_t>> payload_parts) {
    // The header announces the summed length, e.g. parts of 3 and 5 bytes give a header for 8
    // followed by both parts unjoined.
    std::size_t payload_size = 0;
    for (const auto part : payload_parts) {
        payload_size += part.size();
    }
    const auto header = encode_frame_header(type, payload_size);
    std::vector<std::span<const std::uint8_t>> frame;
    frame.reserve(payload_parts.size() + 1);
    frame.push_back(header);
    frame.insert(frame.end(), payload_parts.begin(), payload_parts.end());
    if (!responses_.write_all(frame)) {
        throw WorkerProcessError("The parent process is gone; a reply could not be sent.");
    }
}

void WorkerJobReply::send(const MessageWriter& result) {
    mark_sent();
    channel_.send(message_type::RESULT, result.pieces());
}

void WorkerJobReply::send(std::span<const std::uint8_t> result) {
    mark_sent();
    const std::array<std::span<const std::uint8_t>, 1> payload{result};
    channel_.send(message_type::RESULT, payload);
}

// Marked before the write: a write that fails halfway leaves no room for a FAILURE reply.
void WorkerJobReply::mark_sent() {
    if (sent_) {
        throw StateError("A worker job sent its result twice.");
    }
    sent_ = true;
}

int serve_worker_jobs(WorkerChannel& channel, const WorkerJobHandler& run_job, const WorkerInitHandler& initialize) {
    return serve_worker_jobs(
        channel, WorkerReplyingJobHandler([&](MessageReader& request, WorkerJobReply& reply) {
            // The returned Bytes stay alive in result until reply.send has written them.
            const Bytes result = run_job(request);
            reply.send(result);
        }),
        initialize);
}

int serve_worker_jobs(WorkerChannel& channel, const WorkerReplyingJobHandler& run_job,
                      const WorkerInitHandler& initialize) {
    std::exception_ptr init_error;
    // The loop ends when receive reports the closed channel, giving exit status 0.
    while (auto request = channel.receive()) {
        MessageReader reader(request->payload);
        if (request->type == message_type::INIT) {
            try {
                if (initialize) {
                    initialize(reader);
                }
            } catch (...) {
                // The error is kept instead of thrown, so the worker keeps serving and each later
                // job rethrows it below as a FAILURE reply.
                init_error = std::current_exception();
            }
            continue;
        }
        if (request->type == message_type::READY_CHECK) {
            channel.send(Message{message_type::READY, {}});
            continue;
        }
        if (request->type != message_type::JOB) {
            // An unknown type leaves serve_worker_jobs with the exception, ending the worker.
            throw WorkerProcessError(fmt::format("Worker received a message of unknown type {}.", request->type));
        }
        // A fresh reply per job, so each job's one-result check starts unsent.
        WorkerJobReply reply(channel);
        try {
            if (init_error) {
                std::rethrow_exception(init_error);
            }
            run_job(reader, reply);
            if (!reply.sent()) {
                throw StateError("A worker job ended without sending its result.");
            }
        } catch (...) {
            // Once sent, even partly, a FAILURE would be a second reply on the channel, so the
            // exception is rethrown instead.
            if (reply.sent()) {
                throw;
            }
            channel.send(Message{message_type::FAILURE, encode_failure(describe_failure(std::current_exception()))});
        }
    }
    return 0;
}

}  // namespace voxmire
