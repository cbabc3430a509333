/*
 * Produces the shared text forms. Each function is independent and keeps no state: the float form
 * rearranges the shortest scientific digits from to_chars, the quoted form chooses a quote
 * character and escapes, and the tuple, trim and length helpers work directly on their input.
 */
#include "utils/text_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace voxmire {

std::string format_float(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    // Shortest round-trip digits in scientific form, e.g. "1.2345e+17" or "-5e-05".
    char buffer[64];
    // Scientific to_chars with no precision gives the shortest digits that read back to the same
    // double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));

    // With the sign stripped, -0.0 gives "0e+00" here, and the plain branch turns that into
    // "-0.0".
    const bool negative = sci.front() == '-';
    if (negative) {
        sci.remove_prefix(1);
    }
    const auto e_pos = sci.find('e');
    const std::string_view mantissa = sci.substr(0, e_pos);
    const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') {
            digits.push_back(c);
        }
    }

    std::string out = negative ? "-" : "";
    // Exponent form: 1.2345e+17 gives digits "12345", then "1.2345e+17"; 1e-05 gives "1e-05", with
    // {:02d} padding to two digits.
    if (exponent < -4 || exponent >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += fmt::format("e{}{:02d}", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out;
    }
    // 0.0015 has digits "15" and exponent -3, giving "0." + "00" + "15".
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
    // 1e15 pads 15 zeros and then adds ".0"; 1.5 (digits "15", exponent 0) splits into "1.5".
    if (digits.size() <= integer_digits) {
        out += digits;
        out.append(integer_digits - digits.size(), '0');
        out += ".0";
    } else {
        out += digits.substr(0, integer_digits);
        out += '.';
        out += digits.substr(integer_digits);
    }
    return out;
}

std::string repr_text(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    // Double quotes are used only when the text holds a single quote and no double quote;
    // otherwise the text uses single quotes and escapes any inside it.
    const char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out(1, quote);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\\') {
            out += "\\\\";
        } else if (ch == quote) {
            out += '\\';
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\x{:02x}", c);
        } else {
            out += ch;
        }
    }
    out += quote;
    return out;
}

std::string format_tuple(std::span<const std::int64_t> values) {
    if (values.size() == 1) {
        // A single value needs the trailing comma; an empty span joins to "()".
        return fmt::format("({},)", values[0]);
    }
    return fmt::format("({})", fmt::join(values, ", "));
}

std::string format_tuple(std::initializer_list<std::int64_t> values) {
    return format_tuple(std::span<const std::int64_t>(values.begin(), values.size()));
}

std::string_view trim_whitespace(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        // Empty or all-blank text gives an empty view; otherwise the result views the caller's
        // storage.
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    for (const char ch : text) {
        // Counts every byte that is not a continuation byte (10xxxxxx); the text is not validated.
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

}  // namespace voxmire
