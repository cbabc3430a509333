// Text forms of values that messages, log lines and files share: one float form, one quoted
// text form and one tuple form, so every message shows a value the same way.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace voxmire {

// The shortest text that reads back to the same double, always with a decimal point or an
// exponent: 20.0, 0.75, -0.0, 1e-05, 1e+16, 1.5e+300; exponent form below 1e-4 and from 1e16
// on; "inf", "-inf" and "nan" for non-finite values.
std::string format_float(double value);

// Text between single quotes (double quotes when the text holds a single quote and no double
// quote), with backslashes, the quote and control characters escaped: 'a/b', 'a\\b'.
std::string repr_text(std::string_view text);

// "(16, 16, 15)", a one-element tuple as "(3,)", an empty one as "()".
std::string format_tuple(std::span<const std::int64_t> values);
std::string format_tuple(std::initializer_list<std::int64_t> values);

// Blanks, tabs and line breaks removed at both ends.
std::string_view trim_whitespace(std::string_view text);

// The number of Unicode code points of a UTF-8 text (length rules count code points).
std::size_t utf8_length(std::string_view text);

}  // namespace voxmire
