/*
 * Tests the helpers that turn stored settings values into widget states. These cover matching
 * options by their normalised text, clamping numbers to integers with half-to-even rounding, and
 * normalising theme names.
 */
#include "ui/settings/values.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

namespace voxmire::ui {
namespace {

using Json = nlohmann::ordered_json;

// Values are compared as trimmed, lowercased text. 2.0 becomes "2.0", which matches no option, so
// it takes the given fallback of 7, as do 3, true, null and "".
TEST(SettingOptionValuesTest, StoredValuesFindOptionsByText) {
    struct Case {
        Json stored;
        std::size_t index;
    };
    const Case cases[] = {
        {2, 1}, {" 2 ", 1}, {"4", 2}, {2.0, 7}, {3, 7}, {true, 7}, {nullptr, 7}, {"", 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(option_index_for_setting_value(ANTIALIASING_SAMPLE_OPTIONS, c.stored, 7), c.index) << c.stored.dump();
    }
    // Without an explicit fallback, an unknown difficulty selects index 0.
    EXPECT_EQ(option_index_for_setting_value(DIFFICULTY_OPTIONS, " HARD\t"), 2U);
    EXPECT_EQ(option_index_for_setting_value(DIFFICULTY_OPTIONS, "extreme"), 0U);
    EXPECT_EQ(normalized_option_value(Json(2.0)), "2.0");
    EXPECT_EQ(normalized_option_value(Json(" 1920X1200 ")), "1920x1200");
    EXPECT_EQ(normalized_option_value(SettingOptionValue(std::int64_t{4})), "4");
}

// Worked values: 23.5 rounds to 24 and is then capped at 23, and 0.4 rounds to 0 and is raised to
// 1. NaN gives the minimum.
TEST(SettingOptionValuesTest, ClampingRoundsHalvesToEvenFirst) {
    struct Case {
        double value;
        int minimum;
        int maximum;
        int result;
    };
    const Case cases[] = {
        {22.5, 10, 23, 22}, {23.5, 10, 23, 23}, {12.5, 1, 100, 12}, {0.4, 1, 100, 1},
        {50.0, 1, 30, 30},  {-3.0, 0, 100, 0}, {1e300, 0, 5, 5},    {std::nan(""), 4, 9, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clamp_integer(c.value, c.minimum, c.maximum), c.result) << c.value;
    }
}

// Only text that reads "light" after trimming and lowercasing yields light. Anything else, a
// number included, yields dark.
TEST(SettingOptionValuesTest, ThemeModesNormalise) {
    EXPECT_EQ(normalize_theme_mode(" Light "), "light");
    EXPECT_EQ(normalize_theme_mode("LIGHT"), "light");
    EXPECT_EQ(normalize_theme_mode("dim"), "dark");
    EXPECT_EQ(normalize_theme_mode(1), "dark");
}

}  // namespace
}  // namespace voxmire::ui
