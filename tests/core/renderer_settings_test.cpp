/*
 * Tests RendererSettings::from_game_settings by building a SettingsManager over a temporary
 * settings file and comparing the to_text output of the result. StoreFile writes the JSON and then
 * opens the store on it, with an example path that does not exist. The expected strings show which
 * values come from the graphics quality preset, which come from custom keys and which come from
 * the caller's arguments.
 */
#include "core/renderer_settings.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/settings_manager.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

// A store over a settings file holding `text`.
class StoreFile {
public:
    explicit StoreFile(const std::string& text) {
        // The temporary stream is flushed and closed at the end of this statement, before the
        // store reads the file.
        std::ofstream(dir_ / "settings.json", std::ios::binary) << text;
        store_.emplace(dir_ / "settings.json", dir_ / "missing.example");
    }
    SettingsManager& store() { return *store_; }

private:
    testing::TempDir dir_;
    // Declared after dir_, so the store is destroyed before its directory is removed.
    std::optional<SettingsManager> store_;
};

}  // namespace

TEST(RendererSettingsTest, NormalPresetTextForm) {
    StoreFile file(R"({"graphics": {"quality": "normal"}})");
    // The three trailing arguments show up as chunk_size, profiling_enabled and hud_enabled. With
    // 16, false and true the text reads chunk_size=16, profiling_enabled=False, hud_enabled=True.
    const RendererSettings settings = RendererSettings::from_game_settings(file.store(), 16, false, true);
    const std::string common =
        "render_scale=0.75, maximum_render_resolution=(1920, 1200), gamma_correction=2.2, chunk_size=16, "
        "render_distance=20.0, vertical_render_distance=6.0, antialiasing_mode=uniform, antialiasing_samples=2, "
        "fxaa_enabled=True, field_of_view=90, profiling_enabled=False, hud_enabled=True, "
        "direct_lighting_enabled=True, light_shadows_enabled=True, reflections_enabled=True, "
        "water_transmission_enabled=True, clouds_enabled=True, show_grid=False, ";
    // common ends with a comma and a space, so only the last field separates the two expected
    // strings.
    EXPECT_EQ(to_text(settings), common + "defer_full_shader_compile=False");
    EXPECT_EQ(to_text(settings.with_defer_full_shader_compile(true)), common + "defer_full_shader_compile=True");
    // with_defer_full_shader_compile returns a changed copy and leaves settings untouched.
    EXPECT_FALSE(settings.defer_full_shader_compile);
}

TEST(RendererSettingsTest, TakesCustomValuesFieldOfViewAndCallerFlags) {
    StoreFile file(R"({"graphics": {"quality": "low", "render_scale": 1e-05, "maximum_render_resolution": "native",
                                    "antialiasing_mode": "adaptive", "show_grid": "on"},
                       "controls": {"field_of_view": 100.5}})");
    const RendererSettings settings = RendererSettings::from_game_settings(file.store(), 32, true, false);
    // A field_of_view of 100.5 prints as 100, "native" prints as None, "on" prints as True and
    // 1e-05 is kept. With the arguments 32, true and false, profiling is True and the HUD is
    // False.
    EXPECT_EQ(to_text(settings),
              "render_scale=1e-05, maximum_render_resolution=None, gamma_correction=2.2, chunk_size=32, "
              "render_distance=12.0, vertical_render_distance=6.0, antialiasing_mode=adaptive, "
              "antialiasing_samples=1, fxaa_enabled=False, field_of_view=100, profiling_enabled=True, "
              "hud_enabled=False, direct_lighting_enabled=True, light_shadows_enabled=False, "
              "reflections_enabled=False, water_transmission_enabled=True, clouds_enabled=False, show_grid=True, "
              "defer_full_shader_compile=False");
}

TEST(RendererSettingsTest, DefaultRecord) {
    // A default record has a render_distance of 1.0 and no vertical distance, unlike any preset.
    EXPECT_EQ(to_text(RendererSettings{}),
              "render_scale=1.0, maximum_render_resolution=None, gamma_correction=2.2, chunk_size=16, "
              "render_distance=1.0, vertical_render_distance=None, antialiasing_mode=uniform, "
              "antialiasing_samples=1, fxaa_enabled=True, field_of_view=90, profiling_enabled=False, "
              "hud_enabled=True, direct_lighting_enabled=True, light_shadows_enabled=True, "
              "reflections_enabled=True, water_transmission_enabled=True, clouds_enabled=True, show_grid=False, "
              "defer_full_shader_compile=False");
}

}  // namespace voxmire
