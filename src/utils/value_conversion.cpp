/*
 * Turns JSON values and text into 64-bit integers or finite doubles, returning nothing instead of
 * throwing on anything out of range. Both public JSON overloads share one template body per result
 * type. Strings go to the text parsers, which trim and strip a single leading '+' because
 * std::from_chars accepts only '-'.
 */
#include "utils/value_conversion.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "utils/text_format.hpp"

namespace voxmire {
namespace {

std::optional<std::int64_t> whole_from_double(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // Truncation goes toward zero: 3.9 gives 3 and -3.9 gives -3. The bounds then admit exactly
    // -2^63 and refuse 2^63.
    const double truncated = std::trunc(value);
    // 2^63 is exactly representable; everything below it fits.
    if (truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(truncated);
}

template <typename Json>
std::optional<std::int64_t> whole_number_of(const Json& value) {
    if (value.is_boolean()) {
        return value.template get<bool>() ? 1 : 0;
    }
    // Tested before the signed case because nlohmann also reports unsigned values as integers.
    // Taking those as int64 would wrap, so 2^63 would come out negative instead of being refused.
    if (value.is_number_unsigned()) {
        const auto raw = value.template get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(raw);
    }
    if (value.is_number_integer()) {
        return value.template get<std::int64_t>();
    }
    if (value.is_number_float()) {
        return whole_from_double(value.template get<double>());
    }
    if (value.is_string()) {
        return whole_number_from_text(value.template get_ref<const std::string&>());
    }
    return std::nullopt;
}

template <typename Json>
std::optional<double> float_of(const Json& value) {
    if (value.is_boolean()) {
        return value.template get<bool>() ? 1.0 : 0.0;
    }
    if (value.is_number()) {
        const double result = value.template get<double>();
        // Floats built in code can hold infinity or NaN; those give nothing, just as non-finite
        // text does.
        if (!std::isfinite(result)) {
            return std::nullopt;
        }
        return result;
    }
    if (value.is_string()) {
        return float_from_text(value.template get_ref<const std::string&>());
    }
    return std::nullopt;
}

// The trimmed text without a leading '+' (from_chars takes only '-'), or nothing when no
// number can follow.
std::optional<std::string_view> number_text(std::string_view text) {
    text = trim_whitespace(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Only one sign is taken: "+-5" and "++5" give nothing, while "-5" is left for from_chars.
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::optional<std::int64_t> whole_number_from_text(std::string_view raw) {
    const auto text = number_text(raw);
    if (!text) {
        return std::nullopt;
    }
    std::int64_t result = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), result);
    // The whole text must be consumed. For "3.5", from_chars stops after "3", and
    // "99999999999999999999" reports an out-of-range error.
    if (error != std::errc() || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return result;
}

std::optional<double> float_from_text(std::string_view raw) {
    const auto text = number_text(raw);
    if (!text) {
        return std::nullopt;
    }
    double result = 0.0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), result);
    // from_chars accepts "inf" and "nan", which isfinite rejects; "1e999" fails with an
    // out-of-range error.
    if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(result)) {
        return std::nullopt;
    }
    return result;
}

std::optional<std::int64_t> to_whole_number(const nlohmann::json& value) { return whole_number_of(value); }
std::optional<std::int64_t> to_whole_number(const nlohmann::ordered_json& value) { return whole_number_of(value); }
std::optional<double> to_float(const nlohmann::json& value) { return float_of(value); }
std::optional<double> to_float(const nlohmann::ordered_json& value) { return float_of(value); }

}  // namespace voxmire
