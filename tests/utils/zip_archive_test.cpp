/*
 * Checks ZipMemoryReader over archives held in memory. write_stored_zip builds uncompressed
 * archives and libzip builds a deflated one. Members are read either as strings or as views
 * through a reusable ZipReadBuffer. Damaged, truncated or oversized members throw ZipFormatError.
 * Stored members are viewed inside the archive bytes, so those bytes must outlive the views.
 */
#include "utils/zip_archive.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

namespace voxmire {
namespace {

// An archive written by libzip, whose members are deflated.
std::string deflated_zip(const std::string& name, const std::string& data) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    // Keeping the buffer source lets it survive zip_close, which writes the finished archive into
    // it, so its bytes can be read back afterwards.
    zip_source_keep(out);
    zip_t* archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), zip_source_buffer(archive, data.data(), data.size(), 0), 0);
    // Compression level 9; a later test checks that the result really shrank.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    zip_close(archive);
    std::string bytes;
    // The source has to be opened before it can be read.
    zip_source_open(out);
    char chunk[4096];
    for (zip_int64_t n; (n = zip_source_read(out, chunk, sizeof chunk)) > 0;) {
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    zip_source_close(out);
    zip_source_free(out);
    zip_error_fini(&error);
    return bytes;
}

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
    // Offset 30 is the end of the fixed local header and 5 skips the name "small". The write
    // therefore turns the third data byte 'd' into 'c', leaving data that no longer matches its
    // stored CRC.
    damaged[30 + 5 + 2] = 'c';
    ZipMemoryReader reader(bytes);
    ZipReadBuffer buffer;
    for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
             {"small", "abc"}, {"big", big}, {"empty", ""}, {"small", "abc"}, {"bigger", big + "yz"}, {"big", big}}) {
        EXPECT_EQ(reader.read_member_into(name, buffer), expected) << name;
        // A failed read between successful ones must leave the shared buffer usable for the next
        // member.
        EXPECT_THROW(ZipMemoryReader(damaged).read_member_into("small", buffer), ZipFormatError);
    }
    // A limit one byte below the member's size is refused.
    EXPECT_THROW(reader.read_member_into("big", buffer, big.size() - 1), ZipFormatError);
    EXPECT_THROW(reader.read_member_into("missing", buffer), ZipFormatError);
}

// A stored member is handed out where it lies in the archive (its CRC checked once), also
// behind an archive comment; a deflated one is inflated into the buffer.
TEST(ZipArchiveTest, StoredMembersAreViewedInPlaceAndOthersInflated) {
    const std::string big(100000, 'x');
    std::string bytes = write_stored_zip({{"small", "abc"}, {"big", big}});
    // The last two bytes of the end record hold the comment length. Setting it to 7 matches the
    // seven-character comment appended next, so the end record must be found in front of a
    // comment.
    bytes[bytes.size() - 2] = 7;
    bytes += "comment";
    ZipReadBuffer buffer;
    const ZipMemoryReader reader(bytes);
    const std::string_view view = reader.read_member_into("big", buffer);
    EXPECT_EQ(view, big);
    // The view's bytes lie inside the archive string, showing the stored data was not copied.
    EXPECT_GE(view.data(), bytes.data());
    EXPECT_LE(view.data() + view.size(), bytes.data() + bytes.size());

    std::string flipped = bytes;
    // Changing the member's last byte must still be caught by the CRC check on the in-place path.
    flipped[bytes.find(big) + 99999] = 'y';
    try {
        ZipMemoryReader(flipped).read_member_into("big", buffer);
        ADD_FAILURE() << "a damaged member was read";
    } catch (const ZipFormatError& error) {
        EXPECT_STREQ(error.what(), "Could not read ZIP member big: CRC error");
    }

    const std::string text = "abc" + big + "def";
    const std::string deflated = deflated_zip("text", text);
    // A tenfold shrink shows the member really is deflated, so the inflate path is exercised.
    ASSERT_LT(deflated.size(), text.size() / 10);
    EXPECT_EQ(ZipMemoryReader(deflated).read_member_into("text", buffer), text);
    EXPECT_EQ(ZipMemoryReader(deflated).read_member("text"), text);
}

TEST(ZipArchiveTest, DamagedArchivesAreRejected) {
    const std::string bytes = write_stored_zip({{"a.npy", std::string(1000, 'a')}});
    std::string flipped = bytes;
    flipped[30 + 5 + 500] = 'b';
    EXPECT_THROW(ZipMemoryReader(flipped).read_member("a.npy"), ZipFormatError);
    // A truncated archive already fails in the constructor.
    EXPECT_THROW(ZipMemoryReader(bytes.substr(0, bytes.size() / 2)), ZipFormatError);
    EXPECT_THROW(ZipMemoryReader("not a zip archive"), ZipFormatError);
}

// A member whose central directory entry claims a size far beyond what its data can hold is
// refused before its size is allocated.
TEST(ZipArchiveTest, ImplausibleDeclaredSizeIsRefused) {
    std::string bytes = write_stored_zip({{"a.npy", "abc"}});
    const std::size_t directory = bytes.find("PK\x01\x02");
    ASSERT_NE(directory, std::string::npos);
    // Offset 24 of a central directory entry and offset 22 of the first local header hold the
    // uncompressed size. Writing 0x7f into the high byte of each declares over two billion bytes
    // for three bytes of data.
    for (std::size_t offset : {directory + 24, std::size_t{22}}) {  // uncompressed sizes
        bytes[offset + 3] = '\x7f';
    }
    EXPECT_THROW(ZipMemoryReader(bytes).read_member("a.npy"), ZipFormatError);
}

TEST(ZipArchiveTest, MembersBeyondTheCallersLimitAreRefused) {
    const std::string bytes = write_stored_zip({{"a.npy", std::string(1000, 'a')}});
    ZipMemoryReader reader(bytes);
    EXPECT_EQ(reader.read_member("a.npy", 1000).size(), 1000u);
    // The limit is inclusive: exactly 1000 bytes passes, 999 does not.
    EXPECT_THROW(reader.read_member("a.npy", 999), ZipFormatError);
}

}  // namespace
}  // namespace voxmire
