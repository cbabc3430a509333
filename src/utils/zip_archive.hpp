// ZIP archives held in memory: a writer of stored (uncompressed) archives, whose bytes the
// caller places on disk itself, and a reader of any valid archive through libzip.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace voxmire {

// An archive or member that cannot be read.
class ZipFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ZipMember {
    std::string name;
    std::string data;
};

// The bytes of a ZIP archive that stores the members uncompressed, in the given order, with
// their CRC-32 and a fixed 1980-01-01 time stamp. Throws std::length_error for an archive
// beyond the 4 GiB reach of a plain ZIP.
std::string write_stored_zip(const std::vector<ZipMember>& members);

// The CRC-32 of ZIP files, continued over `data` from `crc` (0 to start).
std::uint32_t zip_crc32(std::uint32_t crc, std::string_view data);

// The same archive built in one pass into a caller's buffer, whose storage is reused: each
// member's size is known before its bytes, which the caller writes in place while it computes
// their CRC-32. Errors as write_stored_zip.
class StoredZipBuilder {
public:
    // Empties `out`, keeping its storage, and reserves `expected_size` bytes.
    StoredZipBuilder(std::string& out, std::size_t expected_size);
    // Appends the member's local header and room for its `size` bytes, and returns the room.
    // Valid until the next call.
    char* begin_member(std::string_view name, std::size_t size);
    // The member just begun has its bytes in place; `crc` is their CRC-32.
    void end_member(std::uint32_t crc);
    // Appends the central directory and its end record; the archive is complete.
    void finish();
    // The archive's bytes besides the members' data, for members with these name lengths.
    static std::size_t framing_size(std::span<const std::size_t> name_lengths);

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint32_t size = 0;
        std::uint32_t offset = 0;
    };
    std::string& out_;
    std::vector<Entry> entries_;
};

// Storage that member reads reuse: it grows to the largest member read into it and is never
// zero-filled, since a read overwrites every byte it hands out. Belongs to one thread.
class ZipReadBuffer {
private:
    friend class ZipMemoryReader;
    char* storage_for(std::size_t size);

    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0;
};

// Reads members of an archive that lies in memory; the bytes must outlive the reader.
// Not shared between threads: every reading thread opens its own.
class ZipMemoryReader {
public:
    // Throws ZipFormatError when the bytes are not a consistent ZIP archive.
    explicit ZipMemoryReader(std::string_view bytes);
    ~ZipMemoryReader();
    ZipMemoryReader(const ZipMemoryReader&) = delete;
    ZipMemoryReader& operator=(const ZipMemoryReader&) = delete;

    bool has_member(const std::string& name) const;
    // The member's uncompressed bytes, with the CRC checked. The declared size is checked
    // against the archive's real size before anything is allocated: a stored member must fit
    // in the archive, a compressed one cannot expand beyond deflate's largest ratio.
    // A member declaring more than `max_size` bytes is refused the same way, so a reader that
    // knows how large its members can be bounds what a hostile archive makes it allocate.
    // Throws ZipFormatError.
    std::string read_member(const std::string& name,
                            std::uint64_t max_size = std::numeric_limits<std::uint64_t>::max()) const;
    // The same read, checks included, without a copy where it can: a stored member is checked
    // and viewed where it lies in the archive's bytes, any other is read into `buffer`'s reused
    // storage. The view is valid while the archive's bytes are and until the buffer's next read.
    std::string_view read_member_into(const std::string& name, ZipReadBuffer& buffer,
                                      std::uint64_t max_size = std::numeric_limits<std::uint64_t>::max()) const;

private:
    struct MemberInfo {
        std::uint64_t index = 0;
        std::size_t size = 0;
        std::uint32_t crc = 0;
        bool check_crc_here = false;
    };
    // Where a stored member's bytes lie in the archive, from its own local header, checked
    // against the central directory's entry; absent when the member cannot be viewed in place
    // (compressed, no CRC, or headers that do not line up), and libzip reads it instead.
    // ZipFormatError when the bytes fail their CRC.
    std::optional<std::string_view> stored_member_bytes(const std::string& name, const MemberInfo& member) const;
    // The member's entry with its declared size checked, before anything is allocated for it.
    MemberInfo locate_member(const std::string& name, std::uint64_t max_size) const;
    // Reads the member's `member.size` bytes into `out` and checks them.
    void read_located_member(const std::string& name, const MemberInfo& member, char* out) const;

    struct Archive;
    std::unique_ptr<Archive> archive_;
    std::string_view bytes_;
    // Local header offsets by member name, from the central directory; empty when it could not
    // be walked (a ZIP64 archive, say).
    std::unordered_map<std::string, std::uint64_t> local_header_offsets_;
};

}  // namespace voxmire
