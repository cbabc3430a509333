// The one pair of conversions for outside values (settings, saved files) to numbers.
//
// to_whole_number: booleans give 0 or 1; integers pass; a finite float is truncated toward
// zero; a text is trimmed of surrounding white space and must then be an optional sign and
// decimal digits ("3.5" is not a whole number); anything else, a non-finite float, or a value
// outside the 64-bit range gives nothing.
//
// to_float: booleans give 0.0 or 1.0; numbers pass; a text is trimmed and must be a complete
// decimal float literal; non-finite results ("inf", "nan", 1e999) give nothing, as does any
// other kind of value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace voxmire {

std::optional<std::int64_t> to_whole_number(const nlohmann::json& value);
std::optional<std::int64_t> to_whole_number(const nlohmann::ordered_json& value);
std::optional<std::int64_t> whole_number_from_text(std::string_view text);

std::optional<double> to_float(const nlohmann::json& value);
std::optional<double> to_float(const nlohmann::ordered_json& value);
std::optional<double> float_from_text(std::string_view text);

}  // namespace voxmire
