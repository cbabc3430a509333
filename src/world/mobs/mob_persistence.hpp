// Persistent mob records, stored in pages of 256 consecutive ids, one JSON file per page in
// the world's "mobs" folder ("{page_id}.json"), and the saver that writes page snapshots on
// its "MobSaver" thread.
//
// The mob manager owns the records and hands detached page snapshots over; MobPageSaveTracker
// is its bookkeeping of dirty and in-flight pages. Everything here is called on the main
// thread; the saver's thread touches only the store and its two queues.
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/atomic_file.hpp"
#include "utils/blocking_queue.hpp"
#include "utils/errors.hpp"
#include "world/mobs/mob_state_page_store.hpp"

namespace voxmire {

inline constexpr std::int64_t MOB_STATES_PER_PAGE = 256;
// The largest page file read. A record as the game writes it takes under 512 bytes (an id, a
// kind name and seven floats of at most 24 characters, one per line), so a full page is under
// 128 KiB; a file beyond eight times that was not written by the game.
inline constexpr std::uint64_t MOB_PAGE_MAX_BYTES = 1 << 20;

// The page of a mob id. ArgumentError "Mob ID must not be negative: {mob_id}".
MobPageId mob_page_id_for_mob_id(std::int64_t mob_id);
// A boolean or a fraction is no mob id.
template <typename T>
    requires std::same_as<T, bool> || std::floating_point<T>
MobPageId mob_page_id_for_mob_id(T) = delete;

struct MobStatePageSnapshot {
    MobPageId page_id = 0;
    // Record objects with "id", "kind", "position", "size" and "color", in page order.
    std::vector<nlohmann::ordered_json> mobs;
};

// The page file of a page id, in the given "mobs" folder.
std::filesystem::path mob_state_page_path(const std::filesystem::path& mobs_dir, MobPageId page_id);
// The page whose file mob_state_page_path names `name`; absent for any other name.
std::optional<MobPageId> mob_page_id_for_file_name(std::string_view name);

// A page file the game cannot take as a page, whatever is read again: not a regular file (a
// link, a FIFO, a folder), over MOB_PAGE_MAX_BYTES, or not a valid page (JSON, format, page ID,
// records). A regular file that cannot be read (an I/O error) fails as a plain SaveLoadError.
class InvalidMobPageError : public SaveLoadError {
public:
    using SaveLoadError::SaveLoadError;
    const char* kind() const noexcept override { return "SaveLoadError"; }
};

// The page files a load reads: the entries of `mobs_dir` named as mob_state_page_path names a
// page, by page ID. Any other entry (also "00.json" or "..json") is not a page. SaveLoadError
// "Could not read mob page: {mobs_dir}" when the folder cannot be listed.
std::map<MobPageId, std::filesystem::path> mob_state_page_files_in(const std::filesystem::path& mobs_dir);
// The validated records of page `page_id` from its file, never through a link and without
// blocking on a FIFO. InvalidMobPageError, or SaveLoadError for an I/O error.
std::vector<nlohmann::ordered_json> read_mob_state_page(const std::filesystem::path& path, MobPageId page_id);

// A record checked against its page; `source` names it in messages (the page file's path, or
// "mob page snapshot"). Returns a new record of the five members in order, every number but
// "id" as a float. Throws SaveLoadError.
nlohmann::ordered_json validate_mob_metadata_record(const nlohmann::ordered_json& record, MobPageId expected_page_id,
                                                    const std::string& source);

// The page files' side of the store, for WorldSaveManager.
void save_mob_state_pages_in(const std::filesystem::path& mobs_dir, std::span<const MobStatePageSnapshot> snapshots,
                             const AtomicReplaceHooks& hooks);
std::vector<nlohmann::ordered_json> load_mob_state_pages_in(const std::filesystem::path& mobs_dir);

struct MobStateSaveRequest {
    MobPageId page_id = 0;
    // The page's dirty revision, chosen by the caller.
    std::int64_t revision = 0;
    MobStatePageSnapshot snapshot;
};

struct MobStateSaveSuccess {
    MobPageId page_id = 0;
    std::int64_t revision = 0;
};

struct MobStateSaveFailure {
    // Every request of the failed batch, in order.
    std::vector<MobStateSaveRequest> requests;
    std::exception_ptr error;
};

using MobStateSaveResult = std::variant<MobStateSaveSuccess, MobStateSaveFailure>;

class MobStateSaver {
public:
    // Without a store nothing is saved or loaded. The store must outlive the saver.
    explicit MobStateSaver(MobStatePageStore* store = nullptr);
    // Writes every batch still queued, then joins the "MobSaver" thread.
    ~MobStateSaver();
    MobStateSaver(const MobStateSaver&) = delete;
    MobStateSaver& operator=(const MobStateSaver&) = delete;

    bool can_save() const { return store_ != nullptr; }
    // Every stored record (empty without a store); errors pass on.
    std::vector<nlohmann::ordered_json> load_metadata();
    // Queues the batch as one item for the thread, starting the thread on the first batch.
    void queue_saves(std::vector<MobStateSaveRequest> requests);
    // Writes the batch on the calling thread; errors pass on.
    void save_now(const std::vector<MobStateSaveRequest>& requests);
    // Every result available now, in the order the thread produced them.
    std::vector<MobStateSaveResult> drain_results();
    // Returns once every batch queued before the call has been written or has failed.
    void wait_for_queued_saves();

private:
    void run_saver_thread();

    MobStatePageStore* store_;
    BlockingQueue<std::vector<MobStateSaveRequest>> save_queue_;
    BlockingQueue<MobStateSaveResult> result_queue_;
    std::thread worker_;
};

// The mob manager's bookkeeping around the saver: a dirty revision per page, the revision in
// flight per page, reconciling results, and the blocking flush of the shutdown save.
class MobPageSaveTracker {
public:
    // A detached snapshot of a page's current records.
    using PageSnapshotSource = std::function<MobStatePageSnapshot(MobPageId)>;

    explicit MobPageSaveTracker(MobStateSaver& saver) : saver_(saver) {}

    void mark_page_dirty(MobPageId page_id);
    // Applies the available results; raises the first failure once all are applied. A success
    // clears a page only while its revision is current; a failure forgets the batch's
    // in-flight revisions, so the pages are queued again.
    void reconcile();
    // The autosave: reconciles, then queues one batch of the dirty pages not already in
    // flight. Returns the number of pages queued.
    std::size_t queue_dirty_pages(const PageSnapshotSource& snapshot_for_page);
    // The shutdown save: waits for the queued batches and writes every page still dirty on
    // this thread, those whose background save failed included, before any failure is
    // reported. Earlier background failures are then logged as warnings, not raised: this
    // write has repaired them, and raising would skip the world.json write that follows. An
    // error of this write itself is raised.
    void flush(const PageSnapshotSource& snapshot_for_page);

    std::vector<MobPageId> dirty_pages() const;
    // Forgets every dirty and in-flight revision: the population was replaced by a restore.
    void reset();

private:
    // Applies results; returns the failures' errors, in order, instead of raising them.
    std::vector<std::exception_ptr> apply_results();

    MobStateSaver& saver_;
    std::map<MobPageId, std::int64_t> dirty_revisions_;
    std::map<MobPageId, std::int64_t> in_flight_revisions_;
};

}  // namespace voxmire
