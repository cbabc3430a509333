/*
 * Reads and writes arrays in numpy's .npy format. parse_npy checks the magic and version, reads
 * the header length and has HeaderParser read the header's dict literal. It hands the three fields
 * to parse_descr and the NpyArrayView constructor, which checks the shape against the data and
 * keeps a view of the bytes without copying them. The view decodes elements on demand into
 * integers or text, handling byte order, half, single and double floats, and column-major storage.
 * encode_npy_header and encode_npy go the other way, always writing version 1.0 in row-major
 * order.
 */
#include "utils/npy_array.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "utils/text_format.hpp"

namespace voxmire {
namespace {

constexpr std::string_view NPY_MAGIC = "\x93NUMPY";
constexpr std::size_t NPY_ALIGNMENT = 64;

// Stores a * b in out only when the product fits in size_t; a and b are taken by value, so out may
// be the same variable as a.
bool multiply_checked(std::size_t a, std::size_t b, std::size_t& out) {
    if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) {
        return false;
    }
    out = a * b;
    return true;
}

std::uint64_t read_unsigned(const char* bytes, std::size_t size, bool big_endian) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Bytes {0x01, 0x02} read little-endian take index 1 first, giving 0x0201 = 513; read
        // big-endian they give 0x0102 = 258.
        const std::size_t byte_index = big_endian ? i : size - 1 - i;
        value = (value << 8) | static_cast<unsigned char>(bytes[byte_index]);
    }
    return value;
}

// IEEE half precision: 1 sign bit, 5 exponent bits (bias 15), 10 fraction bits.
double half_value(std::uint64_t raw) {
    const int exponent = static_cast<int>((raw >> 10) & 0x1F);
    const auto fraction = static_cast<double>(raw & 0x3FF);
    double magnitude = 0.0;
    if (exponent == 0) {
        magnitude = std::ldexp(fraction, -24);
    } else if (exponent == 0x1F) {
        magnitude = fraction == 0.0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    } else {
        // Normal values are (1024 + fraction) * 2^(exponent - 25): exponent 15 with fraction 0
        // gives 1024 * 2^-10 = 1.0.
        magnitude = std::ldexp(fraction + 1024.0, exponent - 25);
    }
    return (raw & 0x8000) != 0 ? -magnitude : magnitude;
}

double float_value(std::uint64_t raw, std::size_t item_size) {
    if (item_size == 2) {
        return half_value(raw);
    }
    if (item_size == 4) {
        // Only the low 32 bits hold the float; its bits are copied, not converted, and then
        // widened to double.
        const auto narrow = static_cast<std::uint32_t>(raw);
        float value = 0.0F;
        std::memcpy(&value, &narrow, sizeof value);
        return value;
    }
    double value = 0.0;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// The header is a Python dict literal such as
// {'descr': '<u1', 'fortran_order': False, 'shape': (3, 16), }: only text, booleans,
// whole numbers and tuples of whole numbers occur in it.
class HeaderParser {
public:
    explicit HeaderParser(std::string_view text) : text_(text) {}

    struct Value {
        enum class Kind { Text, Bool, Tuple } kind;
        std::string text;
        bool flag = false;
        std::vector<std::size_t> numbers;
    };

    std::map<std::string, Value> parse_dict() {
        std::map<std::string, Value> result;
        expect('{');
        // Checking for `}` before each key accepts both an empty dict and a comma just before the
        // brace, as encode_npy_header writes it.
        while (!consume('}')) {
            std::string key = parse_text();
            expect(':');
            // emplace keeps the first value of a repeated key, so a repeat is refused instead of
            // being silently dropped.
            if (!result.emplace(std::move(key), parse_value()).second) {
                fail("repeated key");
            }
            if (!consume(',')) {
                expect('}');
                break;
            }
        }
        skip_blanks();
        // Only blanks may follow the closing brace; the spaces and line break that pad a header
        // pass here.
        if (pos_ != text_.size()) {
            fail("trailing characters");
        }
        return result;
    }

private:
    [[noreturn]] void fail(std::string_view what) const {
        throw NpyFormatError(fmt::format("Invalid .npy header ({}): {}", what, repr_text(text_)));
    }

    void skip_blanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    bool consume(char c) {
        skip_blanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    void expect(char c) {
        if (!consume(c)) {
            fail(fmt::format("expected '{}'", c));
        }
    }

    std::string parse_text() {
        skip_blanks();
        if (pos_ >= text_.size() || (text_[pos_] != '\'' && text_[pos_] != '"')) {
            fail("expected text");
        }
        const char quote = text_[pos_++];
        // The text ends at the next quote of the same kind, so a double quote inside single quotes
        // is kept; escapes are not decoded, so any backslash is refused below.
        const std::size_t end = text_.find(quote, pos_);
        if (end == std::string_view::npos) {
            fail("unterminated text");
        }
        std::string result(text_.substr(pos_, end - pos_));
        if (result.find('\\') != std::string::npos) {
            fail("escaped text");
        }
        pos_ = end + 1;
        return result;
    }

    std::size_t parse_number() {
        skip_blanks();
        std::size_t value = 0;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            // Before each digit, value is multiplied by 10 and must leave room for adding up to 9,
            // so the sum never wraps.
            if (!multiply_checked(value, 10, value) || value > std::numeric_limits<std::size_t>::max() - 9) {
                fail("dimension too large");
            }
            value += static_cast<std::size_t>(text_[pos_++] - '0');
        }
        if (pos_ == start) {
            fail("expected a dimension");
        }
        // A trailing L, the Python 2 long suffix, is skipped.
        if (pos_ < text_.size() && text_[pos_] == 'L') {
            ++pos_;
        }
        return value;
    }

    Value parse_value() {
        skip_blanks();
        Value value{Value::Kind::Text, {}, false, {}};
        // Booleans are matched by their spelling, so True advances 4 characters and False advances
        // 5.
        if (text_.substr(pos_).starts_with("True") || text_.substr(pos_).starts_with("False")) {
            value.kind = Value::Kind::Bool;
            value.flag = text_[pos_] == 'T';
            pos_ += value.flag ? 4 : 5;
        } else if (consume('(')) {
            value.kind = Value::Kind::Tuple;
            // Accepts (3, 16), the one-element form (3,) with its comma, and the empty () of a
            // zero-dimensional array.
            while (!consume(')')) {
                value.numbers.push_back(parse_number());
                if (!consume(',')) {
                    expect(')');
                    break;
                }
            }
        } else {
            value.text = parse_text();
        }
        return value;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

NpyDtype parse_descr(std::string_view descr) {
    // Built on demand, so each failure path throws the same message naming the whole descr.
    const auto bad = [&] { return NpyFormatError(fmt::format("Unsupported .npy element type {}", repr_text(descr))); };
    NpyDtype dtype;
    std::string_view rest = descr;
    // Only '>' marks big-endian; '<', '|' and '=' read as little-endian, and so does a missing
    // prefix.
    if (!rest.empty() && (rest.front() == '<' || rest.front() == '>' || rest.front() == '|' || rest.front() == '=')) {
        dtype.big_endian = rest.front() == '>';
        rest.remove_prefix(1);
    }
    // After the prefix, exactly a kind letter and one size digit must remain: '<f8' gives kind f
    // and size 8.
    if (rest.size() != 2 || rest[1] < '1' || rest[1] > '9') {
        throw bad();
    }
    dtype.item_size = static_cast<std::size_t>(rest[1] - '0');
    switch (rest[0]) {
        case 'b': dtype.kind = NpyKind::Bool; break;
        case 'i': dtype.kind = NpyKind::SignedInt; break;
        case 'u': dtype.kind = NpyKind::UnsignedInt; break;
        case 'f': dtype.kind = NpyKind::Float; break;
        default: throw bad();
    }
    const std::size_t size = dtype.item_size;
    // Bool takes one byte, floats take 2, 4 or 8, and integers take 1, 2, 4 or 8.
    const bool valid_size = dtype.kind == NpyKind::Bool    ? size == 1
                            : dtype.kind == NpyKind::Float ? (size == 2 || size == 4 || size == 8)
                                                           : (size == 1 || size == 2 || size == 4 || size == 8);
    if (!valid_size) {
        throw bad();
    }
    // A one-byte element has no byte order, so '>u1' and '|u1' give equal dtypes.
    if (size == 1) {
        dtype.big_endian = false;
    }
    return dtype;
}

}  // namespace

std::string NpyDtype::descr() const {
    const char kind_char = kind == NpyKind::Bool          ? 'b'
                           : kind == NpyKind::SignedInt   ? 'i'
                           : kind == NpyKind::UnsignedInt ? 'u'
                                                          : 'f';
    // A one-byte type is written with '|', so a parsed '<u1' comes back as '|u1'.
    const char order = item_size == 1 ? '|' : (big_endian ? '>' : '<');
    return fmt::format("{}{}{}", order, kind_char, item_size);
}

std::string NpyDtype::name() const {
    // Big-endian multi-byte types come back as their descr, such as '>i4'; all others get short
    // names, such as int32 for '<i4'.
    if (big_endian && item_size > 1) {
        return descr();
    }
    switch (kind) {
        case NpyKind::Bool: return "bool";
        case NpyKind::SignedInt: return fmt::format("int{}", item_size * 8);
        case NpyKind::UnsignedInt: return fmt::format("uint{}", item_size * 8);
        case NpyKind::Float: return fmt::format("float{}", item_size * 8);
    }
    return descr();
}

NpyArrayView::NpyArrayView(NpyDtype dtype, std::vector<std::size_t> shape, bool fortran_order, std::string_view data)
    : dtype_(dtype), shape_(std::move(shape)), fortran_order_(fortran_order), element_count_(1), data_(data) {
    // An empty shape leaves the count at 1, one scalar element; any zero dimension gives 0 and
    // needs no data.
    for (const std::size_t dimension : shape_) {
        if (!multiply_checked(element_count_, dimension, element_count_)) {
            throw NpyFormatError(fmt::format("The .npy shape {} is too large", fmt::join(shape_, "x")));
        }
    }
    std::size_t needed = 0;
    if (!multiply_checked(element_count_, dtype_.item_size, needed) || needed > data_.size()) {
        throw NpyFormatError(fmt::format("The .npy data holds {} bytes; its shape needs more", data_.size()));
    }
    // Bytes past the last element are dropped, so data_ holds exactly count * item_size bytes: a
    // (3, 16) '|u1' array keeps 48.
    data_ = data_.substr(0, needed);
}

std::size_t NpyArrayView::storage_index(std::size_t row_major_index) const {
    if (!fortran_order_ || shape_.size() < 2) {
        return row_major_index;
    }
    // Split the row-major index into per-axis indices, last axis first, and recombine them
    // with the first axis fastest.
    std::size_t index = 0;
    std::size_t stride = element_count_;
    // For shape (2, 3), row-major index 4 is (1, 1): axis 1 takes 4 % 3 = 1 at stride 2, and axis
    // 0 takes 1 at stride 1, giving storage index 3.
    for (std::size_t axis = shape_.size(); axis-- > 0;) {
        const std::size_t dimension = shape_[axis];
        const std::size_t coordinate = row_major_index % dimension;
        row_major_index /= dimension;
        stride /= dimension;
        index += coordinate * stride;
    }
    return index;
}

std::optional<std::int64_t> NpyArrayView::integer_at(std::size_t storage_index) const {
    // The index is a storage position, such as storage_index() returns, and must be below the
    // element count.
    const char* bytes = data_.data() + storage_index * dtype_.item_size;
    const std::uint64_t raw = read_unsigned(bytes, dtype_.item_size, dtype_.big_endian);
    switch (dtype_.kind) {
        case NpyKind::Bool:
            return raw != 0 ? 1 : 0;
        case NpyKind::UnsignedInt:
            // Values above the int64 maximum have no int64 form and give nullopt.
            if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(raw);
        case NpyKind::SignedInt: {
            const unsigned bits = static_cast<unsigned>(dtype_.item_size * 8);
            if (bits == 64) {
                return static_cast<std::int64_t>(raw);
            }
            const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
            // Sign-extends through xor and subtract: the byte 0xFF with sign 0x80 gives 0x7F -
            // 0x80 = -1, while 0x7F gives 0xFF - 0x80 = 127.
            return static_cast<std::int64_t>(raw ^ sign) - static_cast<std::int64_t>(sign);
        }
        case NpyKind::Float: {
            double value = std::trunc(float_value(raw, dtype_.item_size));
            // Truncates toward zero, then keeps only finite values in [-2^63, 2^63), the range
            // where conversion to int64 is defined.
            if (!std::isfinite(value) || value < -9.223372036854775808e18 || value >= 9.223372036854775808e18) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(value);
        }
    }
    return std::nullopt;
}

std::string NpyArrayView::element_text(std::size_t storage_index) const {
    const char* bytes = data_.data() + storage_index * dtype_.item_size;
    const std::uint64_t raw = read_unsigned(bytes, dtype_.item_size, dtype_.big_endian);
    switch (dtype_.kind) {
        case NpyKind::Bool: return raw != 0 ? "True" : "False";
        // Unsigned values print from the raw bits, so values above the int64 maximum still print.
        case NpyKind::UnsignedInt: return std::to_string(raw);
        // integer_at always returns a value for signed kinds, so the dereference holds.
        case NpyKind::SignedInt: return std::to_string(*integer_at(storage_index));
        case NpyKind::Float: return format_float(float_value(raw, dtype_.item_size));
    }
    return {};
}

NpyArrayView parse_npy(std::string_view bytes) {
    if (bytes.size() < NPY_MAGIC.size() + 2 || bytes.substr(0, NPY_MAGIC.size()) != NPY_MAGIC) {
        throw NpyFormatError("Not a .npy file");
    }
    // Byte 6 is the major version and byte 7 the minor version, which is not checked.
    const auto major = static_cast<unsigned char>(bytes[NPY_MAGIC.size()]);
    if (major < 1 || major > 3) {
        throw NpyFormatError(fmt::format("Unsupported .npy format version {}", major));
    }
    // Version 1 stores the header length in 2 little-endian bytes; versions 2 and 3 store it in 4.
    const std::size_t length_size = major == 1 ? 2 : 4;
    const std::size_t header_start = NPY_MAGIC.size() + 2 + length_size;
    if (bytes.size() < header_start) {
        throw NpyFormatError("Truncated .npy header");
    }
    const std::size_t header_length = read_unsigned(bytes.data() + NPY_MAGIC.size() + 2, length_size, false);
    // Compared against the bytes left after the prefix, a difference that cannot wrap because the
    // size was checked just above.
    if (header_length > bytes.size() - header_start) {
        throw NpyFormatError("Truncated .npy header");
    }
    auto fields = HeaderParser(bytes.substr(header_start, header_length)).parse_dict();
    const auto descr = fields.find("descr");
    const auto order = fields.find("fortran_order");
    const auto shape = fields.find("shape");
    using Kind = HeaderParser::Value::Kind;
    // Only these three keys are accepted, each of its own kind; any extra key is refused.
    if (fields.size() != 3 || descr == fields.end() || descr->second.kind != Kind::Text || order == fields.end() ||
        order->second.kind != Kind::Bool || shape == fields.end() || shape->second.kind != Kind::Tuple) {
        throw NpyFormatError("The .npy header must hold 'descr', 'fortran_order' and 'shape'");
    }
    // The data starts right after the header; the view checks that it is long enough for the
    // shape.
    return NpyArrayView(parse_descr(descr->second.text), std::move(shape->second.numbers), order->second.flag,
                        bytes.substr(header_start + header_length));
}

std::string encode_npy_header(const NpyDtype& dtype, std::span<const std::size_t> shape) {
    std::vector<std::int64_t> dimensions(shape.begin(), shape.end());
    std::string header = fmt::format("{{'descr': '{}', 'fortran_order': False, 'shape': {}, }}", dtype.descr(),
                                     format_tuple(dimensions));
    // numpy pads so that magic, version, length and header end on the alignment, always
    // adding at least one blank before the final line break.
    const std::size_t prefix = NPY_MAGIC.size() + 2 + 2;
    // A 60-byte header gives (10 + 60 + 1) % 64 = 7, so 57 blanks and the line break end the
    // header at byte 128; when the sum is already a multiple of 64, a full 64 blanks are added.
    const std::size_t padding = NPY_ALIGNMENT - (prefix + header.size() + 1) % NPY_ALIGNMENT;
    header.append(padding, ' ');
    header.push_back('\n');

    std::string out;
    out.reserve(prefix + header.size());
    out.append(NPY_MAGIC);
    out.push_back('\x01');
    out.push_back('\x00');
    // The length goes into two little-endian bytes, low byte first, as version 1 lays it out.
    out.push_back(static_cast<char>(header.size() & 0xFF));
    out.push_back(static_cast<char>(header.size() >> 8));
    out.append(header);
    return out;
}

std::string encode_npy(const NpyDtype& dtype, std::span<const std::size_t> shape, std::string_view data) {
    std::size_t count = 1;
    for (const std::size_t dimension : shape) {
        count *= dimension;
    }
    // The data must hold exactly one item per element with no extra bytes; a mismatch throws
    // std::invalid_argument rather than NpyFormatError.
    if (count * dtype.item_size != data.size()) {
        throw std::invalid_argument("Array data does not match its shape");
    }
    std::string out = encode_npy_header(dtype, shape);
    out.append(data);
    return out;
}

}  // namespace voxmire
