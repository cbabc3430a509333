// What a world folder must be before the game opens it, judged without changing anything: the
// world folder's own entry, and what the opening and the session will read. A world folder may
// come from anyone (unpacked with its links and modes), so the launch check and the opening run
// the same rules and a refused world is left as it was.
#pragma once

#include <filesystem>
#include <system_error>

#include "utils/errors.hpp"

namespace voxmire {

// Read only. SaveLoadError "World folder {path} must be a plain folder, not a link or another
// kind of entry." when the world folder's own entry is not a folder (a link, also one that
// dangles or leads into the saves folder, a FIFO, a file): a world is never opened or created
// through it. SaveLoadError "Could not read world folder: {path}" when its status cannot be read.
// An absent world folder passes. The saves folder and the folders above it are the player's and
// are not judged.
void check_world_folder_itself(const std::filesystem::path& world_dir);

// Read only, once the world folder's entries are what they claim: SaveLoadError "The world
// folder {folder} cannot be read: {cause}" when the world folder, "regions" or "mobs" cannot be
// listed, and world_file_cannot_be_read's error for a region-named regular file in "regions" or
// a page-named regular file in "mobs" that does not open for reading. Other entries are not
// opened: the opening and the loads set them aside as damaged. Absent folders pass.
void check_world_folder_readable(const std::filesystem::path& world_dir);

// SaveLoadError "The world file {path} cannot be read: {cause}".
SaveLoadError world_file_cannot_be_read(const std::filesystem::path& path, const std::error_code& cause);

}  // namespace voxmire
