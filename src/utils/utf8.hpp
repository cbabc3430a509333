// UTF-8 checks for text that comes from outside (shader files, driver logs, cache metadata):
// where the first ill-formed byte lies, and a decoding that replaces ill-formed sequences the
// way every mainstream decoder does, so a driver log with stray bytes still shows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace voxmire {

// The offset of the first byte that does not begin a well-formed UTF-8 sequence (overlong
// forms, surrogates and code points above U+10FFFF are ill-formed), or nothing.
std::optional<std::size_t> first_invalid_utf8_offset(std::string_view bytes);

// The bytes with every maximal ill-formed subpart replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace voxmire
