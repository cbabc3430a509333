// ZIP archives held in memory: a writer of stored (uncompressed) archives, whose bytes the
// caller places on disk itself, and a reader of any valid archive through libzip.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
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

private:
    struct Archive;
    std::unique_ptr<Archive> archive_;
    std::size_t archive_size_;
};

}  // namespace voxmire
