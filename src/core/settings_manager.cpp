/*
 * Reads, normalises and writes the JSON settings file, and answers typed queries from the document
 * held in memory. load parses with a nesting limit, normalises the ui, gameplay, graphics,
 * controls and sound sections, copies world as written and checks its seed, and replaces data_
 * only when every step succeeds. The accessors convert values on each call, and the apply methods
 * change data_ only in memory. save normalises again, writes the file atomically and then keeps
 * the normalised form. game_settings holds one instance for the process, created from the default
 * path on first use.
 */
#include "core/settings_manager.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/errors.hpp"
#include "utils/json_nesting.hpp"
#include "utils/numeric.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/world_names.hpp"
#include "utils/constants.hpp"
#include "utils/text_format.hpp"
#include "utils/value_conversion.hpp"

namespace voxmire {
namespace {

using Json = nlohmann::ordered_json;

std::string key_text(SettingsKey key) { return std::string(to_text(key)); }
std::string key_text(GraphicsSettings key) { return std::string(to_text(key)); }

// Only A to Z change, byte by byte, so the result does not depend on the locale and all other
// bytes pass through unchanged.
std::string lower_ascii(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return result;
}

// Declared ahead because value_text, which is defined first, calls it.
std::string python_repr(const Json& value);

// A value's text: text itself, other values in their usual printed form (True, None, 5, 0.5).
std::string value_text(const Json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return python_repr(value);
}

// Writes values in the form Python would print, so [true, null, 2] gives "[True, None, 2]". Floats
// go through format_float, strings and keys through repr_text, and integers and other types fall
// to dump.
std::string python_repr(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "None";
        case Json::value_t::boolean: return value.get<bool>() ? "True" : "False";
        case Json::value_t::string: return repr_text(value.get_ref<const std::string&>());
        case Json::value_t::number_float: return format_float(value.get<double>());
        case Json::value_t::array: {
            std::string text = "[";
            for (std::size_t index = 0; index < value.size(); ++index) {
                text += (index == 0 ? "" : ", ") + python_repr(value[index]);
            }
            return text + "]";
        }
        case Json::value_t::object: {
            std::string text = "{";
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                text += (first ? "" : ", ") + repr_text(key) + ": " + python_repr(member);
                first = false;
            }
            return text + "}";
        }
        default: return value.dump();
    }
}

// Trims and lowercases a value's text, so " On " folds to "on", and the boolean true folds to
// "true" by way of "True".
std::string folded_text(const Json& value) { return lower_ascii(trim_whitespace(value_text(value))); }

// Anything that is not an object has no members, so a lookup into a malformed section gives null
// instead of throwing.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : &*found;
}

const Json* member(const Json& object, SettingsKey key) { return member(object, to_text(key)); }

// The section when it is an object, else nothing (a section that is not an object counts as empty).
const Json* section_of(const Json& settings_data, SettingsKey section) {
    const Json* found = member(settings_data, section);
    return found != nullptr && found->is_object() ? found : nullptr;
}

// A copy, so the section normalisers can change it freely; a missing or non-object section becomes
// an empty object.
Json section_copy(const Json& settings_data, SettingsKey section) {
    const Json* found = section_of(settings_data, section);
    return found != nullptr ? *found : Json::object();
}

const Json* section_member(const Json& settings_data, SettingsKey section, SettingsKey key) {
    const Json* found = section_of(settings_data, section);
    return found != nullptr ? member(*found, key) : nullptr;
}

// to_float decides what converts; a failure names the setting so load can add the file name.
double float_setting(const Json& value, std::string_view name) {
    if (const auto converted = to_float(value)) {
        return *converted;
    }
    throw ArgumentError(fmt::format("Expected float value for {}", name));
}

std::int64_t whole_setting(const Json& value, std::string_view name) {
    if (const auto converted = to_whole_number(value)) {
        return *converted;
    }
    throw ArgumentError(fmt::format("Expected whole number value for {}", name));
}

// Only booleans and the eight listed words are accepted, after trimming and lowercasing. A number
// such as 1 is refused, because only text is matched against "1".
bool boolean_setting(const Json& value, GraphicsSettings key) {
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_string()) {
        const std::string text = folded_text(value);
        if (text == "1" || text == "true" || text == "yes" || text == "on") {
            return true;
        }
        if (text == "0" || text == "false" || text == "no" || text == "off") {
            return false;
        }
    }
    throw ArgumentError(fmt::format("Expected boolean value for graphics.{}", to_text(key)));
}

// The field of a float or boolean key, for the resolved values or a const view of them.
template <typename Values>
auto float_field(Values& values, GraphicsSettings key) -> decltype(&values.render_distance) {
    // The return type follows Values, so a const view yields const double* and
    // stored_graphics_value can use the same table. Keys that are not floats give null.
    switch (key) {
        case GraphicsSettings::RENDER_DISTANCE: return &values.render_distance;
        case GraphicsSettings::VERTICAL_RENDER_DISTANCE: return &values.vertical_render_distance;
        case GraphicsSettings::RENDER_SCALE: return &values.render_scale;
        case GraphicsSettings::GAMMA_CORRECTION: return &values.gamma_correction;
        default: return nullptr;
    }
}

// Mirrors float_field for flags: FXAA directly, and the other toggles through the
// pointer-to-member of their row from toggle_row_of. Any other key gives null.
template <typename Values>
auto boolean_field(Values& values, GraphicsSettings key) -> decltype(&values.fxaa_enabled) {
    if (key == GraphicsSettings::FXAA_ENABLED) {
        return &values.fxaa_enabled;
    }
    const GraphicsToggleRow* row = toggle_row_of(key);
    return row != nullptr ? &(values.toggles.*row->field) : nullptr;
}

// Tries the key kinds in turn: float, flag, sample count, antialiasing mode, and every key left
// over is read as the maximum render resolution. Text choices are folded first, so case and
// surrounding spaces do not matter.
void override_graphics_value(ResolvedGraphicsSettings& values, GraphicsSettings key, const Json& value) {
    const std::string name = "graphics." + key_text(key);
    if (double* field = float_field(values, key)) {
        *field = float_setting(value, name);
    } else if (bool* flag = boolean_field(values, key)) {
        *flag = boolean_setting(value, key);
    } else if (key == GraphicsSettings::ANTIALIASING_SAMPLES) {
        values.antialiasing_samples = whole_setting(value, name);
    } else if (key == GraphicsSettings::ANTIALIASING_MODE) {
        const auto mode = antialiasing_mode_from_text(folded_text(value));
        if (!mode) {
            throw ArgumentError("Expected one of off, uniform, adaptive for graphics.antialiasing_mode");
        }
        values.antialiasing_mode = *mode;
    } else {
        const auto resolution = maximum_render_resolution_from_text(folded_text(value));
        if (!resolution) {
            throw ArgumentError(
                "Expected one of native, 1920x1200, 1600x1000, 1280x800 for graphics.maximum_render_resolution");
        }
        values.maximum_render_resolution = *resolution;
    }
}

// The inverse of override_graphics_value: floats and flags are stored as JSON numbers and
// booleans, the sample count as a whole number, and the two choices as their text.
Json stored_graphics_value(const ResolvedGraphicsSettings& values, GraphicsSettings key) {
    if (const double* field = float_field(values, key)) {
        return *field;
    }
    if (const bool* flag = boolean_field(values, key)) {
        return *flag;
    }
    switch (key) {
        case GraphicsSettings::ANTIALIASING_SAMPLES: return values.antialiasing_samples;
        case GraphicsSettings::ANTIALIASING_MODE: return to_text(values.antialiasing_mode);
        default: return to_text(values.maximum_render_resolution);
    }
}

// A preset quality with no explicit keys is kept as that quality alone. Any explicit key, or
// quality custom, resolves the preset plus its overrides and writes every stored value under
// quality custom, so the file then holds full values rather than a preset name.
Json normalized_graphics_section(const Json& section) {
    const Json* quality_value = member(section, SettingsKey::QUALITY);
    // An unknown or missing quality falls back to normal here, so normalising never fails on the
    // quality itself.
    const GraphicsSettingValue quality =
        graphics_quality_from_text(quality_value != nullptr ? folded_text(*quality_value) : "normal")
            .value_or(GraphicsSettingValue::GRAPHICS_NORMAL);
    const bool holds_graphics_key = std::any_of(
        GRAPHICS_SETTINGS_DECLARATION_ORDER.begin(), GRAPHICS_SETTINGS_DECLARATION_ORDER.end(),
        [&](GraphicsSettings key) { return member(section, to_text(key)) != nullptr; });

    Json normalized = Json::object();
    if (quality != GraphicsSettingValue::GRAPHICS_CUSTOM && !holds_graphics_key) {
        normalized[key_text(SettingsKey::QUALITY)] = to_text(quality);
        return normalized;
    }
    // The quality is replaced by its recognised form, so resolve_graphics_settings gets a known
    // value even when the file held an unknown one.
    Json with_quality = section;
    with_quality[key_text(SettingsKey::QUALITY)] = to_text(quality);
    const ResolvedGraphicsSettings values = resolve_graphics_settings(with_quality);
    normalized[key_text(SettingsKey::QUALITY)] = to_text(GraphicsSettingValue::GRAPHICS_CUSTOM);
    for (const GraphicsSettings key : GRAPHICS_SETTINGS_STORED_ORDER) {
        normalized[key_text(key)] = stored_graphics_value(values, key);
    }
    return normalized;
}

// Any theme but "light" after folding, including a missing one, becomes "dark"; " LIGHT " stays
// light.
Json normalized_ui_section(Json section) {
    const Json* theme = member(section, SettingsKey::THEME);
    const bool light = theme != nullptr && folded_text(*theme) == "light";
    section[key_text(SettingsKey::THEME)] = light ? "light" : "dark";
    return section;
}

// A missing or blank name becomes "Player", and a non-text name becomes its printed form (42 gives
// "42"). Any difficulty other than easy or hard becomes normal.
Json normalized_gameplay_section(Json section) {
    const Json* name_value = member(section, SettingsKey::PLAYER_NAME);
    std::string name = name_value != nullptr ? std::string(trim_whitespace(value_text(*name_value))) : "";
    section[key_text(SettingsKey::PLAYER_NAME)] = name.empty() ? "Player" : name;

    const Json* difficulty_value = member(section, SettingsKey::DIFFICULTY);
    std::string difficulty = difficulty_value != nullptr ? folded_text(*difficulty_value) : "normal";
    if (difficulty != "easy" && difficulty != "hard") {
        difficulty = "normal";
    }
    section[key_text(SettingsKey::DIFFICULTY)] = difficulty;
    return section;
}

int field_of_view_setting(const Json& value) {
    return normalize_field_of_view(float_setting(value, "controls.field_of_view"));
}

// Unlike the text sections, a value here that does not convert throws, and load reports it with
// the file name.
Json normalized_controls_section(Json section) {
    const Json* sensitivity = member(section, SettingsKey::MOUSE_SENSITIVITY);
    section[key_text(SettingsKey::MOUSE_SENSITIVITY)] =
        sensitivity != nullptr ? float_setting(*sensitivity, "controls.mouse_sensitivity") : DEFAULT_MOUSE_SENSITIVITY;
    const Json* field_of_view = member(section, SettingsKey::FIELD_OF_VIEW);
    section[key_text(SettingsKey::FIELD_OF_VIEW)] =
        field_of_view != nullptr ? field_of_view_setting(*field_of_view) : DEFAULT_FIELD_OF_VIEW;
    return section;
}

Json normalized_sound_section(Json section) {
    const Json* volume = member(section, SettingsKey::GLOBAL_VOLUME);
    section[key_text(SettingsKey::GLOBAL_VOLUME)] =
        volume != nullptr ? whole_setting(*volume, "sound.global_volume") : DEFAULT_GLOBAL_VOLUME_PERCENT;
    return section;
}

void write_json(std::string& out, const Json& value, int depth) {
    const auto indent = [&out](int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); };
    if (value.is_structured() && !value.empty()) {
        const bool is_object = value.is_object();
        out += is_object ? "{\n" : "[\n";
        std::size_t index = 0;
        for (auto it = value.begin(); it != value.end(); ++it, ++index) {
            indent(depth + 1);
            if (is_object) {
                out += Json(it.key()).dump(-1, ' ', true) + ": ";
            }
            write_json(out, it.value(), depth + 1);
            out += index + 1 < value.size() ? ",\n" : "\n";
        }
        indent(depth);
        out += is_object ? "}" : "]";
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number)) {
            throw ArgumentError(fmt::format("Cannot write the non-finite number {} to the settings file",
                                            format_float(number)));
        }
        out += format_float(number);
    } else {
        out += value.dump(-1, ' ', true);
    }
}

// operator[] adds a missing world key. A world value that is not an object is replaced by an empty
// one and lost.
Json& world_section(Json& settings_data) {
    Json& world = settings_data[key_text(SettingsKey::WORLD)];
    if (!world.is_object()) {
        world = Json::object();
    }
    return world;
}

// A settings file kept as a symbolic link (beside the user's other configuration) must stay
// one: the file the link names is the one to replace, as an in-place rewrite would.
std::filesystem::path replaced_file(const std::filesystem::path& path) {
    // exists follows the link, so a dangling link fails that test and the link path itself is
    // replaced.
    return std::filesystem::is_symlink(path) && std::filesystem::exists(path) ? std::filesystem::canonical(path)
                                                                              : path;
}

// Follows Python truth: null, false, zero, "" and empty arrays or objects are false, while
// "custom" and 3 are true.
bool is_truthy(const Json& value) {
    if (value.is_null()) {
        return false;
    }
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0.0;
    }
    return !value.empty() && !(value.is_string() && value.get_ref<const std::string&>().empty());
}

}  // namespace

// A non-object root starts as an empty object, and top-level keys other than the six sections are
// kept as they are. World is copied without normalising, so its seed and name stay as written.
Json normalized_settings_data(const Json& settings_data) {
    Json normalized = settings_data.is_object() ? settings_data : Json::object();
    normalized[key_text(SettingsKey::UI)] = normalized_ui_section(section_copy(settings_data, SettingsKey::UI));
    normalized[key_text(SettingsKey::GAMEPLAY)] =
        normalized_gameplay_section(section_copy(settings_data, SettingsKey::GAMEPLAY));
    normalized[key_text(SettingsKey::WORLD)] = section_copy(settings_data, SettingsKey::WORLD);
    normalized[key_text(SettingsKey::GRAPHICS)] =
        normalized_graphics_section(section_copy(settings_data, SettingsKey::GRAPHICS));
    normalized[key_text(SettingsKey::CONTROLS)] =
        normalized_controls_section(section_copy(settings_data, SettingsKey::CONTROLS));
    normalized[key_text(SettingsKey::SOUND)] = normalized_sound_section(section_copy(settings_data, SettingsKey::SOUND));
    return normalized;
}

// A missing quality means normal. A present one must be text that graphics_quality_from_text
// accepts as given, without folding; anything else throws with the value's printed form. The
// preset is then overridden key by key in override order.
ResolvedGraphicsSettings resolve_graphics_settings(const Json& graphics_data) {
    const Json* quality_value = member(graphics_data, SettingsKey::QUALITY);
    const auto quality =
        quality_value == nullptr ? GraphicsSettingValue::GRAPHICS_NORMAL
        : quality_value->is_string() ? graphics_quality_from_text(quality_value->get_ref<const std::string&>())
                                     : std::nullopt;
    if (!quality) {
        throw ArgumentError(fmt::format("Unknown graphics quality setting value '{}'", value_text(*quality_value)));
    }
    ResolvedGraphicsSettings values = graphics_preset(*quality);
    for (const GraphicsSettings key : GRAPHICS_SETTINGS_OVERRIDE_ORDER) {
        if (const Json* value = member(graphics_data, to_text(key))) {
            override_graphics_value(values, key, *value);
        }
    }
    return values;
}

// Used when the graphics section is missing or not an object.
ResolvedGraphicsSettings resolve_graphics_settings() { return graphics_preset(GraphicsSettingValue::GRAPHICS_NORMAL); }

std::string settings_file_text(const Json& settings_data) {
    std::string text;
    write_json(text, settings_data, 0);
    return text;
}

// Objects match when they hold the same keys with matching values, in any order. Arrays match
// element by element in order, and everything else uses ==.
bool same_settings_content(const Json& first, const Json& second) {
    if (first.is_object() && second.is_object()) {
        return first.size() == second.size() &&
               std::all_of(first.items().begin(), first.items().end(), [&](const auto& item) {
                   const Json* other = member(second, item.key());
                   return other != nullptr && same_settings_content(item.value(), *other);
               });
    }
    if (first.is_array() && second.is_array()) {
        return std::equal(first.begin(), first.end(), second.begin(), second.end(),
                          [](const Json& a, const Json& b) { return same_settings_content(a, b); });
    }
    return first == second;
}

// Rounds half to even, then clamps: 72.5 gives 72, 73.5 gives 74, and a value outside
// MIN_FIELD_OF_VIEW to MAX_FIELD_OF_VIEW takes the nearer limit.
int normalize_field_of_view(double degrees) {
    if (!std::isfinite(degrees)) {
        throw ArgumentError(fmt::format("Expected a finite field of view, got {}", format_float(degrees)));
    }
    const double rounded = round_half_even(degrees);
    return static_cast<int>(std::clamp(rounded, double{MIN_FIELD_OF_VIEW}, double{MAX_FIELD_OF_VIEW}));
}

// A missing file is created from the example's bytes unchanged. load then parses and normalises
// it, so a broken example fails construction.
SettingsManager::SettingsManager(std::optional<std::filesystem::path> filepath,
                                 std::optional<std::filesystem::path> example_path, AtomicReplaceHooks replace_hooks)
    : filepath_(filepath ? std::move(*filepath) : runtime_settings_path()),
      replace_hooks_(std::move(replace_hooks)),
      data_(std::make_unique<Json>(Json::object())) {
    if (!std::filesystem::exists(filepath_)) {
        log_info(fmt::format("No settings file found. Creating {}", filepath_.string()));
        if (filepath_.has_parent_path()) {
            std::filesystem::create_directories(filepath_.parent_path());
        }
        const std::string example = read_file_bytes(example_path ? *example_path : bundled_settings_example_path());
        write_file_atomically(filepath_, example, replace_hooks_);
    }
    load();
}

SettingsManager::~SettingsManager() = default;

// data_ is replaced only after parsing, normalising and the seed check all succeed; on any failure
// it keeps what it held.
void SettingsManager::load() {
    const std::string bytes = read_file_bytes(filepath_);
    const auto invalid_json = [this](std::string_view detail) {
        return ArgumentError(
            fmt::format("Settings file {} is not valid JSON: {}", repr_text(filepath_.string()), detail));
    };
    Json parsed;
    try {
        // Copying, normalising and writing a value recurse once per level: the depth is refused
        // before any of them runs.
        parsed = parse_json_within_depth(bytes);
    } catch (const nlohmann::json::exception& error) {
        // Syntax errors and numbers too large for a float ("1e400") alike.
        std::string_view detail = error.what();
        // The library's messages start with a bracketed tag such as
        // [json.exception.parse_error.101]. Everything up to "] " is dropped so that only the
        // detail shows.
        if (const auto end_of_tag = detail.find("] "); end_of_tag != std::string_view::npos) {
            detail.remove_prefix(end_of_tag + 2);
        }
        throw invalid_json(detail);
    } catch (const JsonNestingError& error) {
        throw invalid_json(error.what());
    }
    try {
        Json normalized = normalized_settings_data(parsed);
        // The seed is stored as written, so its conversion is tried here, where a failure can
        // still name the file, and not first when the start menu reads it.
        if (const Json* seed = section_member(normalized, SettingsKey::WORLD, SettingsKey::WORLD_SEED)) {
            // The result is discarded; the call is there only to throw if the seed does not
            // convert.
            whole_setting(*seed, "world.seed");
        }
        *data_ = std::move(normalized);
    } catch (const ArgumentError& error) {
        throw ArgumentError(
            fmt::format("Could not load settings file {}: {}", repr_text(filepath_.string()), error.what()));
    }
}

// Writes the normalised form and only then keeps it in data_, so a failed write leaves data_ as it
// was.
void SettingsManager::save() {
    Json normalized = normalized_settings_data(*data_);
    const std::string text = settings_file_text(normalized);
    if (filepath_.has_parent_path()) {
        std::filesystem::create_directories(filepath_.parent_path());
    }
    write_file_atomically(replaced_file(filepath_), text, replace_hooks_);
    *data_ = std::move(normalized);
}

// Resolved from data_ on each call; a missing or non-object section gives the normal preset.
ResolvedGraphicsSettings SettingsManager::graphics_settings() const {
    const Json* section = section_of(*data_, SettingsKey::GRAPHICS);
    return section != nullptr ? resolve_graphics_settings(*section) : resolve_graphics_settings();
}

// A seed set by apply_start_screen_selection is stored unconverted and converted here, so a bad
// one throws on read.
std::int64_t SettingsManager::world_seed() const {
    const Json* seed = section_member(*data_, SettingsKey::WORLD, SettingsKey::WORLD_SEED);
    return seed != nullptr ? whole_setting(*seed, "world.seed") : DEFAULT_WORLD_SEED;
}

// Missing or null gives the default name. Other values go through their printed form before
// normalize_world_name, so 7 becomes "7".
std::string SettingsManager::world_name() const {
    const Json* name = section_member(*data_, SettingsKey::WORLD, SettingsKey::WORLD_NAME);
    if (name == nullptr || name->is_null()) {
        return normalize_world_name(DEFAULT_WORLD_NAME);
    }
    return normalize_world_name(value_text(*name));
}

double SettingsManager::mouse_sensitivity() const {
    const Json* value = section_member(*data_, SettingsKey::CONTROLS, SettingsKey::MOUSE_SENSITIVITY);
    return value != nullptr ? float_setting(*value, "controls.mouse_sensitivity") : DEFAULT_MOUSE_SENSITIVITY;
}

int SettingsManager::field_of_view() const {
    const Json* value = section_member(*data_, SettingsKey::CONTROLS, SettingsKey::FIELD_OF_VIEW);
    return value != nullptr ? field_of_view_setting(*value) : DEFAULT_FIELD_OF_VIEW;
}

// Any truthy quality rewrites the graphics section. Custom keeps the current section under the new
// label, and any other quality starts from an empty section, which drops earlier overrides. Falsy
// values such as "" or null leave graphics alone. Seed and name are copied as given, even when
// null.
void SettingsManager::apply_start_screen_selection(const Json& selected_settings) {
    if (const Json* quality = member(selected_settings, "graphics_quality"); quality != nullptr && is_truthy(*quality)) {
        Json section = Json::object();
        if (quality->is_string() && *quality == Json(to_text(GraphicsSettingValue::GRAPHICS_CUSTOM))) {
            section = section_copy(*data_, SettingsKey::GRAPHICS);
        }
        section[key_text(SettingsKey::QUALITY)] = *quality;
        (*data_)[key_text(SettingsKey::GRAPHICS)] = normalized_graphics_section(section);
    }
    for (const SettingsKey key : {SettingsKey::WORLD_SEED, SettingsKey::WORLD_NAME}) {
        if (const Json* value = member(selected_settings, key)) {
            world_section(*data_)[key_text(key)] = *value;
        }
    }
}

// Overwrites both world values with resolved ones, creating the world section if needed.
void SettingsManager::apply_resolved_world(std::string_view world_name, std::int64_t world_seed) {
    Json& world = world_section(*data_);
    world[key_text(SettingsKey::WORLD_NAME)] = world_name;
    world[key_text(SettingsKey::WORLD_SEED)] = world_seed;
}

// Built on the first call from the default paths. If construction throws, the next call tries
// again, as for any function-local static.
SettingsManager& game_settings() {
    static SettingsManager store;
    return store;
}

}  // namespace voxmire
