// The region file format: the chunks of a 4 x 4 x 4 block of chunk coordinates in one
// uncompressed ZIP of ".npy" arrays ("format_version", "region_coord", "region_size",
// "chunk_size", "coords", "blocks", "fluid_state"). Inside the file a chunk array is indexed
// [n, x, y, z] with z fastest; snapshots keep X fastest. This module is the only place that
// converts between the two orders.
//
// Pure functions and a reader over bytes already in memory; files, locks and caches belong to
// WorldSaveManager.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/npy_array.hpp"
#include "utils/zip_archive.hpp"
#include "world/chunk_snapshot.hpp"

namespace voxmire {

inline constexpr int REGION_FORMAT_VERSION = 1;
inline constexpr int REGION_CHUNKS_PER_AXIS = 4;
inline constexpr std::size_t REGION_SNAPSHOT_CACHE_SIZE = 64;
// The most bytes one member of a region file can need: every chunk of a region in 8-byte
// elements, plus room for the array header. Larger members are refused unread.
inline constexpr std::uint64_t REGION_MEMBER_MAX_BYTES =
    static_cast<std::uint64_t>(REGION_CHUNKS_PER_AXIS * REGION_CHUNKS_PER_AXIS * REGION_CHUNKS_PER_AXIS) *
        CHUNK_VOLUME * 8 +
    65536;
inline constexpr std::array<std::string_view, 7> REQUIRED_REGION_NPZ_KEYS = {
    "blocks", "coords", "chunk_size", "fluid_state", "region_size", "region_coord", "format_version"};
// The largest region file read: every member the reader reads at its own cap, with room for
// each member's archive records (names and headers). A larger file holds bytes no read uses.
inline constexpr std::uint64_t REGION_FILE_MAX_BYTES =
    REQUIRED_REGION_NPZ_KEYS.size() * (REGION_MEMBER_MAX_BYTES + 65536);

struct RegionCoord {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t z = 0;

    friend constexpr auto operator<=>(const RegionCoord&, const RegionCoord&) = default;
};

struct RegionCoordHash {
    std::size_t operator()(const RegionCoord& r) const noexcept { return ChunkCoordHash{}({r.x, r.y, r.z}); }
};

constexpr RegionCoord chunk_region_coord_for_chunk_coord(const ChunkCoord& coord) {
    return {floor_div<std::int64_t>(coord.x, REGION_CHUNKS_PER_AXIS),
            floor_div<std::int64_t>(coord.y, REGION_CHUNKS_PER_AXIS),
            floor_div<std::int64_t>(coord.z, REGION_CHUNKS_PER_AXIS)};
}

// "{rx}_{ry}_{rz}.npz".
std::string region_file_name(const RegionCoord& region);
// The region whose file region_file_name names `name`; absent for any other name (a sign, a
// leading zero, a missing part, anything more).
std::optional<RegionCoord> region_coord_for_file_name(std::string_view name);

// The chunks of one region by coordinate; the map's order is the file's ascending order.
using RegionChunks = std::map<ChunkCoord, std::shared_ptr<const ChunkSnapshot>>;

// The whole file for a region holding at least one chunk.
std::string encode_region_file(const RegionCoord& region, const RegionChunks& chunks);
// The same file written into `out` in one pass, its storage reused: the archive's size is known
// before anything is written, so a saver that keeps one buffer allocates nothing per region.
void encode_region_file_into(const RegionCoord& region, const RegionChunks& chunks, std::string& out);

// The four zero-dimensional or three-value header members as read.
struct RegionFileHeader {
    std::int64_t format_version = 0;
    RegionCoord region_coord;
    std::int64_t region_size = 0;
    std::int64_t chunk_size = 0;
};

// SaveLoadError with the header message of the first rule that fails.
void validate_region_file_header(const RegionFileHeader& header, const std::filesystem::path& region_path,
                                 const RegionCoord& requested_region, std::int64_t chunk_size);

// Storage that region reads reuse, one per reading thread: a reader's parsed arrays view it, so
// it serves one reader at a time.
struct RegionReadBuffers {
    ZipReadBuffer header;  // the small members, each read and used before the next
    ZipReadBuffer coords;
    ZipReadBuffer blocks;
    ZipReadBuffer fluid_state;
};

// One region archive read from memory in the phases that the timing records measure. Every
// read step throws SaveLoadError: "Region file {path} is missing required keys: [...]." for
// absent members, otherwise the format error that its caller wraps as a failed load.
class RegionFileReader {
public:
    // Opens the archive; throws ZipFormatError. The members are read into `buffers`, which
    // must outlive the reader and serve no other reader meanwhile.
    RegionFileReader(std::string_view bytes, std::filesystem::path region_path, RegionReadBuffers& buffers);
    RegionFileReader(const RegionFileReader&) = delete;
    RegionFileReader& operator=(const RegionFileReader&) = delete;

    // The member check, then the four header members. Format errors are NpyFormatError (a
    // malformed member, or a header member that is not the number or coordinate it must be) or
    // ZipFormatError.
    RegionFileHeader read_header();
    // Reads "coords", "blocks" and "fluid_state"; throws the format errors as above.
    void read_arrays();
    // Checks shapes, element types and row coordinates (SaveLoadError with the array
    // messages) and returns, per chunk of `region`, the row that holds it (a later row of the
    // same coordinate wins; rows of other regions are left out).
    std::map<ChunkCoord, std::size_t> validate_arrays(const RegionCoord& region) const;
    // A snapshot of one row, converted to chunk memory order: its arrays are written once, by
    // the conversion, with no zeroing or copying before or after.
    std::shared_ptr<const ChunkSnapshot> snapshot_of_row(const ChunkCoord& coord, std::size_t row) const;
    // The same conversion into a snapshot the caller already holds, such as a map entry.
    void read_row_into(const ChunkCoord& coord, std::size_t row, ChunkSnapshot& snapshot) const;

private:
    NpyArrayView load_array(std::string_view key, ZipReadBuffer& buffer) const;

    ZipMemoryReader zip_;
    std::filesystem::path region_path_;
    RegionReadBuffers& buffers_;
    std::optional<NpyArrayView> coords_;
    std::optional<NpyArrayView> blocks_;
    std::optional<NpyArrayView> fluid_state_;
};

}  // namespace voxmire
