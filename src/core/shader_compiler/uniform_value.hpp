// The value a shader uniform is written with: a flag, a whole number, a float, a flat sequence of
// those, or a numeric array tagged by element type and shape. Programs convert it to what the
// uniform needs; the renderer's uniform value cache compares values with `==`, under which a
// flag true equals 1 and 1.0, sequences compare item by item, and a tagged array equals only a
// tagged array of the same element type, shape and elements (never a plain sequence).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <variant>
#include <vector>

namespace voxmire {

using UniformScalar = std::variant<bool, std::int64_t, double>;

enum class UniformElementType { BOOL, INT32, UINT32, FLOAT32, FLOAT64 };
inline constexpr std::array<std::string_view, 5> UNIFORM_ELEMENT_TYPE_TEXT = {"bool", "int32", "uint32", "float32",
                                                                              "float64"};
constexpr std::string_view to_text(UniformElementType type) {
    return UNIFORM_ELEMENT_TYPE_TEXT[static_cast<std::size_t>(type)];
}

// An n-dimensional array of one element type, elements in row-major order. Every element type
// converts to a double without loss, so the elements are kept as doubles.
struct UniformArray {
    UniformElementType element_type = UniformElementType::FLOAT32;
    std::vector<std::size_t> shape;
    std::vector<double> elements;

    // Checks that the shape holds exactly the elements and that each element is a value of the
    // element type (ArgumentError otherwise); float32 elements are rounded to float32.
    static UniformArray make(UniformElementType element_type, std::vector<std::size_t> shape,
                             std::vector<double> elements);

    bool operator==(const UniformArray&) const = default;
};

class UniformValue {
public:
    using Sequence = std::vector<UniformScalar>;
    using Data = std::variant<bool, std::int64_t, double, Sequence, UniformArray>;

    UniformValue(bool value) : data_(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && (std::is_signed_v<T> || sizeof(T) < sizeof(std::int64_t)))
    UniformValue(T value) : data_(static_cast<std::int64_t>(value)) {}
    template <std::floating_point T>
    UniformValue(T value) : data_(static_cast<double>(value)) {}
    UniformValue(Sequence items) : data_(std::move(items)) {}
    UniformValue(std::initializer_list<UniformScalar> items) : data_(Sequence(items)) {}
    template <typename T, std::size_t N>
    UniformValue(const std::array<T, N>& items) : data_(Sequence(items.begin(), items.end())) {}
    UniformValue(UniformArray array) : data_(std::move(array)) {}

    const Data& data() const { return data_; }
    // "bool", "int", "float", "sequence" or "array": the kind named in type errors.
    std::string_view kind_name() const;

    // The cache's equality (see the header comment).
    friend bool operator==(const UniformValue& left, const UniformValue& right);

private:
    Data data_;
};

// Numeric equality of two scalars: true == 1 == 1.0; a whole number equals a float only when
// the float is exactly that number.
bool uniform_scalars_equal(const UniformScalar& left, const UniformScalar& right);

}  // namespace voxmire
