/*
 * Judges a world folder without writing to it. check_world_folder_itself looks at the folder's own
 * entry without following links. check_world_folder_readable lists the world folder, "regions" and
 * "mobs", then opens only the files whose names the region and mob-page parsers accept. Listing
 * and status failures become SaveLoadErrors naming the folder; a file that will not open becomes
 * one naming the file.
 */
#include "world/world_folder_rules.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "world/mobs/mob_persistence.hpp"
#include "world/region_file.hpp"
#include "world/world_save_manager.hpp"

namespace fs = std::filesystem;

namespace voxmire {
namespace {

SaveLoadError folder_cannot_be_read(const fs::path& folder, const std::error_code& cause) {
    return SaveLoadError(fmt::format("The world folder {} cannot be read: {}", folder.string(), cause.message()));
}

// The regular files of `folder` that `is_read` names, in the folder's order; the folder's
// listing refused when it cannot be read. An absent folder holds none.
std::vector<fs::path> files_read_from(const fs::path& folder, const std::function<bool(std::string_view)>& is_read) {
    std::vector<fs::path> files;
    std::error_code error;
    // Only not_found counts as absent. Any other status failure falls through to the iterator,
    // which reports it.
    if (fs::symlink_status(folder, error).type() == fs::file_type::not_found) {
        return files;
    }
    // A failed construction leaves the loop condition false, so the error is thrown after the
    // loop.
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code status_error;
        // The entry's own status is used, so a link to a regular file is not regular and is
        // skipped.
        const fs::file_type type = it->symlink_status(status_error).type();
        if (status_error) {
            throw folder_cannot_be_read(folder, status_error);
        }
        if (type == fs::file_type::regular && is_read(it->path().filename().string())) {
            files.push_back(it->path());
        }
    }
    if (error) {
        throw folder_cannot_be_read(folder, error);
    }
    return files;
}

}  // namespace

void check_world_folder_itself(const fs::path& world_dir) {
    fs::file_type type = fs::file_type::none;
    try {
        // The throwing overload is used here; the filesystem error is kept as the nested cause.
        type = fs::symlink_status(world_dir).type();
    } catch (const fs::filesystem_error&) {
        std::throw_with_nested(SaveLoadError("Could not read world folder: " + world_dir.string()));
    }
    // Because links are not followed, a symlink, even one to a folder, is refused here.
    if (type != fs::file_type::not_found && type != fs::file_type::directory) {
        throw SaveLoadError(fmt::format("World folder {} must be a plain folder, not a link or another kind of entry.",
                                        world_dir.string()));
    }
}

void check_world_folder_readable(const fs::path& world_dir) {
    // The opening lists the world folder for leftovers; the names in it are judged elsewhere.
    files_read_from(world_dir, [](std::string_view) { return false; });
    const auto region_file = [](std::string_view name) { return region_coord_for_file_name(name).has_value(); };
    const auto mob_page = [](std::string_view name) { return mob_page_id_for_file_name(name).has_value(); };
    const std::vector<std::pair<fs::path, std::function<bool(std::string_view)>>> folders{
        {world_dir / REGIONS_FOLDER_NAME, region_file}, {world_dir / MOBS_FOLDER_NAME, mob_page}};
    for (const auto& [folder, is_read] : folders) {
        // A file the session cannot read would be generated anew and never saved again.
        for (const fs::path& file : files_read_from(folder, is_read)) {
            // A non-empty error code from the probe means the file would not open for reading.
            if (const std::error_code error = probe_file_read(file)) {
                throw world_file_cannot_be_read(file, error);
            }
        }
    }
}

SaveLoadError world_file_cannot_be_read(const fs::path& path, const std::error_code& cause) {
    return SaveLoadError(fmt::format("The world file {} cannot be read: {}", path.string(), cause.message()));
}

}  // namespace voxmire
