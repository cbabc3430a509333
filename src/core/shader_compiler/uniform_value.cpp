/*
 * Builds and compares uniform values. UniformArray::make checks that the shape's element count
 * matches and that every element fits the element type, rounding float32 elements. operator==
 * turns flags, whole numbers and floats into scalars and passes them, and each pair of sequence
 * items, to uniform_scalars_equal. That function compares a whole number with a float exactly,
 * without converting it to double.
 */
#include "core/shader_compiler/uniform_value.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>

#include <fmt/format.h>

#include "utils/errors.hpp"

namespace voxmire {
namespace {

// Checks whether a stored double is a value of the element type. Flags accept only 0 and 1, and
// integer types only whole values in range, so 2.5 or 4294967296.0 fails UINT32 and NaN fails
// every integer type. Float types accept anything.
bool fits_element_type(UniformElementType type, double value) {
    switch (type) {
        case UniformElementType::BOOL: return value == 0.0 || value == 1.0;
        case UniformElementType::INT32:
            return std::trunc(value) == value && value >= std::numeric_limits<std::int32_t>::min() &&
                   value <= std::numeric_limits<std::int32_t>::max();
        case UniformElementType::UINT32:
            return std::trunc(value) == value && value >= 0.0 && value <= std::numeric_limits<std::uint32_t>::max();
        case UniformElementType::FLOAT32:
        case UniformElementType::FLOAT64: return true;
    }
    return false;
}

// A whole number and a float are equal only when the float is exactly that whole number.
bool whole_equals_float(std::int64_t whole, double value) {
    // This is 2^63. Doubles in [-2^63, 2^63) convert to int64 exactly, and any float outside that
    // range equals no whole number.
    constexpr double two_to_63 = 9223372036854775808.0;
    if (!(std::trunc(value) == value) || value < -two_to_63 || value >= two_to_63) {
        return false;
    }
    // Comparing in int64 keeps large values apart. 9007199254740993 does not equal
    // 9007199254740992.0, although that whole number converted to double would round to the float.
    return static_cast<std::int64_t>(value) == whole;
}

}  // namespace

UniformArray UniformArray::make(UniformElementType element_type, std::vector<std::size_t> shape,
                                std::vector<double> elements) {
    // Starts the product at 1, so an empty shape holds one element and any zero dimension holds
    // none.
    const std::size_t count = std::accumulate(shape.begin(), shape.end(), std::size_t{1}, std::multiplies<>());
    if (count != elements.size()) {
        throw ArgumentError(fmt::format("A uniform array of {} elements does not fill its shape of {} elements.",
                                        elements.size(), count));
    }
    for (double& element : elements) {
        if (!fits_element_type(element_type, element)) {
            throw ArgumentError(
                fmt::format("Uniform array element {} is not a {} value.", element, to_text(element_type)));
        }
        // Rounding after the check means equality compares float32 values: 0.1 is stored as
        // 0.100000001490116..., the same as any double that rounds to that float.
        if (element_type == UniformElementType::FLOAT32) {
            element = static_cast<double>(static_cast<float>(element));
        }
    }
    return UniformArray{element_type, std::move(shape), std::move(elements)};
}

std::string_view UniformValue::kind_name() const {
    // Indexed by the variant's alternative index, so the order must match Data: bool, int64,
    // double, Sequence, UniformArray.
    static constexpr std::array<std::string_view, 5> names = {"bool", "int", "float", "sequence", "array"};
    return names[data_.index()];
}

bool uniform_scalars_equal(const UniformScalar& left, const UniformScalar& right) {
    // Flags become 0 or 1 and int64 stays as it is. Floats give nullopt, so they are never rounded
    // to a whole number.
    const auto whole = [](const UniformScalar& scalar) -> std::optional<std::int64_t> {
        if (const bool* flag = std::get_if<bool>(&scalar)) {
            return *flag ? 1 : 0;
        }
        if (const std::int64_t* number = std::get_if<std::int64_t>(&scalar)) {
            return *number;
        }
        return std::nullopt;
    };
    const std::optional<std::int64_t> left_whole = whole(left);
    const std::optional<std::int64_t> right_whole = whole(right);
    if (left_whole && right_whole) {
        return *left_whole == *right_whole;
    }
    if (left_whole) {
        return whole_equals_float(*left_whole, std::get<double>(right));
    }
    if (right_whole) {
        return whole_equals_float(*right_whole, std::get<double>(left));
    }
    return std::get<double>(left) == std::get<double>(right);
}

bool operator==(const UniformValue& left, const UniformValue& right) {
    const auto as_scalar = [](const UniformValue::Data& data) -> std::optional<UniformScalar> {
        if (const bool* flag = std::get_if<bool>(&data)) {
            return UniformScalar{*flag};
        }
        if (const std::int64_t* number = std::get_if<std::int64_t>(&data)) {
            return UniformScalar{*number};
        }
        if (const double* number = std::get_if<double>(&data)) {
            return UniformScalar{*number};
        }
        return std::nullopt;
    };
    const std::optional<UniformScalar> left_scalar = as_scalar(left.data_);
    const std::optional<UniformScalar> right_scalar = as_scalar(right.data_);
    // A scalar never equals a sequence or an array, even a one-item one.
    if (left_scalar || right_scalar) {
        return left_scalar && right_scalar && uniform_scalars_equal(*left_scalar, *right_scalar);
    }
    const auto* left_items = std::get_if<UniformValue::Sequence>(&left.data_);
    const auto* right_items = std::get_if<UniformValue::Sequence>(&right.data_);
    if (left_items && right_items) {
        // The four-iterator form is false when the lengths differ, and items compare numerically,
        // so {true, 2} equals {1, 2.0}.
        return std::equal(left_items->begin(), left_items->end(), right_items->begin(), right_items->end(),
                          uniform_scalars_equal);
    }
    const auto* left_array = std::get_if<UniformArray>(&left.data_);
    const auto* right_array = std::get_if<UniformArray>(&right.data_);
    // Uses the defaulted member-wise ==, so an INT32 array never equals a FLOAT64 array of the
    // same numbers. A sequence against an array is false.
    return left_array && right_array && *left_array == *right_array;
}

}  // namespace voxmire
