#include "utils/zip_archive.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

namespace voxmire {
namespace {

TEST(ZipArchiveTest, StoredArchiveReadsBack) {
    const std::string big(100000, 'x');
    const std::string bytes = write_stored_zip({{"a.npy", "first"}, {"b.npy", big}, {"empty", ""}});
    ZipMemoryReader reader(bytes);
    EXPECT_TRUE(reader.has_member("a.npy"));
    EXPECT_FALSE(reader.has_member("c.npy"));
    EXPECT_EQ(reader.read_member("a.npy"), "first");
    EXPECT_EQ(reader.read_member("b.npy"), big);
    EXPECT_EQ(reader.read_member("empty"), "");
    EXPECT_THROW(reader.read_member("c.npy"), ZipFormatError);
}

// One buffer serves members of any size in any order, a failed read included; each view holds
// exactly its member's bytes.
TEST(ZipArchiveTest, ReadsIntoOneReusedBuffer) {
    const std::string big(100000, 'x');
    const std::string bytes = write_stored_zip({{"big", big}, {"small", "abc"}, {"empty", ""}, {"bigger", big + "yz"}});
    std::string damaged = write_stored_zip({{"small", "abd"}});
    damaged[30 + 5 + 2] = 'c';
    ZipMemoryReader reader(bytes);
    ZipReadBuffer buffer;
    for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
             {"small", "abc"}, {"big", big}, {"empty", ""}, {"small", "abc"}, {"bigger", big + "yz"}, {"big", big}}) {
        EXPECT_EQ(reader.read_member_into(name, buffer), expected) << name;
        EXPECT_THROW(ZipMemoryReader(damaged).read_member_into("small", buffer), ZipFormatError);
    }
    EXPECT_THROW(reader.read_member_into("big", buffer, big.size() - 1), ZipFormatError);
    EXPECT_THROW(reader.read_member_into("missing", buffer), ZipFormatError);
}

TEST(ZipArchiveTest, DamagedArchivesAreRejected) {
    const std::string bytes = write_stored_zip({{"a.npy", std::string(1000, 'a')}});
    std::string flipped = bytes;
    flipped[30 + 5 + 500] = 'b';
    EXPECT_THROW(ZipMemoryReader(flipped).read_member("a.npy"), ZipFormatError);
    EXPECT_THROW(ZipMemoryReader(bytes.substr(0, bytes.size() / 2)), ZipFormatError);
    EXPECT_THROW(ZipMemoryReader("not a zip archive"), ZipFormatError);
}

// A member whose central directory entry claims a size far beyond what its data can hold is
// refused before its size is allocated.
TEST(ZipArchiveTest, ImplausibleDeclaredSizeIsRefused) {
    std::string bytes = write_stored_zip({{"a.npy", "abc"}});
    const std::size_t directory = bytes.find("PK\x01\x02");
    ASSERT_NE(directory, std::string::npos);
    for (std::size_t offset : {directory + 24, std::size_t{22}}) {  // uncompressed sizes
        bytes[offset + 3] = '\x7f';
    }
    EXPECT_THROW(ZipMemoryReader(bytes).read_member("a.npy"), ZipFormatError);
}

TEST(ZipArchiveTest, MembersBeyondTheCallersLimitAreRefused) {
    const std::string bytes = write_stored_zip({{"a.npy", std::string(1000, 'a')}});
    ZipMemoryReader reader(bytes);
    EXPECT_EQ(reader.read_member("a.npy", 1000).size(), 1000u);
    EXPECT_THROW(reader.read_member("a.npy", 999), ZipFormatError);
}

}  // namespace
}  // namespace voxmire
