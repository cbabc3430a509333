/*
 * Checks the settings value tables both at compile time and at run time. Key and enum texts must
 * convert both ways, and the graphics key orders and row tables must be indexed by the enum's own
 * values. Field-of-view input must be rounded, then clamped. The static assertions run during
 * compilation, so every conversion they call has to stay constexpr.
 */
#include "core/settings_values.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "utils/errors.hpp"

namespace voxmire {

static_assert(to_text(SettingsKey::WORLD_NAME) == "name" && to_text(SettingsKey::GLOBAL_VOLUME) == "global_volume");
static_assert(to_text(GraphicsSettings::SHOW_GRID) == "show_grid");
static_assert(antialiasing_mode_from_text("adaptive") == AntialiasingMode::ADAPTIVE);
// The capitalized text is not accepted, whatever text GRAPHICS_HIGH itself converts to.
static_assert(!graphics_quality_from_text("High").has_value());

TEST(SettingsValuesTest, TextTablesRoundTrip) {
    // Casting the index to SettingsKey assumes the enum values start at zero and follow the order
    // of SETTINGS_KEY_TEXT.
    for (std::size_t index = 0; index < SETTINGS_KEY_TEXT.size(); ++index) {
        EXPECT_EQ(to_text(static_cast<SettingsKey>(index)), SETTINGS_KEY_TEXT[index]);
    }
    for (const GraphicsSettings key : GRAPHICS_SETTINGS_DECLARATION_ORDER) {
        EXPECT_EQ(graphics_setting_from_text(to_text(key)), key);
    }
    for (const auto quality : {GraphicsSettingValue::GRAPHICS_LOW, GraphicsSettingValue::GRAPHICS_NORMAL,
                               GraphicsSettingValue::GRAPHICS_HIGH, GraphicsSettingValue::GRAPHICS_CUSTOM}) {
        EXPECT_EQ(graphics_quality_from_text(to_text(quality)), quality);
    }
    for (const auto resolution : {MaximumRenderResolution::NATIVE, MaximumRenderResolution::RESOLUTION_1920_1200,
                                  MaximumRenderResolution::RESOLUTION_1600_1000,
                                  MaximumRenderResolution::RESOLUTION_1280_800}) {
        EXPECT_EQ(maximum_render_resolution_from_text(to_text(resolution)), resolution);
    }
    // NATIVE has no fixed size, so it yields no dimensions; the named resolutions give the width
    // first.
    EXPECT_EQ(dimensions(MaximumRenderResolution::NATIVE), std::nullopt);
    EXPECT_EQ(dimensions(MaximumRenderResolution::RESOLUTION_1600_1000), (RenderResolution{1600, 1000}));
    EXPECT_EQ(dimensions(MaximumRenderResolution::RESOLUTION_1280_800), (RenderResolution{1280, 800}));
}

TEST(SettingsValuesTest, EachKeyOrderHoldsEveryKeyOnce) {
    for (const auto& order : {GRAPHICS_SETTINGS_STORED_ORDER, GRAPHICS_SETTINGS_OVERRIDE_ORDER}) {
        EXPECT_TRUE(std::is_permutation(order.begin(), order.end(), GRAPHICS_SETTINGS_DECLARATION_ORDER.begin()));
    }
    for (std::size_t index = 0; index < GRAPHICS_SETTINGS_COUNT; ++index) {
        // Position in the declaration order must equal the enum value, so that order can also be
        // indexed by a key's number.
        EXPECT_EQ(static_cast<std::size_t>(GRAPHICS_SETTINGS_DECLARATION_ORDER[index]), index);
    }
}

TEST(SettingsValuesTest, TheKeyTableIsInDeclarationOrderAndItsSwitchesAreBooleanKeys) {
    for (std::size_t index = 0; index < GRAPHICS_SETTINGS_COUNT; ++index) {
        EXPECT_EQ(static_cast<std::size_t>(GRAPHICS_SETTING_ROWS[index].key), index);
    }
    // The file's custom form: the first keys of the stored order are what the file shows.
    EXPECT_EQ(GRAPHICS_SETTINGS_STORED_ORDER[0], GraphicsSettings::RENDER_SCALE);
    EXPECT_EQ(GRAPHICS_SETTINGS_STORED_ORDER[3], GraphicsSettings::RENDER_DISTANCE);
    EXPECT_EQ(GRAPHICS_SETTINGS_OVERRIDE_ORDER[2], GraphicsSettings::RENDER_DISTANCE);
    EXPECT_EQ(GRAPHICS_SETTINGS_OVERRIDE_ORDER[5], GraphicsSettings::ANTIALIASING_SAMPLES);
    for (const GraphicsToggleRow& row : GRAPHICS_TOGGLES) {
        // The streamed text names the failing key; toggle_row_of must return the address of the
        // table row itself.
        EXPECT_EQ(row_of(row.key).kind, GraphicsSettingKind::BOOLEAN) << to_text(row.key);
        EXPECT_EQ(toggle_row_of(row.key), &row);
    }
    // A key without a toggle row gives a null pointer rather than throwing.
    EXPECT_EQ(toggle_row_of(GraphicsSettings::FXAA_ENABLED), nullptr);
}

TEST(SettingsValuesTest, FieldOfViewRoundsHalvesToEvenThenClamps) {
    // Ties round to the even neighbour before clamping to 60..110. So 72.5 gives 72, 73.5 gives
    // 74, and 72.51, being past the tie, gives 73. 59.5 rounds to 60 and 110.5 to 110. Finite
    // extremes such as ±1e300 just clamp.
    const std::pair<double, int> cases[] = {{72.5, 72}, {73.5, 74}, {72.51, 73}, {200.0, 110}, {10.0, 60},
                                            {59.5, 60}, {110.5, 110}, {-1e300, 60}, {1e300, 110}, {90.0, 90}};
    for (const auto& [degrees, expected] : cases) {
        EXPECT_EQ(normalize_field_of_view(degrees), expected) << degrees;
    }
    // Unlike huge finite values, NaN and infinity are refused with ArgumentError instead of being
    // clamped.
    EXPECT_THROW(normalize_field_of_view(std::nan("")), ArgumentError);
    EXPECT_THROW(normalize_field_of_view(std::numeric_limits<double>::infinity()), ArgumentError);
}

}  // namespace voxmire
