// The worker's side of its channel to the parent, and the request/response loop that pool
// workers run: an optional init message once, then one reply for every job, until the parent
// closes the channel.
#pragma once

#include <functional>
#include <optional>

#include "core/process/message.hpp"
#include "core/process/native_process.hpp"

namespace voxmire {

// Used by the worker's one thread.
class WorkerChannel {
public:
    WorkerChannel(detail::NativePipe requests, detail::NativePipe responses)
        : requests_(std::move(requests)), responses_(std::move(responses)) {}

    // The next request, waiting for it; absent once the parent has closed the channel (the
    // worker should then end). WorkerProcessError when the parent vanished mid-message.
    std::optional<Message> receive();
    // WorkerProcessError when the parent is gone.
    void send(const Message& message);
    // A message whose payload lies in several places, sent without joining them first.
    void send(std::uint32_t type, std::span<const std::span<const std::uint8_t>> payload_parts);

private:
    detail::NativePipe requests_;
    detail::NativePipe responses_;
    FrameDecoder decoder_;
};

// Runs once with the pool's init payload, before any job.
using WorkerInitHandler = std::function<void(MessageReader& init)>;
// Runs one job: reads the request and returns the result payload. An exception becomes a
// FAILURE reply with its kind and message, raised again in the parent.
using WorkerJobHandler = std::function<Bytes(MessageReader& request)>;

// The one reply of a job that sends its result itself, while the memory the result points into
// is still alive (see MessageWriter::write_bytes_in_place).
class WorkerJobReply {
public:
    explicit WorkerJobReply(WorkerChannel& channel) : channel_(channel) {}

    // Sends the result; StateError when the job has sent one already. WorkerProcessError when
    // the parent is gone.
    void send(const MessageWriter& result);
    void send(std::span<const std::uint8_t> result);
    bool sent() const { return sent_; }

private:
    void mark_sent();

    WorkerChannel& channel_;
    bool sent_ = false;
};

// Runs one job and sends its result through `reply` before it returns. An exception before the
// send becomes a FAILURE reply, as for WorkerJobHandler; one after it ends the worker, since its
// reply may be on the way.
using WorkerReplyingJobHandler = std::function<void(MessageReader& request, WorkerJobReply& reply)>;

// Serves jobs until the parent closes the channel; returns the worker's exit status. A failed
// init fails every job with its error. A readiness check is answered at once, in its turn among
// the requests: by then the process has loaded and taken its init message.
int serve_worker_jobs(WorkerChannel& channel, const WorkerJobHandler& run_job,
                      const WorkerInitHandler& initialize = {});
int serve_worker_jobs(WorkerChannel& channel, const WorkerReplyingJobHandler& run_job,
                      const WorkerInitHandler& initialize = {});

}  // namespace voxmire
