// The region file format against numpy, the reference reader and writer of ".npz" files.
#include "world/region_file.hpp"

#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/atomic_file.hpp"
#include "utils/errors.hpp"
#include "support/chunk_snapshots.hpp"
#include "support/python_numpy.hpp"
#include "support/temp_dir.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire {
namespace {

using testing::patterned_snapshot;

// Content as patterned_snapshot makes it, in the file's [x, y, z] indexing.
constexpr const char* PYTHON_PATTERN = R"(
import sys, zipfile, io
import numpy as np
cell = np.arange(4096).reshape((16, 16, 16), order='F')  # cell[x, y, z] = x + 16 * (y + 16 * z)
def blocks(seed): return ((cell * 7 + seed) & 255).astype(np.uint8)
def fluid(seed): return ((cell * 3 + seed * 5) & 255).astype(np.uint8)
)";

// Regions span 4 chunks per axis, and the region is found by floor division: -5 / 4 gives -2
// rather than -1, and 4 / 4 gives 1.
TEST(RegionFileTest, RegionCoordinatesAndNames) {
    EXPECT_EQ(chunk_region_coord_for_chunk_coord({-1, 0, 4}), (RegionCoord{-1, 0, 1}));
    EXPECT_EQ(chunk_region_coord_for_chunk_coord({3, 3, 3}), (RegionCoord{0, 0, 0}));
    EXPECT_EQ(chunk_region_coord_for_chunk_coord({-4, -5, 8}), (RegionCoord{-1, -2, 2}));
    // The name joins the three region coordinates with underscores and adds ".npz".
    EXPECT_EQ(region_file_name({-1, 0, 1}), "-1_0_1.npz");
}

// Only the very names region_file_name writes name a region: a file list from elsewhere must not
// reach another file through a second spelling.
TEST(RegionFileTest, OnlyTheNamesTheGameWritesParseAsRegions) {
    // The int64 extremes must survive the round trip through the name.
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    for (const RegionCoord region : {RegionCoord{0, 0, 0}, RegionCoord{-1, 20, -300}, RegionCoord{MIN, MAX, 0}}) {
        EXPECT_EQ(region_coord_for_file_name(region_file_name(region)), region) << region_file_name(region);
    }
    // Each of these names is rejected: a sign prefix, leading zeros, negative zero, empty or extra
    // fields, spaces, hex digits, a value one past the int64 maximum, or a path separator. The
    // std::string constructor with a length of 10 keeps the embedded NUL, which a plain string
    // literal would cut off.
    const std::vector<std::string> others{
        "", ".npz", "0_0.npz", "0_0_0_0.npz", "0_0_0", "0_0_0.npy", "0_0_0.npz.npz", "+1_0_0.npz", "01_0_0.npz",
        "-0_0_0.npz", "0__0_0.npz", "_0_0_0.npz", "0_0_0_.npz", " 0_0_0.npz", "0_0_0.npz ", "a_0_0.npz", "0x1_0_0.npz",
        "9223372036854775808_0_0.npz", std::string("0_0_0.npz\0", 10) + ".npz", std::string("0_0\0_0.npz", 10),
        std::string("0_0_0\0.npz", 10),
        "0_0_0\\.npz", "..\\0_0_0.npz", "../0_0_0.npz", "sub/0_0_0.npz",
    };
    // A rejected name gives nullopt rather than a nearby region.
    for (const std::string& name : others) {
        EXPECT_EQ(region_coord_for_file_name(name), std::nullopt) << name;
    }
}

TEST(RegionFileTest, NumpyReadsOurFile) {
    testing::TempDir dir;
    WorldSaveManager manager("World", CHUNK_SIZE, dir.path());
    // Saved out of order: the file lists its coordinates ascending.
    const std::vector<ChunkSnapshot> snapshots{patterned_snapshot({-1, 2, -3}, 9), patterned_snapshot({-2, 1, -1}, 4),
                                               patterned_snapshot({-1, 1, -4}, 200)};
    manager.save_region_chunk_snapshots(snapshots);
    const auto path = manager.region_file_path({-1, 0, -1});
    ASSERT_TRUE(std::filesystem::exists(path));

    // numpy checks the member order, that members are stored uncompressed with valid CRCs, the
    // dtypes and shapes, and that coords are sorted ascending. Row 0 must therefore hold the
    // seed-4 chunk (-2, 1, -1).
    const auto result = testing::run_python(dir.path(), std::string(PYTHON_PATTERN) + R"(
path = sys.argv[1]
with zipfile.ZipFile(path) as archive:
    names = [i.filename for i in archive.infolist()]
    assert names == ['format_version.npy', 'region_coord.npy', 'region_size.npy', 'chunk_size.npy',
                     'coords.npy', 'blocks.npy', 'fluid_state.npy'], names
    assert all(i.compress_type == zipfile.ZIP_STORED for i in archive.infolist())
    assert archive.testzip() is None
z = np.load(path)
for key, dtype in [('format_version', np.int16), ('region_size', np.int16), ('chunk_size', np.int16)]:
    assert z[key].dtype == dtype and z[key].shape == (), (key, z[key].dtype, z[key].shape)
assert int(z['format_version']) == 1 and int(z['region_size']) == 4 and int(z['chunk_size']) == 16
assert z['region_coord'].dtype == np.int64 and z['region_coord'].tolist() == [-1, 0, -1]
assert z['coords'].dtype == np.int64 and z['coords'].tolist() == [[-2, 1, -1], [-1, 1, -4], [-1, 2, -3]]
assert z['blocks'].dtype == np.uint8 and z['blocks'].shape == (3, 16, 16, 16)
assert z['fluid_state'].dtype == np.uint8 and z['fluid_state'].shape == (3, 16, 16, 16)
for row, seed in enumerate([4, 200, 9]):
    assert (z['blocks'][row] == blocks(seed)).all(), row
    assert (z['fluid_state'][row] == fluid(seed)).all(), row
print('OK')
)",
                                              {path.string()});
    // An assertion failure inside the script exits nonzero, and its traceback appears in the
    // output shown here.
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(result.output, "OK\n");
}

// Writes region 0_0_0 in one of several valid or invalid variants with numpy.
constexpr const char* PYTHON_WRITER = R"(
mode, path = sys.argv[1], sys.argv[2]
rows = [(1, 0, 2, 11), (0, 3, 1, 22), (5, 0, 0, 33), (1, 0, 2, 44)]
arrays = dict(
    format_version=np.int16(1), region_coord=np.array([0, 0, 0], np.int64), region_size=np.int16(4),
    chunk_size=np.int16(16), coords=np.array([r[:3] for r in rows], np.int64),
    blocks=np.stack([blocks(r[3]) for r in rows]), fluid_state=np.stack([fluid(r[3]) for r in rows]))
def npy_bytes(array):
    out = io.BytesIO(); np.save(out, array); return out.getvalue()
if mode == 'fortran':
    arrays['blocks'] = np.asfortranarray(arrays['blocks'])
    arrays['fluid_state'] = np.asfortranarray(arrays['fluid_state'])
    arrays['coords'] = np.asfortranarray(arrays['coords'])
elif mode == 'big_endian':
    arrays['coords'] = arrays['coords'].astype('>i8')
    arrays['region_coord'] = arrays['region_coord'].astype('>i4')
    arrays['region_size'] = np.array(4, '>i2')
    arrays['format_version'] = np.float64(1.0)
elif mode == 'narrow_types':
    arrays['coords'] = arrays['coords'].astype(np.int32)
    arrays['region_coord'] = arrays['region_coord'].astype(np.uint8)
    arrays['format_version'] = np.float16(1.0)
    arrays['chunk_size'] = np.array([16], np.uint8)
elif mode == 'region_size_8':
    arrays['region_size'] = np.int16(8)
elif mode == 'chunk_size_32':
    arrays['chunk_size'] = np.int16(32)
elif mode == 'float_region_coord':
    arrays['region_coord'] = np.zeros(3)
elif mode == 'coords_shape':
    arrays['coords'] = arrays['coords'][:, :2]
elif mode == 'block_shape':
    arrays['blocks'] = arrays['blocks'][:, :, :, :15]
elif mode == 'fluid_shape':
    arrays['fluid_state'] = arrays['fluid_state'][:3]
elif mode == 'float16_fluid':
    arrays['fluid_state'] = arrays['fluid_state'].astype(np.float16)
elif mode == 'extra_member':
    arrays['notes'] = np.arange(5)
elif mode == 'format_version_2':
    arrays['format_version'] = np.int16(2)
elif mode == 'missing_member':
    del arrays['fluid_state']
    del arrays['coords']
elif mode == 'wrong_region':
    arrays['region_coord'] = np.array([1, 0, 0], np.int64)
elif mode == 'int16_blocks':
    arrays['blocks'] = arrays['blocks'].astype(np.int16)
elif mode == 'float_coords':
    arrays['coords'] = arrays['coords'].astype(np.float64)
if mode == 'compressed':
    np.savez_compressed(path, **arrays)
elif mode in ('truncated_member', 'enormous_shape', 'crc_mismatch'):
    members = {k + '.npy': npy_bytes(v) for k, v in arrays.items()}
    if mode == 'truncated_member':
        members['blocks.npy'] = members['blocks.npy'][:-100]
    if mode == 'enormous_shape':
        header = "{'descr': '|u1', 'fortran_order': False, 'shape': (1099511627776, 16, 16, 16), }"
        header += ' ' * (117 - len(header)) + '\n'
        members['blocks.npy'] = b'\x93NUMPY\x01\x00' + len(header).to_bytes(2, 'little') + header.encode() + b'\0' * 64
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as archive:
        for name, data in members.items():
            archive.writestr(name, data)
    if mode == 'crc_mismatch':
        with zipfile.ZipFile(path) as archive:
            info = archive.getinfo('blocks.npy')
        data = bytearray(open(path, 'rb').read())
        data[info.header_offset + 30 + len('blocks.npy') + 500] ^= 0xFF
        open(path, 'wb').write(bytes(data))
else:
    np.savez(path, **arrays)
print('OK')
)";

// Each parameter names a mode of PYTHON_WRITER. dir_ is declared before manager_ so that the
// temporary directory exists when manager_ is built from its path.
class RegionFileFromNumpyTest : public ::testing::TestWithParam<std::string> {
protected:
    // Writes region (0, 0, 0) into the manager's own region path, and fails with the script output
    // if numpy did not finish.
    void write_with_numpy(const std::string& mode) {
        const auto result = testing::run_python(dir_.path(), std::string(PYTHON_PATTERN) + PYTHON_WRITER,
                                                {mode, manager_.region_file_path({0, 0, 0}).string()});
        ASSERT_EQ(result.exit_code, 0) << result.output;
    }

    testing::TempDir dir_;
    WorldSaveManager manager_{"World", CHUNK_SIZE, dir_.path()};
};

// The writer stores chunk (1, 0, 2) twice, with seeds 11 and 44. It also stores (5, 0, 0), which
// floor division puts in region (1, 0, 0). The requested chunk (2, 2, 2) has no row at all, so
// only two chunks come back.
TEST_P(RegionFileFromNumpyTest, LoadsNumpyWrittenRegion) {
    write_with_numpy(GetParam());
    const std::vector<ChunkCoord> coords{{1, 0, 2}, {0, 3, 1}, {5, 0, 0}, {2, 2, 2}};
    const auto loaded = manager_.load_chunk_snapshots(coords);
    ASSERT_EQ(loaded.size(), 2u);
    // The later of two rows of one coordinate wins; a row of another region is ignored.
    EXPECT_EQ(loaded.at({1, 0, 2}), patterned_snapshot({1, 0, 2}, 44));
    EXPECT_EQ(loaded.at({0, 3, 1}), patterned_snapshot({0, 3, 1}, 22));
}

// Each of these variants must load to the same content: deflate compression, Fortran order,
// big-endian or float scalars, narrower integer types, and an extra member.
INSTANTIATE_TEST_SUITE_P(Variants, RegionFileFromNumpyTest,
                         ::testing::Values("plain", "compressed", "fortran", "big_endian", "narrow_types",
                                           "extra_member"));

// Reuses the fixture. The parameters here are modes that the reader must refuse.
class BadRegionFileTest : public RegionFileFromNumpyTest {};

TEST_P(BadRegionFileTest, BadRegionYieldsNothingWhileOtherRegionsLoad) {
    // Chunk (4, 0, 0) lies in region (1, 0, 0), a separate file written by the game before the bad
    // region 0 exists.
    manager_.save_chunk_snapshot(patterned_snapshot({4, 0, 0}, 5));
    write_with_numpy(GetParam());
    const std::vector<ChunkCoord> coords{{1, 0, 2}, {0, 3, 1}, {4, 0, 0}};
    // A batch load skips the bad region instead of throwing, so the healthy region still yields
    // its chunk.
    const auto loaded = manager_.load_chunk_snapshots(coords);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded.at({4, 0, 0}), patterned_snapshot({4, 0, 0}, 5));
    // Loading the bad region by itself reports the failure as SaveLoadError.
    EXPECT_THROW(manager_.load_region_chunk_snapshots({0, 0, 0}), SaveLoadError);
}

// The variants break the version, the keys, the region or chunk size, the member dtypes or shapes,
// or the zip and .npy data. Examples are a truncated member, a byte flipped inside blocks.npy, and
// a shape far larger than its 64 data bytes.
INSTANTIATE_TEST_SUITE_P(Variants, BadRegionFileTest,
                         ::testing::Values("format_version_2", "missing_member", "wrong_region", "region_size_8",
                                           "chunk_size_32", "float_region_coord", "coords_shape", "block_shape",
                                           "fluid_shape", "int16_blocks", "float16_fluid", "float_coords",
                                           "truncated_member", "crc_mismatch", "enormous_shape"));

// The exact messages of the validation rules.
TEST_P(BadRegionFileTest, ReportsTheRuleThatFailed) {
    // Writes only the bad region, so the first error met is the one for the rule under test.
    write_with_numpy(GetParam());
    const std::string path = manager_.region_file_path({0, 0, 0}).string();
    // Rule violations name the path and the stored values. Failures inside a member's bytes share
    // one generic message, and the float_coords message names only the coordinates.
    const std::map<std::string, std::string> messages{
        {"format_version_2", "Unsupported region format version 2 in " + path + "; expected 1."},
        {"missing_member", "Region file " + path + " is missing required keys: ['coords', 'fluid_state']."},
        {"wrong_region",
         "Region file coordinate mismatch in " + path + ": requested=(0, 0, 0), stored=(1, 0, 0)."},
        {"region_size_8", "Region size mismatch in " + path + ": expected=4, stored=8."},
        {"chunk_size_32", "Chunk size mismatch in " + path + ": expected=16, stored=32."},
        {"float_region_coord", "Could not load region file: " + path},
        {"coords_shape", "Region " + path + " has invalid coord array shape: (4, 2)."},
        {"block_shape",
         "Region " + path + " has invalid block shape: expected=(4, 16, 16, 16), actual=(4, 16, 16, 15)."},
        {"fluid_shape",
         "Region " + path + " has invalid fluid shape: expected=(4, 16, 16, 16), actual=(3, 16, 16, 16)."},
        {"int16_blocks", "Region " + path + " blocks must use dtype uint8, not int16."},
        {"float16_fluid", "Region " + path + " fluid_state must use dtype uint8, not float16."},
        {"float_coords", "Chunk coordinate values must be integers: (1.0, 0.0, 2.0)"},
        {"truncated_member", "Could not load region file: " + path},
        {"crc_mismatch", "Could not load region file: " + path},
        {"enormous_shape", "Could not load region file: " + path},
    };
    // The failures found inside a member carry the format error as their cause.
    const std::map<std::string, std::string> causes{
        {"float_region_coord", "Region member 'region_coord' is not three integers"},
        {"truncated_member", "The .npy data holds"},
        {"crc_mismatch", "CRC error"},
        {"enormous_shape", "The .npy data holds 64 bytes; its shape needs more"},
    };
    try {
        manager_.load_region_chunk_snapshots({0, 0, 0});
        // Reaching this line means the bad region loaded without error.
        FAIL() << "no error";
    } catch (const SaveLoadError& error) {
        // The message must match exactly, not merely contain the rule.
        EXPECT_EQ(std::string(error.what()), messages.at(GetParam()));
        // Only failures found while reading a member nest a cause.
        if (causes.contains(GetParam())) {
            try {
                // Rethrows the nested cause when the error holds one. Otherwise it returns, and
                // the next line fails.
                std::rethrow_if_nested(error);
                FAIL() << "no cause";
            } catch (const std::runtime_error& cause) {
                // Only a fragment of the cause's text is fixed, so a substring match is enough.
                EXPECT_NE(std::string(cause.what()).find(causes.at(GetParam())), std::string::npos) << cause.what();
                // A read failure is one of the save format's own errors, never a bare runtime error.
                EXPECT_TRUE(dynamic_cast<const NpyFormatError*>(&cause) != nullptr ||
                            dynamic_cast<const ZipFormatError*>(&cause) != nullptr)
                    << describe_exception(cause);
            }
        }
    }
}

}  // namespace
}  // namespace voxmire
