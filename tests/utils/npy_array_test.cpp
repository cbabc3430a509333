/*
 * Checks the NPY writer and reader. encode_npy output is compared with numpy's byte layout and
 * then parsed back. Hand-built files with chosen headers probe column-major order, byte order and
 * element conversions. Malformed files must throw NpyFormatError. parse_npy returns a view into
 * the given bytes, so each test keeps those bytes alive while the view is in use.
 */
#include "utils/npy_array.hpp"

#include <gtest/gtest.h>

namespace voxmire {
namespace {

// Wraps any header in a version 1.0 preamble: the magic, two version bytes, then the header length
// as two little-endian bytes. A 300-byte header, for example, is written as 0x2C then 0x01.
std::string npy_with_header(const std::string& header, std::string data) {
    std::string out = "\x93NUMPY";
    out += '\x01';
    out += '\x00';
    out += static_cast<char>(header.size() & 0xFF);
    out += static_cast<char>(header.size() >> 8);
    return out + header + data;
}

TEST(NpyArrayTest, EncodesLikeNumpyAndParsesBack) {
    const std::array<std::size_t, 2> shape{2, 3};
    const std::string data = "abcdef";
    const std::string bytes = encode_npy(NPY_UINT8, shape, data);
    // Magic, version, length and header end on a 64-byte boundary, as numpy writes them.
    EXPECT_EQ(bytes.size() % 64, data.size());
    EXPECT_TRUE(bytes.substr(10).starts_with("{'descr': '|u1', 'fortran_order': False, 'shape': (2, 3), }   "));
    EXPECT_EQ(bytes[bytes.size() - data.size() - 1], '\n');
    const NpyArrayView array = parse_npy(bytes);
    EXPECT_EQ(array.dtype(), NPY_UINT8);
    EXPECT_EQ(array.shape(), (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(array.data(), data);
    // A zero-dimensional array holds one element, here the two bytes of one int16, and its shape
    // parses back empty.
    EXPECT_EQ(parse_npy(encode_npy(NPY_INT16, {}, std::string("\x01\x00", 2))).shape().size(), 0u);
}

TEST(NpyArrayTest, FortranOrderAndByteOrder) {
    // A 2 x 3 big-endian int16 array stored column-major: [[1, 2, 3], [4, 5, 6]].
    const std::string data("\x00\x01\x00\x04\x00\x02\x00\x05\x00\x03\x00\x06", 12);
    const std::string bytes = npy_with_header("{'descr': '>i2', 'fortran_order': True, 'shape': (2, 3), }\n", data);
    const NpyArrayView array = parse_npy(bytes);
    std::vector<std::int64_t> row_major;
    for (std::size_t i = 0; i < 6; ++i) {
        // storage_index turns a row-major position into the column-major one. Element 1 (row 0,
        // column 1) sits at 1 * 2 + 0 = 2 in storage, whose big-endian value is 2.
        row_major.push_back(*array.integer_at(array.storage_index(i)));
    }
    EXPECT_EQ(row_major, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
    // The dtype name keeps the file's byte-order character.
    EXPECT_EQ(array.dtype().name(), ">i2");
}

TEST(NpyArrayTest, ElementConversions) {
    // The view points into the file's bytes, which must outlive it.
    struct Scalar {
        std::string bytes;
        Scalar(const std::string& descr, std::string data)
            : bytes(npy_with_header("{'descr': '" + descr + "', 'fortran_order': False, 'shape': (), }\n",
                                    std::move(data))) {}
        // Each call parses afresh, so no view outlives the Scalar's bytes.
        std::optional<std::int64_t> integer() const { return parse_npy(bytes).integer_at(0); }
        std::string text() const { return parse_npy(bytes).element_text(0); }
    };
    const std::string one_and_a_half("\x00\x00\x00\x00\x00\x00\xf8\x3f", 8);
    EXPECT_EQ(Scalar("<i2", std::string("\xff\xff", 2)).integer(), -1);
    // An unsigned value above the int64 range has no integer, yet its text still prints every
    // digit.
    EXPECT_EQ(Scalar("<u8", std::string(8, '\xff')).integer(), std::nullopt);
    EXPECT_EQ(Scalar("<u8", std::string(8, '\xff')).text(), "18446744073709551615");
    EXPECT_EQ(Scalar("|b1", std::string("\x01", 1)).integer(), 1);
    // Floats become integers by truncation toward zero, as -2.5 giving -2 below shows; infinity
    // gives nullopt.
    EXPECT_EQ(Scalar("<f8", one_and_a_half).integer(), 1);
    EXPECT_EQ(Scalar("<f8", one_and_a_half).text(), "1.5");
    EXPECT_EQ(Scalar("<f8", std::string("\x00\x00\x00\x00\x00\x00\xf0\x7f", 8)).integer(), std::nullopt);  // inf
    // Half precision: -2.5, the smallest subnormal, and infinity.
    EXPECT_EQ(Scalar("<f2", std::string("\x00\xc1", 2)).integer(), -2);
    EXPECT_EQ(Scalar(">f2", std::string("\xc1\x00", 2)).text(), "-2.5");
    EXPECT_EQ(Scalar("<f2", std::string("\x01\x00", 2)).text(), "5.960464477539063e-08");
    EXPECT_EQ(Scalar("<f2", std::string("\x00\x7c", 2)).integer(), std::nullopt);
}

TEST(NpyArrayTest, RejectsBadFilesBeforeAllocating) {
    // Two 8-byte elements need 16 bytes, but "short data" holds 8. The two overflow cases declare
    // element counts whose byte totals do not fit in 64 bits, so the reader must detect the
    // overflow instead of sizing a buffer from them.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"not npy", "NUMPY"},
        {"bad version", std::string("\x93NUMPY\x09\x00\x00\x00", 10)},
        {"header longer than file", std::string("\x93NUMPY\x01\x00\xff\x00{}", 12)},
        {"missing shape", npy_with_header("{'descr': '|u1', 'fortran_order': False, }\n", "")},
        {"extra key", npy_with_header("{'descr': '|u1', 'fortran_order': False, 'shape': (), 'x': 1, }\n", "a")},
        {"structured type", npy_with_header("{'descr': [('a', '<i4')], 'fortran_order': False, 'shape': (), }\n", "")},
        {"object type", npy_with_header("{'descr': '|O', 'fortran_order': False, 'shape': (), }\n", "")},
        {"short data", npy_with_header("{'descr': '<i8', 'fortran_order': False, 'shape': (2,), }\n", "12345678")},
        {"overflowing shape",
         npy_with_header("{'descr': '|u1', 'fortran_order': False, 'shape': (4611686018427387904, 16), }\n", "")},
        {"overflowing dimension",
         npy_with_header("{'descr': '|u1', 'fortran_order': False, 'shape': (99999999999999999999999,), }\n", "")},
    };
    for (const auto& [name, bytes] : cases) {
        // The streamed name tells which case failed to throw.
        EXPECT_THROW(parse_npy(bytes), NpyFormatError) << name;
    }
}

}  // namespace
}  // namespace voxmire
