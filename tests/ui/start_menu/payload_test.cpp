/*
 * Checks how typed seed text becomes a number, and how the launch selection is built as ordered
 * JSON in which the optional display keys appear only when given.
 */
#include "ui/start_menu/payload.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace voxmire::ui {
namespace {

TEST(StartMenuPayloadTest, SeedTextsReadAsWholeNumbersOr1337) {
    struct Case {
        std::string_view text;
        std::int64_t seed;
    };
    // Any text that is not one whole number fitting in 64 bits, after trimming spaces, falls back
    // to 1337. Leading zeros and INT64_MIN are accepted, while the 20-digit value overflows.
    const Case cases[] = {
        {"", 1337},        {"   ", 1337},      {"-", 1337},  {"abc", 1337}, {"99999999999999999999", 1337},
        {"1.5", 1337},     {"-42", -42},       {"007", 7},   {" 12 ", 12},  {"-9223372036854775808", INT64_MIN},
        {"999999999999999999", 999999999999999999},
        // Decimal digits of other scripts read as digits; other digit characters do not.
        {"-\xD9\xA4\xD9\xA2", -42}, {"\xEF\xBC\x97", 7}, {"\xC2\xB2", 1337}, {"4\xC3", 1337},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_world_seed(c.text), c.seed) << c.text;
    }
}

TEST(StartMenuPayloadTest, KeysComeInOrderAndDisplayKeysOnlyWhenGiven) {
    // ordered_json keeps insertion order, so comparing the dump also checks the key order.
    const nlohmann::ordered_json launch =
        build_start_menu_payload("normal", "My World", -42, true, TextSize{1920, 1080}, TextSize{1024, 768});
    EXPECT_EQ(launch.dump(), R"({"graphics_quality":"normal","name":"My World","seed":-42,"display_fullscreen":true,)"
                             R"("display_size":[1920,1080],"display_windowed_size":[1024,768]})");
    EXPECT_EQ(build_start_menu_payload("custom", "default", 7, std::nullopt, std::nullopt, TextSize{800, 600}).dump(),
              R"({"graphics_quality":"custom","name":"default","seed":7,"display_windowed_size":[800,600]})");
}

}  // namespace
}  // namespace voxmire::ui
