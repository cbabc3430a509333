// Unicode digits, from tables generated from the Unicode character database: the digit
// property (numeric type Digit or Decimal) that numeric text fields accept, and the value of a
// decimal digit of any script.
#pragma once

#include <optional>

namespace voxmire::ui {

bool is_unicode_digit(char32_t code_point);

// 0 to 9 for a decimal digit (general category Nd), absent otherwise.
std::optional<int> unicode_decimal_value(char32_t code_point);

}  // namespace voxmire::ui
