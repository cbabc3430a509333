/*
 * Tests check_json_nesting_depth and parse_json_within_depth. The first is a byte scan that
 * refuses JSON whose arrays and objects nest deeper than a limit or whose objects hold more
 * members than a bound. The second runs that scan before parsing. Tables pin how strings, keys and
 * escapes are skipped. A seeded random round trip checks the scan against the depth and widest
 * object of values the JSON library writes. A last table drives each reader of settings and world
 * files to show that it refuses an object wider than the bound with its own message wrapped around
 * the scan's.
 */
#include "utils/json_nesting.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/settings_manager.hpp"
#include "support/temp_dir.hpp"
#include "utils/errors.hpp"
#include "utils/text_format.hpp"
#include "world/mobs/mob_persistence.hpp"
#include "world/world_metadata.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire {
namespace {

using Json = nlohmann::ordered_json;

// depth opening brackets followed by as many closers, so 3 gives [[[]]].
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Whether check_json_nesting_depth refuses the text at the given limits.
bool refused(std::string_view text, int max_depth, std::size_t max_members = JSON_MAX_OBJECT_MEMBERS) {
    try {
        check_json_nesting_depth(text, max_depth, max_members);
        return false;
    } catch (const JsonNestingError&) {
        return true;
    }
}

TEST(JsonNestingTest, CountsArraysAndObjectsOutsideStringsOnly) {
    // A scalar has depth 0 and an empty array depth 1. Brackets in strings and keys are skipped,
    // an escaped quote keeps a string open and an escaped backslash closes it. Sibling containers
    // do not add up, and closers with nothing open are ignored, so "]]][[" reaches depth 2.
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
        // Depth 3 is reached at the [ at byte 12, so the first bracket past it is the [ at byte
        // 13; the [ inside the string is not counted.
        check_json_nesting_depth(R"({"a": ["[", [[]]]})", 3);
        FAIL() << "not refused";
    } catch (const JsonNestingError& error) {
        EXPECT_STREQ(error.what(), "arrays and objects nest deeper than 3 levels (at byte 13)");
        // The refusal reports its kind as ArgumentError.
        EXPECT_STREQ(error.kind(), "ArgumentError");
    }
}

TEST(JsonNestingTest, CountsTheMembersOfEachObjectAtTheirKeys) {
    // Members are counted by the keys of each object on its own. Value strings, array elements,
    // and commas or braces inside strings do not count. Members after a nested object still count
    // for the outer object, and newlines between members change nothing.
    const struct {
        const char* name;
        std::string text;
        std::size_t max_members;
        bool refused;
    } cases[] = {
        {"empty object holds none", "{}", 0, false},
        {"one member over none", R"({"a": 1})", 0, true},
        {"members at the bound", R"({"a": 1, "b": "x", "c": [2]})", 3, false},
        {"one member over", R"({"a": 1, "b": "x", "c": [2], "d": {}})", 3, true},
        {"value strings are no keys", R"({"a": "b", "c": "d"})", 2, false},
        {"commas, braces and keys in strings", R"({"a": ", \"b\": {\"c\": 1, \"d\": 2}, ", "e": "{,,}"})", 2, false},
        {"commas in a key", R"({",\",\",": 1, "b": 2})", 2, false},
        {"escaped backslash ends the key", R"({"a\\": 1, "b": 2})", 1, true},
        {"nested objects count separately", R"({"a": {"x": 1, "y": 2}, "b": {"x": 1, "y": 2}})", 2, false},
        {"a nested object over", R"({"a": {"x": 1, "y": 2, "z": 3}})", 2, true},
        {"members after a nested object still count", R"({"a": {"x": 1}, "b": 1, "c": 2})", 2, true},
        {"array elements are no members", R"({"a": [1, "x", "y", {}, "z", 2]})", 1, false},
        {"objects in an array each count alone", R"([{"a": 1}, {"a": 1}, {"a": 1}])", 1, false},
        {"strings after an array in an object", R"({"a": ["x", "y"], "b": "z"})", 2, false},
        {"written one value per line", "{\n  \"a\": 1,\n  \"b\": {\n    \"c\": 2\n  },\n  \"d\": 3\n}", 2, true},
        {"empty objects hold none", R"({"a": {}, "b": [{}, {}]})", 2, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(refused(row.text, JSON_MAX_NESTING_DEPTH, row.max_members), row.refused) << row.text;
    }
}

TEST(JsonNestingTest, RefusalNamesTheBoundAndTheKeyOfTheFirstMemberBeyondIt) {
    // The first value holds a brace, a comma and an escaped quote, so only a correct string scan
    // reaches "e". "e" is the third key of the outer object, and its opening quote is the byte
    // reported; the inner object, at exactly 2, passes.
    const std::string text = R"({"a": "{,\"", "b": {"c": 1, "d": 2}, "e": 3})";
    try {
        check_json_nesting_depth(text, JSON_MAX_NESTING_DEPTH, 2);
        FAIL() << "not refused";
    } catch (const JsonNestingError& error) {
        EXPECT_EQ(error.what(), fmt::format("an object holds more than 2 members (at byte {})", text.find("\"e\"")));
        EXPECT_STREQ(error.kind(), "ArgumentError");
    }
}

// The depth of a parsed value, counted on the value itself.
int value_depth(const Json& value) {
    if (!value.is_structured()) {
        return 0;
    }
    int deepest = 0;
    // Iterating a structured value visits array elements or object values, never keys.
    for (const Json& child : value) {
        deepest = std::max(deepest, value_depth(child));
    }
    // A container is one deeper than its deepest child, so [] is 1 and [[], 5] is 2.
    return deepest + 1;
}

// The most members of any object in a parsed value.
std::size_t widest_object(const Json& value) {
    std::size_t widest = value.is_object() ? value.size() : 0;
    if (value.is_structured()) {
        for (const Json& child : value) {
            widest = std::max(widest, widest_object(child));
        }
    }
    return widest;
}

// Values whose strings (keys too) are made of brackets, quotes and backslashes, written by the
// JSON library: the scan must agree with the depth and the widest object of the value it reads.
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
    // At depth 0 only strings are made, so a value never nests deeper than the depth asked for.
    if (depth == 0) {
        return text();
    }
    // One time in four the value is a string; otherwise it is an array or an object of 0 to 5
    // children one level shallower.
    const int kind = std::uniform_int_distribution(0, 3)(random);
    if (kind == 0) {
        return text();
    }
    Json value = kind == 1 ? Json::array() : Json::object();
    for (int count = std::uniform_int_distribution(0, 5)(random); count > 0; --count) {
        Json child = random_value(random, depth - 1);
        if (value.is_array()) {
            value.push_back(std::move(child));
        } else {
            // A key drawn twice overwrites the earlier member, so an object may hold fewer members
            // than children drawn; widest_object measures the real size.
            value[text()] = std::move(child);
        }
    }
    return value;
}

TEST(JsonNestingTest, AgreesWithTheDepthAndWidthOfWrittenValues) {
    // A fixed seed keeps the 2000 rounds the same from run to run.
    std::mt19937 random(75);
    for (int round = 0; round < 2000; ++round) {
        const Json value = random_value(random, 7);
        const int depth = value_depth(value);
        const std::size_t widest = widest_object(value);
        for (const int indent : {-1, 2}) {
            const std::string text = value.dump(indent, ' ', round % 2 == 0);
            SCOPED_TRACE(text);
            // The exact depth and widest object must pass, while lowering either by one must be
            // refused, so the scan neither overcounts nor undercounts.
            ASSERT_FALSE(refused(text, depth, widest));
            if (depth > 0) {
                ASSERT_TRUE(refused(text, depth - 1, widest));
            }
            if (widest > 0) {
                ASSERT_TRUE(refused(text, depth, widest - 1));
            }
        }
    }
}

TEST(JsonNestingTest, ParseRefusesDeepTextsBeforeParsingAndPassesParseErrorsOn) {
    // A text 50000 levels deep is refused by the scan rather than parsed.
    EXPECT_THROW(parse_json_within_depth(nested_arrays(50000)), JsonNestingError);
    // An object wrapped around JSON_MAX_NESTING_DEPTH arrays is one level over the limit. With one
    // array fewer it is exactly at the limit and parses to the same value as Json::parse.
    EXPECT_THROW(parse_json_within_depth("{\"a\": " + nested_arrays(JSON_MAX_NESTING_DEPTH) + "}"), JsonNestingError);
    const std::string at_limit = "{\"a\": " + nested_arrays(JSON_MAX_NESTING_DEPTH - 1) + "}";
    EXPECT_EQ(parse_json_within_depth(at_limit), Json::parse(at_limit));
    // A text within the limits but malformed reaches the parser, whose parse_error passes through
    // unchanged.
    EXPECT_THROW(parse_json_within_depth("{\"a\": [1,}"), Json::parse_error);
    // A deep text is refused for its depth even when it is invalid further on.
    EXPECT_THROW(parse_json_within_depth(nested_arrays(40) + "}"), JsonNestingError);
}

// `count` members "k0": 0, "k1": 0, ... to follow the fixed members of an object.
std::string padding_members(std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        text += fmt::format(", \"k{}\": 0", index);
    }
    return text;
}

TEST(JsonNestingTest, ParseTakesAnObjectAtTheBoundAndRefusesOneMore) {
    // "a": [{}] plus members - 1 padding keys gives exactly `members` members; the empty inner
    // object holds none of its own.
    const auto object = [](std::size_t members) { return R"({"a": [{}])" + padding_members(members - 1) + "}"; };
    EXPECT_EQ(parse_json_within_depth(object(JSON_MAX_OBJECT_MEMBERS)).size(), JSON_MAX_OBJECT_MEMBERS);
    EXPECT_THROW(parse_json_within_depth(object(JSON_MAX_OBJECT_MEMBERS + 1)), JsonNestingError);
    // Many objects at the bound, side by side: the bound is per object.
    std::string many = "[" + object(JSON_MAX_OBJECT_MEMBERS);
    for (int copy = 1; copy < 8; ++copy) {
        many += ", " + object(JSON_MAX_OBJECT_MEMBERS);
    }
    // The array of eight wide objects parses whole, eight elements long.
    EXPECT_EQ(parse_json_within_depth(many + "]").size(), 8u);
}

// The message of a refusal with the messages of its causes, outermost first, joined by " | "; a
// wrapper that repeats its cause's message (a class of refusal over the reader's) shows once.
std::string refusal_chain(const std::exception_ptr& refusal) {
    std::string chain;
    std::string last;
    for (std::exception_ptr level = refusal; level;) {
        try {
            // Rethrowing is the only way to reach the exception behind an exception_ptr.
            std::rethrow_exception(level);
        } catch (const std::exception& error) {
            // Only the last message added is compared, so a message is dropped only when it
            // repeats the one just before it.
            if (error.what() != last) {
                chain += (chain.empty() ? "" : " | ") + std::string(error.what());
                last = error.what();
            }
            try {
                // rethrow_if_nested throws the carried cause if there is one; if it returns, the
                // chain has ended.
                std::rethrow_if_nested(error);
                level = nullptr;
            } catch (...) {
                level = std::current_exception();
            }
        }
    }
    return chain;
}

// One reader of the settings or of a world's files: the text of a file one of whose objects
// holds `members` members (the reader's own first, then padding), where the file lies, a reading
// of it that returns the refusal chain or nothing, and the chain expected for the scan's `cause`.
struct JsonReaderRow {
    const char* name;
    std::function<std::string(std::size_t members)> text;
    std::function<std::filesystem::path(const testing::TempDir&)> file;
    std::function<std::optional<std::string>(const std::filesystem::path&)> read;
    std::function<std::string(const std::filesystem::path&, const std::string& cause)> refusal;
};

// Runs the read and returns the refusal chain of any std::exception it throws, or nullopt when it
// returns normally.
std::optional<std::string> refusal_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::exception&) {
        return refusal_chain(std::current_exception());
    }
    return std::nullopt;
}

TEST(JsonNestingTest, EveryReaderRefusesAnObjectWiderThanTheBoundWithItsOwnMessage) {
    const std::filesystem::path world = "World";
    const JsonReaderRow rows[] = {
        {"world.json",
         [](std::size_t members) {
             // world.json has four fixed members, so members - 4 padding keys make the total.
             return R"({"format_version": 2, "world_name": "World", "chunk_size": 16, "mob_storage_version": )" +
                    std::to_string(MOB_STORAGE_FORMAT_VERSION) + padding_members(members - 4) + "}";
         },
         [&](const testing::TempDir& dir) { return dir.path() / world / WORLD_METADATA_FILE_NAME; },
         [](const std::filesystem::path& path) {
             return refusal_of([&] {
                 // The validator's name and chunk size match the fixed members, so at the bound
                 // the read succeeds.
                 const nlohmann::ordered_json metadata = read_world_metadata(path, WorldMetadataValidator("World", 16));
                 EXPECT_EQ(metadata.size(), JSON_MAX_OBJECT_MEMBERS);
             });
         },
         [](const std::filesystem::path& path, const std::string& cause) {
             return "World metadata is not valid JSON: " + path.string() + " | " + cause;
         }},
        {"commit list",
         [](std::size_t members) { return R"({"moves": [])" + padding_members(members - 1) + "}"; },
         [&](const testing::TempDir& dir) { return dir.path() / world / SAVE_COMMIT_FILE_NAME; },
         [](const std::filesystem::path& path) -> std::optional<std::string> {
             // The commit reader reports a bad file through invalid_reason instead of throwing, so
             // its expected text is the scan's cause alone.
             const PendingSaveCommit pending = read_pending_save_commit(path.parent_path());
             EXPECT_TRUE(pending.present);
             return pending.invalid_reason;
         },
         [](const std::filesystem::path&, const std::string& cause) { return cause; }},
        {"mob page",
         [](std::size_t members) {
             // Three fixed members precede the padding.
             return R"({"format_version": )" + std::to_string(MOB_STORAGE_FORMAT_VERSION) +
                    R"(, "page_id": 0, "mobs": [])" + padding_members(members - 3) + "}";
         },
         [&](const testing::TempDir& dir) { return dir.path() / world / MOBS_FOLDER_NAME / "0.json"; },
         [](const std::filesystem::path& path) {
             return refusal_of([&] { EXPECT_TRUE(read_mob_state_page(path, 0).empty()); });
         },
         [](const std::filesystem::path& path, const std::string& cause) {
             return "Mob page is not valid JSON: " + path.string() + " | " + cause;
         }},
        {"settings",
         [](std::size_t members) {
             // The bound applies to the nested ui object: one fixed member plus padding.
             return R"({"ui": {"theme": "light")" + padding_members(members - 1) + "}}";
         },
         [](const testing::TempDir& dir) { return dir.path() / "settings.json"; },
         [](const std::filesystem::path& path) {
             return refusal_of([&] { EXPECT_EQ(SettingsManager(path).data()["ui"].size(), JSON_MAX_OBJECT_MEMBERS); });
         },
         [](const std::filesystem::path& path, const std::string& cause) {
             // The settings message quotes the path with repr_text.
             return fmt::format("Settings file {} is not valid JSON: {}", repr_text(path.string()), cause);
         }},
    };
    for (const JsonReaderRow& row : rows) {
        SCOPED_TRACE(row.name);
        const testing::TempDir dir;
        const std::filesystem::path path = row.file(dir);
        // The world and mob folders must exist before the file can be written.
        std::filesystem::create_directories(path.parent_path());
        // Opening with trunc makes the wider text replace the first one entirely.
        const auto write = [&](const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; };

        // At the bound every reader takes the file; with one member more, each reports its own
        // message around the scan's cause.
        write(row.text(JSON_MAX_OBJECT_MEMBERS));
        EXPECT_EQ(row.read(path), std::nullopt);

        const std::string wider = row.text(JSON_MAX_OBJECT_MEMBERS + 1);
        write(wider);
        const std::string cause = fmt::format("an object holds more than {} members (at byte {})",
                                              JSON_MAX_OBJECT_MEMBERS, wider.rfind(", \"k") + 2);
        EXPECT_EQ(row.read(path), row.refusal(path, cause));
    }
}

}  // namespace
}  // namespace voxmire
