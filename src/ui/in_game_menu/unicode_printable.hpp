// Whether a character may be typed into a name, from a table generated from the Unicode
// character database: printable means not a control, format, surrogate, private-use or
// unassigned character, and no separator but the ordinary space.
#pragma once

namespace voxmire::ui {

bool is_unicode_printable(char32_t code_point);

}  // namespace voxmire::ui
