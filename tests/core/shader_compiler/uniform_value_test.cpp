/*
 * Tests for UniformValue and UniformArray. A table of pairs checks that equality compares bool,
 * int and float by numeric value, compares sequences element by element, and keeps a typed array
 * apart from a plain sequence and from arrays of another element type or shape. Other tests check
 * which kind each constructor picks and which elements the array factory refuses.
 */
#include "core/shader_compiler/uniform_value.hpp"

#include <gtest/gtest.h>

#include "utils/errors.hpp"

namespace voxmire {
namespace {

TEST(UniformValueTest, EqualityFollowsTheCacheRules) {
    const UniformArray floats = UniformArray::make(UniformElementType::FLOAT32, {3}, {1.0, 2.0, 3.0});
    struct Case {
        UniformValue left;
        UniformValue right;
        bool equal;
    };
    // Each pair is checked in both orders, so the table also requires symmetry. 9007199254740993
    // is 2^53 + 1, which no double holds, so it must not equal 9007199254740992.0 even though a
    // plain conversion to double would make them match.
    const Case cases[] = {
        {true, 1, true},
        {true, 1.0, true},
        {false, 0.0, true},
        {1, 1.0, true},
        {2, 2.5, false},
        {true, 2, false},
        {std::int64_t{9007199254740993}, 9007199254740992.0, false},
        {UniformValue::Sequence{1, 2.0, true}, UniformValue::Sequence{1.0, 2, 1}, true},
        {UniformValue::Sequence{1, 2}, UniformValue::Sequence{1, 2, 3}, false},
        {UniformValue::Sequence{1}, 1, false},
        {floats, UniformValue::Sequence{1.0, 2.0, 3.0}, false},
        {floats, UniformArray::make(UniformElementType::FLOAT32, {3}, {1.0, 2.0, 3.0}), true},
        {floats, UniformArray::make(UniformElementType::FLOAT64, {3}, {1.0, 2.0, 3.0}), false},
        {floats, UniformArray::make(UniformElementType::FLOAT32, {1, 3}, {1.0, 2.0, 3.0}), false},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(entry.left == entry.right, entry.equal) << entry.left.kind_name() << " vs " << entry.right.kind_name();
        EXPECT_EQ(entry.right == entry.left, entry.equal);
    }
}

TEST(UniformValueTest, ConstructionPicksTheKind) {
    EXPECT_EQ(UniformValue(true).kind_name(), "bool");
    // An unsigned literal still reports the kind int and a float reports float; the std::array
    // constructors give sequences equal to ones built from doubles or int64 values.
    EXPECT_EQ(UniformValue(7u).kind_name(), "int");
    EXPECT_EQ(UniformValue(0.5f).kind_name(), "float");
    const UniformValue from_array(std::array<float, 3>{1.0f, 2.0f, 3.0f});
    EXPECT_EQ(from_array, (UniformValue::Sequence{1.0, 2.0, 3.0}));
    EXPECT_EQ(UniformValue(std::array<int, 2>{4, 5}), (UniformValue::Sequence{std::int64_t{4}, std::int64_t{5}}));
}

TEST(UniformValueTest, ArraysRefuseElementsTheirTypeCannotHold) {
    // Shape {2, 2} needs four elements and three are given; the other three calls each give one
    // value outside what its element type can hold.
    EXPECT_THROW(UniformArray::make(UniformElementType::FLOAT32, {2, 2}, {1.0, 2.0, 3.0}), ArgumentError);
    EXPECT_THROW(UniformArray::make(UniformElementType::INT32, {1}, {1.5}), ArgumentError);
    EXPECT_THROW(UniformArray::make(UniformElementType::UINT32, {1}, {-1.0}), ArgumentError);
    EXPECT_THROW(UniformArray::make(UniformElementType::BOOL, {1}, {2.0}), ArgumentError);
    // 0.1 has no exact float form, so a FLOAT32 array stores the value rounded to float and
    // widened back, not the double passed in.
    EXPECT_EQ(UniformArray::make(UniformElementType::FLOAT32, {1}, {0.1}).elements[0],
              static_cast<double>(0.1f));
}

}  // namespace
}  // namespace voxmire
