/*
 * Holds the dropdowns' option lists, the sliders' ranges and the grouping of control ids by
 * section. The grouping is computed once, at compile time, from the definition table. The option
 * and range lookups are switches that throw LookupError for a control of any other kind, with the
 * id's text in the message.
 */
#include "ui/settings/definitions.hpp"

#include <fmt/format.h>

#include "utils/errors.hpp"
#include "utils/text_format.hpp"

namespace voxmire::ui {
namespace {

using Id = SettingsControlId;

// Puts each id into its section's row in table order while counting; each row has room for all 21
// controls, and only the first counts[section] entries are filled, e.g. 3 for gameplay and 1 for
// sound.
constexpr auto SECTION_CONTROL_IDS = [] {
    std::array<std::array<SettingsControlId, SETTINGS_CONTROL_COUNT>, 4> by_section{};
    std::array<std::size_t, 4> counts{};
    for (const SettingsControlId id : ALL_SETTINGS_CONTROL_IDS) {
        const auto section = static_cast<std::size_t>(definition_of(id).section);
        by_section[section][counts[section]++] = id;
    }
    return std::pair{by_section, counts};
}();

}  // namespace

const SettingOptions DIFFICULTY_OPTIONS = {{"easy", "Easy"}, {"normal", "Normal"}, {"hard", "Hard"}};
const SettingOptions THEME_OPTIONS = {{"dark", "Dark"}, {"light", "Light"}};
const SettingOptions GRAPHICS_QUALITY_OPTIONS = {
    {"low", "Low"}, {"normal", "Normal"}, {"high", "High"}, {"custom", "Custom"}};
const SettingOptions MAXIMUM_RENDER_RESOLUTION_OPTIONS = {
    {"native", "Native"}, {"1920x1200", "1920 x 1200"}, {"1600x1000", "1600 x 1000"}, {"1280x800", "1280 x 800"}};
const SettingOptions ANTIALIASING_MODE_OPTIONS = {{"off", "Off"}, {"uniform", "Uniform"}, {"adaptive", "Adaptive"}};
// Sample counts are stored as whole numbers, so option_json writes them as JSON numbers.
const SettingOptions ANTIALIASING_SAMPLE_OPTIONS = {
    {std::int64_t{1}, "1"}, {std::int64_t{2}, "2"}, {std::int64_t{4}, "4"}};

// A view over the filled part of the section's row, e.g. controls gives field of view then mouse
// sensitivity.
std::span<const SettingsControlId> settings_section_control_ids(SettingsSection section) {
    const auto index = static_cast<std::size_t>(section);
    return std::span(SECTION_CONTROL_IDS.first[index]).first(SECTION_CONTROL_IDS.second[index]);
}

const SettingOptions& settings_control_options(SettingsControlId id) {
    switch (id) {
        case Id::DIFFICULTY: return DIFFICULTY_OPTIONS;
        case Id::THEME: return THEME_OPTIONS;
        case Id::GRAPHICS_QUALITY: return GRAPHICS_QUALITY_OPTIONS;
        case Id::MAXIMUM_RENDER_RESOLUTION: return MAXIMUM_RENDER_RESOLUTION_OPTIONS;
        case Id::ANTIALIASING_MODE: return ANTIALIASING_MODE_OPTIONS;
        case Id::ANTIALIASING_SAMPLES: return ANTIALIASING_SAMPLE_OPTIONS;
        default: break;
    }
    throw LookupError(fmt::format("The settings control {} has no options.", repr_text(to_text(id))));
}

// Ranges are in slider units, e.g. gamma 10 to 23 stands for 1.0 to 2.3 once value_for divides by
// 10, and render scale 25 to 100 for 0.25 to 1.0.
SliderRange settings_slider_range(SettingsControlId id) {
    switch (id) {
        case Id::RENDER_SCALE: return {25, 100};
        case Id::GAMMA_CORRECTION: return {10, 23};
        case Id::RENDER_DISTANCE: return {1, 30};
        case Id::VERTICAL_RENDER_DISTANCE: return {1, 20};
        case Id::FIELD_OF_VIEW: return {60, 110};
        case Id::MOUSE_SENSITIVITY: return {1, 100};
        case Id::GLOBAL_VOLUME: return {0, 100};
        default: break;
    }
    throw LookupError(fmt::format("The settings control {} is not a slider.", repr_text(to_text(id))));
}

}  // namespace voxmire::ui
