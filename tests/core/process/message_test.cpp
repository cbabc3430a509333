/*
 * Checks the worker message format. encode_frame prefixes a payload with its length and type.
 * MessageWriter and MessageReader write and read little-endian fields, counted byte strings and
 * arrays in the same order. FrameDecoder rebuilds whole messages from bytes that arrive in
 * arbitrary pieces, either fed in or written into its own free space and committed. Malformed or
 * oversized input is reported as WorkerProcessError.
 */
#include "core/process/message.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace voxmire {
namespace {

TEST(MessageTest, FrameIsLittleEndianLengthTypeThenPayload) {
    const Bytes frame = encode_frame(Message{0x01020304, {0xAA, 0xBB}});
    // The length 2 comes first as four little-endian bytes, then the type 0x01020304 with its
    // bytes reversed, then the payload.
    EXPECT_EQ(frame, (Bytes{2, 0, 0, 0, 4, 3, 2, 1, 0xAA, 0xBB}));
}

TEST(MessageTest, WriterLayoutIsFixed) {
    MessageWriter writer;
    writer.write<std::int16_t>(-2).write<std::uint32_t>(0x11223344).write_bool(true).write_string("ab");
    writer.write_array(std::span<const std::uint16_t>(std::vector<std::uint16_t>{0x0102}));
    writer.write_double(1.0);
    // Fixed-size integers are little-endian and a bool is one byte. A string or array carries an
    // 8-byte count, of bytes or of elements, before its contents. The double 1.0 is its IEEE-754
    // bits, 0x3FF0000000000000, least significant byte first.
    EXPECT_EQ(writer.bytes(), (Bytes{0xFE, 0xFF, 0x44, 0x33, 0x22, 0x11, 1,  //
                                     2, 0, 0, 0, 0, 0, 0, 0, 'a', 'b',      //
                                     1, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01,    //
                                     0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
}

TEST(MessageTest, ReaderGivesBackWhatTheWriterWrote) {
    const std::vector<std::int64_t> numbers{std::numeric_limits<std::int64_t>::min(), -1, 0, 42};
    const Bytes blob{0, 255, 7};
    MessageWriter writer;
    writer.write<std::uint64_t>(std::numeric_limits<std::uint64_t>::max())
        .write<std::int32_t>(-123456)
        .write_double(-0.1)
        .write_bool(false)
        .write_bytes(blob)
        .write_string("")
        .write_array(std::span<const std::int64_t>(numbers));
    // take() hands out the payload. The reader must then read the fields in the order they were
    // written, and expect_end() confirms that no byte is left over.
    const Bytes payload = writer.take();

    MessageReader reader(payload);
    EXPECT_EQ(reader.read<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(reader.read<std::int32_t>(), -123456);
    EXPECT_EQ(reader.read_double(), -0.1);
    EXPECT_FALSE(reader.read_bool());
    EXPECT_EQ(reader.read_bytes(), blob);
    EXPECT_EQ(reader.read_string(), "");
    EXPECT_EQ(reader.read_array<std::int64_t>(), numbers);
    EXPECT_NO_THROW(reader.expect_end());
}

// Bytes written in place keep the payload's layout (first, last, side by side, empty) and are
// handed out where they lie, not copied.
TEST(MessageTest, BytesWrittenInPlaceKeepTheLayoutWithoutACopy) {
    const Bytes first{1, 2, 3};
    const Bytes second{9};
    const Bytes none;
    MessageWriter copied;
    copied.write_bytes(first).write_bytes(second).write<std::uint16_t>(0x0102).write_bytes(none).write_bytes(first);
    MessageWriter in_place;
    in_place.write_bytes_in_place(first).write_bytes_in_place(second).write<std::uint16_t>(0x0102);
    in_place.write_bytes_in_place(none).write_bytes_in_place(first);

    // The in-place writer records pieces that point into the caller's buffers, so those buffers
    // must outlive any use of pieces(). size() counts every piece, and take() joins them into one
    // payload and leaves the writer empty.
    ASSERT_EQ(in_place.size(), copied.bytes().size());
    const auto pieces = in_place.pieces();
    Bytes joined;
    for (const auto piece : pieces) {
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(joined, copied.bytes());
    EXPECT_EQ(pieces.back().data(), first.data());
    EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(), [&](auto piece) { return piece.data() == second.data(); }));
    EXPECT_EQ(in_place.take(), copied.bytes());
    EXPECT_EQ(in_place.size(), 0u);
}

TEST(MessageTest, MalformedPayloadsAreErrorsNotOverreads) {
    const Bytes short_integer{1, 2, 3};
    // Three bytes cannot hold a four-byte integer, so the read throws rather than reading past the
    // end.
    EXPECT_THROW(MessageReader(short_integer).read<std::uint32_t>(), WorkerProcessError);

    // A count far beyond the bytes present is refused before anything is allocated.
    const Bytes huge_count = MessageWriter().write<std::uint64_t>(1ull << 60).write<std::uint8_t>(0).take();
    EXPECT_THROW(MessageReader(huge_count).read_bytes(), WorkerProcessError);
    EXPECT_THROW(MessageReader(huge_count).read_array<std::uint32_t>(), WorkerProcessError);

    const Bytes not_a_bool{2};
    // Only the bytes 0 and 1 are read as bools.
    EXPECT_THROW(MessageReader(not_a_bool).read_bool(), WorkerProcessError);

    const Bytes left_over{1, 2};
    MessageReader reader(left_over);
    reader.read<std::uint8_t>();
    EXPECT_THROW(reader.expect_end(), WorkerProcessError);
}

TEST(MessageTest, DecoderReassemblesFramesFedInPieces) {
    const Message first{7, {1, 2, 3}};
    const Message empty{FIRST_USER_MESSAGE_TYPE, {}};
    Bytes stream = encode_frame(first);
    const Bytes second_frame = encode_frame(empty);
    stream.insert(stream.end(), second_frame.begin(), second_frame.end());

    FrameDecoder decoder;
    std::vector<Message> received;
    // Fed one byte at a time, next() yields nothing until a frame's header and payload are both
    // complete. The inner loop drains every message a feed completed, including the empty one.
    for (const std::uint8_t byte : stream) {
        decoder.feed(std::span(&byte, 1));
        while (auto message = decoder.next()) {
            received.push_back(*message);
        }
    }
    EXPECT_EQ(received, (std::vector<Message>{first, empty}));
    EXPECT_FALSE(decoder.has_partial_frame());

    // Five bytes are fewer than the eight-byte header, so no message comes out and the decoder
    // holds a partial frame.
    decoder.feed(std::span(stream.data(), 5));
    EXPECT_FALSE(decoder.next().has_value());
    EXPECT_TRUE(decoder.has_partial_frame());
}

// Reads into the decoder's own space in pieces of every size (a payload completed in place,
// frames behind it in the same piece, frames split across the space's end), and feeds that
// cross a completed frame; every message arrives whole and in order.
TEST(MessageTest, DecoderReadsInPlaceInPiecesOfAnySize) {
    std::vector<Message> sent;
    Bytes stream;
    for (std::size_t index = 0; index < 40; ++index) {
        // Payload sizes spread up to about 150 000 bytes, and only every third index can be empty.
        // Index 0 gives an empty payload; index 1 gives 7919 + 1 = 7920 bytes.
        Bytes payload((index * 7919) % 150'000 + (index % 3 == 0 ? 0 : 1));
        for (std::size_t i = 0; i < payload.size(); ++i) {
            payload[i] = static_cast<std::uint8_t>(i * 31 + index);
        }
        sent.push_back(Message{static_cast<std::uint32_t>(index), std::move(payload)});
        const Bytes frame = encode_frame(sent.back());
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{4099}, std::size_t{70'000}, stream.size()}) {
        for (const bool read_in_place : {true, false}) {
            FrameDecoder decoder;
            std::vector<Message> received;
            std::size_t offset = 0;
            while (offset < stream.size()) {
                const std::size_t wanted = std::min(piece, stream.size() - offset);
                if (read_in_place) {
                    // free_space() must not be empty while bytes remain. commit(count) tells the
                    // decoder how many of those bytes were filled, and a piece larger than the
                    // space is split over several rounds.
                    const auto space = decoder.free_space();
                    ASSERT_FALSE(space.empty());
                    const std::size_t count = std::min(wanted, space.size());
                    std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(offset), count, space.begin());
                    decoder.commit(count);
                    offset += count;
                } else {
                    decoder.feed(std::span(stream).subspan(offset, wanted));
                    offset += wanted;
                }
                while (auto message = decoder.next()) {
                    received.push_back(std::move(*message));
                }
            }
            EXPECT_EQ(received, sent) << "pieces of " << piece << (read_in_place ? " read in place" : " fed");
            EXPECT_FALSE(decoder.has_partial_frame());
        }
    }
}

TEST(MessageTest, OversizedFramesAreRefused) {
    FrameDecoder decoder;
    const Bytes header{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
    decoder.feed(header);
    // The header claims a payload length of 0xFFFFFFFF, which next() refuses instead of waiting
    // for that many bytes.
    EXPECT_THROW(decoder.next(), WorkerProcessError);
}

}  // namespace
}  // namespace voxmire
