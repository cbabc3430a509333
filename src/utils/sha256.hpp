// SHA-256 digests as lower-case hex, through OpenSSL: cache keys and golden-value checks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace voxmire {

std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace voxmire
