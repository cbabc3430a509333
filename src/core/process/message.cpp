/*
 * Encodes frames and payloads and decodes them back. FrameDecoder keeps unframed bytes in a flat
 * buffer plus at most one message whose payload is filled in place. free_space and commit send
 * arriving bytes to one or the other, and next hands out assembled messages before cutting new
 * ones from the buffer. MessageWriter gathers a payload, optionally pointing at outside byte runs
 * instead of copying them. MessageReader consumes a payload with every count checked against the
 * bytes left.
 */
#include "core/process/message.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace voxmire {

namespace {

// Least significant byte first. Example: 0x01020304 is stored as 04 03 02 01.
void store_u32(std::uint8_t* bytes, std::uint32_t value) {
    for (int byte = 0; byte < 4; ++byte) {
        bytes[byte] = static_cast<std::uint8_t>(value >> (8 * byte));
    }
}

std::uint32_t load_u32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// A read asks the pipe for at least this much at a time.
constexpr std::size_t MIN_FREE_SPACE = 64 * 1024;
// Frames up to this size get their whole payload allocated when their header arrives.
constexpr std::size_t IN_PLACE_PAYLOAD_BYTES = 64 * 1024 * 1024;

}  // namespace

// encode_frame_header calls this, so every header it builds is within the limit. That limit also
// fits the u32 length field.
void check_message_payload_size(std::size_t size) {
    if (size > MAX_MESSAGE_PAYLOAD_BYTES) {
        throw ArgumentError(
            fmt::format("Worker message of {} bytes exceeds the limit of {} bytes.", size, MAX_MESSAGE_PAYLOAD_BYTES));
    }
}

// The header is built first, so an oversized payload throws before the frame is reserved.
Bytes encode_frame(const Message& message) {
    const auto header = encode_frame_header(message);
    Bytes frame;
    frame.reserve(MESSAGE_HEADER_BYTES + message.payload.size());
    frame.insert(frame.end(), header.begin(), header.end());
    frame.insert(frame.end(), message.payload.begin(), message.payload.end());
    return frame;
}

std::array<std::uint8_t, MESSAGE_HEADER_BYTES> encode_frame_header(const Message& message) {
    return encode_frame_header(message.type, message.payload.size());
}

// Layout: length in bytes 0..3, type in bytes 4..7.
std::array<std::uint8_t, MESSAGE_HEADER_BYTES> encode_frame_header(std::uint32_t type, std::size_t payload_size) {
    check_message_payload_size(payload_size);
    std::array<std::uint8_t, MESSAGE_HEADER_BYTES> header{};
    store_u32(header.data(), static_cast<std::uint32_t>(payload_size));
    store_u32(header.data() + 4, type);
    return header;
}

// free_space may be shorter than `bytes`. While a payload is assembled, its span ends at the
// payload's end; commit then completes the message. The next pass sends the following frame's
// bytes to buffer_.
void FrameDecoder::feed(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto space = free_space();
        const std::size_t count = std::min(space.size(), bytes.size());
        std::copy_n(bytes.begin(), count, space.begin());
        commit(count);
        bytes = bytes.subspan(count);
    }
}

// While assembling, bytes go straight after the payload bytes already in.
std::span<std::uint8_t> FrameDecoder::free_space() {
    if (assembling_) {
        return std::span(assembling_->payload).subspan(assembled_);
    }
    // Everything was consumed, so the buffer restarts at its front at no cost.
    if (read_offset_ == filled_) {
        read_offset_ = filled_ = 0;
    } else if (read_offset_ > 0 && buffer_.size() - filled_ < MIN_FREE_SPACE) {
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(read_offset_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(filled_), buffer_.begin());
        filled_ -= read_offset_;
        read_offset_ = 0;
    }
    // Growth is at least twofold and leaves at least MIN_FREE_SPACE free. Example: an empty buffer
    // becomes 65536 bytes.
    if (buffer_.size() - filled_ < MIN_FREE_SPACE) {
        buffer_.resize(std::max(buffer_.size() * 2, filled_ + MIN_FREE_SPACE));
    }
    return std::span(buffer_).subspan(filled_);
}

void FrameDecoder::commit(std::size_t count) {
    if (!assembling_) {
        filled_ += count;
        return;
    }
    assembled_ += count;
    // A full payload joins completed_ behind any earlier ones, keeping arrival order.
    if (assembled_ == assembling_->payload.size()) {
        completed_.push_back(std::move(*assembling_));
        assembling_.reset();
    }
}

// Called only when the buffer holds one header and part of its payload, so emptying the buffer
// loses nothing. Example: length 100 with 30 bytes in: payload of 100, assembled_ 30, and
// free_space then offers the last 70.
void FrameDecoder::start_assembling() {
    const std::uint8_t* header = buffer_.data() + read_offset_;
    const std::size_t length = load_u32(header);
    Message message;
    message.type = load_u32(header + 4);
    const auto arrived = buffer_.begin() + static_cast<std::ptrdiff_t>(read_offset_ + MESSAGE_HEADER_BYTES);
    const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(filled_);
    // Only the part still to come is zero-filled before the reads overwrite it.
    message.payload.reserve(length);
    message.payload.assign(arrived, end);
    message.payload.resize(length);
    assembled_ = static_cast<std::size_t>(end - arrived);
    read_offset_ = filled_ = 0;
    assembling_ = std::move(message);
}

std::optional<Message> FrameDecoder::next() {
    // Assembled messages predate anything later in the buffer, so they go first.
    if (!completed_.empty()) {
        Message message = std::move(completed_.front());
        completed_.pop_front();
        return message;
    }
    // While assembling, the buffer is empty, so there is nothing more to cut.
    if (assembling_) {
        return std::nullopt;
    }
    const std::size_t available = filled_ - read_offset_;
    if (available < MESSAGE_HEADER_BYTES) {
        return std::nullopt;
    }
    const std::uint8_t* header = buffer_.data() + read_offset_;
    const std::size_t length = load_u32(header);
    // The announced length is refused before any storage is sized for it.
    if (length > MAX_MESSAGE_PAYLOAD_BYTES) {
        throw WorkerProcessError(fmt::format("Worker message announces {} bytes, more than the limit of {} bytes.",
                                             length, MAX_MESSAGE_PAYLOAD_BYTES));
    }
    // Frames over IN_PLACE_PAYLOAD_BYTES stay in buffer_, which free_space keeps growing until the
    // frame is whole.
    if (available - MESSAGE_HEADER_BYTES < length) {
        // Frames that have not fully arrived are completed in place, up to a size whose storage is
        // cheap to take at once; a larger one grows in the buffer as its bytes come.
        if (length <= IN_PLACE_PAYLOAD_BYTES) {
            start_assembling();
        }
        return std::nullopt;
    }
    Message message;
    message.type = load_u32(header + 4);
    const auto payload_begin = buffer_.begin() + static_cast<std::ptrdiff_t>(read_offset_ + MESSAGE_HEADER_BYTES);
    message.payload.assign(payload_begin, payload_begin + static_cast<std::ptrdiff_t>(length));
    // Bytes after this frame stay for the next call.
    read_offset_ += MESSAGE_HEADER_BYTES + length;
    return message;
}

// Bytes are written as an array of u8: a u64 count, then the bytes.
MessageWriter& MessageWriter::write_bytes(std::span<const std::uint8_t> bytes) {
    return write_array(bytes);
}

MessageWriter& MessageWriter::write_bytes_in_place(std::span<const std::uint8_t> bytes) {
    // The count goes into the writer's own bytes; the run itself is only remembered with the
    // offset where it belongs.
    write<std::uint64_t>(bytes.size());
    if (!bytes.empty()) {
        in_place_.push_back({bytes_.size(), bytes});
        in_place_size_ += bytes.size();
    }
    return *this;
}

// Own bytes are cut at each remembered offset, with the outside run between. Example: 20 own bytes
// with 100 in place at offset 12 give runs of 12, 100 and 8.
std::vector<std::span<const std::uint8_t>> MessageWriter::pieces() const {
    std::vector<std::span<const std::uint8_t>> runs;
    runs.reserve(2 * in_place_.size() + 1);
    const std::span<const std::uint8_t> own(bytes_);
    std::size_t copied = 0;
    for (const InPlaceBytes& part : in_place_) {
        if (part.offset > copied) {
            runs.push_back(own.subspan(copied, part.offset - copied));
        }
        runs.push_back(part.bytes);
        copied = part.offset;
    }
    if (own.size() > copied) {
        runs.push_back(own.subspan(copied));
    }
    return runs;
}

Bytes MessageWriter::take() {
    // With nothing in place, the own bytes are the payload and are moved out without a copy.
    if (in_place_.empty()) {
        return std::move(bytes_);
    }
    Bytes joined;
    joined.reserve(size());
    for (const auto run : pieces()) {
        joined.insert(joined.end(), run.begin(), run.end());
    }
    *this = MessageWriter();
    return joined;
}

// Same layout as write_bytes: no terminator is written.
MessageWriter& MessageWriter::write_string(std::string_view text) {
    return write_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool MessageReader::read_bool() {
    const auto value = read<std::uint8_t>();
    // Only 0 and 1 are accepted, so a stray byte is caught rather than read as true.
    if (value > 1) {
        throw WorkerProcessError(fmt::format("Worker message holds {} where a boolean belongs.", value));
    }
    return value == 1;
}

Bytes MessageReader::read_bytes() {
    const auto raw = read_bytes_view();
    return Bytes(raw.begin(), raw.end());
}

// A count of bytes, so an element size of 1.
std::span<const std::uint8_t> MessageReader::read_bytes_view() { return take(checked_count(1)); }

std::string MessageReader::read_string() {
    const std::size_t count = checked_count(1);
    const auto raw = take(count);
    return std::string(reinterpret_cast<const char*>(raw.data()), raw.size());
}

void MessageReader::expect_end() const {
    // A sender and a reader that disagree on the layout show up here as leftover bytes.
    if (remaining() != 0) {
        throw WorkerProcessError(fmt::format("Worker message has {} unread bytes.", remaining()));
    }
}

std::span<const std::uint8_t> MessageReader::take(std::size_t count) {
    // Checked before the span is made, so a read never passes the end of the payload.
    if (count > remaining()) {
        throw WorkerProcessError(
            fmt::format("Worker message ends early: {} bytes wanted, {} left.", count, remaining()));
    }
    // A view into the payload, not a copy; valid while the payload is.
    const auto part = payload_.subspan(offset_, count);
    offset_ += count;
    return part;
}

std::size_t MessageReader::checked_count(std::size_t element_size) {
    const auto count = read<std::uint64_t>();
    // Dividing the bytes left avoids the overflow a count times element_size could cause. Example:
    // 10 bytes left with 4-byte elements allow at most 2, so a count of 3 throws.
    if (count > remaining() / element_size) {
        throw WorkerProcessError(
            fmt::format("Worker message announces {} elements of {} bytes, but only {} bytes are left.", count,
                        element_size, remaining()));
    }
    // The count is at most remaining(), so it fits a size_t.
    return static_cast<std::size_t>(count);
}

}  // namespace voxmire
