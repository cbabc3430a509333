#include "utils/json_nesting.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>

namespace voxmire {
namespace {

using Json = nlohmann::ordered_json;

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Whether check_json_nesting_depth refuses the text at the given limit.
bool refused(std::string_view text, int max_depth) {
    try {
        check_json_nesting_depth(text, max_depth);
        return false;
    } catch (const JsonNestingError&) {
        return true;
    }
}

TEST(JsonNestingTest, CountsArraysAndObjectsOutsideStringsOnly) {
    const struct {
        const char* name;
        std::string text;
        int max_depth;
        bool refused;
    } cases[] = {
        {"scalar at zero", "17", 0, false},
        {"empty array at zero", "[]", 0, true},
        {"arrays at the limit", nested_arrays(4), 4, false},
        {"arrays one over", nested_arrays(5), 4, true},
        {"objects and arrays at the limit", R"({"a": [{"b": [1]}], "c": {}})", 4, false},
        {"objects and arrays one over", R"({"a": [{"b": [[1]]}], "c": {}})", 4, true},
        {"siblings do not add up", "[[],[],[],[],[]]", 2, false},
        {"brackets in a string", R"(["[[[[{{{{"])", 1, false},
        {"brackets in a key", R"({"[[[[": {"{{{{": 1}})", 2, false},
        {"escaped quote keeps the string open", R"(["\"[[[[", "]]]]"])", 1, false},
        {"escaped backslash closes the string", R"(["\\", [[1]]])", 2, true},
        {"escaped backslash at the limit", R"(["\\", [1]])", 2, false},
        {"unicode escape of a quote", R"(["\u0022[[[["])", 1, false},
        {"non-ASCII text", "[\"\xc3\xa9[\xe2\x80\x9c\"]", 1, false},
        {"stray closers count nothing", "]]][[", 1, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(refused(row.text, row.max_depth), row.refused) << row.text;
    }
}

TEST(JsonNestingTest, RefusalNamesTheLimitAndTheFirstBracketBeyondIt) {
    try {
        check_json_nesting_depth(R"({"a": ["[", [[]]]})", 3);
        FAIL() << "not refused";
    } catch (const JsonNestingError& error) {
        EXPECT_STREQ(error.what(), "arrays and objects nest deeper than 3 levels (at byte 13)");
        EXPECT_STREQ(error.kind(), "ArgumentError");
    }
}

// The depth of a parsed value, counted on the value itself.
int value_depth(const Json& value) {
    if (!value.is_structured()) {
        return 0;
    }
    int deepest = 0;
    for (const Json& child : value) {
        deepest = std::max(deepest, value_depth(child));
    }
    return deepest + 1;
}

// Values whose strings (keys too) are made of brackets, quotes and backslashes, written by the
// JSON library: the scan must agree with the depth of the value it reads.
Json random_value(std::mt19937& random, int depth) {
    static constexpr std::string_view ALPHABET = "[]{}\"\\\\a,: \x01\xc3";
    const auto text = [&] {
        std::string result;
        for (int length = std::uniform_int_distribution(0, 6)(random); length > 0; --length) {
            const char byte = ALPHABET[std::uniform_int_distribution<std::size_t>(0, ALPHABET.size() - 1)(random)];
            result += byte == '\xc3' ? "\xc3\xa9" : std::string(1, byte);
        }
        return result;
    };
    if (depth == 0) {
        return text();
    }
    const int kind = std::uniform_int_distribution(0, 3)(random);
    if (kind == 0) {
        return text();
    }
    Json value = kind == 1 ? Json::array() : Json::object();
    for (int count = std::uniform_int_distribution(0, 3)(random); count > 0; --count) {
        Json child = random_value(random, depth - 1);
        if (value.is_array()) {
            value.push_back(std::move(child));
        } else {
            value[text()] = std::move(child);
        }
    }
    return value;
}

TEST(JsonNestingTest, AgreesWithTheDepthOfWrittenValues) {
    std::mt19937 random(75);
    for (int round = 0; round < 2000; ++round) {
        const Json value = random_value(random, 7);
        const int depth = value_depth(value);
        for (const int indent : {-1, 2}) {
            const std::string text = value.dump(indent, ' ', round % 2 == 0);
            SCOPED_TRACE(text);
            ASSERT_FALSE(refused(text, depth));
            if (depth > 0) {
                ASSERT_TRUE(refused(text, depth - 1));
            }
        }
    }
}

TEST(JsonNestingTest, ParseRefusesDeepTextsBeforeParsingAndPassesParseErrorsOn) {
    EXPECT_THROW(parse_json_within_depth(nested_arrays(50000)), JsonNestingError);
    EXPECT_THROW(parse_json_within_depth("{\"a\": " + nested_arrays(JSON_MAX_NESTING_DEPTH) + "}"), JsonNestingError);
    const std::string at_limit = "{\"a\": " + nested_arrays(JSON_MAX_NESTING_DEPTH - 1) + "}";
    EXPECT_EQ(parse_json_within_depth(at_limit), Json::parse(at_limit));
    EXPECT_THROW(parse_json_within_depth("{\"a\": [1,}"), Json::parse_error);
    // A deep text is refused for its depth even when it is invalid further on.
    EXPECT_THROW(parse_json_within_depth(nested_arrays(40) + "}"), JsonNestingError);
}

}  // namespace
}  // namespace voxmire
