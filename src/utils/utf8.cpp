/*
 * Both public functions walk the text with sequence_length. The first stops at the first negative
 * length, and the second writes U+FFFD for each ill-formed prefix and copies every well-formed
 * sequence.
 */
#include "utils/utf8.hpp"

namespace voxmire {
namespace {

// The length of the well-formed sequence starting at `offset`, or the negated length of its
// maximal ill-formed prefix (at least 1 byte) when it is ill-formed.
int sequence_length(std::string_view bytes, std::size_t offset) {
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
    const unsigned char lead = byte(offset);
    if (lead < 0x80) {
        return 1;
    }
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0, C1 and F5 to FF fall through to the else branch as one-byte errors.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Second-byte bounds reject overlong forms (E0, F0), surrogates (ED) and values above
        // U+10FFFF (F4).
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        const std::size_t index = offset + static_cast<std::size_t>(k);
        const unsigned char lower = k == 1 ? low : 0x80;
        const unsigned char upper = k == 1 ? high : 0xBF;
        if (index >= bytes.size() || byte(index) < lower || byte(index) > upper) {
            // Bytes 1..k-1 passed, so the ill-formed prefix is k bytes. For example, E2 82
            // followed by 'A' gives -2, so 'A' is read next; text that ends mid-sequence fails the
            // same way.
            return -k;
        }
    }
    return length;
}

}  // namespace

std::optional<std::size_t> first_invalid_utf8_offset(std::string_view bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const int length = sequence_length(bytes, offset);
        if (length < 0) {
            return offset;
        }
        offset += static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

std::string replace_invalid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const int length = sequence_length(bytes, offset);
        if (length < 0) {
            // EF BF BD is the UTF-8 form of U+FFFD; it replaces the whole prefix, however many
            // bytes it has.
            text += "\xEF\xBF\xBD";
            offset += static_cast<std::size_t>(-length);
        } else {
            text.append(bytes.substr(offset, static_cast<std::size_t>(length)));
            offset += static_cast<std::size_t>(length);
        }
    }
    return text;
}

}  // namespace voxmire
