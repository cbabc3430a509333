/*
 * Writes uncompressed ZIP archives in one pass and reads members from an archive held in memory. A
 * StoredZipBuilder takes begin_member then end_member for each member, then finish once.
 * begin_member writes a local header with a zero CRC and hands out room for the data, end_member
 * patches the CRC in, and finish appends the central directory from the recorded entries. The
 * reader opens libzip over the caller's bytes and also walks the central directory itself, so
 * stored members can be checked and viewed in place.
 */
#include "utils/zip_archive.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <libdeflate.h>
#include <zip.h>

namespace voxmire {
namespace {

constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;
constexpr std::uint32_t END_OF_DIRECTORY_SIGNATURE = 0x06054b50;
constexpr std::uint16_t VERSION_NEEDED = 20;
// Made by a Unix system, ZIP 2.0: the external attributes then carry the file mode.
constexpr std::uint16_t VERSION_MADE_BY = (3 << 8) | 20;
// The Unix mode 0100644, a regular file with permissions rw-r--r--, sits in the upper 16 bits of
// the external attributes.
constexpr std::uint32_t REGULAR_FILE_MODE_ATTRIBUTES = 0100644U << 16;
// DOS date fields put the day in bits 0 to 4, the month from bit 5 and the years since 1980 from
// bit 9. Day 1, month 1 and year field 0 give 1980-01-01.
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
    // Plain ZIP size and offset fields are 32 bits wide, so a larger value throws rather than
    // being truncated into a wrong header.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("ZIP archive exceeds 4 GiB");
    }
    return static_cast<std::uint32_t>(value);
}

constexpr std::size_t LOCAL_HEADER_SIZE = 30;
constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
constexpr std::size_t END_OF_DIRECTORY_SIZE = 22;
// Signature 4, version 2, flags 2, method 2, time 2 and date 2 bytes put the CRC at 14.
constexpr std::size_t LOCAL_HEADER_CRC_OFFSET = 14;

// The fields shared by a member's local header and its central directory entry.
void put_member_fields(std::string& out, std::size_t name_size, std::uint32_t size, std::uint32_t crc) {
    put16(out, 0);  // flags
    put16(out, 0);  // stored
    put16(out, 0);  // time 00:00
    put16(out, DOS_DATE_1980_01_01);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<std::uint16_t>(name_size));
    put16(out, 0);  // extra field length
}

std::uint16_t load16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

std::uint32_t load32(std::string_view bytes, std::size_t at) {
    return load16(bytes, at) | static_cast<std::uint32_t>(load16(bytes, at + 2)) << 16;
}

constexpr std::uint16_t ENCRYPTED_FLAG = 1;
constexpr std::uint16_t DATA_DESCRIPTOR_FLAG = 8;

// Each member's local header offset as the central directory gives it; empty when the
// directory cannot be walked within the bytes as a plain (not ZIP64) archive.
std::unordered_map<std::string, std::uint64_t> central_directory_offsets(std::string_view bytes) {
    if (bytes.size() < END_OF_DIRECTORY_SIZE) {
        return {};
    }
    // The end record is the last thing in the archive but its comment.
    std::size_t end = bytes.size() - END_OF_DIRECTORY_SIZE;
    // The comment after the end record is at most 0xFFFF bytes long, so the search goes no further
    // back than that.
    const std::size_t lowest = end > 0xFFFF ? end - 0xFFFF : 0;
    // A signature counts only where the record's comment length reaches exactly the end of the
    // bytes, so signature bytes inside a comment are passed over. With a 100-byte archive and a
    // 4-byte comment, the scan starts at 78 and stops at 74, since 74 + 22 + 4 = 100.
    while (load32(bytes, end) != END_OF_DIRECTORY_SIGNATURE ||
           end + END_OF_DIRECTORY_SIZE + load16(bytes, end + 20) != bytes.size()) {
        if (end == lowest) {
            return {};
        }
        --end;
    }
    // The end record holds the total entry count at offset 10 and the directory's start at offset
    // 16.
    const std::size_t count = load16(bytes, end + 10);
    std::size_t at = load32(bytes, end + 16);
    std::unordered_map<std::string, std::uint64_t> offsets;
    for (std::size_t entry = 0; entry < count; ++entry) {
        // Every entry must start with its signature and fit before the end record; otherwise the
        // whole map is dropped and reads go through libzip.
        if (at > end || end - at < CENTRAL_HEADER_SIZE || load32(bytes, at) != CENTRAL_HEADER_SIGNATURE) {
            return {};
        }
        const std::size_t name_size = load16(bytes, at + 28);
        // Name, extra field and comment lengths sit at offsets 28, 30 and 32. The local header
        // offset, taken below, sits at 42.
        const std::size_t next =
            at + CENTRAL_HEADER_SIZE + name_size + load16(bytes, at + 30) + load16(bytes, at + 32);
        if (next > end) {
            return {};
        }
        // The first entry of a name is the one libzip finds.
        offsets.emplace(std::string(bytes.substr(at + CENTRAL_HEADER_SIZE, name_size)), load32(bytes, at + 42));
        at = next;
    }
    return offsets;
}

std::string libzip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

std::uint32_t zip_crc32(std::uint32_t crc, std::string_view data) {
    // libdeflate's CRC uses the processor's carry-less multiply: several times zlib's speed, and
    // every byte of a region file goes through it when it is written and when it is read.
    return libdeflate_crc32(crc, data.data(), data.size());
}

StoredZipBuilder::StoredZipBuilder(std::string& out, std::size_t expected_size) : out_(out) {
    out_.clear();
    out_.reserve(expected_size);
}

char* StoredZipBuilder::begin_member(std::string_view name, std::size_t size) {
    // Both limits fit the 16-bit name length and entry count fields; the count check stops at
    // 65535 members.
    if (name.size() > std::numeric_limits<std::uint16_t>::max()) {
        throw std::length_error("ZIP member name is too long");
    }
    if (entries_.size() >= std::numeric_limits<std::uint16_t>::max()) {
        throw std::length_error("ZIP archive holds too many members");
    }
    // The offset is where this local header starts; end_member patches the CRC through it and
    // finish writes it into the central directory.
    Entry entry{std::string(name), 0, checked32(size), checked32(out_.size())};
    put32(out_, LOCAL_HEADER_SIGNATURE);
    put16(out_, VERSION_NEEDED);
    put_member_fields(out_, name.size(), entry.size, 0);
    out_.append(name);
    const std::size_t start = out_.size();
    checked32(start + size);
    // resize makes room for the data. The returned pointer goes stale after any later append,
    // which may reallocate.
    out_.resize(start + size);
    entries_.push_back(std::move(entry));
    return out_.data() + start;
}

void StoredZipBuilder::end_member(std::uint32_t crc) {
    // Must follow a begin_member. It writes the CRC into that member's local header byte by byte,
    // little-endian, at offset 14.
    Entry& entry = entries_.back();
    entry.crc = crc;
    for (int byte = 0; byte < 4; ++byte) {
        out_[entry.offset + LOCAL_HEADER_CRC_OFFSET + byte] = static_cast<char>((crc >> (8 * byte)) & 0xFF);
    }
}

void StoredZipBuilder::finish() {
    // The central directory follows the last member's data; its offset and size must fit 32 bits.
    const std::uint32_t directory_offset = checked32(out_.size());
    for (const Entry& entry : entries_) {
        put32(out_, CENTRAL_HEADER_SIGNATURE);
        put16(out_, VERSION_MADE_BY);
        put16(out_, VERSION_NEEDED);
        put_member_fields(out_, entry.name.size(), entry.size, entry.crc);
        put16(out_, 0);  // comment length
        put16(out_, 0);  // disk number
        put16(out_, 0);  // internal attributes
        put32(out_, REGULAR_FILE_MODE_ATTRIBUTES);
        put32(out_, entry.offset);
        out_.append(entry.name);
    }
    const std::uint32_t directory_size = checked32(out_.size() - directory_offset);
    put32(out_, END_OF_DIRECTORY_SIGNATURE);
    // Both disk numbers are 0, as the archive is a single piece.
    put16(out_, 0);
    put16(out_, 0);
    // Entries on this disk and in total are the same count; begin_member keeps it within 16 bits.
    put16(out_, static_cast<std::uint16_t>(entries_.size()));
    put16(out_, static_cast<std::uint16_t>(entries_.size()));
    put32(out_, directory_size);
    put32(out_, directory_offset);
    put16(out_, 0);  // comment length
    checked32(out_.size());
}

std::size_t StoredZipBuilder::framing_size(std::span<const std::size_t> name_lengths) {
    // Each name appears twice, in its local header and its central entry. One member with an
    // 8-byte name needs 22 + 30 + 46 + 16 = 114 bytes.
    std::size_t size = END_OF_DIRECTORY_SIZE;
    for (const std::size_t length : name_lengths) {
        size += LOCAL_HEADER_SIZE + CENTRAL_HEADER_SIZE + 2 * length;
    }
    return size;
}

std::string write_stored_zip(const std::vector<ZipMember>& members) {
    std::vector<std::size_t> name_lengths;
    std::size_t data_size = 0;
    for (const ZipMember& member : members) {
        name_lengths.push_back(member.name.size());
        data_size += member.data.size();
    }
    std::string out;
    // The reservation equals the final size, so the string is not reallocated while members are
    // written.
    StoredZipBuilder builder(out, data_size + StoredZipBuilder::framing_size(name_lengths));
    for (const ZipMember& member : members) {
        char* data = builder.begin_member(member.name, member.data.size());
        std::copy(member.data.begin(), member.data.end(), data);
        builder.end_member(zip_crc32(0, member.data));
    }
    builder.finish();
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

ZipMemoryReader::ZipMemoryReader(std::string_view bytes) : archive_(std::make_unique<Archive>()), bytes_(bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The freep argument 0 tells libzip not to free the caller's bytes, which the reader only
    // views.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ZipFormatError("Could not open ZIP archive: " + text);
    }
    // ZIP_CHECKCONS asks libzip for extra consistency checks when opening. On failure the source
    // is freed here.
    archive_->handle = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive_->handle == nullptr) {
        zip_source_free(source);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ZipFormatError("Could not open ZIP archive: " + text);
    }
    zip_error_fini(&error);
    local_header_offsets_ = central_directory_offsets(bytes_);
}

ZipMemoryReader::~ZipMemoryReader() = default;

bool ZipMemoryReader::has_member(const std::string& name) const {
    return zip_name_locate(archive_->handle, name.c_str(), 0) >= 0;
}

ZipMemoryReader::MemberInfo ZipMemoryReader::locate_member(const std::string& name, std::uint64_t max_size) const {
    zip_t* handle = archive_->handle;
    const zip_int64_t index = zip_name_locate(handle, name.c_str(), 0);
    zip_stat_t stat;
    // Size, compressed size and method must all be known, since the plausibility test below needs
    // them.
    if (index < 0 || zip_stat_index(handle, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        (stat.valid & (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD)) !=
            (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD)) {
        throw ZipFormatError(fmt::format("ZIP member {} cannot be found", name));
    }
    const bool stored = stat.comp_method == ZIP_CM_STORE;
    // A stored member must declare equal sizes. A compressed one may declare at most 1032 times
    // its compressed size plus 1024, so 1000 compressed bytes allow up to 1,033,024.
    const bool size_plausible = stat.comp_size <= bytes_.size() &&
                                (stored ? stat.size == stat.comp_size
                                        : stat.size <= stat.comp_size * DEFLATE_MAX_RATIO + 1024);
    // Refusing here, before anything is allocated, bounds what a bad declaration costs. The
    // half-of-size_t limit keeps the size well inside size_t.
    if (!size_plausible || stat.size > max_size || stat.size > std::numeric_limits<std::size_t>::max() / 2) {
        throw ZipFormatError(fmt::format("ZIP member {} declares {} bytes, more than the archive can hold", name,
                                         stat.size));
    }
    // A stored member is read as it lies and its CRC checked here, at the fast CRC's speed;
    // libzip checks the CRC of what it inflates.
    const bool check_crc_here = stored && (stat.valid & ZIP_STAT_CRC) != 0;
    return {static_cast<std::uint64_t>(index), static_cast<std::size_t>(stat.size), stat.crc, check_crc_here};
}

void ZipMemoryReader::read_located_member(const std::string& name, const MemberInfo& member, char* out) const {
    zip_t* handle = archive_->handle;
    // For a member checked here, ZIP_FL_COMPRESSED reads the raw stored bytes so libzip computes
    // no CRC; the CRC is compared below instead.
    zip_file_t* file = zip_fopen_index(handle, member.index, member.check_crc_here ? ZIP_FL_COMPRESSED : 0);
    if (file == nullptr) {
        throw ZipFormatError(fmt::format("Could not open ZIP member {}: {}", name, zip_strerror(handle)));
    }
    std::size_t total = 0;
    std::string failure;
    // zip_fread may return fewer bytes than asked, so the loop continues until the declared size.
    // A 0 before then means the data ended early.
    while (total < member.size) {
        const zip_int64_t n = zip_fread(file, out + total, member.size - total);
        if (n < 0) {
            failure = zip_error_strerror(zip_file_get_error(file));
            break;
        }
        if (n == 0) {
            failure = "unexpected end of data";
            break;
        }
        total += static_cast<std::size_t>(n);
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
    // Errors are gathered in `failure` so the file is closed before anything is thrown.
    const int close_code = zip_fclose(file);
    if (failure.empty() && close_code != 0) {
        failure = libzip_error_text(close_code);
    }
    // Only stored members reach this check; for the others libzip compared the CRC while
    // inflating.
    if (failure.empty() && member.check_crc_here && zip_crc32(0, std::string_view(out, member.size)) != member.crc) {
        failure = libzip_error_text(ZIP_ER_CRC);
    }
    if (!failure.empty()) {
        throw ZipFormatError(fmt::format("Could not read ZIP member {}: {}", name, failure));
    }
}

std::optional<std::string_view> ZipMemoryReader::stored_member_bytes(const std::string& name,
                                                                     const MemberInfo& member) const {
    const auto found = local_header_offsets_.find(name);
    // Only a stored member with a known CRC, whose name the central directory map holds, is viewed
    // in place.
    if (!member.check_crc_here || found == local_header_offsets_.end()) {
        return std::nullopt;
    }
    const std::size_t at = found->second;
    if (at > bytes_.size() || bytes_.size() - at < LOCAL_HEADER_SIZE || load32(bytes_, at) != LOCAL_HEADER_SIGNATURE) {
        return std::nullopt;
    }
    // Flags are at offset 6 and the method at 8. CRC and sizes at 14, 18 and 22 must match the
    // central entry unless the data-descriptor flag puts them after the data.
    const std::uint16_t flags = load16(bytes_, at + 6);
    const bool sizes_here = (flags & DATA_DESCRIPTOR_FLAG) == 0;
    if ((flags & ENCRYPTED_FLAG) != 0 || load16(bytes_, at + 8) != ZIP_CM_STORE ||
        (sizes_here && (load32(bytes_, at + 14) != member.crc || load32(bytes_, at + 18) != member.size ||
                        load32(bytes_, at + 22) != member.size))) {
        return std::nullopt;
    }
    const std::size_t name_size = load16(bytes_, at + 26);
    const std::size_t data_start = at + LOCAL_HEADER_SIZE + name_size + load16(bytes_, at + 28);
    if (data_start > bytes_.size() || bytes_.size() - data_start < member.size ||
        bytes_.substr(at + LOCAL_HEADER_SIZE, name_size) != name) {
        return std::nullopt;
    }
    const std::string_view data = bytes_.substr(data_start, member.size);
    // The one pass over the bytes: libzip is not asked for them, so it checks nothing again.
    if (zip_crc32(0, data) != member.crc) {
        throw ZipFormatError(fmt::format("Could not read ZIP member {}: {}", name, libzip_error_text(ZIP_ER_CRC)));
    }
    return data;
}

std::string ZipMemoryReader::read_member(const std::string& name, std::uint64_t max_size) const {
    const MemberInfo member = locate_member(name, max_size);
    if (const auto in_place = stored_member_bytes(name, member)) {
        return std::string(*in_place);
    }
    std::string data(member.size, '\0');
    read_located_member(name, member, data.data());
    return data;
}

std::string_view ZipMemoryReader::read_member_into(const std::string& name, ZipReadBuffer& buffer,
                                                   std::uint64_t max_size) const {
    const MemberInfo member = locate_member(name, max_size);
    if (const auto in_place = stored_member_bytes(name, member)) {
        return *in_place;
    }
    char* out = buffer.storage_for(member.size);
    read_located_member(name, member, out);
    return {out, member.size};
}

char* ZipReadBuffer::storage_for(std::size_t size) {
    if (size > capacity_) {
        // The old storage goes before the larger one is taken.
        capacity_ = 0;
        data_.reset();
        data_ = std::make_unique_for_overwrite<char[]>(size);
        capacity_ = size;
    }
    return data_.get();
}

}  // namespace voxmire
