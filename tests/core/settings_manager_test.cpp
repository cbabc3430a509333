/*
 * Tests the settings store: loading parses a JSON file and normalises it in memory without
 * writing, saving writes the normalised data in a fixed text layout and replaces the file through
 * replace hooks, and failures name the file or the key. ExpectedFile rebuilds the expected saved
 * text from per-section strings and a section order, and the with_ helpers change one section and
 * its place. The fixture writes a settings file before each store is built and points
 * XDG_DATA_HOME into the test folder for the test's length. Other tests cover graphics resolution,
 * typed answers, start screen and resolved world updates, and content comparison.
 */
#include "core/settings_manager.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "utils/errors.hpp"
#include "utils/json_nesting.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/renderer_settings.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using ::testing::HasSubstr;

namespace {

// Binary mode keeps the bytes exactly as given, so later byte comparisons with read_file_bytes see
// no newline translation.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream stream(path, std::ios::binary);
    stream << text;
}

// Counts only direct entries with a .tmp extension; used after saves to show no temporary file is
// left beside the settings file.
std::size_t settings_manager_temporary_files_in(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        count += entry.path().extension() == ".tmp" ? 1 : 0;
    }
    return count;
}

// The saved file of the default sections, with the given section texts in their place. An input
// section keeps its place, so the sections the input holds come first, the missing ones after.
struct ExpectedFile {
    // Section texts use the saved layout: members indented four spaces, the closing brace two,
    // matching the section's own indent in text().
    std::string ui = "{\n    \"theme\": \"dark\"\n  }";
    std::string gameplay = "{\n    \"player_name\": \"Player\",\n    \"difficulty\": \"normal\"\n  }";
    std::string world = "{}";
    std::string graphics = "{\n    \"quality\": \"normal\"\n  }";
    std::string controls = "{\n    \"mouse_sensitivity\": 0.1,\n    \"field_of_view\": 90\n  }";
    std::string sound = "{\n    \"global_volume\": 80\n  }";
    // The default section order; the helpers move the sections an input holds to the front, since
    // an input section keeps its place.
    std::vector<std::string> order = {"ui", "gameplay", "world", "graphics", "controls", "sound"};

    // The map lets order name sections by string; at() throws if order names a section that has no
    // text. Every line but the last gets a comma: with six sections, index 5 alone ends in a bare
    // newline.
    std::string text() const {
        const std::map<std::string, const std::string*> sections = {
            {"ui", &ui},         {"gameplay", &gameplay}, {"world", &world},
            {"graphics", &graphics}, {"controls", &controls}, {"sound", &sound},
        };
        std::string result = "{\n";
        for (std::size_t index = 0; index < order.size(); ++index) {
            result += "  \"" + order[index] + "\": " + *sections.at(order[index]) + (index + 1 < order.size() ? ",\n" : "\n");
        }
        return result + "}";
    }
};

// Quality "custom" comes first; members must arrive indented and without a trailing comma, as the
// closing brace follows directly.
std::string custom_graphics(const std::string& members) { return "{\n    \"quality\": \"custom\",\n" + members + "\n  }"; }

// A preset with one value changed is saved as "custom" with every graphics value written out: the
// high preset's values with render_scale 0.5.
const std::string HIGH_WITH_HALF_SCALE = custom_graphics(
    "    \"render_scale\": 0.5,\n"
    "    \"maximum_render_resolution\": \"native\",\n"
    "    \"gamma_correction\": 2.2,\n"
    "    \"render_distance\": 30.0,\n"
    "    \"vertical_render_distance\": 8.0,\n"
    "    \"antialiasing_mode\": \"adaptive\",\n"
    "    \"antialiasing_samples\": 4,\n"
    "    \"fxaa_enabled\": true,\n"
    "    \"direct_lighting_enabled\": true,\n"
    "    \"light_shadows_enabled\": true,\n"
    "    \"reflections_enabled\": true,\n"
    "    \"water_transmission_enabled\": true,\n"
    "    \"clouds_enabled\": true,\n"
    "    \"show_grid\": false");

// What quality "custom" alone expands to on save.
const std::string CUSTOM_PRESET = custom_graphics(
    "    \"render_scale\": 0.75,\n"
    "    \"maximum_render_resolution\": \"native\",\n"
    "    \"gamma_correction\": 2.2,\n"
    "    \"render_distance\": 20.0,\n"
    "    \"vertical_render_distance\": 8.0,\n"
    "    \"antialiasing_mode\": \"uniform\",\n"
    "    \"antialiasing_samples\": 2,\n"
    "    \"fxaa_enabled\": true,\n"
    "    \"direct_lighting_enabled\": true,\n"
    "    \"light_shadows_enabled\": true,\n"
    "    \"reflections_enabled\": true,\n"
    "    \"water_transmission_enabled\": true,\n"
    "    \"clouds_enabled\": true,\n"
    "    \"show_grid\": false");

// The low preset's values with text booleans read: "yes" and "1" as true, "OFF" as false, giving
// fxaa and grid on and clouds off.
const std::string LOW_WITH_TEXT_BOOLEANS = custom_graphics(
    "    \"render_scale\": 0.4,\n"
    "    \"maximum_render_resolution\": \"1600x1000\",\n"
    "    \"gamma_correction\": 2.2,\n"
    "    \"render_distance\": 12.0,\n"
    "    \"vertical_render_distance\": 6.0,\n"
    "    \"antialiasing_mode\": \"off\",\n"
    "    \"antialiasing_samples\": 1,\n"
    "    \"fxaa_enabled\": true,\n"
    "    \"direct_lighting_enabled\": true,\n"
    "    \"light_shadows_enabled\": false,\n"
    "    \"reflections_enabled\": false,\n"
    "    \"water_transmission_enabled\": true,\n"
    "    \"clouds_enabled\": false,\n"
    "    \"show_grid\": true");

// The input holds only graphics, so graphics moves to the front and the rest follow in default
// order.
ExpectedFile with_graphics(std::string graphics) {
    ExpectedFile file;
    file.graphics = std::move(graphics);
    file.order = {"graphics", "ui", "gameplay", "world", "controls", "sound"};
    return file;
}
// ui is already first in the default order, so the order stays.
ExpectedFile with_ui(std::string ui) {
    ExpectedFile file;
    file.ui = std::move(ui);
    return file;
}
ExpectedFile with_player_name(const std::string& name) {
    ExpectedFile file;
    file.order = {"gameplay", "ui", "world", "graphics", "controls", "sound"};
    file.gameplay = "{\n    \"player_name\": \"" + name + "\",\n    \"difficulty\": \"normal\"\n  }";
    return file;
}
// field_of_view comes first inside controls because the input held it; the missing
// mouse_sensitivity is added after.
ExpectedFile with_field_of_view(int degrees) {
    ExpectedFile file;
    file.controls = "{\n    \"field_of_view\": " + std::to_string(degrees) + ",\n    \"mouse_sensitivity\": 0.1\n  }";
    file.order = {"controls", "ui", "gameplay", "world", "graphics", "sound"};
    return file;
}

class SettingsManagerTest : public ::testing::Test {
protected:
    // Saves any earlier value so TearDown can restore it, or unset the variable if there was none.
    void SetUp() override {
        // Any log the store writes goes to this test's folder, never to the user's.
        if (const char* previous = std::getenv("XDG_DATA_HOME")) {
            previous_data_home_ = previous;
        }
        setenv("XDG_DATA_HOME", (dir_ / "user_data").c_str(), 1);
    }
    void TearDown() override {
        if (previous_data_home_) {
            setenv("XDG_DATA_HOME", previous_data_home_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }

    // Kept in a config subfolder, which store_with creates before writing.
    fs::path settings_path() const { return dir_ / "config" / "settings.json"; }

    // A store over a settings file holding `text`.
    SettingsManager store_with(const std::string& text, AtomicReplaceHooks hooks = default_atomic_replace_hooks()) {
        // The file is always written first, so the example path, which does not exist, is never
        // needed by these stores.
        fs::create_directories(settings_path().parent_path());
        write_text(settings_path(), text);
        return SettingsManager(settings_path(), dir_ / "missing.example", std::move(hooks));
    }

    // Load then save, returning the bytes on disk: the normalised form of `text`.
    std::string saved_text(const std::string& text) {
        SettingsManager store = store_with(text);
        store.save();
        return read_file_bytes(settings_path());
    }

    testing::TempDir dir_;
    std::optional<std::string> previous_data_home_;
};

}  // namespace

TEST_F(SettingsManagerTest, NormalisedFileBytes) {
    struct Case {
        std::string input;
        ExpectedFile expected;
    };
    // A root that is not an object gives the default file, and sections or keys the store does not
    // know inside graphics are dropped, while unknown quality text falls back to normal.
    const std::vector<Case> cases = {
        {"{}", {}},
        {"[1, 2]", {}},
        {R"({"ui": 5, "world": "x"})",
         [] {
             ExpectedFile file;
             // ui and world hold non-objects and are replaced by their defaults, yet keep their
             // places ahead of the sections the input lacked.
             file.order = {"ui", "world", "gameplay", "graphics", "controls", "sound"};
             return file;
         }()},
        {R"({"graphics": {"quality": "HIGH "}})", with_graphics("{\n    \"quality\": \"high\"\n  }")},
        {R"({"graphics": {"quality": "high", "render_scale": 0.5}})", with_graphics(HIGH_WITH_HALF_SCALE)},
        {R"({"graphics": {"quality": "high", "render_scale": "0.5", "bloom": true}})",
         with_graphics(HIGH_WITH_HALF_SCALE)},
        {R"({"graphics": {"quality": "ultra", "bloom": true}})", with_graphics("{\n    \"quality\": \"normal\"\n  }")},
        {R"({"graphics": {"quality": "custom"}})", with_graphics(CUSTOM_PRESET)},
        {R"({"graphics": {"quality": "low", "fxaa_enabled": "yes", "clouds_enabled": "OFF", "show_grid": "1"}})",
         with_graphics(LOW_WITH_TEXT_BOOLEANS)},
        {R"({"ui": {"theme": "Light"}})", with_ui("{\n    \"theme\": \"light\"\n  }")},
        {R"({"ui": {"theme": "blue"}})", {}},
        {R"({"gameplay": {"player_name": "   "}})", with_player_name("Player")},
        {R"({"gameplay": {"player_name": " Ann ", "difficulty": " HARD"}})",
         [] {
             ExpectedFile file;
             file.gameplay = "{\n    \"player_name\": \"Ann\",\n    \"difficulty\": \"hard\"\n  }";
             file.order = {"gameplay", "ui", "world", "graphics", "controls", "sound"};
             return file;
         }()},
        {R"({"gameplay": {"player_name": "J\u00f6rg \ud83d\ude00"}})", with_player_name("J\\u00f6rg \\ud83d\\ude00")},
        {R"({"gameplay": {"player_name": true}})", with_player_name("True")},
        {R"({"sound": {"global_volume": 79.9}})",
         [] {
             // A volume of 79.9 is cut to 79, not rounded up.
             ExpectedFile file;
             file.sound = "{\n    \"global_volume\": 79\n  }";
             file.order = {"sound", "ui", "gameplay", "world", "graphics", "controls"};
             return file;
         }()},
        {R"({"controls": {"field_of_view": 72.5}})", with_field_of_view(72)},
        {R"({"controls": {"field_of_view": 73.5}})", with_field_of_view(74)},
        {R"({"controls": {"field_of_view": 200}})", with_field_of_view(110)},
        {R"({"controls": {"field_of_view": 10}})", with_field_of_view(60)},
        {R"({"controls": {"field_of_view": " 95 ", "mouse_sensitivity": "0.2"}})",
         [] {
             // Text numbers are trimmed and read as numbers. In the cases before this one,
             // field_of_view rounds half to even, so 72.5 gives 72 and 73.5 gives 74, and it is
             // clamped into 60 to 110.
             ExpectedFile file;
             file.controls = "{\n    \"field_of_view\": 95,\n    \"mouse_sensitivity\": 0.2\n  }";
             file.order = {"controls", "ui", "gameplay", "world", "graphics", "sound"};
             return file;
         }()},
        {R"({"world": {"seed": "12", "name": "a/b"}})",
         [] {
             // The world section is saved as written: the seed stays text and a name with a slash
             // is kept.
             ExpectedFile file;
             file.world = "{\n    \"seed\": \"12\",\n    \"name\": \"a/b\"\n  }";
             file.order = {"world", "ui", "gameplay", "graphics", "controls", "sound"};
             return file;
         }()},
    };
    // Every case rewrites the same settings file, so each result depends only on its own input.
    for (const Case& test_case : cases) {
        EXPECT_EQ(saved_text(test_case.input), test_case.expected.text()) << test_case.input;
    }
}

TEST_F(SettingsManagerTest, UnknownKeysKeepTheirPlaceOutsideGraphics) {
    const std::string input =
        R"({"zeta": {"big": 1e15, "bigger": 1e16, "small": 0.0001, "tiny": 1e-05, "list": [], "nested": [1, {}]},)"
        R"( "sound": {"extra": null, "global_volume": 50}, "ui": {"font": "mono", "theme": "light"},)"
        R"( "graphics": {"quality": "low", "bloom": 1}})";
    // Unknown sections and non-graphics keys keep their place and values, nulls and empty arrays
    // included; 1e15 is written as a float with a decimal point while 1e16 takes an exponent.
    // Graphics loses "bloom", and the missing sections follow in default order.
    const std::string expected =
        "{\n"
        "  \"zeta\": {\n"
        "    \"big\": 1000000000000000.0,\n"
        "    \"bigger\": 1e+16,\n"
        "    \"small\": 0.0001,\n"
        "    \"tiny\": 1e-05,\n"
        "    \"list\": [],\n"
        "    \"nested\": [\n"
        "      1,\n"
        "      {}\n"
        "    ]\n"
        "  },\n"
        "  \"sound\": {\n"
        "    \"extra\": null,\n"
        "    \"global_volume\": 50\n"
        "  },\n"
        "  \"ui\": {\n"
        "    \"font\": \"mono\",\n"
        "    \"theme\": \"light\"\n"
        "  },\n"
        "  \"graphics\": {\n"
        "    \"quality\": \"low\"\n"
        "  },\n"
        "  \"gameplay\": {\n"
        "    \"player_name\": \"Player\",\n"
        "    \"difficulty\": \"normal\"\n"
        "  },\n"
        "  \"world\": {},\n"
        "  \"controls\": {\n"
        "    \"mouse_sensitivity\": 0.1,\n"
        "    \"field_of_view\": 90\n"
        "  }\n"
        "}";
    EXPECT_EQ(saved_text(input), expected);
}

TEST_F(SettingsManagerTest, ValuesThatDoNotConvertFailLoadingWithTheKey) {
    // Each message names the section and key; ill-typed text, null and numbers beyond the signed
    // 64-bit range, such as 2^63 or one below the minimum, all fail.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"graphics": {"fxaa_enabled": 1}})", "Expected boolean value for graphics.fxaa_enabled"},
        {R"({"graphics": {"show_grid": null}})", "Expected boolean value for graphics.show_grid"},
        {R"({"graphics": {"antialiasing_samples": "2.5"}})",
         "Expected whole number value for graphics.antialiasing_samples"},
        {R"({"graphics": {"antialiasing_mode": "fast"}})",
         "Expected one of off, uniform, adaptive for graphics.antialiasing_mode"},
        {R"({"graphics": {"maximum_render_resolution": "4k"}})",
         "Expected one of native, 1920x1200, 1600x1000, 1280x800 for graphics.maximum_render_resolution"},
        // Present keys are read in a fixed order; the first bad one is reported.
        {R"({"graphics": {"antialiasing_mode": "x", "antialiasing_samples": "x"}})",
         "Expected whole number value for graphics.antialiasing_samples"},
        {R"({"graphics": {"gamma_correction": "x", "render_distance": "x"}})",
         "Expected float value for graphics.render_distance"},
        {R"({"controls": {"mouse_sensitivity": "fast"}})", "Expected float value for controls.mouse_sensitivity"},
        {R"({"controls": {"field_of_view": null}})", "Expected float value for controls.field_of_view"},
        {R"({"sound": {"global_volume": "loud"}})", "Expected whole number value for sound.global_volume"},
        // The seed is kept as written but must still read as a 64-bit whole number.
        {R"({"world": {"seed": 18446744073709551616}})", "Expected whole number value for world.seed"},
        {R"({"world": {"seed": 9223372036854775808}})", "Expected whole number value for world.seed"},
        {R"({"world": {"seed": "-9223372036854775809"}})", "Expected whole number value for world.seed"},
        {R"({"world": {"seed": 4.5e30}})", "Expected whole number value for world.seed"},
        {R"({"world": {"seed": "abc"}})", "Expected whole number value for world.seed"},
        {R"({"world": {"seed": null}})", "Expected whole number value for world.seed"},
    };
    for (const auto& [input, message] : cases) {
        try {
            store_with(input);
            ADD_FAILURE() << "loaded " << input;
        } catch (const ArgumentError& error) {
            // The error wraps the key message with the settings file's path.
            EXPECT_EQ(std::string(error.what()),
                      "Could not load settings file '" + settings_path().string() + "': " + message)
                << input;
        }
        // A failed load leaves the file's bytes as they were.
        EXPECT_EQ(read_file_bytes(settings_path()), input);
    }
}

// Each odd value is tried as the whole file, as every section and at every known key; loading,
// saving and the typed readers may refuse only with ArgumentError, and any other exception fails
// the test.
TEST_F(SettingsManagerTest, ValuesOfEveryKindAtEveryLevelLoadOrFailWithAnArgumentError) {
    const std::vector<std::string> odd_values = {"null", "true", "0", "-7", "1e308", "-1.5", "18446744073709551615",
                                                 "1e400", R"("")", R"(" x ")", "[]", "{}", R"([[1], {"a": null}])",
                                                 R"({"a": {"b": []}})"};
    std::vector<std::string> places = {"%"};
    for (const char* section : {"ui", "gameplay", "world", "graphics", "controls", "sound", "other"}) {
        places.push_back(std::string(R"({")") + section + R"(": %})");
    }
    const std::vector<std::pair<const char*, const char*>> keys = {
        {"ui", "theme"},
        {"gameplay", "player_name"},
        {"gameplay", "difficulty"},
        {"world", "name"},
        {"world", "seed"},
        {"graphics", "quality"},
        {"graphics", "render_scale"},
        {"graphics", "antialiasing_samples"},
        {"graphics", "antialiasing_mode"},
        {"graphics", "maximum_render_resolution"},
        {"graphics", "show_grid"},
        {"controls", "mouse_sensitivity"},
        {"controls", "field_of_view"},
        {"sound", "global_volume"},
    };
    for (const auto& [section, key] : keys) {
        places.push_back(std::string(R"({")") + section + R"(": {")" + key + R"(": %}})");
    }
    for (const std::string& place : places) {
        for (const std::string& value : odd_values) {
            std::string text = place;
            // Each place holds exactly one % for the value to replace.
            text.replace(text.find('%'), 1, value);
            try {
                SettingsManager store = store_with(text);
                // Save and the readers run only if loading worked, and may each still throw
                // ArgumentError.
                store.save();
                (void)RendererSettings::from_game_settings(store);
                (void)store.world_name();
                (void)store.world_seed();
            } catch (const ArgumentError&) {
            } catch (const std::exception& error) {
                ADD_FAILURE() << text << ": " << describe_exception(error);
            }
        }
    }
}

// Each switch's key lands in its own field of the record and in no other.
TEST_F(SettingsManagerTest, EachGraphicsToggleKeyReachesItsOwnField) {
    // Start from the high preset, flip one switch through its member pointer, and expect resolving
    // that key to flip exactly that field.
    const GraphicsToggles high = graphics_preset(GraphicsSettingValue::GRAPHICS_HIGH).toggles;
    for (const GraphicsToggleRow& row : GRAPHICS_TOGGLES) {
        const std::string key(to_text(row.key));
        GraphicsToggles expected = high;
        expected.*row.field = !(high.*row.field);
        // The JSON value is the flipped one, so the key must reach its own field to match.
        const Json graphics = {{"quality", "high"}, {key, expected.*row.field}};
        EXPECT_EQ(resolve_graphics_settings(graphics).toggles, expected) << key;
    }
}

TEST_F(SettingsManagerTest, ResolvesGraphicsValues) {
    const ResolvedGraphicsSettings values = resolve_graphics_settings(
        Json::parse(R"({"quality": "high", "antialiasing_samples": 2.9, "fxaa_enabled": " Yes ",
                        "antialiasing_mode": " OFF", "maximum_render_resolution": "1280X800", "render_distance": 7})"));
    ResolvedGraphicsSettings expected = graphics_preset(GraphicsSettingValue::GRAPHICS_HIGH);
    expected.antialiasing_samples = 2;
    expected.antialiasing_mode = AntialiasingMode::OFF;
    expected.maximum_render_resolution = MaximumRenderResolution::RESOLUTION_1280_800;
    expected.render_distance = 7.0;
    EXPECT_EQ(values, expected);
    // No section and an empty section both resolve to the normal preset.
    EXPECT_EQ(resolve_graphics_settings(), graphics_preset(GraphicsSettingValue::GRAPHICS_NORMAL));
    EXPECT_EQ(resolve_graphics_settings(Json::object()), resolve_graphics_settings());

    // The stored quality is compared exactly; normalisation is what forgives case and blanks.
    for (const char* quality : {R"("ultra")", R"("HIGH")", "3"}) {
        const Json section = Json::parse(std::string(R"({"quality": )") + quality + "}");
        // A string quality is quoted by its text, the number 3 by its JSON text.
        const std::string shown = section["quality"].is_string() ? section["quality"].get<std::string>() : quality;
        try {
            resolve_graphics_settings(section);
            ADD_FAILURE() << quality;
        } catch (const ArgumentError& error) {
            EXPECT_EQ(std::string(error.what()), "Unknown graphics quality setting value '" + shown + "'");
        }
    }
}

// Checks the read order pairwise: for each neighbouring pair, both keys are bad, and the error
// must name the earlier key in the fixed order.
TEST(ResolveGraphicsSettingsTest, PresentKeysAreReadInTheFixedOrder) {
    const std::vector<std::string> order = {
        "render_scale",           "maximum_render_resolution", "render_distance",         "gamma_correction",
        "vertical_render_distance", "antialiasing_samples",    "antialiasing_mode",       "fxaa_enabled",
        "direct_lighting_enabled", "light_shadows_enabled",    "reflections_enabled",     "water_transmission_enabled",
        "clouds_enabled",          "show_grid",
    };
    for (std::size_t index = 0; index + 1 < order.size(); ++index) {
        // The later key comes first in the section: the reading order, not the file's, decides.
        Json section = Json::object();
        // ordered_json keeps insertion order, so setting the later key first makes it come first
        // in the section.
        section[order[index + 1]] = "bad";
        section[order[index]] = "bad";
        try {
            resolve_graphics_settings(section);
            ADD_FAILURE() << order[index];
        } catch (const ArgumentError& error) {
            EXPECT_THAT(error.what(), ::testing::EndsWith(" for graphics." + order[index]));
        }
    }
}

// The folders are created and the file copied byte for byte from the bundled example, and the
// store then answers with its defaults.
TEST_F(SettingsManagerTest, CreatesAMissingFileFromTheExample) {
    const fs::path nested = dir_ / "a" / "b" / "settings.json";
    const std::string log = testing::capture_log_output([&] {
        SettingsManager store(nested);
        EXPECT_EQ(read_file_bytes(nested), read_file_bytes(bundled_settings_example_path()));
        EXPECT_EQ(store.world_name(), "default");
        EXPECT_EQ(store.graphics_settings(), graphics_preset(GraphicsSettingValue::GRAPHICS_NORMAL));
    });
    EXPECT_THAT(log, HasSubstr("[INFO] No settings file found. Creating " + nested.string() + "\n"));
}

// Loading and saving the example leaves it byte for byte, so it is already a fixed point of
// normalisation.
TEST_F(SettingsManagerTest, ShippedExampleIsAlreadyInNormalForm) {
    const std::string example = read_file_bytes(bundled_settings_example_path());
    EXPECT_EQ(saved_text(example), example);
}

// With no settings file and no example, construction throws and creates no settings file.
TEST_F(SettingsManagerTest, MissingExampleFailsConstruction) {
    EXPECT_THROW(SettingsManager(settings_path(), dir_ / "missing.example"), std::system_error);
    EXPECT_FALSE(fs::exists(settings_path()));
}

TEST_F(SettingsManagerTest, InvalidJsonNamesTheFileAndIsNeverReplaced) {
    // A trailing comma and a missing closing brace make this unreadable.
    const std::string broken = "{\"ui\": {\"theme\": \"light\",}";
    // A number beyond the float range cannot be read either.
    for (const std::string& text : {broken, std::string(R"({"other": 1e400})")}) {
        try {
            store_with(text);
            ADD_FAILURE() << "loaded " << text;
        } catch (const ArgumentError& error) {
            EXPECT_THAT(error.what(), HasSubstr("Settings file '" + settings_path().string() + "' is not valid JSON: "));
        }
        EXPECT_EQ(read_file_bytes(settings_path()), text);
    }

    // A store that loaded once keeps its data when a later load meets a broken file.
    SettingsManager store = store_with(R"({"ui": {"theme": "light"}})");
    write_text(settings_path(), broken);
    const Json before = store.data();
    EXPECT_THROW(store.load(), ArgumentError);
    EXPECT_EQ(store.data(), before);
    EXPECT_EQ(read_file_bytes(settings_path()), broken);
}

// Nesting far past the limit must fail as invalid JSON with the limit named, not crash the parser,
// and the file stays as written.
TEST_F(SettingsManagerTest, DeeplyNestedValuesFailLoadingInsteadOfOverflowingTheStack) {
    const std::size_t depth = 200000;
    const std::string deep = R"({"zeta": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
    try {
        store_with(deep);
        ADD_FAILURE() << "loaded a file nested " << depth << " levels deep";
    } catch (const ArgumentError& error) {
        // Refused as any damaged file is, the depth named.
        EXPECT_THAT(error.what(), HasSubstr("Settings file '" + settings_path().string() +
                                            "' is not valid JSON: arrays and objects nest deeper than " +
                                            std::to_string(JSON_MAX_NESTING_DEPTH) + " levels"));
    }
    EXPECT_EQ(read_file_bytes(settings_path()), deep);

    // The root object and its member at the shared limit load; one level more does not.
    const std::size_t member_depth = JSON_MAX_NESTING_DEPTH - 1;
    const std::string nested = R"({"zeta": )" + std::string(member_depth, '[') + std::string(member_depth, ']') + "}";
    EXPECT_EQ(store_with(nested).data()["zeta"],
              Json::parse(std::string(member_depth, '[') + std::string(member_depth, ']')));
    const std::string one_over =
        R"({"zeta": )" + std::string(member_depth + 1, '[') + std::string(member_depth + 1, ']') + "}";
    EXPECT_THROW(store_with(one_over), ArgumentError);
    EXPECT_EQ(read_file_bytes(settings_path()), one_over);
}

TEST_F(SettingsManagerTest, LoadingNeverWrites) {
    // Case and blanks are forgiven in memory only; the file keeps the hand-edited text.
    const std::string hand_edited = R"({"graphics": {"quality": "HIGH "}})";
    SettingsManager store = store_with(hand_edited);
    EXPECT_EQ(store.data()["graphics"], Json::parse(R"({"quality": "high"})"));
    EXPECT_EQ(read_file_bytes(settings_path()), hand_edited);
}

TEST_F(SettingsManagerTest, SavingTwiceGivesTheSameBytesAndReloadsTheSameSettings) {
    SettingsManager store = store_with(R"({"x": [1.5, "\u00e9"], "graphics": {"quality": "high", "show_grid": "on"}})");
    // Edits made through data() are normalised by save: " LIGHT" becomes "light" and 100.4 becomes
    // 100.
    store.data()["controls"]["field_of_view"] = 100.4;
    store.data()["ui"]["theme"] = " LIGHT";
    store.save();
    const std::string first = read_file_bytes(settings_path());
    EXPECT_EQ(store.data()["ui"]["theme"], "light");
    EXPECT_EQ(store.data()["controls"]["field_of_view"], 100);
    store.save();
    // Saving normalised data again must give the same bytes and leave no .tmp file.
    EXPECT_EQ(read_file_bytes(settings_path()), first);
    EXPECT_EQ(settings_manager_temporary_files_in(settings_path().parent_path()), 0u);

    SettingsManager reloaded(settings_path());
    EXPECT_EQ(reloaded.data(), store.data());
    // The text "on" read as true for show_grid.
    EXPECT_TRUE(reloaded.graphics_settings().toggles.show_grid);
}

TEST_F(SettingsManagerTest, SavingThroughASymbolicLinkKeepsTheLink) {
    // The real file lives elsewhere and the settings path is a symbolic link to it.
    const fs::path kept = dir_ / "dotfiles" / "voxmire.json";
    fs::create_directories(kept.parent_path());
    fs::create_directories(settings_path().parent_path());
    write_text(kept, R"({"ui": {"theme": "light"}})");
    fs::create_symlink(kept, settings_path());

    SettingsManager store(settings_path());
    store.data()["gameplay"]["player_name"] = "Ann";
    store.save();
    EXPECT_TRUE(fs::is_symlink(settings_path()));
    // The save goes through to the link's target; the link itself stays, and neither folder keeps
    // a .tmp file.
    EXPECT_EQ(read_file_bytes(kept), settings_file_text(store.data()));
    EXPECT_EQ(settings_manager_temporary_files_in(settings_path().parent_path()), 0u);
    EXPECT_EQ(settings_manager_temporary_files_in(kept.parent_path()), 0u);
}

TEST_F(SettingsManagerTest, FailedSaveLeavesFileAndDataUnchanged) {
    const std::string original = R"({"ui": {"theme": "light"}})";
    // Every move into place reports permission denied; the second hook, given a duration, does
    // nothing here.
    const auto refuse_every_move = AtomicReplaceHooks{
        [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::permission_denied); },
        [](std::chrono::duration<double>) {},
    };
    SettingsManager refused = store_with(original, refuse_every_move);
    refused.data()["ui"]["theme"] = "Dark ";
    const Json refused_before = refused.data();
    EXPECT_THROW(refused.save(), std::system_error);
    // data still holds "Dark " unnormalised: a failed save leaves the in-memory data as it was,
    // along with the file.
    EXPECT_EQ(refused.data(), refused_before);
    EXPECT_EQ(read_file_bytes(settings_path()), original);
    EXPECT_EQ(settings_manager_temporary_files_in(settings_path().parent_path()), 0u);

    // A value that does not normalise, and one that cannot be written, fail before the file is
    // touched.
    SettingsManager unconvertible = store_with(original);
    // A number is not accepted as a boolean, so normalising fails before writing.
    unconvertible.data()["graphics"]["fxaa_enabled"] = 1;
    const Json unconvertible_before = unconvertible.data();
    EXPECT_THROW(unconvertible.save(), ArgumentError);
    EXPECT_EQ(unconvertible.data(), unconvertible_before);
    EXPECT_EQ(read_file_bytes(settings_path()), original);

    SettingsManager not_a_number = store_with(original);
    // NaN cannot be written as JSON, so save refuses with ArgumentError and the data keeps the
    // NaN.
    not_a_number.data()["other"] = std::nan("");
    EXPECT_THROW(not_a_number.save(), ArgumentError);
    EXPECT_TRUE(std::isnan(not_a_number.data()["other"].get<double>()));
    EXPECT_EQ(read_file_bytes(settings_path()), original);

    // A folder that cannot be created.
    SettingsManager homeless(dir_ / "sub" / "settings.json");
    homeless.data()["ui"]["theme"] = "Light";
    fs::remove_all(dir_ / "sub");
    write_text(dir_ / "sub", "a file");
    EXPECT_THROW(homeless.save(), std::system_error);
    EXPECT_EQ(homeless.data()["ui"]["theme"], "Light");
    EXPECT_EQ(read_file_bytes(dir_ / "sub"), "a file");
}

// The name is trimmed, a seed of 7.9 is cut to 7, 64.5 rounds half to even to 64, and the values
// the low preset leaves unset come from that preset.
TEST_F(SettingsManagerTest, TypedAnswers) {
    SettingsManager store = store_with(
        R"({"world": {"name": "  My World ", "seed": 7.9},
            "controls": {"mouse_sensitivity": 0.25, "field_of_view": 64.5},
            "graphics": {"quality": "low", "render_distance": 9}})");
    EXPECT_EQ(store.world_name(), "My World");
    EXPECT_EQ(store.world_seed(), 7);
    EXPECT_EQ(store.mouse_sensitivity(), 0.25);
    EXPECT_EQ(store.field_of_view(), 64);
    EXPECT_EQ(store.render_distance(), 9.0);
    EXPECT_EQ(store.vertical_render_distance(), 6.0);
    EXPECT_EQ(store.render_scale(), 0.4);
    EXPECT_EQ(store.maximum_render_resolution(), MaximumRenderResolution::RESOLUTION_1600_1000);
    EXPECT_EQ(store.antialiasing_mode(), AntialiasingMode::OFF);
    EXPECT_EQ(store.antialiasing_samples(), 1);
    EXPECT_FALSE(store.clouds_enabled());
    EXPECT_TRUE(store.water_transmission_enabled());

    // The menus may leave values the typed answers must still read or refuse.
    store.data()["world"] = Json::parse(R"({"name": "bad/name", "seed": " 42 "})");
    // A name with a slash gives "default", and a text seed is trimmed and read.
    EXPECT_EQ(store.world_name(), "default");
    EXPECT_EQ(store.world_seed(), 42);
    store.data()["world"] = Json::parse(R"({"seed": "4.5"})");
    // A text seed with a fraction is refused rather than cut.
    EXPECT_THROW(store.world_seed(), ArgumentError);
    store.data().erase("world");
    store.data().erase("controls");
    EXPECT_EQ(store.world_name(), "default");
    // With the sections erased, the readers fall back to their defaults.
    EXPECT_EQ(store.world_seed(), 1337);
    EXPECT_EQ(store.mouse_sensitivity(), 0.1);
    EXPECT_EQ(store.field_of_view(), 90);
}

TEST_F(SettingsManagerTest, StartScreenSelection) {
    const std::string high = R"({"graphics": {"quality": "high"}, "world": {"name": "old", "seed": 1}})";
    SettingsManager store = store_with(high);
    // Choosing "custom" over the high preset gives the custom preset's values, and the world name
    // and seed are replaced.
    store.apply_start_screen_selection(Json::parse(R"({"graphics_quality": "custom", "name": "New", "seed": 99})"));
    EXPECT_EQ(store.graphics_settings(), graphics_preset(GraphicsSettingValue::GRAPHICS_CUSTOM));
    EXPECT_EQ(store.data()["world"], Json::parse(R"({"name": "New", "seed": 99})"));
    // The selection changes only the data in memory; the file keeps its text.
    EXPECT_EQ(read_file_bytes(settings_path()), high);

    // "custom" over custom values keeps them; a preset drops them; anything else is "normal".
    store.data()["graphics"]["render_scale"] = 0.5;
    store.apply_start_screen_selection(Json::parse(R"({"graphics_quality": "custom"})"));
    EXPECT_EQ(store.render_scale(), 0.5);
    // An empty quality leaves the graphics section as it was.
    store.apply_start_screen_selection(Json::parse(R"({"graphics_quality": ""})"));
    EXPECT_EQ(store.render_scale(), 0.5);
    store.apply_start_screen_selection(Json::parse(R"({"graphics_quality": "low"})"));
    EXPECT_EQ(store.data()["graphics"], Json::parse(R"({"quality": "low"})"));
    store.apply_start_screen_selection(Json::parse(R"({"graphics_quality": "ultra"})"));
    EXPECT_EQ(store.data()["graphics"], Json::parse(R"({"quality": "normal"})"));

    SettingsManager without_world = store_with("{}");
    without_world.data().erase("world");
    // The seed is stored as given, without being read as a number.
    without_world.apply_start_screen_selection(Json::parse(R"({"seed": "abc"})"));
    EXPECT_EQ(without_world.data()["world"], Json::parse(R"({"seed": "abc"})"));
    // New keys go in seed first, then name (ordered comparison).
    without_world.data().erase("world");
    without_world.apply_start_screen_selection(Json::parse(R"({"name": "N", "seed": 5})"));
    EXPECT_EQ(without_world.data()["world"], Json::parse(R"({"seed": 5, "name": "N"})"));
}

TEST_F(SettingsManagerTest, ResolvedWorld) {
    SettingsManager store = store_with(R"({"world": {"seed": 5, "note": "kept"}})");
    // An existing world keeps its key order: seed changes in place, other keys stay, and name is
    // appended.
    store.apply_resolved_world("Valley", -12);
    EXPECT_EQ(store.data()["world"], Json::parse(R"({"seed": -12, "note": "kept", "name": "Valley"})"));
    EXPECT_EQ(store.world_seed(), -12);
    store.data().erase("world");
    store.apply_resolved_world("Hill", 3);
    // Into an absent world, name goes before seed, unlike the start screen selection.
    EXPECT_EQ(store.data()["world"], Json::parse(R"({"name": "Hill", "seed": 3})"));
}

TEST(SettingsContentTest, ComparesMappingsByContent) {
    const Json first = Json::parse(R"({"a": {"x": 20, "y": [1, {"p": 1, "q": 2}]}, "b": true})");
    // Object key order and 20 against 20.0 do not matter.
    EXPECT_TRUE(same_settings_content(first, Json::parse(R"({"b": true, "a": {"y": [1.0, {"q": 2, "p": 1}], "x": 20.0}})")));
    // Array order, a missing key and a string in place of a boolean each make the content differ.
    EXPECT_FALSE(same_settings_content(first, Json::parse(R"({"b": true, "a": {"x": 20, "y": [{"p": 1, "q": 2}, 1]}})")));
    EXPECT_FALSE(same_settings_content(first, Json::parse(R"({"b": true, "a": {"x": 20}})")));
    EXPECT_FALSE(same_settings_content(first, Json::parse(R"({"b": "true", "a": {"x": 20, "y": [1, {"p": 1, "q": 2}]}})")));
}

TEST(SettingsContentTest, NormalisingIsIdempotentAndLeavesItsArgument) {
    const Json input = Json::parse(R"({"graphics": {"quality": "high", "gamma_correction": "2"}, "ui": {"theme": 1}})");
    const Json copy = input;
    // Normalising returns a new value and leaves its argument untouched.
    const Json once = normalized_settings_data(input);
    EXPECT_EQ(input, copy);
    EXPECT_EQ(normalized_settings_data(once), once);
    // Text gamma is read into a float, and the float type survives a second pass.
    EXPECT_EQ(once["graphics"]["gamma_correction"], 2.0);
    EXPECT_TRUE(once["graphics"]["gamma_correction"].is_number_float());
}

}  // namespace voxmire
