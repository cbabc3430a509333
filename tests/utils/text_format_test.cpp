/*
 * Checks the text formatters against Python's printed forms. format_float gives the shortest text
 * that reads back to the same double, adding ".0" to whole numbers shown positionally. repr_text
 * picks its quote character from the content. format_tuple adds the one-element trailing comma.
 * utf8_length counts code points, not bytes.
 */
#include "utils/text_format.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace voxmire {

TEST(FormatFloatTest, ShortestRoundTripWithDecimalPoint) {
    const std::pair<double, const char*> cases[] = {
        {20.0, "20.0"},
        {0.75, "0.75"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {1e16, "1e+16"},
        {9999999999999998.0, "9999999999999998.0"},
        {1.5e16, "1.5e+16"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456.789, "123456.789"},
        {1.5e300, "1.5e+300"},
        {5e-324, "5e-324"},
        {-2.5e-07, "-2.5e-07"},
        {1e100, "1e+100"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(format_float(value), expected);
    }
}

TEST(ReprTextTest, QuotesAndEscapes) {
    EXPECT_EQ(repr_text("a/b"), "'a/b'");
    EXPECT_EQ(repr_text("a\\b"), "'a\\\\b'");
    // Double quotes are used when the text has a single quote but no double quote; when it has
    // both, the single quote is escaped instead.
    EXPECT_EQ(repr_text("it's"), "\"it's\"");
    EXPECT_EQ(repr_text("both ' and \""), "'both \\' and \"'");
    EXPECT_EQ(repr_text("line\nbreak\t"), "'line\\nbreak\\t'");
    EXPECT_EQ(repr_text(""), "''");
}

TEST(FormatTupleTest, PythonTupleForm) {
    EXPECT_EQ(format_tuple({16, 16, 15}), "(16, 16, 15)");
    EXPECT_EQ(format_tuple({3}), "(3,)");
    EXPECT_EQ(format_tuple({}), "()");
    EXPECT_EQ(format_tuple({-1, 0}), "(-1, 0)");
}

TEST(Utf8LengthTest, CountsCodePoints) {
    EXPECT_EQ(utf8_length("abc"), 3u);
    EXPECT_EQ(utf8_length("\xC3\xA9t\xC3\xA9"), 3u);
    EXPECT_EQ(utf8_length("\xF0\x9F\x99\x82"), 1u);
}

}  // namespace voxmire
