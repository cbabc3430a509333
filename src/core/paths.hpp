// Where every file of the program lies: read-only resources, user-visible output and the
// per-user data folder (settings, log, saves, generated artefacts), in a packaged run and in a
// run from the source tree. None of these operations creates a folder; each writer creates
// what it needs. They keep no state and may be called from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace voxmire {

enum class PlatformKind { Windows, MacOS, Other };

// The platform this build runs on.
PlatformKind current_platform();

// Everything the path rules read from the process, so that the rules of every platform can be
// computed (and tested) on any of them.
struct PathContext {
    PlatformKind platform = PlatformKind::Other;
    // Reads an environment variable; absent when it is not set.
    std::function<std::optional<std::string>(const std::string&)> environment;
    std::filesystem::path home;
    // A packaged run reads its resources from `packaged_resource_root` and writes output beside
    // the executable; a source-tree run uses `source_root` for both.
    bool packaged = false;
    std::filesystem::path packaged_resource_root;
    std::filesystem::path executable_dir;
    std::filesystem::path source_root;

    // The running process: its platform, environment (read on every call), home folder and
    // kind of run. A run is packaged when a folder "resources" holding "assets" lies beside
    // the executable; otherwise it runs from the source tree it was built from.
    static PathContext current();
};

inline constexpr const char* APP_ID = "voxmire";

std::filesystem::path resource_root(const PathContext& context = PathContext::current());
std::filesystem::path runtime_output_root(const PathContext& context = PathContext::current());
std::filesystem::path runtime_resources_dir(const PathContext& context = PathContext::current());
std::filesystem::path user_data_dir(const PathContext& context = PathContext::current());
std::filesystem::path user_config_dir(const PathContext& context = PathContext::current());
std::filesystem::path user_log_dir(const PathContext& context = PathContext::current());
std::filesystem::path user_saves_dir(const PathContext& context = PathContext::current());
std::filesystem::path user_settings_path(const PathContext& context = PathContext::current());
std::filesystem::path runtime_settings_path(const PathContext& context = PathContext::current());
std::filesystem::path bundled_settings_example_path(const PathContext& context = PathContext::current());

// The resource root joined with the given parts: resource_path("assets", "sounds", "dead.mp3").
template <typename... Parts>
std::filesystem::path resource_path(const Parts&... parts) {
    std::filesystem::path result = resource_root();
    ((result /= parts), ...);
    return result;
}

// The folder that holds the running executable.
std::filesystem::path executable_path();

}  // namespace voxmire
