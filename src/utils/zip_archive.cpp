#include "utils/zip_archive.hpp"

#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <zip.h>
#include <zlib.h>

namespace voxmire {
namespace {

constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;
constexpr std::uint32_t END_OF_DIRECTORY_SIGNATURE = 0x06054b50;
constexpr std::uint16_t VERSION_NEEDED = 20;
// Made by a Unix system, ZIP 2.0: the external attributes then carry the file mode.
constexpr std::uint16_t VERSION_MADE_BY = (3 << 8) | 20;
constexpr std::uint32_t REGULAR_FILE_MODE_ATTRIBUTES = 0100644U << 16;
constexpr std::uint16_t DOS_DATE_1980_01_01 = (1 << 5) | 1;
// Deflate never expands data more than about 1032 times.
constexpr std::uint64_t DEFLATE_MAX_RATIO = 1032;

void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t checked32(std::size_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("ZIP archive exceeds 4 GiB");
    }
    return static_cast<std::uint32_t>(value);
}

// The fields shared by a member's local header and its central directory entry.
void put_member_fields(std::string& out, const ZipMember& member, std::uint32_t crc) {
    put16(out, 0);  // flags
    put16(out, 0);  // stored
    put16(out, 0);  // time 00:00
    put16(out, DOS_DATE_1980_01_01);
    put32(out, crc);
    put32(out, checked32(member.data.size()));
    put32(out, checked32(member.data.size()));
    put16(out, static_cast<std::uint16_t>(member.name.size()));
    put16(out, 0);  // extra field length
}

std::uint32_t crc32_of(std::string_view data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t offset = 0;
    while (offset < data.size()) {
        const auto length = static_cast<uInt>(std::min<std::size_t>(data.size() - offset, 1U << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + offset), length);
        offset += length;
    }
    return static_cast<std::uint32_t>(crc);
}

std::string libzip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

std::string write_stored_zip(const std::vector<ZipMember>& members) {
    std::string out;
    std::string directory;
    for (const ZipMember& member : members) {
        if (member.name.size() > std::numeric_limits<std::uint16_t>::max()) {
            throw std::length_error("ZIP member name is too long");
        }
        const std::uint32_t crc = crc32_of(member.data);
        const std::uint32_t offset = checked32(out.size());

        put32(out, LOCAL_HEADER_SIGNATURE);
        put16(out, VERSION_NEEDED);
        put_member_fields(out, member, crc);
        out.append(member.name);
        out.append(member.data);

        put32(directory, CENTRAL_HEADER_SIGNATURE);
        put16(directory, VERSION_MADE_BY);
        put16(directory, VERSION_NEEDED);
        put_member_fields(directory, member, crc);
        put16(directory, 0);  // comment length
        put16(directory, 0);  // disk number
        put16(directory, 0);  // internal attributes
        put32(directory, REGULAR_FILE_MODE_ATTRIBUTES);
        put32(directory, offset);
        directory.append(member.name);
    }
    if (members.size() > std::numeric_limits<std::uint16_t>::max()) {
        throw std::length_error("ZIP archive holds too many members");
    }
    const std::uint32_t directory_offset = checked32(out.size());
    out.append(directory);
    put32(out, END_OF_DIRECTORY_SIGNATURE);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(members.size()));
    put16(out, static_cast<std::uint16_t>(members.size()));
    put32(out, checked32(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);  // comment length
    checked32(out.size());
    return out;
}

struct ZipMemoryReader::Archive {
    zip_t* handle = nullptr;
    ~Archive() {
        if (handle != nullptr) {
            zip_discard(handle);
        }
    }
};

ZipMemoryReader::ZipMemoryReader(std::string_view bytes)
    : archive_(std::make_unique<Archive>()), archive_size_(bytes.size()) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ZipFormatError("Could not open ZIP archive: " + text);
    }
    archive_->handle = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive_->handle == nullptr) {
        zip_source_free(source);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ZipFormatError("Could not open ZIP archive: " + text);
    }
    zip_error_fini(&error);
}

ZipMemoryReader::~ZipMemoryReader() = default;

bool ZipMemoryReader::has_member(const std::string& name) const {
    return zip_name_locate(archive_->handle, name.c_str(), 0) >= 0;
}

std::string ZipMemoryReader::read_member(const std::string& name, std::uint64_t max_size) const {
    zip_t* handle = archive_->handle;
    const zip_int64_t index = zip_name_locate(handle, name.c_str(), 0);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(handle, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        (stat.valid & (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD)) !=
            (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD)) {
        throw ZipFormatError(fmt::format("ZIP member {} cannot be found", name));
    }
    const bool stored = stat.comp_method == ZIP_CM_STORE;
    const bool size_plausible = stat.comp_size <= archive_size_ &&
                                (stored ? stat.size == stat.comp_size
                                        : stat.size <= stat.comp_size * DEFLATE_MAX_RATIO + 1024);
    if (!size_plausible || stat.size > max_size || stat.size > std::numeric_limits<std::size_t>::max() / 2) {
        throw ZipFormatError(fmt::format("ZIP member {} declares {} bytes, more than the archive can hold", name,
                                         stat.size));
    }
    zip_file_t* file = zip_fopen_index(handle, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
        throw ZipFormatError(fmt::format("Could not open ZIP member {}: {}", name, zip_strerror(handle)));
    }
    std::string data(static_cast<std::size_t>(stat.size), '\0');
    zip_int64_t total = 0;
    std::string failure;
    while (static_cast<zip_uint64_t>(total) < stat.size) {
        const zip_int64_t n = zip_fread(file, data.data() + total, stat.size - static_cast<zip_uint64_t>(total));
        if (n < 0) {
            failure = zip_error_strerror(zip_file_get_error(file));
            break;
        }
        if (n == 0) {
            failure = "unexpected end of data";
            break;
        }
        total += n;
    }
    // Reading on to the end lets libzip compare the CRC.
    char extra = 0;
    if (failure.empty()) {
        const zip_int64_t n = zip_fread(file, &extra, 1);
        if (n < 0) {
            failure = zip_error_strerror(zip_file_get_error(file));
        } else if (n > 0) {
            failure = "more data than declared";
        }
    }
    const int close_code = zip_fclose(file);
    if (failure.empty() && close_code != 0) {
        failure = libzip_error_text(close_code);
    }
    if (!failure.empty()) {
        throw ZipFormatError(fmt::format("Could not read ZIP member {}: {}", name, failure));
    }
    return data;
}

}  // namespace voxmire
