// The settings store: owner of the user's "settings.json". It creates the file from the example
// among the resources when it is missing, keeps the file's normal form in memory, answers typed
// questions about it and writes it back. The program has one store, `game_settings()`; tests and
// the start-up hooks build their own over other paths.
//
// Used from the main thread only (start menu, start-up, pause menu, sound); it has no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/atomic_file.hpp"
#include "core/settings_values.hpp"

namespace voxmire {

inline constexpr double DEFAULT_MOUSE_SENSITIVITY = 0.1;
inline constexpr std::int64_t DEFAULT_GLOBAL_VOLUME_PERCENT = 80;

// The normal form of a whole settings object: a new object whose six known sections are
// normalised (missing ones appended in the order ui, gameplay, world, graphics, controls,
// sound) and whose other keys are kept in place. A top level or section that is not an object
// counts as an empty one. ArgumentError, naming the key, for a value that does not convert.
nlohmann::ordered_json normalized_settings_data(const nlohmann::ordered_json& settings_data);

// The 14 graphics values of a "graphics" section: the preset of its "quality" ("normal" when
// absent; compared exactly) with every one of the 14 keys present overriding it. ArgumentError
// for an unknown quality or a value of the wrong form (the message names the key).
ResolvedGraphicsSettings resolve_graphics_settings(const nlohmann::ordered_json& graphics_data);
ResolvedGraphicsSettings resolve_graphics_settings();

// The exact bytes the store writes for an object: two-space indentation, ": " between key and
// value, non-ASCII as \u escapes, floats in the one float text form, no final line break.
// ArgumentError for a non-finite float.
std::string settings_file_text(const nlohmann::ordered_json& settings_data);

// Whether two settings objects hold the same content: objects compared by their keys regardless
// of order, numbers by value (a stored 20 equals 20.0), everything else exactly.
bool same_settings_content(const nlohmann::ordered_json& first, const nlohmann::ordered_json& second);

class SettingsManager {
public:
    // Opens the store at `filepath` (default: runtime_settings_path()). When no file exists
    // there, logs "No settings file found. Creating {filepath}", creates the folder and copies
    // `example_path` (default: the bundled "settings.json.example") to it byte for byte. Then
    // loads. Fails when the example is missing or the file does not load.
    explicit SettingsManager(std::optional<std::filesystem::path> filepath = std::nullopt,
                             std::optional<std::filesystem::path> example_path = std::nullopt,
                             AtomicReplaceHooks replace_hooks = default_atomic_replace_hooks());
    ~SettingsManager();
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    const std::filesystem::path& filepath() const { return filepath_; }

    // The normalised settings object. The menus edit it in place or replace it, and should keep
    // it normalised (normalized_settings_data) so that the typed answers below hold.
    const nlohmann::ordered_json& data() const { return *data_; }
    nlohmann::ordered_json& data() { return *data_; }

    // Reads the file again and keeps its normal form; writes nothing. A file that is not valid
    // JSON (or nests values more than 512 levels deep) is an ArgumentError naming the file, and
    // so is a value that does not convert: "Could not load settings file '{path}': {message}".
    // The file is never replaced because of it. On any failure `data` is unchanged.
    void load();

    // Normalises `data` and writes it through a temporary file renamed over the target (over the
    // file a symbolic link names, keeping the link), creating the folder when missing. On failure (a value that does not normalise, a file system error)
    // the file on disk and `data` are both left as they were.
    void save();

    // resolve_graphics_settings over the "graphics" section, computed anew on every call.
    ResolvedGraphicsSettings graphics_settings() const;
    double render_distance() const { return graphics_settings().render_distance; }
    double vertical_render_distance() const { return graphics_settings().vertical_render_distance; }
    double render_scale() const { return graphics_settings().render_scale; }
    MaximumRenderResolution maximum_render_resolution() const { return graphics_settings().maximum_render_resolution; }
    double gamma_correction() const { return graphics_settings().gamma_correction; }
    AntialiasingMode antialiasing_mode() const { return graphics_settings().antialiasing_mode; }
    std::int64_t antialiasing_samples() const { return graphics_settings().antialiasing_samples; }
    bool fxaa_enabled() const { return graphics_settings().fxaa_enabled; }
    bool direct_lighting_enabled() const { return graphics_settings().toggles.direct_lighting_enabled; }
    bool light_shadows_enabled() const { return graphics_settings().toggles.light_shadows_enabled; }
    bool reflections_enabled() const { return graphics_settings().toggles.reflections_enabled; }
    bool water_transmission_enabled() const { return graphics_settings().toggles.water_transmission_enabled; }
    bool clouds_enabled() const { return graphics_settings().toggles.clouds_enabled; }
    bool show_grid() const { return graphics_settings().toggles.show_grid; }

    // "world" / "seed" as a whole number (a float truncated, whole-number text accepted),
    // DEFAULT_WORLD_SEED when missing; ArgumentError when it does not convert.
    std::int64_t world_seed() const;
    // "world" / "name" through normalize_world_name: "default" when missing or invalid.
    std::string world_name() const;
    // "controls" / "mouse_sensitivity" as a float, 0.1 when missing.
    double mouse_sensitivity() const;
    // "controls" / "field_of_view" through normalize_field_of_view, 90 when missing.
    int field_of_view() const;

    // Puts the start menu's selection (an object with "graphics_quality", "name", "seed", ...)
    // into `data`, in memory only: a non-empty "graphics_quality" replaces the graphics section
    // ("custom" keeps the current values), "name" and "seed" go into "world" unchanged.
    void apply_start_screen_selection(const nlohmann::ordered_json& selected_settings);
    // Sets "world" / "name" and "seed", creating the section; memory only.
    void apply_resolved_world(std::string_view world_name, std::int64_t world_seed);

private:
    std::filesystem::path filepath_;
    AtomicReplaceHooks replace_hooks_;
    std::unique_ptr<nlohmann::ordered_json> data_;
};

// The program's one store, over runtime_settings_path(), created and loaded by the first call.
// The entry point calls it first thing after the worker dispatch, so a broken settings file
// ends the program before anything else starts.
SettingsManager& game_settings();

}  // namespace voxmire
