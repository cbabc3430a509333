/*
 * Computes every program path from a PathContext, which current fills from the running process:
 * platform, environment reader, home folder, executable folder, and whether a packaged resource
 * tree lies beside the executable. The path functions only join folders from that context. They
 * choose packaged or source-tree roots by the packaged flag and a per-user base folder by
 * platform, so tests can pass any context. Only current and the helpers it calls consult the
 * process or the filesystem.
 */
#include "core/paths.hpp"

#include <cstdlib>
#include <system_error>

#if defined(_WIN32)
#include "core/platform/windows_paths.hpp"
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#include <pwd.h>
#include <unistd.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace voxmire {
namespace {

std::optional<std::string> process_environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

fs::path home_folder() {
#if defined(_WIN32)
    return windows_home_folder();
#else
    // An unset or empty HOME falls back to the user's password-database entry, and then to the
    // working folder.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home);
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return fs::path(entry->pw_dir);
    }
    return fs::current_path();
#endif
}

// The environment variable's value when it is set and not empty.
std::optional<std::string> non_empty(const PathContext& context, const char* name) {
    if (!context.environment) {
        return std::nullopt;
    }
    auto value = context.environment(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

fs::path per_user_base_folder(const PathContext& context) {
    switch (context.platform) {
        case PlatformKind::Windows:
            if (auto appdata = non_empty(context, "APPDATA")) {
                return fs::path(*appdata);
            }
            return context.home / "AppData" / "Roaming";
        case PlatformKind::MacOS:
            return context.home / "Library" / "Application Support";
        case PlatformKind::Other:
            break;
    }
    // Other platforms use XDG_DATA_HOME when it is set and not empty, else ~/.local/share; for
    // example, home /home/a gives /home/a/.local/share/voxmire as user_data_dir.
    if (auto xdg = non_empty(context, "XDG_DATA_HOME")) {
        return fs::path(*xdg);
    }
    return context.home / ".local" / "share";
}

}  // namespace

PlatformKind current_platform() {
#if defined(_WIN32)
    return PlatformKind::Windows;
#elif defined(__APPLE__)
    return PlatformKind::MacOS;
#else
    return PlatformKind::Other;
#endif
}

fs::path executable_path() {
#if defined(_WIN32)
    return windows_executable_path();
#elif defined(__APPLE__)
    uint32_t size = 0;
    // The first call, with no buffer, stores the needed size in size; the second call fills a
    // buffer of that size.
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) == 0) {
        std::error_code error;
        auto resolved = fs::canonical(fs::path(buffer.c_str()), error);
        // Converting through c_str stops at the first zero and drops any padding from the sized
        // string; if resolving links fails, the unresolved path is returned.
        return error ? fs::path(buffer.c_str()) : resolved;
    }
    return {};
#else
    std::error_code error;
    auto resolved = fs::read_symlink("/proc/self/exe", error);
    // /proc/self/exe links to the running binary; if it cannot be read, the path is empty and so
    // is executable_dir.
    return error ? fs::path() : resolved;
#endif
}

PathContext PathContext::current() {
    PathContext context;
    context.platform = current_platform();
    context.environment = process_environment;
    context.home = home_folder();
    context.executable_dir = executable_path().parent_path();
    context.source_root = fs::path(VOXMIRE_SOURCE_DIR);
    const fs::path packaged_resources = context.executable_dir / "resources";
    std::error_code error;
    // An empty executable folder never counts as packaged, so a relative "resources" under the
    // working folder is not taken for a package; a filesystem error also counts as not packaged.
    context.packaged = !context.executable_dir.empty() && fs::is_directory(packaged_resources / "assets", error);
    if (context.packaged) {
        context.packaged_resource_root = fs::absolute(packaged_resources, error);
    }
    return context;
}

fs::path resource_root(const PathContext& context) {
    return context.packaged ? context.packaged_resource_root : context.source_root;
}

fs::path runtime_output_root(const PathContext& context) {
    return context.packaged ? context.executable_dir : context.source_root;
}

fs::path runtime_resources_dir(const PathContext& context) {
    // Packaged runs keep generated resources under the per-user folder, while source-tree runs
    // keep them in a hidden folder of the source tree.
    return context.packaged ? user_data_dir(context) / ".resources" : runtime_output_root(context) / ".resources";
}

fs::path user_data_dir(const PathContext& context) { return per_user_base_folder(context) / APP_ID; }
fs::path user_config_dir(const PathContext& context) { return user_data_dir(context) / "config"; }
fs::path user_log_dir(const PathContext& context) { return user_data_dir(context) / "logs"; }
fs::path user_saves_dir(const PathContext& context) { return user_data_dir(context) / "saves"; }
fs::path user_settings_path(const PathContext& context) { return user_config_dir(context) / "settings.json"; }

fs::path runtime_settings_path(const PathContext& context) {
    // Source-tree runs read and write the settings inside the resource root's config folder.
    return context.packaged ? user_settings_path(context) : resource_root(context) / "config" / "settings.json";
}

fs::path bundled_settings_example_path(const PathContext& context) {
    return resource_root(context) / "config" / "settings.json.example";
}

}  // namespace voxmire
