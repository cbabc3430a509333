/*
 * Start-up glue between the start menu and the game. It reads the window size and fullscreen flag
 * from the selected settings JSON, falling back to fixed defaults. It also holds SDL's video
 * subsystem for the menu and opens the engine window after flushing leftover menu events. The
 * chosen world is opened through a launch check that the menu calls. That check validates the
 * world, including its player inventory, before building a save manager; it stores the result in
 * an optional owned by the caller and returns the refusal text on failure.
 */
#include "app/startup.hpp"

#include <limits>
#include <optional>
#include <string>

#include <SDL.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "entities/inventory.hpp"
#include "utils/constants.hpp"
#include "utils/errors.hpp"
#include "utils/value_conversion.hpp"

namespace voxmire {
namespace {

constexpr WindowSize FALLBACK_WINDOW_SIZE{INITIAL_WIDTH, INITIAL_HEIGHT};

// Rejects values that are not whole, not positive, or larger than int. For example, 0 or
// 3000000000 give nullopt, while 1280 gives 1280.
std::optional<int> startup_size_member(const nlohmann::ordered_json& value) {
    const std::optional<std::int64_t> whole = to_whole_number(value);
    if (!whole || *whole <= 0 || *whole > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*whole);
}

// Requires an array of exactly two members. One bad member rejects the whole size, so [1280, 0]
// gives nullopt.
std::optional<WindowSize> startup_valid_size(const nlohmann::ordered_json& selected_settings, const char* key) {
    if (!selected_settings.is_object()) {
        return std::nullopt;
    }
    const auto found = selected_settings.find(key);
    if (found == selected_settings.end() || !found->is_array() || found->size() != 2) {
        return std::nullopt;
    }
    const std::optional<int> width = startup_size_member((*found)[0]);
    const std::optional<int> height = startup_size_member((*found)[1]);
    if (!width || !height) {
        return std::nullopt;
    }
    return WindowSize{*width, *height};
}

// The truth value the selection's flags are read with: empty, zero and null are false.
bool startup_truth_value(const nlohmann::ordered_json& value) {
    // Numbers are compared as double, so 0 and 0.0 are false and 0.5 is true. Null and any other
    // type fall to the default branch.
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::boolean:
            return value.get<bool>();
        case nlohmann::ordered_json::value_t::number_integer:
        case nlohmann::ordered_json::value_t::number_unsigned:
        case nlohmann::ordered_json::value_t::number_float:
            return value.get<double>() != 0.0;
        case nlohmann::ordered_json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case nlohmann::ordered_json::value_t::array:
        case nlohmann::ordered_json::value_t::object:
            return !value.empty();
        default:
            return false;
    }
}

// Read into a scratch inventory, so that a damaged row stops the load before anything is built.
void check_player_inventory(const nlohmann::ordered_json& player) {
    if (const auto inventory = player.find("inventory"); inventory != player.end()) {
        // Any exception from restoring the scratch copy propagates to the caller. The same check
        // runs in both check_can_open and load_or_create.
        PlayerInventory().restore_from_metadata(*inventory);
    }
}

}  // namespace

StartScreenDisplayOptions start_screen_display_options(const nlohmann::ordered_json& selected_settings) {
    bool fullscreen = false;
    if (selected_settings.is_object()) {
        const auto found = selected_settings.find("display_fullscreen");
        fullscreen = found != selected_settings.end() && startup_truth_value(*found);
    }
    // fullscreen stays false when the settings are not an object or lack the key. A missing or
    // invalid size falls back to FALLBACK_WINDOW_SIZE.
    return {startup_valid_size(selected_settings, "display_size").value_or(FALLBACK_WINDOW_SIZE), fullscreen};
}

WindowSize start_screen_windowed_size(const nlohmann::ordered_json& selected_settings, bool is_fullscreen,
                                      WindowSize display_size) {
    if (const std::optional<WindowSize> windowed = startup_valid_size(selected_settings, "display_windowed_size")) {
        return *windowed;
    }
    // Without a valid saved windowed size, a fullscreen start uses the fallback size and a
    // windowed start reuses the display size.
    return is_fullscreen ? FALLBACK_WINDOW_SIZE : display_size;
}

DisplayModuleHold::DisplayModuleHold() {
    // A constructor that throws here leaves nothing to release, so a constructed hold always pairs
    // one successful init with the quit in the destructor.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        throw StateError(fmt::format("Could not open the display: {}", SDL_GetError()));
    }
}

DisplayModuleHold::~DisplayModuleHold() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

void clear_pending_menu_events() {
    // Initializes video only when it is not already up, then discards every queued event. Input
    // left over from the menu therefore never reaches the game.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        throw StateError(fmt::format("Could not open the display: {}", SDL_GetError()));
    }
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

std::unique_ptr<Engine> open_game_window_after_start_menu(std::optional<DisplayModuleHold>& menu_display,
                                                          const EngineOptions& options) {
    // The order matters: events are flushed, the Engine is built, and only then is the menu's hold
    // dropped, so video is never released between menu and game.
    clear_pending_menu_events();
    auto engine = std::make_unique<Engine>(options);
    menu_display.reset();
    return engine;
}

OpenedWorld open_selected_world(const std::filesystem::path& save_root, const std::string& world_name,
                                std::int64_t selected_seed) {
    // The check, with the inventory reader, runs before the save manager is created, so a refused
    // world fails before anything is built.
    WorldSession::check_can_open(save_root, world_name, CHUNK_SIZE, check_player_inventory);
    OpenedWorld opened;
    opened.save_manager = std::make_unique<WorldSaveManager>(world_name, CHUNK_SIZE, save_root);
    log_info("World save folder: " + opened.save_manager->world_dir().string());
    opened.state = WorldSession::load_or_create(*opened.save_manager, selected_seed, check_player_inventory);
    return opened;
}

ui::LaunchCheck world_opening_launch_check(std::filesystem::path save_root, std::optional<OpenedWorld>& opened) {
    return [save_root = std::move(save_root), &opened](const nlohmann::ordered_json& selection) -> std::optional<std::string> {
        // Resets first so that a refused attempt leaves `opened` empty instead of holding an
        // earlier world. A missing "name" or "seed" throws from at() and is returned as refusal
        // text. `opened` is captured by reference and must outlive the returned check.
        opened.reset();
        try {
            const std::string world_name = selection.at("name").get<std::string>();
            log_info("Selected world name: " + world_name);
            opened = open_selected_world(save_root, world_name, selection.at("seed").get<std::int64_t>());
        } catch (const std::exception& refusal) {
            return std::string(refusal.what());
        }
        return std::nullopt;
    };
}

}  // namespace voxmire
