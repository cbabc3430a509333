// The binary records that cross the pipes between the game and its worker processes. A frame
// is a little-endian u32 payload length, a little-endian u32 type tag, then the payload.
// MessageWriter and MessageReader build and take apart payloads of little-endian integers,
// floats, byte strings and integer arrays, so every message has one defined byte layout on
// every platform. None of these types is shared between threads.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "utils/errors.hpp"

namespace voxmire {

// A worker process that is gone, a broken or malformed channel, or a job the pool could not
// run. Errors raised by a job's own code keep their kind instead (see WorkerJobError).
class WorkerProcessError : public VoxmireError {
public:
    using VoxmireError::VoxmireError;
    const char* kind() const noexcept override { return "WorkerProcessError"; }
};

using Bytes = std::vector<std::uint8_t>;

// Type tags below this value belong to the worker machinery; worker kinds pick theirs above.
inline constexpr std::uint32_t FIRST_USER_MESSAGE_TYPE = 256;

namespace message_type {
inline constexpr std::uint32_t INIT = 1;     // parent to job server, once, before any job
inline constexpr std::uint32_t JOB = 2;      // parent to job server
inline constexpr std::uint32_t RESULT = 3;   // job server to parent: the job's result payload
inline constexpr std::uint32_t FAILURE = 4;  // job server to parent: error kind and message
inline constexpr std::uint32_t READY_CHECK = 5;  // parent to job server, after the init message
inline constexpr std::uint32_t READY = 6;        // job server to parent: the answer to READY_CHECK
}  // namespace message_type

inline constexpr std::size_t MESSAGE_HEADER_BYTES = 8;
// Larger payloads are refused before anything is allocated for them.
inline constexpr std::size_t MAX_MESSAGE_PAYLOAD_BYTES = std::size_t{1} << 30;

struct Message {
    std::uint32_t type = 0;
    Bytes payload;

    bool operator==(const Message&) const = default;
};

// ArgumentError when a payload of `size` bytes is larger than the limit.
void check_message_payload_size(std::size_t size);
// The whole frame of a message; ArgumentError when the payload is larger than the limit.
Bytes encode_frame(const Message& message);
// The frame's header alone, so the payload can follow it without being copied behind it.
std::array<std::uint8_t, MESSAGE_HEADER_BYTES> encode_frame_header(const Message& message);
std::array<std::uint8_t, MESSAGE_HEADER_BYTES> encode_frame_header(std::uint32_t type, std::size_t payload_size);

// Collects bytes as they arrive and cuts them into messages; a frame may arrive in any number
// of pieces. A reader asks for free_space(), reads into it and commits what it read: once a
// frame's header is in, the rest of its payload is read straight into the message it becomes.
class FrameDecoder {
public:
    // Copies bytes that arrived elsewhere.
    void feed(std::span<const std::uint8_t> bytes);
    // Where the next bytes that arrive belong, never empty; valid until the next call.
    std::span<std::uint8_t> free_space();
    // The first `count` bytes of free_space() have been filled.
    void commit(std::size_t count);
    // The next complete message; WorkerProcessError when a header announces a payload larger
    // than the limit.
    std::optional<Message> next();
    // Whether part of a frame has arrived without its end.
    bool has_partial_frame() const { return assembling_ || read_offset_ < filled_; }

private:
    // Moves a frame whose header is in but whose payload is not complete into `assembling_`.
    void start_assembling();

    Bytes buffer_;  // bytes [read_offset_, filled_) are not yet cut into messages
    std::size_t read_offset_ = 0;
    std::size_t filled_ = 0;
    std::optional<Message> assembling_;  // a message whose payload is being read in place
    std::size_t assembled_ = 0;
    std::deque<Message> completed_;  // assembled messages not yet taken, in arrival order
};

class MessageWriter {
public:
    template <typename T>
        requires std::is_integral_v<T>
    MessageWriter& write(T value) {
        using Unsigned = std::make_unsigned_t<T>;
        auto bits = static_cast<Unsigned>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bytes_.push_back(static_cast<std::uint8_t>(bits & 0xFFu));
            bits = static_cast<Unsigned>(bits >> 8);
        }
        return *this;
    }
    MessageWriter& write_double(double value) { return write(std::bit_cast<std::uint64_t>(value)); }
    MessageWriter& write_bool(bool value) { return write<std::uint8_t>(value ? 1 : 0); }
    // A u64 length, then the bytes.
    MessageWriter& write_bytes(std::span<const std::uint8_t> bytes);
    // The same layout, but the bytes stay where they are: pieces() points at them and take()
    // copies them in, so they must stay alive and unchanged until then. For large arrays that
    // a sender hands to a pipe without copying them first.
    MessageWriter& write_bytes_in_place(std::span<const std::uint8_t> bytes);
    MessageWriter& write_string(std::string_view text);
    // A u64 element count, then every element as write() gives it.
    template <typename T>
        requires std::is_integral_v<T>
    MessageWriter& write_array(std::span<const T> values) {
        write<std::uint64_t>(values.size());
        // A little-endian host's elements are their own encoding: one copy, not one write each.
        if constexpr (sizeof(T) == 1 || std::endian::native == std::endian::little) {
            bytes_.insert(bytes_.end(), reinterpret_cast<const std::uint8_t*>(values.data()),
                          reinterpret_cast<const std::uint8_t*>(values.data()) + values.size() * sizeof(T));
        } else {
            bytes_.reserve(bytes_.size() + values.size() * sizeof(T));
            for (const T value : values) {
                write(value);
            }
        }
        return *this;
    }

    // Room for `total` bytes in all, so a payload of known size grows without moving; growing
    // at least twofold, so that reserving piece by piece stays linear.
    MessageWriter& reserve(std::size_t total) {
        if (total > bytes_.capacity()) {
            bytes_.reserve(std::max(total, 2 * bytes_.capacity()));
        }
        return *this;
    }

    // The payload's size so far, bytes written in place included.
    std::size_t size() const { return bytes_.size() + in_place_size_; }
    // The bytes the writer holds itself: the whole payload when nothing was written in place.
    const Bytes& bytes() const { return bytes_; }
    // The payload as runs of bytes in order, the writer's own between those written in place;
    // valid until the writer changes.
    std::vector<std::span<const std::uint8_t>> pieces() const;
    // The whole payload in one buffer; the writer is empty afterwards.
    Bytes take();
    Message to_message(std::uint32_t type) { return Message{type, take()}; }

private:
    struct InPlaceBytes {
        std::size_t offset;  // where they belong among the writer's own bytes
        std::span<const std::uint8_t> bytes;
    };

    Bytes bytes_;
    std::vector<InPlaceBytes> in_place_;
    std::size_t in_place_size_ = 0;
};

// Reads a payload front to back. Running past its end is a WorkerProcessError, never a read
// outside the buffer; lengths are checked against the bytes left before anything is allocated.
class MessageReader {
public:
    explicit MessageReader(std::span<const std::uint8_t> payload) : payload_(payload) {}

    template <typename T>
        requires std::is_integral_v<T>
    T read() {
        const auto raw = take(sizeof(T));
        std::make_unsigned_t<T> bits = 0;
        for (std::size_t i = sizeof(T); i-- > 0;) {
            bits = static_cast<std::make_unsigned_t<T>>((bits << 8) | raw[i]);
        }
        return static_cast<T>(bits);
    }
    double read_double() { return std::bit_cast<double>(read<std::uint64_t>()); }
    bool read_bool();
    Bytes read_bytes();
    // What read_bytes gives, viewed in the payload instead of copied.
    std::span<const std::uint8_t> read_bytes_view();
    std::string read_string();
    template <typename T>
        requires std::is_integral_v<T>
    std::vector<T> read_array() {
        const auto raw = read_array_view<T>();
        std::vector<T> values(raw.size() / sizeof(T));
        decode_elements(raw, std::span<T>(values));
        return values;
    }
    // The encoded elements of an array that write_array wrote, viewed in the payload: a count
    // of size() / sizeof(T). Lets a caller check the count before it decodes into its own storage.
    template <typename T>
        requires std::is_integral_v<T>
    std::span<const std::uint8_t> read_array_view() {
        return take(checked_count(sizeof(T)) * sizeof(T));
    }
    // Decodes elements viewed by read_array_view into `values`, which holds exactly as many.
    template <typename T>
        requires std::is_integral_v<T>
    static void decode_elements(std::span<const std::uint8_t> raw, std::span<T> values) {
        if constexpr (sizeof(T) == 1 || std::endian::native == std::endian::little) {
            std::copy(raw.begin(), raw.end(), reinterpret_cast<std::uint8_t*>(values.data()));
        } else {
            MessageReader elements(raw);
            for (T& value : values) {
                value = elements.read<T>();
            }
        }
    }

    std::size_t remaining() const { return payload_.size() - offset_; }
    // WorkerProcessError when bytes are left over: a sender and a reader that disagree.
    void expect_end() const;

private:
    std::span<const std::uint8_t> take(std::size_t count);
    std::size_t checked_count(std::size_t element_size);

    std::span<const std::uint8_t> payload_;
    std::size_t offset_ = 0;
};

}  // namespace voxmire
