#include "world/world_save_manager.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/errors.hpp"
#include "utils/json_nesting.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/world_names.hpp"
#include "utils/text_format.hpp"
#include "world/mobs/mob_persistence.hpp"
#include "world/save_files.hpp"
#include "world/world_folder_rules.hpp"

namespace fs = std::filesystem;

namespace voxmire {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// A region file that was read completely but is not a valid region. Loads treat it as
// absent; a save moves it aside before writing over it, while a file that could not be read
// at all (a plain SaveLoadError) fails the save.
class InvalidRegionFile : public SaveLoadError {
public:
    using SaveLoadError::SaveLoadError;
    const char* kind() const noexcept override { return "SaveLoadError"; }
};

double seconds_since(Clock::time_point& start) {
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start).count();
    start = now;
    return seconds;
}

SaveLoadError world_folder_in_use_error(const fs::path& world_dir) {
    return SaveLoadError(
        fmt::format("The world folder {} is in use by another running game; close it first.", world_dir.string()));
}

std::string checked_world_name(std::string_view world_name, std::int64_t chunk_size) {
    if (chunk_size <= 0) {
        throw ArgumentError("chunk_size must be greater than zero.");
    }
    return WorldNameValidator::validate(world_name);
}

// A failure's message with those of its causes, for a warning that names why.
std::string reason_with_cause(const std::exception& error) {
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        const std::string causes = reason_with_cause(cause);
        return causes.starts_with(error.what()) ? causes : fmt::format("{}: {}", error.what(), causes);
    } catch (...) {
    }
    return error.what();
}

// Renames the entry itself (a link, never what it names; a FIFO is never opened) to
// "{path}{suffix}", or "{path}{suffix}.1", ".2", ... while that name is taken by any kind of
// entry: an earlier entry set aside is never replaced. Throws fs::filesystem_error.
fs::path move_entry_aside(const fs::path& path, std::string_view suffix) {
    fs::path aside = path.string() + std::string(suffix);
    for (int copy = 1; fs::exists(fs::symlink_status(aside)); ++copy) {
        aside = fmt::format("{}{}.{}", path.string(), suffix, copy);
    }
    fs::rename(path, aside);
    return aside;
}

enum class EntryKind { Folder, File };

// The entry's own type, not its link's target: absent when there is no such entry.
std::optional<fs::file_type> entry_type(const fs::path& world_dir, std::string_view name) {
    const fs::path path = world_dir / name;
    fs::file_type type = fs::file_type::none;
    try {
        type = fs::symlink_status(path).type();
    } catch (const fs::filesystem_error&) {
        std::throw_with_nested(
            SaveLoadError(fmt::format("Could not read world folder entry '{}': {}", name, path.string())));
    }
    if (type == fs::file_type::not_found) {
        return std::nullopt;
    }
    return type;
}

// Whether the entry is there; SaveLoadError when it is not of its kind.
bool check_world_folder_entry(const fs::path& world_dir, std::string_view name, EntryKind kind) {
    const std::optional<fs::file_type> type = entry_type(world_dir, name);
    if (!type) {
        return false;
    }
    const fs::path path = world_dir / name;
    if (kind == EntryKind::Folder && *type != fs::file_type::directory) {
        throw SaveLoadError(fmt::format(
            "World folder entry '{}' must be a plain folder, not a link or another kind of entry: {}", name,
            path.string()));
    }
    if (kind == EntryKind::File && *type != fs::file_type::regular) {
        throw SaveLoadError(fmt::format(
            "World folder entry '{}' must be a regular file, not a link, a folder or another kind of entry: {}", name,
            path.string()));
    }
    return true;
}

// Only the files a commit writes, each from its own temporary file: the list is outside data,
// and a name is taken only when it is exactly one the game writes (no NUL byte, no backslash,
// no other spelling of a region).
bool is_commit_move(std::string_view from, std::string_view to) {
    const std::string regions = std::string(REGIONS_FOLDER_NAME) + "/";
    const bool target = to == WORLD_METADATA_FILE_NAME ||
                        (to.starts_with(regions) && region_coord_for_file_name(to.substr(regions.size())).has_value());
    return target && temporary_save_target(from) == to;
}

// The list's moves; SaveLoadError with the reason for any list a commit did not write.
std::vector<std::pair<fs::path, fs::path>> parse_commit_moves(const fs::path& world_dir, const std::string& text) {
    const Json list = parse_json_within_depth(text);
    if (!list.is_object() || !list.contains("moves") || !list.at("moves").is_array()) {
        throw SaveLoadError("Save commit moves are no list");
    }
    std::vector<std::pair<fs::path, fs::path>> moves;
    for (const Json& row : list.at("moves")) {
        const std::string& from = row.at("from").get_ref<const std::string&>();
        const std::string& to = row.at("to").get_ref<const std::string&>();
        if (!is_commit_move(from, to)) {
            throw SaveLoadError(fmt::format("Save commit moves {} to {}", repr_text(from), repr_text(to)));
        }
        moves.emplace_back(world_dir / from, world_dir / to);
    }
    return moves;
}

// A move the opening can make: its temporary file is there as a file or already moved, and no
// folder stands at its target. Judged as the entries themselves, never where a link points.
void check_commit_move_entries(const fs::path& temporary, const fs::path& target) {
    std::error_code error;
    const fs::file_type from = fs::symlink_status(temporary, error).type();
    if (from != fs::file_type::not_found && from != fs::file_type::regular) {
        throw SaveLoadError("Save commit moves " + temporary.string() + ", which is not a regular file");
    }
    const fs::file_type to = fs::symlink_status(target, error).type();
    if (to == fs::file_type::directory) {
        throw SaveLoadError("Save commit moves a file over the folder " + target.string());
    }
}

// The file text of a world.json as the game writes it. ArgumentError when the reader would
// refuse it for its size: the game never writes a world it cannot open again.
std::string world_metadata_file_text(const Json& metadata, const fs::path& path) {
    std::string text = save_json_text(metadata);
    if (text.size() > WORLD_METADATA_MAX_BYTES) {
        throw ArgumentError(fmt::format("{} would be {} bytes as the game writes it, larger than {} bytes",
                                        path.string(), text.size(), WORLD_METADATA_MAX_BYTES));
    }
    return text;
}

std::string world_metadata_text_to_write(const Json& metadata, const fs::path& path) {
    try {
        return world_metadata_file_text(metadata, path);
    } catch (const std::exception&) {
        std::throw_with_nested(SaveLoadError("Could not write JSON file: " + path.string()));
    }
}

}  // namespace

void check_world_folder_entries(const fs::path& world_dir) {
    check_world_folder_itself(world_dir);
    for (const std::string_view folder : {REGIONS_FOLDER_NAME, MOBS_FOLDER_NAME}) {
        check_world_folder_entry(world_dir, folder, EntryKind::Folder);
    }
    for (const std::string_view file : {WORLD_METADATA_FILE_NAME, SAVE_COMMIT_FILE_NAME, WORLD_LOCK_FILE_NAME}) {
        check_world_folder_entry(world_dir, file, EntryKind::File);
    }
}

void check_world_folder_not_in_use(const fs::path& world_dir) {
    check_world_folder_itself(world_dir);
    const fs::path lock_file = world_dir / WORLD_LOCK_FILE_NAME;
    if (!check_world_folder_entry(world_dir, WORLD_LOCK_FILE_NAME, EntryKind::File)) {
        return;
    }
    std::shared_ptr<FolderLock> probe;
    try {
        probe = FolderLock::try_acquire(lock_file);
    } catch (const std::exception&) {
        std::throw_with_nested(SaveLoadError("Could not lock the world folder: " + world_dir.string()));
    }
    if (!probe) {
        throw world_folder_in_use_error(world_dir);
    }
}

Json read_world_metadata(const fs::path& world_metadata_path, const WorldMetadataValidator& validator) {
    const std::string path = world_metadata_path.string();
    std::error_code exists_error;
    if (fs::symlink_status(world_metadata_path, exists_error).type() == fs::file_type::not_found) {
        throw SaveLoadError("World metadata file does not exist: " + path);
    }
    std::string text;
    try {
        text = read_save_file_bytes(world_metadata_path, WORLD_METADATA_MAX_BYTES);
    } catch (const std::exception&) {
        std::throw_with_nested(SaveLoadError("Could not read world metadata: " + path));
    }
    Json metadata;
    try {
        metadata = parse_json_within_depth(text);
    } catch (const Json::exception&) {
        std::throw_with_nested(SaveLoadError("World metadata is not valid JSON: " + path));
    } catch (const JsonNestingError&) {
        std::throw_with_nested(SaveLoadError("World metadata is not valid JSON: " + path));
    }
    if (!metadata.is_object()) {
        throw SaveLoadError("World metadata must be a JSON object.");
    }
    validator.validate(metadata);
    // A compact file re-saved with one value per line grows: one that could not be saved again
    // is refused now, not at its first save.
    try {
        world_metadata_file_text(metadata, world_metadata_path);
    } catch (const std::exception&) {
        std::throw_with_nested(SaveLoadError("Could not read world metadata: " + path));
    }
    return metadata;
}

PendingSaveCommit read_pending_save_commit(const fs::path& world_dir) {
    const fs::path list_path = world_dir / SAVE_COMMIT_FILE_NAME;
    std::error_code status_error;
    PendingSaveCommit pending;
    pending.present = fs::symlink_status(list_path, status_error).type() != fs::file_type::not_found && !status_error;
    if (!pending.present) {
        return pending;
    }
    std::string text;
    try {
        text = read_save_file_bytes(list_path, SAVE_COMMIT_MAX_BYTES);
    } catch (const RefusedFileError& error) {
        pending.invalid_reason = error.what();
        return pending;
    } catch (const std::system_error& error) {
        // The list may stage the newest save half moved: never set aside for a failed read.
        throw world_file_cannot_be_read(list_path, error.code());
    }
    try {
        pending.moves = parse_commit_moves(world_dir, text);
        // A commit writes each file once: of two rows for one target, finishing would keep one
        // at random, and the launch check would judge the other.
        std::set<fs::path> targets;
        for (const auto& [temporary, target] : pending.moves) {
            if (!targets.insert(target).second) {
                throw SaveLoadError("Save commit moves two files to " + target.string());
            }
            check_commit_move_entries(temporary, target);
        }
    } catch (const std::exception& error) {
        pending.moves.clear();
        pending.invalid_reason = error.what();
    }
    // A staged file becomes a file the session reads once the opening moves it.
    for (const auto& [temporary, target] : pending.moves) {
        std::error_code status_error;
        if (fs::symlink_status(temporary, status_error).type() != fs::file_type::regular) {
            continue;
        }
        if (const std::error_code error = probe_file_read(temporary)) {
            throw world_file_cannot_be_read(temporary, error);
        }
    }
    return pending;
}

fs::path world_metadata_path_after_opening(const fs::path& world_dir) {
    const fs::path world_metadata = world_dir / WORLD_METADATA_FILE_NAME;
    for (const auto& [temporary, target] : read_pending_save_commit(world_dir).moves) {
        std::error_code error;
        if (target == world_metadata && fs::symlink_status(temporary, error).type() == fs::file_type::regular) {
            return temporary;
        }
    }
    return world_metadata;
}

struct WorldSaveManager::RegionRead {
    ChunkSnapshotLoadTiming timing;
    // Rows to decode; absent means every row.
    const std::set<ChunkCoord>* wanted = nullptr;
    // When set, the rows are decoded straight into this map and no shared snapshot is built.
    ChunkSnapshotMap* into = nullptr;
};

WorldSaveManager::WorldSaveManager(std::string_view world_name, std::int64_t chunk_size,
                                   std::optional<fs::path> save_root, AtomicReplaceHooks hooks)
    : world_name_(checked_world_name(world_name, chunk_size)),
      chunk_size_(chunk_size),
      metadata_validator_(world_name_, chunk_size_),
      save_root_(save_root ? std::move(*save_root) : user_saves_dir()),
      world_dir_(save_root_ / world_name_),
      regions_dir_(world_dir_ / REGIONS_FOLDER_NAME),
      mobs_dir_(world_dir_ / MOBS_FOLDER_NAME),
      world_metadata_path_(world_dir_ / WORLD_METADATA_FILE_NAME),
      hooks_(std::move(hooks)) {
    check_world_folder_entries(world_dir_);
    fs::create_directories(world_dir_);
    const bool first_opening = lock_world_folder();
    // A second manager of this process on the same world shares the lock and its writers.
    PendingSaveCommit pending;
    if (first_opening) {
        // Every refusal the folder's content can raise comes before the first change.
        check_world_folder_readable(world_dir_);
        pending = read_pending_save_commit(world_dir_);
    }
    fs::create_directories(regions_dir_);
    fs::create_directories(mobs_dir_);
    if (first_opening) {
        finish_interrupted_commit(pending);
        remove_crash_leftovers();
        keep_damaged_mob_pages_aside();
    }
}

bool WorldSaveManager::lock_world_folder() {
    const fs::path lock_file = world_dir_ / WORLD_LOCK_FILE_NAME;
    bool newly_taken = false;
    try {
        world_lock_ = FolderLock::try_acquire(lock_file, &newly_taken);
    } catch (const std::exception&) {
        std::throw_with_nested(SaveLoadError("Could not lock the world folder: " + world_dir_.string()));
    }
    if (!world_lock_) {
        throw world_folder_in_use_error(world_dir_);
    }
    return newly_taken;
}

// A crash in the middle of a write leaves its temporary file; nothing else ever removes it.
// With the lock just taken no writer of the world exists, whatever pid a leftover names. Only
// the temporaries of the files the game writes in each folder go: anything else is the
// player's.
void WorldSaveManager::remove_crash_leftovers() const {
    const auto world_file = [](std::string_view target) {
        return target == WORLD_METADATA_FILE_NAME || target == SAVE_COMMIT_FILE_NAME;
    };
    const auto region_file = [](std::string_view target) { return region_coord_for_file_name(target).has_value(); };
    const auto mob_page = [](std::string_view target) { return mob_page_id_for_file_name(target).has_value(); };
    const std::vector<std::pair<fs::path, std::function<bool(std::string_view)>>> folders{
        {world_dir_, world_file}, {regions_dir_, region_file}, {mobs_dir_, mob_page}};
    for (const auto& [folder, is_own_target] : folders) {
        for (const fs::path& removed : remove_temporary_files(folder, is_own_target)) {
            log_to_channel(LogLevel::Info, "Removed " + removed.string() + ", left by a process that ended while saving.");
        }
    }
}

// A page the load cannot take would fail every launch: it is kept aside like a damaged region,
// and the world opens without its mobs. A name the game does not write is never read, so it
// stays as it is; the warning says why its mobs do not appear.
void WorldSaveManager::keep_damaged_mob_pages_aside() const {
    std::vector<fs::path> entries;
    try {
        for (const auto& entry : fs::directory_iterator(mobs_dir_)) {
            entries.push_back(entry.path());
        }
    } catch (const fs::filesystem_error&) {
        std::throw_with_nested(SaveLoadError("Could not read mob page: " + mobs_dir_.string()));
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& path : entries) {
        const std::string name = path.filename().string();
        const std::optional<MobPageId> page_id = mob_page_id_for_file_name(name);
        if (!page_id) {
            if (name.ends_with(".json")) {
                log_to_channel(LogLevel::Warning, fmt::format("Mob folder entry {} is not named as a mob page; it is "
                                                              "not loaded.",
                                                              path.string()));
            }
            continue;
        }
        try {
            read_mob_state_page(path, *page_id);
        } catch (const InvalidMobPageError& error) {
            fs::path aside;
            try {
                aside = move_entry_aside(path, ".corrupt");
            } catch (const fs::filesystem_error&) {
                std::throw_with_nested(SaveLoadError("Could not write mob page: " + path.string()));
            }
            log_to_channel(LogLevel::Warning, fmt::format("Mob page {} could not be loaded ({}); moved it to {}.",
                                                          path.string(), reason_with_cause(error), aside.string()));
        }
    }
}

WorldSaveManager::~WorldSaveManager() = default;

// --- world.json ---

bool WorldSaveManager::world_metadata_exists() const {
    // Only a file that is certainly absent makes a new world: answering "absent" for a status
    // that could not be read would let the start-up write a new world over this one.
    try {
        // The entry itself: a link is a world.json that the load refuses, not a missing one.
        return fs::exists(fs::symlink_status(world_metadata_path_));
    } catch (const fs::filesystem_error&) {
        std::throw_with_nested(SaveLoadError("Could not read world metadata: " + world_metadata_path_.string()));
    }
}

Json WorldSaveManager::load_world_metadata() const { return read_world_metadata(world_metadata_path_, metadata_validator_); }

void WorldSaveManager::save_world_metadata(const Json& metadata) {
    const std::string text = world_metadata_text_to_write(completed_world_metadata(metadata), world_metadata_path_);
    try {
        write_file_atomically(world_metadata_path_, text, hooks_);
    } catch (const std::exception&) {
        std::throw_with_nested(SaveLoadError("Could not write JSON file: " + world_metadata_path_.string()));
    }
    sync_folder(world_dir_);
}

Json WorldSaveManager::completed_world_metadata(const Json& metadata) const {
    if (!metadata.is_object()) {
        throw SaveLoadError("World metadata must be a JSON object.");
    }
    Json completed = metadata;
    if (!completed.contains("format_version")) {
        completed["format_version"] = WORLD_FORMAT_VERSION;
    }
    if (!completed.contains("world_name")) {
        completed["world_name"] = world_name_;
    }
    if (!completed.contains("chunk_size")) {
        completed["chunk_size"] = chunk_size_;
    }
    metadata_validator_.validate(completed);
    return completed;
}

void WorldSaveManager::sync_folder(const fs::path& folder) const {
    try {
        hooks_.sync_folder(folder);
    } catch (const std::exception&) {
        std::throw_with_nested(SaveLoadError("Could not sync save folder: " + folder.string()));
    }
}

fs::path WorldSaveManager::reset_world(std::int64_t stored_format_version) {
    fs::path backup;
    try {
        // Only a plain folder is reset, as only one is opened: a link in its place would be
        // moved as the backup while the world it leads to stays where it is.
        check_world_folder_itself(world_dir_);
        if (!fs::exists(fs::symlink_status(world_dir_))) {
            throw fs::filesystem_error("World folder does not exist", world_dir_,
                                       std::make_error_code(std::errc::no_such_file_or_directory));
        }
        const std::string base = fmt::format("{}.format{}.bak", world_dir_.string(), stored_format_version);
        backup = base;
        for (int copy = 1; fs::exists(fs::symlink_status(backup)); ++copy) {
            backup = fmt::format("{}.{}", base, copy);
        }
        // The lock file moves with the folder; Windows cannot move a folder holding an open file.
        world_lock_.reset();
        fs::rename(world_dir_, backup);
        fs::create_directories(regions_dir_);
        fs::create_directories(mobs_dir_);
    } catch (const std::exception&) {
        std::error_code ignored;
        if (!world_lock_ && fs::exists(world_dir_, ignored)) {
            lock_world_folder();
        }
        std::throw_with_nested(SaveLoadError("Could not reset world save: " + world_dir_.string()));
    }
    lock_world_folder();
    log_to_channel(LogLevel::Warning, fmt::format("Moved the world folder {} to {}; the world starts anew in {}.",
                                                  world_dir_.string(), backup.string(), world_dir_.string()));
    {
        std::lock_guard lock(region_lock_table_mutex_);
        region_locks_.clear();
    }
    {
        std::lock_guard lock(region_cache_mutex_);
        region_cache_.clear();
        region_cache_order_.clear();
        missing_regions_.clear();
    }
    std::lock_guard lock(read_count_mutex_);
    region_read_count_ = 0;
    return backup;
}

// --- region files ---

fs::path WorldSaveManager::region_file_path(const RegionCoord& region) const {
    return regions_dir_ / region_file_name(region);
}

bool WorldSaveManager::has_region_files() const {
    std::error_code error;
    for (fs::directory_iterator it(regions_dir_, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().ends_with(".npz")) {
            return true;
        }
    }
    return false;
}

std::optional<std::int64_t> WorldSaveManager::region_file_read_count() const {
    std::lock_guard lock(read_count_mutex_);
    return region_read_count_;
}

std::shared_ptr<std::recursive_mutex> WorldSaveManager::region_lock(const RegionCoord& region) {
    std::lock_guard lock(region_lock_table_mutex_);
    auto& entry = region_locks_[region];
    if (!entry) {
        entry = std::make_shared<std::recursive_mutex>();
    }
    return entry;
}

std::shared_ptr<const RegionChunks> WorldSaveManager::cached_region(const RegionCoord& region) {
    std::lock_guard lock(region_cache_mutex_);
    const auto it = region_cache_.find(region);
    if (it == region_cache_.end()) {
        return nullptr;
    }
    region_cache_order_.splice(region_cache_order_.begin(), region_cache_order_, it->second.order);
    return it->second.chunks;
}

void WorldSaveManager::remember_region(const RegionCoord& region, std::shared_ptr<const RegionChunks> chunks) {
    if (chunks->empty()) {
        return;
    }
    std::lock_guard lock(region_cache_mutex_);
    missing_regions_.erase(region);
    const auto it = region_cache_.find(region);
    if (it != region_cache_.end()) {
        it->second.chunks = std::move(chunks);
        region_cache_order_.splice(region_cache_order_.begin(), region_cache_order_, it->second.order);
    } else {
        region_cache_order_.push_front(region);
        region_cache_.emplace(region, CacheEntry{std::move(chunks), region_cache_order_.begin()});
    }
    while (region_cache_.size() > REGION_SNAPSHOT_CACHE_SIZE) {
        region_cache_.erase(region_cache_order_.back());
        region_cache_order_.pop_back();
    }
}

void WorldSaveManager::forget_region(const RegionCoord& region) {
    std::lock_guard lock(region_cache_mutex_);
    missing_regions_.erase(region);
    const auto it = region_cache_.find(region);
    if (it != region_cache_.end()) {
        region_cache_order_.erase(it->second.order);
        region_cache_.erase(it);
    }
}

bool WorldSaveManager::region_known_missing(const RegionCoord& region) {
    std::lock_guard lock(region_cache_mutex_);
    return missing_regions_.contains(region);
}

void WorldSaveManager::mark_region_missing(const RegionCoord& region) {
    std::lock_guard lock(region_cache_mutex_);
    missing_regions_.insert(region);
}

void WorldSaveManager::count_region_read() {
    std::lock_guard lock(read_count_mutex_);
    ++region_read_count_;
}

bool WorldSaveManager::region_file_exists(const RegionCoord& region, ChunkSnapshotLoadTiming& timing,
                                          bool trust_missing_set) {
    if (trust_missing_set && region_known_missing(region)) {
        return false;
    }
    Clock::time_point start = Clock::now();
    std::error_code error;
    // The entry itself: a link (dangling or looping included) is a region entry the read refuses.
    const fs::file_type type = fs::symlink_status(region_file_path(region), error).type();
    const bool exists = type != fs::file_type::not_found;
    timing.file_check_seconds = seconds_since(start);
    if (error && exists) {
        throw SaveLoadError("Could not load region file: " + region_file_path(region).string());
    }
    if (!exists) {
        mark_region_missing(region);
    }
    return exists;
}

RegionChunks WorldSaveManager::decode_region_file(const RegionCoord& region, RegionRead& read) {
    const fs::path path = region_file_path(region);
    Clock::time_point start = Clock::now();
    count_region_read();
    // One set of buffers per loading thread, reused for every file it reads.
    thread_local std::string bytes;
    thread_local RegionReadBuffers buffers;
    try {
        read_save_file_bytes_into(path, REGION_FILE_MAX_BYTES, bytes);
    } catch (const RefusedFileError&) {
        // An entry no read can take (a link, a FIFO, a folder, a file over the cap) stays so
        // for good: it is damaged like an invalid file, or no save of its region would succeed.
        std::throw_with_nested(InvalidRegionFile("Could not load region file: " + path.string()));
    } catch (const std::exception&) {
        std::throw_with_nested(SaveLoadError("Could not load region file: " + path.string()));
    }
    try {
        if (bytes.empty()) {
            // Read, but no archive at all: no list of missing keys explains that.
            throw ZipFormatError("the file is empty");
        }
        RegionFileReader reader(bytes, path, buffers);
        read.timing.npz_open_seconds = seconds_since(start);
        const RegionFileHeader header = reader.read_header();
        read.timing.metadata_read_seconds = seconds_since(start);
        reader.read_arrays();
        read.timing.array_read_seconds = seconds_since(start);
        validate_region_file_header(header, path, region, chunk_size_);
        read.timing.header_validation_seconds = seconds_since(start);
        const auto rows = reader.validate_arrays(region);
        read.timing.array_validation_seconds = seconds_since(start);
        RegionChunks chunks;
        for (const auto& [coord, row] : rows) {
            if (read.wanted != nullptr && !read.wanted->contains(coord)) {
                continue;
            }
            if (read.into != nullptr) {
                reader.read_row_into(coord, row, (*read.into)[coord]);
            } else {
                chunks.emplace(coord, reader.snapshot_of_row(coord, row));
            }
        }
        read.timing.copy_seconds = seconds_since(start);
        return chunks;
    } catch (const SaveLoadError& error) {
        throw InvalidRegionFile(error.what());
    } catch (const std::runtime_error&) {
        std::throw_with_nested(InvalidRegionFile("Could not load region file: " + path.string()));
    }
}

ChunkSnapshotMap WorldSaveManager::read_region(const RegionCoord& region, const std::vector<ChunkCoord>* requested,
                                               const ChunkSnapshotLoadTimingRecorder& timing) {
    const auto lock = region_lock(region);
    std::lock_guard guard(*lock);
    RegionRead read;
    if (!region_file_exists(region, read.timing, true)) {
        if (timing) {
            timing(read.timing);
        }
        return {};
    }
    const auto copy_out = [&](const RegionChunks& chunks) {
        ChunkSnapshotMap result;
        if (requested == nullptr) {
            for (const auto& [coord, snapshot] : chunks) {
                result.emplace(coord, *snapshot);
            }
            return result;
        }
        for (const ChunkCoord& coord : *requested) {
            if (const auto it = chunks.find(coord); it != chunks.end()) {
                result.emplace(coord, *it->second);
            }
        }
        return result;
    };
    if (const auto cached = cached_region(region)) {
        Clock::time_point start = Clock::now();
        ChunkSnapshotMap result = copy_out(*cached);
        read.timing.copy_seconds = seconds_since(start);
        if (timing) {
            timing(read.timing);
        }
        return result;
    }
    // A column's share of one region fills the cache; larger reads would only churn it.
    const bool cache = requested != nullptr && requested->size() <= static_cast<std::size_t>(REGION_CHUNKS_PER_AXIS);
    std::set<ChunkCoord> wanted;
    if (requested != nullptr && !cache) {
        wanted.insert(requested->begin(), requested->end());
        read.wanted = &wanted;
    }
    if (!cache) {
        // Nothing is kept: each wanted row goes straight into the caller's snapshot.
        ChunkSnapshotMap result;
        read.into = &result;
        decode_region_file(region, read);
        if (timing) {
            timing(read.timing);
        }
        return result;
    }
    RegionChunks chunks = decode_region_file(region, read);
    Clock::time_point start = Clock::now();
    ChunkSnapshotMap result = copy_out(chunks);
    read.timing.copy_seconds += seconds_since(start);
    remember_region(region, std::make_shared<const RegionChunks>(std::move(chunks)));
    if (timing) {
        timing(read.timing);
    }
    return result;
}

ChunkSnapshotMap WorldSaveManager::load_chunk_snapshots(std::span<const ChunkCoord> coords,
                                                        const ChunkSnapshotLoadTimingRecorder& timing) {
    std::vector<RegionCoord> order;
    std::unordered_map<RegionCoord, std::vector<ChunkCoord>, RegionCoordHash> by_region;
    std::set<ChunkCoord> seen;
    for (const ChunkCoord& coord : coords) {
        if (!seen.insert(coord).second) {
            continue;
        }
        const RegionCoord region = chunk_region_coord(coord);
        auto [it, inserted] = by_region.try_emplace(region);
        if (inserted) {
            order.push_back(region);
        }
        it->second.push_back(coord);
    }
    ChunkSnapshotMap result;
    for (const RegionCoord& region : order) {
        try {
            result.merge(read_region(region, &by_region[region], timing));
        } catch (const SaveLoadError&) {
            // A region that cannot be read holds no saved chunks; they are generated again.
        }
    }
    return result;
}

std::optional<ChunkSnapshot> WorldSaveManager::load_chunk_snapshot(const ChunkCoord& coord,
                                                                   const ChunkSnapshotLoadTimingRecorder& timing) {
    auto found = load_chunk_snapshots(std::span(&coord, 1), timing);
    if (found.empty()) {
        return std::nullopt;
    }
    return std::move(found.begin()->second);
}

ChunkSnapshotMap WorldSaveManager::load_region_chunk_snapshots(const RegionCoord& region) {
    return read_region(region, nullptr, {});
}

bool WorldSaveManager::chunk_snapshot_exists(const ChunkCoord& coord) {
    return load_chunk_snapshot(coord).has_value();
}

RegionChunks WorldSaveManager::current_region_chunks(const RegionCoord& region) {
    if (const auto cached = cached_region(region)) {
        return *cached;
    }
    // A save never trusts the missing-region set: writing over a file it has not read would
    // drop that file's chunks, and one check per save costs little.
    RegionRead read;
    if (!region_file_exists(region, read.timing, false)) {
        return {};
    }
    try {
        return decode_region_file(region, read);
    } catch (const InvalidRegionFile& error) {
        move_corrupt_region_aside(region, error);
        return {};
    }
}

void WorldSaveManager::move_corrupt_region_aside(const RegionCoord& region, const std::exception& reason) {
    const fs::path path = region_file_path(region);
    fs::path aside;
    try {
        aside = move_entry_aside(path, ".corrupt");
    } catch (const fs::filesystem_error&) {
        std::throw_with_nested(SaveLoadError("Could not write region file: " + path.string()));
    }
    log_to_channel(LogLevel::Warning, fmt::format("Region file {} could not be loaded ({}); moved it to {} before "
                                                  "saving over it.",
                                                  path.string(), reason_with_cause(reason), aside.string()));
}

void WorldSaveManager::write_region_file(const RegionCoord& region, const RegionChunks& chunks) {
    const fs::path path = region_file_path(region);
    // One buffer per saving thread: steady saving allocates nothing per region.
    thread_local std::string encoded;
    try {
        encode_region_file_into(region, chunks, encoded);
        write_file_atomically(path, encoded, hooks_);
    } catch (const std::exception&) {
        std::throw_with_nested(SaveLoadError("Could not write region file: " + path.string()));
    }
}

void WorldSaveManager::save_region_chunk_snapshots(std::span<const ChunkSnapshot> snapshots) {
    std::vector<RegionCoord> order;
    std::unordered_map<RegionCoord, RegionChunks, RegionCoordHash> by_region;
    for (const ChunkSnapshot& snapshot : snapshots) {
        const RegionCoord region = chunk_region_coord(snapshot.coord);
        auto [it, inserted] = by_region.try_emplace(region);
        if (inserted) {
            order.push_back(region);
        }
        it->second[snapshot.coord] = std::make_shared<const ChunkSnapshot>(snapshot);
    }
    for (const RegionCoord& region : order) {
        const auto lock = region_lock(region);
        std::lock_guard guard(*lock);
        RegionChunks merged = current_region_chunks(region);
        for (auto& [coord, snapshot] : by_region[region]) {
            merged[coord] = std::move(snapshot);
        }
        write_region_file(region, merged);
        remember_region(region, std::make_shared<const RegionChunks>(std::move(merged)));
    }
    if (!order.empty()) {
        sync_folder(regions_dir_);
    }
}

void WorldSaveManager::save_chunk_snapshot(const ChunkSnapshot& snapshot) {
    save_region_chunk_snapshots(std::span(&snapshot, 1));
}

// --- commits of chunks with world.json ---

fs::path WorldSaveManager::stage_region_file(const RegionCoord& region, const RegionChunks& chunks) {
    const fs::path path = region_file_path(region);
    thread_local std::string encoded;
    try {
        encode_region_file_into(region, chunks, encoded);
        return write_temporary_file(path, encoded, hooks_);
    } catch (const std::exception&) {
        std::throw_with_nested(SaveLoadError("Could not write region file: " + path.string()));
    }
}

void WorldSaveManager::commit_chunk_snapshots(std::span<const ChunkSnapshot> snapshots, const Json& world_metadata) {
    const std::string metadata_text =
        world_metadata_text_to_write(completed_world_metadata(world_metadata), world_metadata_path_);
    finish_unfinished_commit();
    // Ordered by region, so the locks of a batch are always taken in one order.
    std::map<RegionCoord, RegionChunks> by_region;
    for (const ChunkSnapshot& snapshot : snapshots) {
        by_region[chunk_region_coord(snapshot.coord)][snapshot.coord] = std::make_shared<const ChunkSnapshot>(snapshot);
    }
    std::vector<std::shared_ptr<std::recursive_mutex>> locks;
    std::vector<std::unique_lock<std::recursive_mutex>> held;
    std::vector<std::pair<fs::path, fs::path>> moves;
    std::vector<std::pair<RegionCoord, std::shared_ptr<const RegionChunks>>> merged_regions;
    try {
        for (auto& [region, chunks] : by_region) {
            locks.push_back(region_lock(region));
            held.emplace_back(*locks.back());
            RegionChunks merged = current_region_chunks(region);
            for (auto& [coord, snapshot] : chunks) {
                merged[coord] = std::move(snapshot);
            }
            moves.emplace_back(stage_region_file(region, merged), region_file_path(region));
            merged_regions.emplace_back(region, std::make_shared<const RegionChunks>(std::move(merged)));
        }
        try {
            moves.emplace_back(write_temporary_file(world_metadata_path_, metadata_text, hooks_),
                               world_metadata_path_);
        } catch (const std::exception&) {
            std::throw_with_nested(SaveLoadError("Could not write JSON file: " + world_metadata_path_.string()));
        }
    } catch (...) {
        for (const auto& [temporary, target] : moves) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
        }
        throw;
    }
    try {
        apply_commit(moves);
    } catch (...) {
        // Some moves may be made, or made later by finish_unfinished_commit: what the cache holds
        // may no longer be the disk's, so the next read or merge reads the disk. The locks are
        // still held, so no read sees the files between.
        for (const auto& [region, merged] : merged_regions) {
            forget_region(region);
        }
        throw;
    }
    for (auto& [region, merged] : merged_regions) {
        remember_region(region, std::move(merged));
    }
}

// Made under the locks of its regions, which are then read from the disk again: a read between
// the failed commit and now cached what the disk held before these moves.
void WorldSaveManager::finish_unfinished_commit() {
    if (unfinished_commit_.empty()) {
        return;
    }
    std::set<RegionCoord> regions;
    for (const auto& [temporary, target] : unfinished_commit_) {
        if (const auto region = region_coord_for_file_name(target.filename().string())) {
            regions.insert(*region);
        }
    }
    std::vector<std::shared_ptr<std::recursive_mutex>> locks;
    std::vector<std::unique_lock<std::recursive_mutex>> held;
    for (const RegionCoord& region : regions) {
        locks.push_back(region_lock(region));
        held.emplace_back(*locks.back());
    }
    const auto forget_regions = [&] {
        for (const RegionCoord& region : regions) {
            forget_region(region);
        }
    };
    try {
        make_commit_moves(unfinished_commit_, MissingStagedFile::CountsAsMoved);
    } catch (...) {
        forget_regions();
        throw;
    }
    forget_regions();
    remove_commit_record();
    unfinished_commit_.clear();
}

namespace {

bool staged_file_present(const fs::path& temporary) {
    std::error_code error;
    return fs::symlink_status(temporary, error).type() == fs::file_type::regular;
}

[[noreturn]] void throw_staged_file_missing(const fs::path& temporary, SaveLoadError failure) {
    try {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                "Staged file is missing: " + temporary.string());
    } catch (const std::system_error&) {
        std::throw_with_nested(std::move(failure));
    }
}

SaveLoadError commit_move_error(const fs::path& target, const fs::path& world_metadata_path) {
    return SaveLoadError(target == world_metadata_path ? "Could not write JSON file: " + target.string()
                                                       : "Could not write region file: " + target.string());
}

const std::pair<fs::path, fs::path>* first_missing_staged_file(const std::vector<std::pair<fs::path, fs::path>>& moves) {
    const auto lost = std::find_if(moves.begin(), moves.end(), [](const auto& move) { return !staged_file_present(move.first); });
    return lost == moves.end() ? nullptr : &*lost;
}

}  // namespace

void WorldSaveManager::apply_commit(const std::vector<std::pair<fs::path, fs::path>>& moves) {
    if (moves.size() == 1) {
        // One file is replaced atomically on its own; a list would only cost syncs.
        try {
            make_commit_moves(moves, MissingStagedFile::Fails);
        } catch (...) {
            std::error_code ignored;
            fs::remove(moves.front().first, ignored);
            throw;
        }
        return;
    }
    Json rows = Json::array();
    for (const auto& [temporary, target] : moves) {
        rows.push_back(Json{{"from", temporary.lexically_relative(world_dir_).generic_string()},
                            {"to", target.lexically_relative(world_dir_).generic_string()}});
    }
    try {
        // The staged files must be durable before the list that makes them the save.
        sync_folder(regions_dir_);
        sync_folder(world_dir_);
        write_json_atomically(world_dir_ / SAVE_COMMIT_FILE_NAME, Json{{"moves", std::move(rows)}}, hooks_);
        sync_folder(world_dir_);
    } catch (...) {
        for (const auto& [temporary, target] : moves) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
        }
        throw;
    }
    if (const auto lost = first_missing_staged_file(moves)) {
        // Lost before any move (another process cleared the world's temporaries): the old save is
        // still whole, and finishing this list later would replace only part of it. The list goes
        // first, so an interruption here leaves at worst what finishing it would have left.
        remove_commit_record();
        for (const auto& [temporary, target] : moves) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
        }
        throw_staged_file_missing(lost->first, commit_move_error(lost->second, world_metadata_path_));
    }
    try {
        make_commit_moves(moves, MissingStagedFile::Fails);
    } catch (...) {
        unfinished_commit_ = moves;
        throw;
    }
    remove_commit_record();
}

void WorldSaveManager::make_commit_moves(const std::vector<std::pair<fs::path, fs::path>>& moves,
                                         MissingStagedFile missing) {
    const auto move_error = [this](const fs::path& target) { return commit_move_error(target, world_metadata_path_); };
    for (const auto& [temporary, target] : moves) {
        if (missing == MissingStagedFile::Fails && !staged_file_present(temporary)) {
            throw_staged_file_missing(temporary, move_error(target));
        }
        std::error_code absent;
        // Made before an interruption: the target already holds it. The entry itself is judged,
        // never what a link names.
        if (missing == MissingStagedFile::CountsAsMoved &&
            fs::symlink_status(temporary, absent).type() == fs::file_type::not_found) {
            continue;
        }
        try {
            replace_atomically(temporary, target, hooks_);
        } catch (const std::exception&) {
            std::throw_with_nested(move_error(target));
        }
    }
    sync_folder(regions_dir_);
    sync_folder(world_dir_);
}

// Once the moves are made the list only repeats them; a failed removal is harmless.
void WorldSaveManager::remove_commit_record() const {
    std::error_code ignored;
    fs::remove(world_dir_ / SAVE_COMMIT_FILE_NAME, ignored);
}

void WorldSaveManager::finish_interrupted_commit(const PendingSaveCommit& pending) {
    const fs::path record_path = world_dir_ / SAVE_COMMIT_FILE_NAME;
    if (!pending.present) {
        return;
    }
    if (pending.invalid_reason) {
        // Not written by a commit, or not one that can be finished: nothing in it is trusted,
        // and its temporary files go.
        try {
            const fs::path aside = move_entry_aside(record_path, ".invalid");
            log_to_channel(LogLevel::Warning, fmt::format("Save commit list {} is invalid ({}); moved it to {}.",
                                                          record_path.string(), *pending.invalid_reason, aside.string()));
        } catch (const fs::filesystem_error& error) {
            // Left in place it is judged the same way at every opening, and the next commit's
            // own list replaces it.
            log_to_channel(LogLevel::Warning, fmt::format("Save commit list {} is invalid ({}); it could not be moved "
                                                          "aside ({}) and is not used.",
                                                          record_path.string(), *pending.invalid_reason, error.what()));
        }
        return;
    }
    try {
        make_commit_moves(pending.moves, MissingStagedFile::CountsAsMoved);
    } catch (const std::exception&) {
        std::throw_with_nested(SaveLoadError("Could not finish the interrupted save: " + record_path.string()));
    }
    remove_commit_record();
    log_to_channel(LogLevel::Info, "Finished the save that an ended process left in progress in " + world_dir_.string() + ".");
}

// --- mob pages ---

fs::path WorldSaveManager::mob_state_page_path(MobPageId page_id) const {
    return voxmire::mob_state_page_path(mobs_dir_, page_id);
}

void WorldSaveManager::save_mob_state_pages(std::span<const MobStatePageSnapshot> snapshots) {
    save_mob_state_pages_in(mobs_dir_, snapshots, hooks_);
    if (!snapshots.empty()) {
        sync_folder(mobs_dir_);
    }
}

std::vector<Json> WorldSaveManager::load_mob_state_metadata() { return load_mob_state_pages_in(mobs_dir_); }

}  // namespace voxmire
