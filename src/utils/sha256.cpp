/*
 * Hashes bytes with OpenSSL's one-shot EVP_Digest and writes each digest byte as two lower-case
 * hex digits. The string_view overload reads its characters as raw bytes.
 */
#include "utils/sha256.hpp"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace voxmire {

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 digest failed");
    }
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int k = 0; k < length; ++k) {
        // High nibble first: byte 0xA5 becomes "a5".
        hex += DIGITS[digest[k] >> 4];
        hex += DIGITS[digest[k] & 15];
    }
    return hex;
}

std::string sha256_hex(std::string_view bytes) {
    return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace voxmire
