/*
 * Checks to_whole_number and to_float over JSON values. Booleans give 0 or 1, and numbers convert,
 * floats being truncated toward zero for whole numbers. Strings must parse completely after
 * surrounding whitespace is trimmed. Other kinds, partial parses, and out-of-range or non-finite
 * results give nullopt.
 */
#include "utils/value_conversion.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace voxmire {

using nlohmann::json;

TEST(ValueConversionTest, WholeNumbers) {
    // The last cases sit on the int64 edge: 2^63 - 1 is accepted as text, 2^63 is not, and neither
    // is the unsigned maximum or 1e300.
    const std::pair<json, std::optional<std::int64_t>> cases[] = {
        {true, 1},
        {false, 0},
        {42, 42},
        {-7, -7},
        {3.9, 3},
        {-3.9, -3},
        {" 12 ", 12},
        {"+5", 5},
        {"-5", -5},
        {"3.5", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"12abc", std::nullopt},
        {"--5", std::nullopt},
        {json(nullptr), std::nullopt},
        {json::array({1}), std::nullopt},
        {1e300, std::nullopt},
        {json(18446744073709551615ULL), std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"9223372036854775807", INT64_MAX},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(to_whole_number(value), expected) << value.dump();
        // Re-parsing the dump into ordered_json checks that both JSON flavours convert alike.
        EXPECT_EQ(to_whole_number(nlohmann::ordered_json::parse(value.dump())), expected) << value.dump();
    }
}

TEST(ValueConversionTest, Floats) {
    const std::pair<json, std::optional<double>> cases[] = {
        {true, 1.0},
        {false, 0.0},
        {3, 3.0},
        {0.75, 0.75},
        {" 2.5\n", 2.5},
        {"1e-3", 0.001},
        {"-0.5", -0.5},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"abc", std::nullopt},
        {"1.5x", std::nullopt},
        {"", std::nullopt},
        {json(nullptr), std::nullopt},
        {json::object(), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(to_float(value), expected) << value.dump();
    }
}

}  // namespace voxmire
