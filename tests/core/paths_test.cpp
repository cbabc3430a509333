/*
 * Checks how the path functions derive the data, resource, settings, log and save locations from a
 * PathContext. The platform and environment choose the user data folder. The packaged flag chooses
 * between the packaged resource and executable directories on one side and the source root on the
 * other. context_for fixes every other input, so the cases differ only in platform, environment
 * and packaged flag.
 */
#include "core/paths.hpp"

#include <map>

#include <gtest/gtest.h>

namespace voxmire {
namespace {

PathContext context_for(PlatformKind platform, std::map<std::string, std::string> environment, bool packaged) {
    PathContext context;
    context.platform = platform;
    // The lookup holds its own copy of the map, so it stays usable after context_for returns. A
    // name not in the map reads as unset.
    context.environment = [environment](const std::string& name) -> std::optional<std::string> {
        auto found = environment.find(name);
        if (found == environment.end()) {
            return std::nullopt;
        }
        return found->second;
    };
    context.home = "/home/ada";
    context.packaged = packaged;
    context.packaged_resource_root = "/opt/voxmire/resources";
    context.executable_dir = "/opt/voxmire";
    context.source_root = "/src/voxmire";
    return context;
}

}  // namespace

TEST(PathsTest, UserDataFolderPerPlatform) {
    struct Case {
        PlatformKind platform;
        std::map<std::string, std::string> environment;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {PlatformKind::Windows, {{"APPDATA", "C:/Users/ada/AppData/Roaming2"}}, "C:/Users/ada/AppData/Roaming2/voxmire"},
        {PlatformKind::Windows, {{"APPDATA", ""}}, "/home/ada/AppData/Roaming/voxmire"},
        {PlatformKind::Windows, {}, "/home/ada/AppData/Roaming/voxmire"},
        {PlatformKind::MacOS, {{"XDG_DATA_HOME", "/x"}}, "/home/ada/Library/Application Support/voxmire"},
        {PlatformKind::Other, {{"XDG_DATA_HOME", "/data"}}, "/data/voxmire"},
        {PlatformKind::Other, {{"XDG_DATA_HOME", ""}}, "/home/ada/.local/share/voxmire"},
        {PlatformKind::Other, {}, "/home/ada/.local/share/voxmire"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(user_data_dir(context_for(c.platform, c.environment, true)), c.expected);
    }
}

TEST(PathsTest, PackagedAndSourceTreeRuns) {
    const PathContext packaged = context_for(PlatformKind::Other, {}, true);
    EXPECT_EQ(resource_root(packaged), "/opt/voxmire/resources");
    EXPECT_EQ(runtime_output_root(packaged), "/opt/voxmire");
    // A packaged run keeps its runtime resources and settings under the user data folder, while a
    // source-tree run keeps them in the source root. Logs go to the user data folder in both
    // cases.
    EXPECT_EQ(runtime_resources_dir(packaged), "/home/ada/.local/share/voxmire/.resources");
    EXPECT_EQ(runtime_settings_path(packaged), "/home/ada/.local/share/voxmire/config/settings.json");
    EXPECT_EQ(user_log_dir(packaged), "/home/ada/.local/share/voxmire/logs");
    EXPECT_EQ(user_saves_dir(packaged), "/home/ada/.local/share/voxmire/saves");
    EXPECT_EQ(bundled_settings_example_path(packaged), "/opt/voxmire/resources/config/settings.json.example");

    const PathContext tree = context_for(PlatformKind::Other, {}, false);
    EXPECT_EQ(resource_root(tree), "/src/voxmire");
    EXPECT_EQ(runtime_output_root(tree), "/src/voxmire");
    EXPECT_EQ(runtime_resources_dir(tree), "/src/voxmire/.resources");
    EXPECT_EQ(runtime_settings_path(tree), "/src/voxmire/config/settings.json");
    EXPECT_EQ(user_settings_path(tree), "/home/ada/.local/share/voxmire/config/settings.json");
    EXPECT_EQ(user_log_dir(tree), "/home/ada/.local/share/voxmire/logs");
}

TEST(PathsTest, CurrentProcessRunsFromTheSourceTree) {
    const PathContext context = PathContext::current();
    EXPECT_FALSE(context.packaged);
    // The test binary counts as an unpackaged run, so its resource root is the source tree, and
    // resource_path resolves against the current context.
    EXPECT_TRUE(std::filesystem::is_directory(resource_root(context) / "src"));
    EXPECT_EQ(resource_path("assets", "sounds"), resource_root(context) / "assets" / "sounds");
}

}  // namespace voxmire
