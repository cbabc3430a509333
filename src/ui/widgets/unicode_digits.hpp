// The Unicode digit property (numeric type Digit or Decimal), from a table generated from the
// Unicode character database.
#pragma once

namespace voxmire::ui {

bool is_unicode_digit(char32_t code_point);

}  // namespace voxmire::ui
