// The save folder of one world: "world.json", the region files of saved chunks and the mob
// page files, under {save root}/{world name}/, and "session.lock", which the running game
// holds locked so that no second game writes the same world.
//
// One manager exists per run, created at start-up before the scene and shared by the start-up
// policy, the scene, the chunk snapshot saver, the chunk loaders and the mob page saver.
// world.json is read and written on the main thread only. Region operations may be called
// from any thread at once: each region has a re-entrant lock held for a whole read or merge;
// the lock table, the region cache (with the missing-region set) and the read counter each
// have their own lock, taken only inside a region lock and never together.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/atomic_file.hpp"
#include "core/folder_lock.hpp"
#include "world/chunk_save_store.hpp"
#include "world/chunk_snapshot.hpp"
#include "world/chunk_snapshot_reader.hpp"
#include "world/chunk_snapshot_load_timing.hpp"
#include "world/chunk_snapshot_store.hpp"
#include "world/mobs/mob_state_page_store.hpp"
#include "world/region_file.hpp"
#include "world/world_metadata.hpp"

namespace voxmire {

inline constexpr std::string_view WORLD_METADATA_FILE_NAME = "world.json";
inline constexpr std::string_view REGIONS_FOLDER_NAME = "regions";
inline constexpr std::string_view MOBS_FOLDER_NAME = "mobs";
inline constexpr std::string_view WORLD_LOCK_FILE_NAME = "session.lock";
// The moves of a commit in progress (temporary file over target, relative to the world folder),
// written once every new file is complete: a commit interrupted after it is finished at the next
// opening, one interrupted before it leaves only temporary files.
inline constexpr std::string_view SAVE_COMMIT_FILE_NAME = "save_commit.json";

// The largest world.json read, and written: a save whose text would be larger fails and writes
// nothing, and a file is judged by the size the game would write it at (one value per line), so
// a world that opens can be saved again. A play save rebuilds the record from the game's state,
// which grows only with the placed items, bounded by WORLD_PLACED_ITEMS_MAX: at their longest
// (a torch row with a cell of three 64-bit extremes and a face holding -1 takes 216 bytes, one
// byte more per letter of a longer item name) the 16,384 rows take 3,538,946 bytes, the player
// row with every number at its longest and all 60 inventory slots named "cobblestone" 6,311, the
// rest (seed, versions, time, a 48-letter world name, chunk size) under 400: 3,545,560 bytes in
// all, 85 % of this. The opening refuses the rest (more items than the limit, a record whose
// mobs would not fit once moved to their pages). It also bounds what the launch check and the
// opening cost, each parsing the whole file: a crafted text of tiny values parses into some 25
// times its size (one allocation per value), about 100 MB and half a second here at 4 MiB.
inline constexpr std::uint64_t WORLD_METADATA_MAX_BYTES = std::uint64_t{4} << 20;
// The largest commit list read. It holds one row per region of a commit plus world.json: the
// chunk saver commits at most SAVE_BATCH_MAX_REQUESTS (1024) chunks at once, and a row takes
// under 256 bytes (two region paths of 64-bit coordinates, one with a process and thread id), so
// a list stays under 300 KiB. A larger one is refused as invalid, which keeps the previous save.
inline constexpr std::uint64_t SAVE_COMMIT_MAX_BYTES = std::uint64_t{4} << 20;

// Read only. A world folder may come from anyone: SaveLoadError "World folder entry '{name}' must
// be a plain folder, not a link or another kind of entry: {path}" when "regions" or "mobs" is
// not a folder, and "World folder entry '{name}' must be a regular file, not a link, a folder or
// another kind of entry: {path}" when "world.json", SAVE_COMMIT_FILE_NAME or WORLD_LOCK_FILE_NAME
// is not a regular file, each judged as the entry itself, never where a link points; SaveLoadError
// "Could not read world folder entry '{name}': {path}" when its status cannot be read. Absent
// entries pass. The world folder's own entry is judged first, by check_world_folder_itself.
void check_world_folder_entries(const std::filesystem::path& world_dir);
// Read only, for a world no manager of this process has opened: SaveLoadError with the
// manager's own message when another running game holds the world's lock, and the entry
// message above when the lock entry or the world folder itself is not what it claims. Creates
// nothing; a world folder without a lock file has no holder.
void check_world_folder_not_in_use(const std::filesystem::path& world_dir);
// Reads and validates a world.json as load_world_metadata does, without a manager.
nlohmann::ordered_json read_world_metadata(const std::filesystem::path& world_metadata_path,
                                           const WorldMetadataValidator& validator);

// The commit list of a world folder as the folder's next opening judges it, read without changing
// anything. The opening makes the moves of a usable list and moves any other aside.
struct PendingSaveCommit {
    bool present = false;
    // Why the list is not usable; absent for a usable list.
    std::optional<std::string> invalid_reason;
    // (temporary, target) under the world folder, for a usable list.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
};
// Usable: a regular file of at most SAVE_COMMIT_MAX_BYTES holding {"moves": [...]} whose rows
// each move "{target}.{pid}.{thread id}.tmp" to "world.json" or to "regions/{name}" with a name
// region_file_name writes, each target named once, and whose temporary files are regular files
// or gone (already moved), none over a folder. Anything else is not written by a commit, or
// cannot be finished. A list that cannot be read (an I/O error, not a refused entry), or a
// staged file of a usable one that does not open for reading, throws world_file_cannot_be_read's
// SaveLoadError instead: the list may hold the newest save half moved.
PendingSaveCommit read_pending_save_commit(const std::filesystem::path& world_dir);
// The world.json the folder's next opening loads: the one a usable pending list stages when
// its temporary file is there, else "world.json".
std::filesystem::path world_metadata_path_after_opening(const std::filesystem::path& world_dir);

class WorldSaveManager : public ChunkSaveStore, public MobStatePageStore {
public:
    // Validates the name (ArgumentError of WorldNameValidator) and the size (ArgumentError
    // "chunk_size must be greater than zero.", tested first), refuses a folder that is itself,
    // or whose entries are, not what they claim (check_world_folder_entries; nothing is written
    // then), creates the world folder, takes the world's lock (SaveLoadError naming the folder
    // when another running game holds it; nothing else is written then), when this process did
    // not hold the lock already refuses what cannot be read (check_world_folder_readable,
    // read_pending_save_commit; nothing else is written then), creates "regions" and "mobs" (a
    // filesystem error passes unchanged) and, on that first opening again, finishes a commit
    // that a crash interrupted (SaveLoadError "Could not finish the interrupted save: {path}"; a
    // list read_pending_save_commit finds unusable is moved aside to "{list}.invalid"
    // (".invalid.1", ... when taken) with a warning instead), removes what
    // the game's own writes left in the three folders ("{file it writes there}.{pid}.{thread
    // id}.tmp", whatever kind of entry bears the name), and then moves each mob page the load
    // would refuse aside to "{page}.corrupt" (".corrupt.1", ... when taken) with a warning, the
    // world opening without its mobs (SaveLoadError when a page that opened cannot be read). Main
    // thread, before any loader or saver thread of this world exists. The lock
    // is held until the manager is destroyed. The save root defaults to user_saves_dir().
    // `hooks` carries the moves, waits and folder syncs of every atomic write.
    explicit WorldSaveManager(std::string_view world_name, std::int64_t chunk_size = CHUNK_SIZE,
                              std::optional<std::filesystem::path> save_root = std::nullopt,
                              AtomicReplaceHooks hooks = default_atomic_replace_hooks());
    ~WorldSaveManager() override;
    WorldSaveManager(const WorldSaveManager&) = delete;
    WorldSaveManager& operator=(const WorldSaveManager&) = delete;

    const std::string& world_name() const { return world_name_; }
    std::int64_t chunk_size() const { return chunk_size_; }
    const WorldMetadataValidator& metadata_validator() const { return metadata_validator_; }
    const std::filesystem::path& save_root() const { return save_root_; }
    const std::filesystem::path& world_dir() const { return world_dir_; }
    const std::filesystem::path& regions_dir() const { return regions_dir_; }
    const std::filesystem::path& mobs_dir() const { return mobs_dir_; }
    const std::filesystem::path& world_metadata_path() const { return world_metadata_path_; }
    const AtomicReplaceHooks& replace_hooks() const { return hooks_; }

    // --- world.json (main thread only) ---
    // SaveLoadError "Could not read world metadata: {path}" when the status cannot be read.
    bool world_metadata_exists() const;
    // The validated object with all its members. SaveLoadError (or UnsupportedWorldFormatError)
    // when the file is missing, unreadable, not a JSON object or fails validation.
    nlohmann::ordered_json load_world_metadata() const;
    // Appends "format_version", "world_name" and "chunk_size" where missing, validates the
    // copy and writes it, then syncs the folder; a validation failure writes nothing.
    void save_world_metadata(const nlohmann::ordered_json& metadata);
    // Moves the world folder of format `stored_format_version` aside, whole (only a plain folder,
    // as check_world_folder_itself judges it), to
    // "{world}.format{N}.bak" (".bak.1", ".bak.2", ... when taken), logs a warning naming both
    // folders, creates the world folder anew with empty "regions" and "mobs", and forgets
    // every region lock, cached region, missing region and the read count. Only before any
    // loader or saver thread exists. Returns the backup folder. SaveLoadError "Could not reset
    // world save: {dir}".
    std::filesystem::path reset_world(std::int64_t stored_format_version);

    // --- region files (any thread) ---
    RegionCoord chunk_region_coord(const ChunkCoord& coord) const { return chunk_region_coord_for_chunk_coord(coord); }
    std::filesystem::path region_file_path(const RegionCoord& region) const;
    // Whether "regions" holds a file ending in ".npz" (temporary files do not).
    bool has_region_files() const;

    // Merges the snapshots into their region files (a later snapshot of a coordinate wins),
    // region by region in the order of each region's first snapshot, then syncs the folder; a
    // failure stops at that region with the earlier regions written. A region entry that fails
    // validation, or that no read takes (a link, a FIFO, a folder, a file over
    // REGION_FILE_MAX_BYTES), is first moved aside, the entry itself, to "{name}.npz.corrupt"
    // (".corrupt.1", ... when taken) with a warning; a regular file that cannot be read (an I/O
    // error) fails the save without writing.
    void save_region_chunk_snapshots(std::span<const ChunkSnapshot> snapshots) override;
    void save_chunk_snapshot(const ChunkSnapshot& snapshot);
    // The snapshots merged into their region files and the world metadata (completed and
    // validated as save_world_metadata does, before anything is written) as one commit: every
    // new file is written to its temporary file first, the list of moves is saved, then the
    // moves are made. Killed at any moment, the folder holds the old files or, once opened
    // again, all the new ones. One thread at a time (the chunk saver's, or the main thread's
    // flush while the saver is idle); holds the region locks
    // of the batch, in order, until the moves are made. SaveLoadError as the single writes give;
    // a staged file gone before its move (another process at work) fails the commit too: gone
    // before the first move, the commit is dropped (list and staged files removed, the old save
    // whole); gone after a move, the list stays for the next opening. Moves a failed commit left
    // unmade are made first by the next commit of this manager; until then, and after, reads and
    // merges of the regions a failed commit touched take them from the disk, never the cache.
    void commit_chunk_snapshots(std::span<const ChunkSnapshot> snapshots,
                                const nlohmann::ordered_json& world_metadata) override;

    // The saved chunks among `coords`; a region that cannot be read counts as holding none.
    // `timing` is called once per region read that ends without an error.
    // Every read trusts its data as far as the region file's validation goes and takes the
    // timing recorder, so the reader's capability answers are all yes.
    ChunkSnapshotMap load_chunk_snapshots(std::span<const ChunkCoord> coords,
                                          const ChunkSnapshotLoadTimingRecorder& timing = {}) override;
    std::optional<ChunkSnapshot> load_chunk_snapshot(const ChunkCoord& coord,
                                                     const ChunkSnapshotLoadTimingRecorder& timing = {}) override;
    // Every snapshot a load hands out is the caller's own copy, free to adopt.
    bool returns_detached_chunk_snapshots() const override { return true; }
    bool can_time_single_loads() const override { return true; }
    bool can_load_batches() const override { return true; }
    bool can_time_batch_loads() const override { return true; }
    std::optional<RegionCoord> chunk_region_of(const ChunkCoord& coord) const override { return chunk_region_coord(coord); }
    std::optional<bool> probe_region_files() const override { return has_region_files(); }
    // Every chunk of one region; errors pass to the caller.
    ChunkSnapshotMap load_region_chunk_snapshots(const RegionCoord& region);
    // Whether the chunk's region file holds it; false when the region cannot be read.
    bool chunk_snapshot_exists(const ChunkCoord& coord);

    // Archive openings attempted so far (always present for this store).
    std::optional<std::int64_t> region_file_read_count() const override;

    // --- mob pages (the "MobSaver" thread and the main thread, never on one page at once) ---
    std::filesystem::path mob_state_page_path(MobPageId page_id) const;
    void save_mob_state_pages(std::span<const MobStatePageSnapshot> snapshots) override;
    std::vector<nlohmann::ordered_json> load_mob_state_metadata() override;

private:
    struct RegionRead;
    std::shared_ptr<std::recursive_mutex> region_lock(const RegionCoord& region);
    // The chunks of one region, under its lock; `requested` absent means all of them.
    ChunkSnapshotMap read_region(const RegionCoord& region, const std::vector<ChunkCoord>* requested,
                                 const ChunkSnapshotLoadTimingRecorder& timing);
    // Existence through the missing-region set when trusted, else the file system (timed).
    bool region_file_exists(const RegionCoord& region, ChunkSnapshotLoadTiming& timing, bool trust_missing_set);
    // Reads, validates and decodes the region file, timing each phase.
    RegionChunks decode_region_file(const RegionCoord& region, RegionRead& read);
    RegionChunks current_region_chunks(const RegionCoord& region);
    void write_region_file(const RegionCoord& region, const RegionChunks& chunks);
    // The file's temporary copy, synced; SaveLoadError "Could not write region file: {path}".
    std::filesystem::path stage_region_file(const RegionCoord& region, const RegionChunks& chunks);
    // The metadata with the manager's members appended where missing, validated.
    nlohmann::ordered_json completed_world_metadata(const nlohmann::ordered_json& metadata) const;
    // Saves the moves (temporary, target) as SAVE_COMMIT_FILE_NAME, then makes them and
    // removes the list.
    void apply_commit(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& moves);
    // What a staged file that is not there means: in a live commit nobody else may touch the
    // staged files, so it was lost (SaveLoadError naming the target); only a list a commit left
    // unfinished may have been partly moved.
    enum class MissingStagedFile { Fails, CountsAsMoved };
    void make_commit_moves(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& moves,
                           MissingStagedFile missing);
    void finish_interrupted_commit(const PendingSaveCommit& pending);
    // Makes the moves of unfinished_commit_, if any, and forgets it. Committing thread.
    void finish_unfinished_commit();
    void remove_commit_record() const;
    void move_corrupt_region_aside(const RegionCoord& region, const std::exception& reason);
    // Whether this call took the lock rather than sharing one this process held already.
    bool lock_world_folder();
    // SaveLoadError "Could not sync save folder: {folder}" with the cause.
    void sync_folder(const std::filesystem::path& folder) const;
    void remove_crash_leftovers() const;
    // Moves every mob page the load would refuse (InvalidMobPageError) aside to
    // "{page}.corrupt" with a warning; an I/O error fails the opening.
    void keep_damaged_mob_pages_aside() const;

    std::shared_ptr<const RegionChunks> cached_region(const RegionCoord& region);
    void remember_region(const RegionCoord& region, std::shared_ptr<const RegionChunks> chunks);
    // Drops the region from the cache and the missing-region set; its next read is the disk's.
    // Under the region's lock.
    void forget_region(const RegionCoord& region);
    bool region_known_missing(const RegionCoord& region);
    void mark_region_missing(const RegionCoord& region);
    void count_region_read();

    std::string world_name_;
    std::int64_t chunk_size_;
    WorldMetadataValidator metadata_validator_;
    std::filesystem::path save_root_;
    std::filesystem::path world_dir_;
    std::filesystem::path regions_dir_;
    std::filesystem::path mobs_dir_;
    std::filesystem::path world_metadata_path_;
    AtomicReplaceHooks hooks_;
    std::shared_ptr<FolderLock> world_lock_;
    // The moves of a commit whose moves failed after its list was saved; the next commit makes
    // them first, so that its own temporary files never meet the old list. Committing thread.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> unfinished_commit_;

    std::mutex region_lock_table_mutex_;
    std::unordered_map<RegionCoord, std::shared_ptr<std::recursive_mutex>, RegionCoordHash> region_locks_;

    std::mutex region_cache_mutex_;
    std::list<RegionCoord> region_cache_order_;  // most recently used first
    struct CacheEntry {
        std::shared_ptr<const RegionChunks> chunks;
        std::list<RegionCoord>::iterator order;
    };
    std::unordered_map<RegionCoord, CacheEntry, RegionCoordHash> region_cache_;
    std::unordered_set<RegionCoord, RegionCoordHash> missing_regions_;

    mutable std::mutex read_count_mutex_;
    std::int64_t region_read_count_ = 0;
};

}  // namespace voxmire
