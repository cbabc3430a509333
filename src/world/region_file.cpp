/*
 * Encodes a region's chunk snapshots as an uncompressed ZIP of ".npy" members and reads such an
 * archive back from memory. Writing works out every member's size first, so StoredZipBuilder knows
 * the whole archive size before any byte is written. It then writes the five small members whole
 * and streams the blocks and fluid_state arrays chunk by chunk, transposing each chunk into file
 * order and folding it into the member CRC. Reading goes through RegionFileReader in a set order:
 * read_header, read_arrays, validate_arrays, then snapshot_of_row or read_row_into for each chunk.
 * The parsed arrays view the caller's RegionReadBuffers, so they stay valid only while those
 * buffers are not reused.
 */
#include "world/region_file.hpp"

#include <algorithm>
#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "utils/errors.hpp"
#include "utils/text_format.hpp"

namespace voxmire {
namespace {

constexpr std::size_t CHUNK_DIM = CHUNK_SIZE;

// Writes each value as eight little-endian bytes, lowest byte first, whatever the host byte order;
// for example 258 becomes 02 01 00 00 00 00 00 00.
std::string raw_int64_data(std::span<const std::int64_t> values) {
    std::string out;
    out.reserve(values.size() * 8);
    for (const std::int64_t value : values) {
        auto bits = static_cast<std::uint64_t>(value);
        for (int byte = 0; byte < 8; ++byte) {
            out.push_back(static_cast<char>(bits & 0xFF));
            bits >>= 8;
        }
    }
    return out;
}

// Builds a zero-dimensional int16 member (empty shape) from two little-endian bytes; for example
// -1 becomes FF FF.
std::string int16_scalar(std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    const std::string data{static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
    return encode_npy(NPY_INT16, {}, data);
}

// Transposes 16 x 16 bytes: row r of `in` (rows `stride` apart) becomes column r of `out`.
void transpose_16x16(const std::uint8_t* in, std::uint8_t* out, std::size_t stride) {
#if defined(__SSE2__)
    // Four rounds of interleaving row k with row k + 8 transpose the block.
    __m128i rows[2][16];
    for (std::size_t r = 0; r < 16; ++r) {
        rows[0][r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r * stride));
    }
    // The rows alternate between the two buffers each round, so after an even number of rounds the
    // result is back in rows[0], which is the buffer the store loop reads.
    for (int round = 0; round < 4; ++round) {
        const __m128i* from = rows[round % 2];
        __m128i* to = rows[(round + 1) % 2];
        for (std::size_t k = 0; k < 8; ++k) {
            to[2 * k] = _mm_unpacklo_epi8(from[k], from[k + 8]);
            to[2 * k + 1] = _mm_unpackhi_epi8(from[k], from[k + 8]);
        }
    }
    for (std::size_t r = 0; r < 16; ++r) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * stride), rows[0][r]);
    }
#else
    // Scalar path: element (r, c) moves to (c, r) with the same stride. `in` and `out` must be
    // separate buffers, because writes could overwrite input bytes not yet read.
    for (std::size_t r = 0; r < 16; ++r) {
        for (std::size_t c = 0; c < 16; ++c) {
            out[c * stride + r] = in[r * stride + c];
        }
    }
#endif
}

// Between chunk memory order (X fastest) and the file's row-major [x][y][z] (Z fastest): at
// every Y the [z][x] plane becomes the [x][z] plane, and back the same way.
void transpose_chunk(const std::uint8_t* in, std::uint8_t* out) {
    static_assert(CHUNK_SIZE == 16, "the transposition works on 16 x 16 planes");
    // At plane y the rows are 256 bytes apart and start at offset 16·y. For example, the byte at 1
    // + 16·2 + 256·3 = 801 (column 1, row 3) lands at 3 + 16·2 + 256·1 = 291.
    constexpr std::size_t PLANE_STRIDE = CHUNK_DIM * CHUNK_DIM;
    for (std::size_t y = 0; y < CHUNK_DIM; ++y) {
        transpose_16x16(in + y * CHUNK_DIM, out + y * CHUNK_DIM, PLANE_STRIDE);
    }
}

// One row [x][y][z] of an (N, 16, 16, 16) unsigned-byte array to chunk memory order.
void copy_row(const NpyArrayView& array, std::size_t row, ChunkBytes& out) {
    const std::string_view data = array.data();
    // Row n begins at flat element n·CHUNK_VOLUME in the array's logical C order. validate_arrays
    // has already checked the shape and the uint8 type, so every byte of the row exists.
    std::size_t file_index = row * CHUNK_VOLUME;
    // Fortran-ordered data is not stored row-major, so each logical index is mapped through
    // storage_index and read one byte at a time. The loops run z innermost so that file_index
    // counts in [x][y][z] order.
    if (array.fortran_order()) {
        for (int x = 0; x < CHUNK_SIZE; ++x) {
            for (int y = 0; y < CHUNK_SIZE; ++y) {
                for (int z = 0; z < CHUNK_SIZE; ++z) {
                    out[chunk_index(x, y, z)] = static_cast<std::uint8_t>(data[array.storage_index(file_index++)]);
                }
            }
        }
        return;
    }
    // C-ordered data holds the row as contiguous bytes, so one transposition converts the whole
    // row.
    transpose_chunk(reinterpret_cast<const std::uint8_t*>(data.data() + file_index), out.data());
}

// The same, returned: the array is left uninitialised (no zeroing pass) and named-return
// elision places it straight in the snapshot being built.
ChunkBytes row_in_chunk_order(const NpyArrayView& array, std::size_t row) {
    ChunkBytes out;
    copy_row(array, row, out);
    return out;
}

// Shapes are formatted as tuple text both for messages and for the text comparison of shapes in
// validate_arrays.
std::string shape_text(const std::vector<std::size_t>& shape) {
    const std::vector<std::int64_t> values(shape.begin(), shape.end());
    return format_tuple(values);
}

// Accepts any array with exactly one element that integer_at can read as an integer. The shape
// itself is not checked, so a one-element 1-D array passes as well as a scalar.
std::int64_t single_integer(const NpyArrayView& array, std::string_view key) {
    std::optional<std::int64_t> value;
    if (array.element_count() == 1) {
        value = array.integer_at(0);
    }
    if (!value) {
        throw NpyFormatError(fmt::format("Region member '{}' is not one number", key));
    }
    return *value;
}

RegionCoord stored_region_coord(const NpyArrayView& array) {
    std::array<std::int64_t, 3> values{};
    bool valid = array.dtype().is_integer() && array.element_count() == 3;
    // Each value is read through storage_index so that Fortran order is honoured. The loop stops
    // at the first value that is not an integer; value_or(0) only keeps `values` defined until the
    // throw.
    for (std::size_t i = 0; valid && i < 3; ++i) {
        const auto value = array.integer_at(array.storage_index(i));
        valid = value.has_value();
        values[i] = value.value_or(0);
    }
    if (!valid) {
        throw NpyFormatError("Region member 'region_coord' is not three integers");
    }
    return {values[0], values[1], values[2]};
}

}  // namespace

// For example, region (-1, 0, 2) gives "-1_0_2.npz".
std::string region_file_name(const RegionCoord& region) {
    return fmt::format("{}_{}_{}.npz", region.x, region.y, region.z);
}

std::optional<RegionCoord> region_coord_of_file_name(std::string_view name) {
    constexpr std::string_view SUFFIX = ".npz";
    if (!name.ends_with(SUFFIX)) {
        return std::nullopt;
    }
    std::string_view rest = name.substr(0, name.size() - SUFFIX.size());
    std::array<std::int64_t, 3> values{};
    // from_chars reads a signed integer for each axis. The first two must be followed by '_',
    // which is then skipped, and the last must end the string exactly. For example, "1_2_3.npz"
    // yields 1, 2 and 3, while "1_2.npz" fails on the second axis because nothing follows the 2.
    for (std::size_t axis = 0; axis < values.size(); ++axis) {
        const char* end = rest.data() + rest.size();
        const auto [stop, error] = std::from_chars(rest.data(), end, values[axis]);
        const bool last = axis + 1 == values.size();
        if (error != std::errc() || (last ? stop != end : stop == end || *stop != '_')) {
            return std::nullopt;
        }
        rest.remove_prefix(static_cast<std::size_t>(stop - rest.data()) + (last ? 0 : 1));
    }
    const RegionCoord region{values[0], values[1], values[2]};
    // Only the very name the game writes: "-0", "01" and the like parse but are other names.
    if (region_file_name(region) != name) {
        return std::nullopt;
    }
    return region;
}

// Allocates a fresh buffer per call; a caller that keeps one buffer across regions uses
// encode_region_file_into instead.
std::string encode_region_file(const RegionCoord& region, const RegionChunks& chunks) {
    std::string out;
    encode_region_file_into(region, chunks, out);
    return out;
}

namespace {

// Members in write order. Indices 0 to 4 pair with small_members by position, and 5 and 6 are the
// chunk arrays, so the indices used below depend on this order.
constexpr std::array<std::string_view, 7> MEMBER_NAMES = {"format_version.npy", "region_coord.npy",
                                                          "region_size.npy",    "chunk_size.npy",
                                                          "coords.npy",         "blocks.npy",
                                                          "fluid_state.npy"};

// Copies the bytes into the space begin_member reserved, then closes the member with a CRC taken
// over those bytes, starting from 0.
void add_whole_member(StoredZipBuilder& zip, std::string_view name, std::string_view bytes) {
    std::copy(bytes.begin(), bytes.end(), zip.begin_member(name, bytes.size()));
    zip.end_member(zip_crc32(0, bytes));
}

// One chunk array member: each chunk goes to file order straight into the archive and its CRC
// is taken while the bytes are still in the cache.
template <typename Field>
void add_chunk_member(StoredZipBuilder& zip, std::string_view name, const std::string& header,
                      const RegionChunks& chunks, Field field) {
    // Elements are single bytes, so each chunk takes exactly CHUNK_VOLUME bytes. The CRC is
    // chained, header first and then each row, so it ends as the CRC of the whole member.
    char* out = zip.begin_member(name, header.size() + chunks.size() * CHUNK_VOLUME);
    std::copy(header.begin(), header.end(), out);
    std::uint32_t crc = zip_crc32(0, header);
    auto* row = reinterpret_cast<std::uint8_t*>(out + header.size());
    for (const auto& entry : chunks) {
        // Chunks are written in map order, the same order encode_region_file_into used to build
        // coords, so row n of each chunk array belongs to coords row n.
        transpose_chunk(field(*entry.second).data(), row);
        crc = zip_crc32(crc, std::string_view(reinterpret_cast<const char*>(row), CHUNK_VOLUME));
        row += CHUNK_VOLUME;
    }
    zip.end_member(crc);
}

}  // namespace

void encode_region_file_into(const RegionCoord& region, const RegionChunks& chunks, std::string& out) {
    const std::size_t count = chunks.size();
    std::vector<std::int64_t> coords;
    coords.reserve(count * 3);
    // coords is flattened in the map's ascending order, e.g. three chunks give a (3, 3) array of
    // nine integers.
    for (const auto& entry : chunks) {
        coords.insert(coords.end(), {entry.first.x, entry.first.y, entry.first.z});
    }
    const std::array<std::int64_t, 3> region_values{region.x, region.y, region.z};
    const std::array<std::size_t, 1> region_shape{3};
    const std::array<std::size_t, 2> coords_shape{count, 3};
    const std::array<std::size_t, 4> chunk_shape{count, CHUNK_DIM, CHUNK_DIM, CHUNK_DIM};
    // Ordered to match MEMBER_NAMES[0] to [4].
    const std::array<std::string, 5> small_members{
        int16_scalar(REGION_FORMAT_VERSION), encode_npy(NPY_INT64, region_shape, raw_int64_data(region_values)),
        int16_scalar(REGION_CHUNKS_PER_AXIS), int16_scalar(CHUNK_SIZE),
        encode_npy(NPY_INT64, coords_shape, raw_int64_data(coords))};
    const std::string chunk_header = encode_npy_header(NPY_UINT8, chunk_shape);

    std::array<std::size_t, MEMBER_NAMES.size()> name_lengths{};
    // Both chunk members share one header and each holds count·CHUNK_VOLUME bytes; for example, 3
    // chunks add 2·(header + 3·CHUNK_VOLUME). The small members add their own lengths, and
    // framing_size adds the records for all seven names.
    std::size_t data_size = 2 * (chunk_header.size() + count * CHUNK_VOLUME);
    for (std::size_t i = 0; i < MEMBER_NAMES.size(); ++i) {
        name_lengths[i] = MEMBER_NAMES[i].size();
        data_size += i < small_members.size() ? small_members[i].size() : 0;
    }
    // The exact total is passed before anything is written, so `out` is sized once.
    StoredZipBuilder zip(out, data_size + StoredZipBuilder::framing_size(name_lengths));
    for (std::size_t i = 0; i < small_members.size(); ++i) {
        add_whole_member(zip, MEMBER_NAMES[i], small_members[i]);
    }
    add_chunk_member(zip, MEMBER_NAMES[5], chunk_header, chunks,
                     [](const ChunkSnapshot& snapshot) -> const ChunkBytes& { return snapshot.blocks; });
    add_chunk_member(zip, MEMBER_NAMES[6], chunk_header, chunks,
                     [](const ChunkSnapshot& snapshot) -> const ChunkBytes& { return snapshot.fluid_state; });
    zip.finish();
}

// The checks run in a fixed order and the first mismatch throws. Version and region size are
// compared against constants, while chunk size is compared against the caller's value.
void validate_region_file_header(const RegionFileHeader& header, const std::filesystem::path& region_path,
                                 const RegionCoord& requested_region, std::int64_t chunk_size) {
    const std::string path = region_path.string();
    if (header.format_version != REGION_FORMAT_VERSION) {
        throw SaveLoadError(fmt::format("Unsupported region format version {} in {}; expected {}.",
                                        header.format_version, path, REGION_FORMAT_VERSION));
    }
    if (header.region_coord != requested_region) {
        const auto& r = requested_region;
        const auto& s = header.region_coord;
        throw SaveLoadError(fmt::format("Region file coordinate mismatch in {}: requested={}, stored={}.", path,
                                        format_tuple({r.x, r.y, r.z}), format_tuple({s.x, s.y, s.z})));
    }
    if (header.region_size != REGION_CHUNKS_PER_AXIS) {
        throw SaveLoadError(fmt::format("Region size mismatch in {}: expected={}, stored={}.", path,
                                        REGION_CHUNKS_PER_AXIS, header.region_size));
    }
    if (header.chunk_size != chunk_size) {
        throw SaveLoadError(
            fmt::format("Chunk size mismatch in {}: expected={}, stored={}.", path, chunk_size, header.chunk_size));
    }
}

RegionFileReader::RegionFileReader(std::string_view bytes, std::filesystem::path region_path,
                                   RegionReadBuffers& buffers)
    : zip_(bytes), region_path_(std::move(region_path)), buffers_(buffers) {}

// The member name is key + ".npy". A member larger than REGION_MEMBER_MAX_BYTES is refused. The
// returned view points into `buffer`, so it is valid only until that buffer is read into again.
NpyArrayView RegionFileReader::load_array(std::string_view key, ZipReadBuffer& buffer) const {
    return parse_npy(zip_.read_member_into(std::string(key) + ".npy", buffer, REGION_MEMBER_MAX_BYTES));
}

RegionFileHeader RegionFileReader::read_header() {
    std::vector<std::string_view> missing;
    // Every missing key is collected before throwing, then sorted and quoted with repr_text, so
    // one message lists them all, e.g. ['blocks', 'coords'].
    for (const std::string_view key : REQUIRED_REGION_NPZ_KEYS) {
        if (!zip_.has_member(std::string(key) + ".npy")) {
            missing.push_back(key);
        }
    }
    if (!missing.empty()) {
        std::sort(missing.begin(), missing.end());
        std::vector<std::string> quoted;
        for (const std::string_view key : missing) {
            quoted.push_back(repr_text(key));
        }
        throw SaveLoadError(fmt::format("Region file {} is missing required keys: [{}].", region_path_.string(),
                                        fmt::join(quoted, ", ")));
    }
    RegionFileHeader header;
    // All four header members share buffers_.header. Each value is extracted into an integer
    // before the next load overwrites the buffer.
    header.format_version = single_integer(load_array("format_version", buffers_.header), "format_version");
    header.region_coord = stored_region_coord(load_array("region_coord", buffers_.header));
    header.region_size = single_integer(load_array("region_size", buffers_.header), "region_size");
    header.chunk_size = single_integer(load_array("chunk_size", buffers_.header), "chunk_size");
    return header;
}

// Must run before validate_arrays, snapshot_of_row and read_row_into, which dereference these
// optionals. Each array has its own buffer, so all three views stay valid together.
void RegionFileReader::read_arrays() {
    coords_ = load_array("coords", buffers_.coords);
    blocks_ = load_array("blocks", buffers_.blocks);
    fluid_state_ = load_array("fluid_state", buffers_.fluid_state);
}

std::map<ChunkCoord, std::size_t> RegionFileReader::validate_arrays(const RegionCoord& region) const {
    const std::string path = region_path_.string();
    const NpyArrayView& coords = *coords_;
    const NpyArrayView& blocks = *blocks_;
    const NpyArrayView& fluid = *fluid_state_;
    if (coords.shape().size() != 2 || coords.shape()[1] != 3) {
        throw SaveLoadError(fmt::format("Region {} has invalid coord array shape: {}.", path, shape_text(coords.shape())));
    }
    const std::size_t rows = coords.shape()[0];
    // Comparing formatted text checks the number of dimensions and every extent in one step: with
    // 5 coordinate rows, both chunk arrays must read "(5, 16, 16, 16)".
    const std::string expected = shape_text({rows, CHUNK_DIM, CHUNK_DIM, CHUNK_DIM});
    if (shape_text(blocks.shape()) != expected) {
        throw SaveLoadError(fmt::format("Region {} has invalid block shape: expected={}, actual={}.", path, expected,
                                        shape_text(blocks.shape())));
    }
    if (shape_text(fluid.shape()) != expected) {
        throw SaveLoadError(fmt::format("Region {} has invalid fluid shape: expected={}, actual={}.", path, expected,
                                        shape_text(fluid.shape())));
    }
    // uint8 is required because copy_row reads exactly one byte per element.
    if (blocks.dtype() != NPY_UINT8) {
        throw SaveLoadError(fmt::format("Region {} blocks must use dtype uint8, not {}.", path, blocks.dtype().name()));
    }
    if (fluid.dtype() != NPY_UINT8) {
        throw SaveLoadError(
            fmt::format("Region {} fluid_state must use dtype uint8, not {}.", path, fluid.dtype().name()));
    }
    std::map<ChunkCoord, std::size_t> rows_by_coord;
    for (std::size_t row = 0; row < rows; ++row) {
        std::array<std::optional<std::int64_t>, 3> values;
        std::array<std::string, 3> texts;
        // element_text keeps each value as stored, so a bad row appears in the message as written,
        // e.g. (1.5, 0, 2).
        bool valid = coords.dtype().is_integer();
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const std::size_t stored = coords.storage_index(row * 3 + axis);
            values[axis] = coords.integer_at(stored);
            texts[axis] = coords.element_text(stored);
            valid = valid && values[axis].has_value();
        }
        if (!valid) {
            throw SaveLoadError(fmt::format("Chunk coordinate values must be integers: ({})", fmt::join(texts, ", ")));
        }
        const ChunkCoord coord{*values[0], *values[1], *values[2]};
        // Rows of other regions are dropped, and a repeated coordinate overwrites the earlier row.
        // For example, with 4 chunks per axis, floor division maps chunk (-1, 5, 3) to region (-1,
        // 1, 0).
        if (chunk_region_coord_for_chunk_coord(coord) == region) {
            rows_by_coord[coord] = row;
        }
    }
    return rows_by_coord;
}

std::shared_ptr<const ChunkSnapshot> RegionFileReader::snapshot_of_row(const ChunkCoord& coord,
                                                                       std::size_t row) const {
    // Aggregate initialisation in the new-expression builds the arrays in place; make_shared
    // would copy them from temporaries.
    return std::shared_ptr<const ChunkSnapshot>(
        new ChunkSnapshot{coord, row_in_chunk_order(*blocks_, row), row_in_chunk_order(*fluid_state_, row)});
}

// Overwrites all three fields of an existing snapshot in place; copy_row fills every byte of both
// arrays, so nothing from the old contents survives.
void RegionFileReader::read_row_into(const ChunkCoord& coord, std::size_t row, ChunkSnapshot& snapshot) const {
    snapshot.coord = coord;
    copy_row(*blocks_, row, snapshot.blocks);
    copy_row(*fluid_state_, row, snapshot.fluid_state);
}

}  // namespace voxmire
