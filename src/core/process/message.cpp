#include "core/process/message.hpp"

#include <fmt/format.h>

namespace voxmire {

namespace {

void append_u32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

std::uint32_t load_u32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

void check_message_payload_size(std::size_t size) {
    if (size > MAX_MESSAGE_PAYLOAD_BYTES) {
        throw ArgumentError(
            fmt::format("Worker message of {} bytes exceeds the limit of {} bytes.", size, MAX_MESSAGE_PAYLOAD_BYTES));
    }
}

Bytes encode_frame(const Message& message) {
    check_message_payload_size(message.payload.size());
    Bytes frame;
    frame.reserve(MESSAGE_HEADER_BYTES + message.payload.size());
    append_u32(frame, static_cast<std::uint32_t>(message.payload.size()));
    append_u32(frame, message.type);
    frame.insert(frame.end(), message.payload.begin(), message.payload.end());
    return frame;
}

void FrameDecoder::feed(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Message> FrameDecoder::next() {
    const std::size_t available = buffer_.size() - read_offset_;
    if (available < MESSAGE_HEADER_BYTES) {
        return std::nullopt;
    }
    const std::uint8_t* header = buffer_.data() + read_offset_;
    const std::size_t length = load_u32(header);
    if (length > MAX_MESSAGE_PAYLOAD_BYTES) {
        throw WorkerProcessError(fmt::format("Worker message announces {} bytes, more than the limit of {} bytes.",
                                             length, MAX_MESSAGE_PAYLOAD_BYTES));
    }
    if (available - MESSAGE_HEADER_BYTES < length) {
        return std::nullopt;
    }
    Message message;
    message.type = load_u32(header + 4);
    const auto payload_begin = buffer_.begin() + static_cast<std::ptrdiff_t>(read_offset_ + MESSAGE_HEADER_BYTES);
    message.payload.assign(payload_begin, payload_begin + static_cast<std::ptrdiff_t>(length));
    read_offset_ += MESSAGE_HEADER_BYTES + length;
    // Drop consumed frames once they make up most of the buffer, so it does not grow forever.
    if (read_offset_ == buffer_.size() || read_offset_ > buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(read_offset_));
        read_offset_ = 0;
    }
    return message;
}

MessageWriter& MessageWriter::write_bytes(std::span<const std::uint8_t> bytes) {
    return write_array(bytes);
}

MessageWriter& MessageWriter::write_string(std::string_view text) {
    return write_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool MessageReader::read_bool() {
    const auto value = read<std::uint8_t>();
    if (value > 1) {
        throw WorkerProcessError(fmt::format("Worker message holds {} where a boolean belongs.", value));
    }
    return value == 1;
}

Bytes MessageReader::read_bytes() {
    const std::size_t count = checked_count(1);
    const auto raw = take(count);
    return Bytes(raw.begin(), raw.end());
}

std::string MessageReader::read_string() {
    const std::size_t count = checked_count(1);
    const auto raw = take(count);
    return std::string(reinterpret_cast<const char*>(raw.data()), raw.size());
}

void MessageReader::expect_end() const {
    if (remaining() != 0) {
        throw WorkerProcessError(fmt::format("Worker message has {} unread bytes.", remaining()));
    }
}

std::span<const std::uint8_t> MessageReader::take(std::size_t count) {
    if (count > remaining()) {
        throw WorkerProcessError(
            fmt::format("Worker message ends early: {} bytes wanted, {} left.", count, remaining()));
    }
    const auto part = payload_.subspan(offset_, count);
    offset_ += count;
    return part;
}

std::size_t MessageReader::checked_count(std::size_t element_size) {
    const auto count = read<std::uint64_t>();
    if (count > remaining() / element_size) {
        throw WorkerProcessError(
            fmt::format("Worker message announces {} elements of {} bytes, but only {} bytes are left.", count,
                        element_size, remaining()));
    }
    return static_cast<std::size_t>(count);
}

}  // namespace voxmire
