// SHA-256 of a byte range as lower-case hex, for tests whose golden values are digests that an
// independent reference script printed.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace voxmire::testing {

inline std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int k = 0; k < length; ++k) {
        hex += DIGITS[digest[k] >> 4];
        hex += DIGITS[digest[k] & 15];
    }
    return hex;
}

}  // namespace voxmire::testing
