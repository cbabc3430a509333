// Arrays in the standard ".npy" file layout: a small header (element type, storage order,
// shape) followed by the raw elements. The reader checks every size the header declares
// against the bytes that are really there before anyone allocates from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace voxmire {

// A file that is not a readable ".npy" array.
class NpyFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class NpyKind { Bool, SignedInt, UnsignedInt, Float };

struct NpyDtype {
    NpyKind kind = NpyKind::UnsignedInt;
    std::size_t item_size = 1;
    bool big_endian = false;

    // The header's type text, such as "<i8" or "|u1".
    std::string descr() const;
    // The element type's name as messages show it: "uint8", "int16", "float64", "bool";
    // a multi-byte big-endian type shows its descr (">i2").
    std::string name() const;
    bool is_integer() const { return kind == NpyKind::SignedInt || kind == NpyKind::UnsignedInt; }

    friend bool operator==(const NpyDtype&, const NpyDtype&) = default;
};

inline constexpr NpyDtype NPY_UINT8{NpyKind::UnsignedInt, 1, false};
inline constexpr NpyDtype NPY_INT16{NpyKind::SignedInt, 2, false};
inline constexpr NpyDtype NPY_INT64{NpyKind::SignedInt, 8, false};

// A parsed array that views the bytes it was parsed from; those bytes must outlive it.
class NpyArrayView {
public:
    NpyArrayView(NpyDtype dtype, std::vector<std::size_t> shape, bool fortran_order, std::string_view data);

    const NpyDtype& dtype() const { return dtype_; }
    const std::vector<std::size_t>& shape() const { return shape_; }
    bool fortran_order() const { return fortran_order_; }
    std::size_t element_count() const { return element_count_; }
    // The raw elements in storage order.
    std::string_view data() const { return data_; }

    // Where the element of the row-major (C order) flat index lies in storage order.
    std::size_t storage_index(std::size_t row_major_index) const;
    // The element at a storage index as an integer: booleans give 0 or 1, floats are cut
    // toward zero; nothing for a non-finite float or a value outside the 64-bit signed range.
    std::optional<std::int64_t> integer_at(std::size_t storage_index) const;
    // The element at a storage index in literal form, as messages show it: 7, 1.5, True.
    std::string element_text(std::size_t storage_index) const;

private:
    NpyDtype dtype_;
    std::vector<std::size_t> shape_;
    bool fortran_order_;
    std::size_t element_count_;
    std::string_view data_;
};

// Parses one ".npy" file. Throws NpyFormatError for a bad magic, header or element type, a
// shape whose size overflows, or fewer data bytes than the shape needs.
NpyArrayView parse_npy(std::string_view bytes);

// One ".npy" file (format 1.0, row-major) of the given type, shape and raw little-endian
// elements, with the header padded as numpy pads it. Throws std::invalid_argument when the
// data size does not match the shape.
std::string encode_npy(const NpyDtype& dtype, std::span<const std::size_t> shape, std::string_view data);
// The part of that file before the elements, for a writer that places the elements itself.
std::string encode_npy_header(const NpyDtype& dtype, std::span<const std::size_t> shape);

}  // namespace voxmire
