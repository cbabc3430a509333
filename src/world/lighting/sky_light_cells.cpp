/*
 * Provides the whole-chunk pieces the sky-light solvers share. Per-cell bit masks are built from
 * block or level bytes by mask_where, and can be moved one cell inside a chunk or across a face
 * into a neighbour's mask. Levels convert between packed nibble arrays and byte-per-cell volumes.
 * build_direct_sky_light_steps sorts chunks into columns and hands each one the set of still-open
 * (x, z) columns, which direct_sky_light_for_open_columns narrows for the chunk below.
 */
#include "world/lighting/sky_light_cells.hpp"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace voxmire {
namespace {

constexpr std::uint64_t X0_CELLS = 0x0001000100010001ULL;   // x == 0 of each of a word's four rows
constexpr std::uint64_t X15_CELLS = 0x8000800080008000ULL;  // x == 15
// One X row of a word; in the first word of a Z slice the low row is y == 0.
constexpr std::uint64_t ROW_BITS = 0xFFFFULL;
constexpr std::size_t WORDS_PER_Z = CHUNK_SIZE * CHUNK_SIZE / 64;  // 4
// First word of the last Z slice (z == 15), used by the Z face transfers.
constexpr std::size_t LAST_Z_WORD = CellMask::WORD_COUNT - WORDS_PER_Z;

// Even directions take the plane at 15, odd ones the plane at 0, and direction / 2 picks the axis.
// For direction 0, position 17 (a = 1, b = 1) is x = 15, y = 1, z = 1, index 15 + 16 * 17 = 287.
constexpr std::array<std::array<std::uint16_t, CHUNK_FACE_CELLS>, FACE_DIRECTION_COUNT> FACE_CELLS = [] {
    std::array<std::array<std::uint16_t, CHUNK_FACE_CELLS>, FACE_DIRECTION_COUNT> faces{};
    for (int direction = 0; direction < FACE_DIRECTION_COUNT; ++direction) {
        const int axis = direction / 2;
        const int plane = (direction % 2 == 0) ? CHUNK_SIZE - 1 : 0;
        for (int b = 0; b < CHUNK_SIZE; ++b) {
            for (int a = 0; a < CHUNK_SIZE; ++a) {
                const std::size_t cell = axis == 0   ? chunk_index(plane, a, b)
                                         : axis == 1 ? chunk_index(a, plane, b)
                                                     : chunk_index(a, b, plane);
                faces[static_cast<std::size_t>(direction)][static_cast<std::size_t>(a + CHUNK_SIZE * b)] =
                    static_cast<std::uint16_t>(cell);
            }
        }
    }
    return faces;
}();

// Eight bytes of 0 or 1, read as one little-endian word, gathered into the low eight bits
// (byte k to bit k).
constexpr std::uint64_t gather_byte_flags(std::uint64_t flags) {
    return (flags * 0x0102040810204080ULL) >> 56;
}

// The predicate is first applied to a whole word's bytes, which the compiler can vectorise,
// then the flags are gathered eight at a time.
template <class Predicate>
CellMask mask_where(const ChunkBytes& cells, Predicate predicate) {
    CellMask mask;
    for (std::size_t w = 0; w < CellMask::WORD_COUNT; ++w) {
        std::array<std::uint8_t, 64> flags;
        for (std::size_t i = 0; i < flags.size(); ++i) {
            flags[i] = predicate(cells[w * 64 + i]) ? 1 : 0;
        }
        // Byte i of group g lands at bit 8 * g + i, so bit k of word w is cell 64 * w + k, the
        // cell CellMask::test reads there.
        std::uint64_t bits = 0;
        for (std::size_t group = 0; group < 8; ++group) {
            std::uint64_t word;
            std::memcpy(&word, flags.data() + group * 8, sizeof(word));
            bits |= gather_byte_flags(word) << (group * 8);
        }
        mask.words[w] = bits;
    }
    return mask;
}

// The open columns repeated over every Y: the direct light of a fully transmitting chunk.
PackedSkyLight pack_open_columns(const ColumnMask& open) {
    PackedSkyLight packed{};
    for (int z = 0; z < CHUNK_SIZE; ++z) {
        // Byte x / 2 of a packed row holds even x in its low nibble and odd x in its high one: x =
        // 5 sets the high nibble of byte 2.
        std::array<SkyLightByte, PACKED_SKY_LIGHT_X_SIZE> row{};
        for (int x = 0; x < CHUNK_SIZE; ++x) {
            if (open[static_cast<std::size_t>(x + CHUNK_SIZE * z)]) {
                row[static_cast<std::size_t>(x >> 1)] |= static_cast<SkyLightByte>(MAX_SKY_LIGHT_LEVEL << ((x & 1) * 4));
            }
        }
        for (int y = 0; y < CHUNK_SIZE; ++y) {
            std::copy(row.begin(), row.end(), packed.begin() + static_cast<std::ptrdiff_t>(packed_sky_light_index(0, y, z)));
        }
    }
    return packed;
}

}  // namespace

bool CellMask::any() const {
    return std::any_of(words.begin(), words.end(), [](std::uint64_t word) { return word != 0; });
}

CellMask& CellMask::operator|=(const CellMask& other) {
    for (std::size_t w = 0; w < WORD_COUNT; ++w) {
        words[w] |= other.words[w];
    }
    return *this;
}

CellMask& CellMask::operator&=(const CellMask& other) {
    for (std::size_t w = 0; w < WORD_COUNT; ++w) {
        words[w] &= other.words[w];
    }
    return *this;
}

const std::array<std::uint16_t, CHUNK_FACE_CELLS>& face_cells(int direction) {
    return FACE_CELLS[static_cast<std::size_t>(direction)];
}

void or_shifted_within_chunk(const CellMask& source, CellMask& target) {
    const auto& s = source.words;
    auto& t = target.words;
    for (std::size_t w = 0; w < CellMask::WORD_COUNT; ++w) {
        // Masking x == 0 after the left shift and x == 15 after the right one keeps a row's end
        // cell from wrapping into the next row: bit 15 shifted left would land on x == 0 of the
        // following row.
        t[w] |= ((s[w] << 1) & ~X0_CELLS) | ((s[w] >> 1) & ~X15_CELLS);
    }
    // Y rows continue across the four words of one Z slice and stop at its edges.
    for (std::size_t base = 0; base < CellMask::WORD_COUNT; base += WORDS_PER_Z) {
        for (std::size_t q = 0; q < WORDS_PER_Z; ++q) {
            // The top row (bits 48 to 63) of the word below enters this word's bottom row; a
            // slice's first word has no lower row, and a slice's last word has no upper one.
            const std::uint64_t below = q > 0 ? s[base + q - 1] >> 48 : 0;
            const std::uint64_t above = q + 1 < WORDS_PER_Z ? s[base + q + 1] << 48 : 0;
            t[base + q] |= (s[base + q] << 16) | below | (s[base + q] >> 16) | above;
        }
    }
    // One Z slice is exactly four words, so words w and w - 4 hold the same (x, y) at neighbouring
    // z.
    for (std::size_t w = WORDS_PER_Z; w < CellMask::WORD_COUNT; ++w) {
        t[w] |= s[w - WORDS_PER_Z];
        t[w - WORDS_PER_Z] |= s[w];
    }
}

void or_face_into_neighbor(const CellMask& source, int direction, CellMask& target) {
    const auto& s = source.words;
    auto& t = target.words;
    switch (direction) {
        case 0:
            // The x == 15 cells become x == 0 cells of the neighbour, at the same y and z.
            for (std::size_t w = 0; w < CellMask::WORD_COUNT; ++w) {
                t[w] |= (s[w] & X15_CELLS) >> 15;
            }
            break;
        case 1:
            for (std::size_t w = 0; w < CellMask::WORD_COUNT; ++w) {
                t[w] |= (s[w] & X0_CELLS) << 15;
            }
            break;
        case 2:
            // The y == 15 row is the high 16 bits of a slice's last word; it becomes the low row
            // (y == 0) of the same slice's first word.
            for (std::size_t base = 0; base < CellMask::WORD_COUNT; base += WORDS_PER_Z) {
                t[base] |= s[base + WORDS_PER_Z - 1] >> 48;
            }
            break;
        case 3:
            for (std::size_t base = 0; base < CellMask::WORD_COUNT; base += WORDS_PER_Z) {
                t[base + WORDS_PER_Z - 1] |= (s[base] & ROW_BITS) << 48;
            }
            break;
        case 4:
            // Slice z == 15 becomes slice 0; the default case moves slice 0 to slice 15.
            for (std::size_t q = 0; q < WORDS_PER_Z; ++q) {
                t[q] |= s[LAST_Z_WORD + q];
            }
            break;
        default:
            for (std::size_t q = 0; q < WORDS_PER_Z; ++q) {
                t[LAST_Z_WORD + q] |= s[q];
            }
            break;
    }
}

CellMask cells_at_level(const LevelVolume& levels, int level) {
    return mask_where(levels, [level](std::uint8_t value) { return value == level; });
}

CellMask cells_below_level(const LevelVolume& levels, int level) {
    return mask_where(levels, [level](std::uint8_t value) { return value < level; });
}

CellMask transmission_mask(const ChunkBytes& blocks) {
    return mask_where(blocks, [](std::uint8_t id) { return SKY_LIGHT_PASSES_BY_BLOCK_ID[id]; });
}

bool levels_are_dark(const LevelVolume& levels) {
    return std::all_of(levels.begin(), levels.end(), [](std::uint8_t value) { return value == 0; });
}

bool levels_are_fully_direct(const LevelVolume& levels) {
    return std::all_of(levels.begin(), levels.end(), [](std::uint8_t value) { return value == MAX_SKY_LIGHT_LEVEL; });
}

// Cell 2i is the low nibble of byte i and cell 2i + 1 the high one: byte 0x3A gives levels 10 and
// 3.
LevelVolume unpack_sky_light(const PackedSkyLight& packed) {
    LevelVolume levels;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        levels[2 * i] = packed[i] & MAX_SKY_LIGHT_LEVEL;
        levels[2 * i + 1] = packed[i] >> 4;
    }
    return levels;
}

PackedSkyLight pack_sky_light_levels(const LevelVolume& levels) {
    PackedSkyLight packed;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        // Each level is cut to four bits so it cannot spill into its partner cell's nibble.
        packed[i] = static_cast<SkyLightByte>((levels[2 * i] & MAX_SKY_LIGHT_LEVEL) |
                                              ((levels[2 * i + 1] & MAX_SKY_LIGHT_LEVEL) << 4));
    }
    return packed;
}

bool packed_sky_light_is_fully_direct(const PackedSkyLight& packed) {
    // The chunk edge is even, so every byte holds two cells.
    return std::all_of(packed.begin(), packed.end(), [](SkyLightByte byte) { return byte == 0xFF; });
}

SkyLightArray create_full_direct_sky_light() {
    auto packed = std::make_shared<PackedSkyLight>();
    packed->fill(0xFF);
    return packed;
}

// Created on the first call and then reused, so every fully lit chunk of a build shares one
// instance, which SkyLightEdit::is_fully_direct scans only once.
const SkyLightArray& FullDirectSkyLight::get() {
    if (!array_) {
        array_ = create_full_direct_sky_light();
    }
    return array_;
}

SkyLightArray direct_sky_light_for_open_columns(Chunk& chunk, ColumnMask& open, FullDirectSkyLight& full_direct) {
    const auto [transmits_any, transmits_all] = chunk.get_sky_light_transmission();
    // A chunk transmitting everywhere leaves `open` unchanged: each open column is lit top to
    // bottom and stays open below.
    if (transmits_all) {
        if (open.all()) {
            return full_direct.get();
        }
        return open.any() ? std::make_shared<const PackedSkyLight>(pack_open_columns(open)) : nullptr;
    }
    // Transmitting nowhere closes every column and gives no direct light.
    if (!transmits_any) {
        open.reset();
        return nullptr;
    }
    // Per column, the local y of its top blocking cell, or -1 when it has none; only cells above
    // that y are direct.
    const SkyLightBlockerTops& tops = chunk.get_sky_light_blocker_top_local_y();
    SkyLightArray direct;
    if (open.all()) {
        // Uses the chunk's cached open-top array unless every column is blocked at y == 15, in
        // which case nothing is direct and null is returned.
        if (std::any_of(tops.begin(), tops.end(), [](std::int8_t top) { return top < CHUNK_SIZE - 1; })) {
            direct = chunk.get_open_top_direct_sky_light();
        }
    } else if (open.any()) {
        auto packed = std::make_shared<PackedSkyLight>();
        bool lit = false;
        for (int z = 0; z < CHUNK_SIZE; ++z) {
            for (int x = 0; x < CHUNK_SIZE; ++x) {
                const std::size_t column = static_cast<std::size_t>(x + CHUNK_SIZE * z);
                if (!open[column]) {
                    continue;
                }
                for (int y = tops[column] + 1; y < CHUNK_SIZE; ++y) {
                    set_packed_sky_light_level(*packed, x, y, z, MAX_SKY_LIGHT_LEVEL);
                    lit = true;
                }
            }
        }
        // Stays null when every open column is blocked at y == 15.
        if (lit) {
            direct = std::move(packed);
        }
    }
    // Any column holding a blocker is closed for the chunks below, whether or not it was open
    // here.
    for (std::size_t column = 0; column < tops.size(); ++column) {
        if (tops[column] != -1) {
            open.reset(column);
        }
    }
    return direct;
}

StepSequence<SkyLightUpdates> build_direct_sky_light_steps(const SkyLightChunkView* chunks,
                                                           std::vector<ChunkCoord> coords,
                                                           FullDirectSkyLight* full_direct) {
    SkyLightUpdates direct_by_coord;
    // Columns from west to east, each from its highest chunk down.
    std::sort(coords.begin(), coords.end(), [](const ChunkCoord& a, const ChunkCoord& b) {
        // Swapping a.y and b.y sorts y descending within equal (x, z): the y values 2, 0, 1 of one
        // column come out as 2, 1, 0.
        return std::tie(a.x, a.z, b.y) < std::tie(b.x, b.z, a.y);
    });
    // With a single y layer, every chunk tops its own column. On an empty list the lambda never
    // runs, so front() is not read.
    const bool one_layer = std::all_of(coords.begin(), coords.end(),
                                       [&](const ChunkCoord& coord) { return coord.y == coords.front().y; });
    co_yield SkyLightStep{};
    ColumnMask open;
    for (std::size_t i = 0; i < coords.size(); ++i) {
        const ChunkCoord& coord = coords[i];
        const bool column_top = one_layer || i == 0 || coord.x != coords[i - 1].x || coord.z != coords[i - 1].z;
        if (column_top) {
            open.set();
        } else if (coord.y != coords[i - 1].y - 1) {
            open.reset();
        }
        // Passes `open` by reference, so the next chunk of the column sees it narrowed.
        SkyLightArray direct = direct_sky_light_for_open_columns(chunks->chunk_at(coord), open, *full_direct);
        if (direct) {
            direct_by_coord.emplace(coord, std::move(direct));
        }
        co_yield SkyLightStep{};
    }
    co_return direct_by_coord;
}

}  // namespace voxmire
