/*
 * Reads, validates and writes the mob pages. Each page is one JSON file in the mobs directory,
 * named by its ID and holding a format version, the page ID and the records whose ID belongs to
 * that page. Writing and reading pass every record through the same validator, which rebuilds it
 * from its five known fields. MobStateSaver moves batches of page snapshots to a worker thread
 * started by the first queued batch. It returns one success per page or one failure per batch.
 * MobPageSaveTracker counts a revision per dirty page and the revision in flight, so a page leaves
 * the dirty set only when its latest revision is confirmed written.
 */
#include "world/mobs/mob_persistence.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "utils/errors.hpp"
#include "utils/json_nesting.hpp"
#include "core/logger.hpp"
#include "utils/thread_name.hpp"
#include "world/mobs/mob_kind.hpp"
#include "world/save_files.hpp"
#include "world/world_metadata.hpp"

namespace fs = std::filesystem;

namespace voxmire {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* SNAPSHOT_SOURCE = "mob page snapshot";

// A JSON integer (booleans are not) that fits a signed 64-bit value.
std::optional<std::int64_t> json_integer(const Json& value) {
    // nlohmann keeps non-negative integers as unsigned. A value above the signed maximum, such as
    // 2^63, cannot be an ID, so it is refused rather than wrapped.
    if (value.is_number_unsigned()) {
        const auto unsigned_value = value.get<std::uint64_t>();
        if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(unsigned_value);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

// Integers count too. isfinite refuses any NaN or infinity that a JSON value built in memory may
// hold.
bool finite_number(const Json& value) { return value.is_number() && std::isfinite(value.get<double>()); }

// Three finite numbers, as floats.
std::optional<Json> finite_triple(const Json* value) {
    if (value == nullptr || !value->is_array() || value->size() != 3) {
        return std::nullopt;
    }
    // Integer elements become floats, so [1, 2, 3] is stored as [1.0, 2.0, 3.0].
    Json result = Json::array();
    for (const Json& element : *value) {
        if (!finite_number(element)) {
            return std::nullopt;
        }
        result.push_back(element.get<double>());
    }
    return result;
}

const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

void validate_mob_page_id(MobPageId page_id) {
    if (page_id < 0) {
        throw SaveLoadError(fmt::format("Mob page ID must not be negative: {}", page_id));
    }
}

MobPageId stored_page_id(const Json* value) {
    // A null pointer means the key was absent, and it is reported as None. A non-integer such as
    // 1.5 fails the same way, and a negative integer fails in the page ID check.
    const std::optional<std::int64_t> page_id = value == nullptr ? std::nullopt : json_integer(*value);
    if (!page_id) {
        // The value as text: a string without quotes.
        const std::string text = value == nullptr    ? "None"
                                 : value->is_string() ? value->get<std::string>()
                                                      : json_literal_text(*value);
        throw SaveLoadError(fmt::format("Mob page ID must be an integer: {}", text));
    }
    validate_mob_page_id(*page_id);
    return *page_id;
}

std::string read_page_bytes(const fs::path& path) {
    // A RefusedFileError becomes an invalid-page error, while any other read failure stays a plain
    // SaveLoadError. This keeps a refused page apart from a failed read.
    try {
        return read_save_file_bytes(path, MOB_PAGE_MAX_BYTES);
    } catch (const RefusedFileError&) {
        std::throw_with_nested(InvalidMobPageError("Could not read mob page: " + path.string()));
    } catch (const std::exception&) {
        std::throw_with_nested(SaveLoadError("Could not read mob page: " + path.string()));
    }
}

Json read_page_object(const std::string& text, const fs::path& path) {
    Json page;
    // Malformed text and excessive nesting are reported alike as invalid JSON.
    try {
        page = parse_json_within_depth(text);
    } catch (const Json::exception&) {
        std::throw_with_nested(SaveLoadError("Mob page is not valid JSON: " + path.string()));
    } catch (const JsonNestingError&) {
        std::throw_with_nested(SaveLoadError("Mob page is not valid JSON: " + path.string()));
    }
    if (!page.is_object()) {
        throw SaveLoadError("Mob page must be a JSON object: " + path.string());
    }
    const Json* version = member(page, "format_version");
    // The optional comparison makes a missing, non-integer or different version fail alike.
    if (version == nullptr || json_integer(*version) != MOB_STORAGE_FORMAT_VERSION) {
        throw SaveLoadError("Unsupported mob page format: " + path.string());
    }
    return page;
}

// Use this only on validated rows, where "id" is present and is an integer.
std::int64_t record_id(const Json& record) { return record["id"].get<std::int64_t>(); }

}  // namespace

MobPageId mob_page_id_for_mob_id(std::int64_t mob_id) {
    if (mob_id < 0) {
        throw ArgumentError(fmt::format("Mob ID must not be negative: {}", mob_id));
    }
    // Integer division puts each run of MOB_STATES_PER_PAGE consecutive IDs on one page, starting
    // with IDs 0 up to MOB_STATES_PER_PAGE - 1 on page 0.
    return mob_id / MOB_STATES_PER_PAGE;
}

fs::path mob_state_page_path(const fs::path& mobs_dir, MobPageId page_id) {
    validate_mob_page_id(page_id);
    return mobs_dir / fmt::format("{}.json", page_id);
}

std::optional<MobPageId> mob_page_id_for_file_name(std::string_view name) {
    MobPageId page_id = 0;
    // from_chars reads only the leading digits, so "12.json" parses as 12 and formats back to the
    // same name. "012.json" also parses as 12 but formats as "12.json" and is refused. "+12.json"
    // fails to parse, and "-3.json" is negative.
    const auto parsed = std::from_chars(name.data(), name.data() + name.size(), page_id);
    // The round trip refuses every other spelling of the same number.
    if (parsed.ec != std::errc() || page_id < 0 || mob_state_page_path({}, page_id).filename().string() != name) {
        return std::nullopt;
    }
    return page_id;
}

Json validate_mob_metadata_record(const Json& record, MobPageId expected_page_id, const std::string& source) {
    // The checks run in a fixed order and the first failure is reported. The result is a fresh
    // object with exactly the five fields in fixed order; any extra input fields are dropped.
    if (!record.is_object()) {
        throw SaveLoadError(fmt::format("Mob record must be an object in {}.", source));
    }
    const Json* id_value = member(record, "id");
    const std::optional<std::int64_t> id = id_value == nullptr ? std::nullopt : json_integer(*id_value);
    // This is checked before the page lookup, because the lookup would raise ArgumentError rather
    // than SaveLoadError for a negative ID.
    if (!id || *id < 0) {
        throw SaveLoadError(fmt::format("Mob record has an invalid ID in {}.", source));
    }
    if (mob_page_id_for_mob_id(*id) != expected_page_id) {
        throw SaveLoadError(fmt::format("Mob {} does not belong to page {} in {}.", *id, expected_page_id, source));
    }
    const Json* kind = member(record, "kind");
    if (kind == nullptr || !kind->is_string() || !mob_kind_for_persisted_name(kind->get<std::string>())) {
        throw SaveLoadError(fmt::format("Mob {} has an invalid kind in {}.", *id, source));
    }
    const auto position = finite_triple(member(record, "position"));
    if (!position) {
        throw SaveLoadError(fmt::format("Mob {} has an invalid position in {}.", *id, source));
    }
    const auto color = finite_triple(member(record, "color"));
    if (!color) {
        throw SaveLoadError(fmt::format("Mob {} has an invalid color in {}.", *id, source));
    }
    const Json* size = member(record, "size");
    // Written as !(size > 0), so zero and negative sizes fail.
    if (size == nullptr || !finite_number(*size) || !(size->get<double>() > 0.0)) {
        throw SaveLoadError(fmt::format("Mob {} has an invalid size in {}.", *id, source));
    }
    return Json{{"id", *id}, {"kind", *kind}, {"position", *position}, {"size", size->get<double>()}, {"color", *color}};
}

void save_mob_state_pages_in(const fs::path& mobs_dir, std::span<const MobStatePageSnapshot> snapshots,
                             const AtomicReplaceHooks& hooks) {
    // Each snapshot is validated and then written with its own atomic replace. A failing snapshot
    // stops the loop, leaving the earlier pages written and the later ones untouched.
    std::set<MobPageId> pages_seen;
    for (const MobStatePageSnapshot& snapshot : snapshots) {
        validate_mob_page_id(snapshot.page_id);
        if (!pages_seen.insert(snapshot.page_id).second) {
            throw SaveLoadError(fmt::format("Duplicate mob page snapshot: {}", snapshot.page_id));
        }
        Json mobs = Json::array();
        std::set<std::int64_t> ids;
        for (const Json& record : snapshot.mobs) {
            Json validated = validate_mob_metadata_record(record, snapshot.page_id, SNAPSHOT_SOURCE);
            // This catches an ID repeated within one snapshot. IDs on other pages cannot collide,
            // because the validator ties each ID to its page.
            if (!ids.insert(record_id(validated)).second) {
                throw SaveLoadError(fmt::format("Duplicate persistent mob ID: {}", record_id(validated)));
            }
            mobs.push_back(std::move(validated));
        }
        const Json page{{"format_version", MOB_STORAGE_FORMAT_VERSION},
                        {"page_id", snapshot.page_id},
                        {"mobs", std::move(mobs)}};
        write_json_atomically(mob_state_page_path(mobs_dir, snapshot.page_id), page, hooks);
    }
}

std::map<MobPageId, fs::path> mob_state_page_files_in(const fs::path& mobs_dir) {
    // Files without a canonical page name are skipped, and the map orders pages by ID. A missing
    // or unreadable directory raises SaveLoadError.
    std::map<MobPageId, fs::path> pages;
    try {
        for (const auto& entry : fs::directory_iterator(mobs_dir)) {
            if (const auto page_id = mob_page_id_for_file_name(entry.path().filename().string())) {
                pages.emplace(*page_id, entry.path());
            }
        }
    } catch (const fs::filesystem_error&) {
        std::throw_with_nested(SaveLoadError("Could not read mob page: " + mobs_dir.string()));
    }
    return pages;
}

std::vector<Json> read_mob_state_page(const fs::path& path, MobPageId page_id) {
    // The read is kept outside the try, so a read failure keeps its own error type. Only the
    // content checks below are turned into InvalidMobPageError.
    const std::string text = read_page_bytes(path);
    std::vector<Json> records;
    try {
        const Json page = read_page_object(text, path);
        // The page ID inside the file must equal the one taken from its filename.
        if (stored_page_id(member(page, "page_id")) != page_id) {
            throw SaveLoadError("Mob page filename does not match its page ID: " + path.string());
        }
        const Json* mobs = member(page, "mobs");
        if (mobs == nullptr || !mobs->is_array()) {
            throw SaveLoadError("Mob page must contain a mob list: " + path.string());
        }
        std::set<std::int64_t> ids;
        for (const Json& record : *mobs) {
            Json validated = validate_mob_metadata_record(record, page_id, path.string());
            if (!ids.insert(record_id(validated)).second) {
                throw SaveLoadError(fmt::format("Duplicate persistent mob ID: {}", record_id(validated)));
            }
            records.push_back(std::move(validated));
        }
    } catch (const SaveLoadError& error) {
        // Every failure past the read is the page's own content.
        std::throw_with_nested(InvalidMobPageError(error.what()));
    }
    return records;
}

std::vector<Json> load_mob_state_pages_in(const fs::path& mobs_dir) {
    // An ID decides its page, so no ID is on two pages.
    std::vector<Json> records;
    for (const auto& [page_id, path] : mob_state_page_files_in(mobs_dir)) {
        std::vector<Json> page = read_mob_state_page(path, page_id);
        records.insert(records.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    }
    // Pages arrive in ID order, but rows within a page keep file order. The sort makes the whole
    // result ascend by ID.
    std::sort(records.begin(), records.end(), [](const Json& a, const Json& b) { return record_id(a) < record_id(b); });
    return records;
}

// --- MobStateSaver ---

MobStateSaver::MobStateSaver(MobStatePageStore* store) : store_(store) {}

MobStateSaver::~MobStateSaver() {
    // Closing the queue ends the worker's pop loop, so the join can finish.
    save_queue_.close();
    if (worker_.joinable()) {
        worker_.join();
    }
}

std::vector<Json> MobStateSaver::load_metadata() {
    if (store_ == nullptr) {
        return {};
    }
    return store_->load_mob_state_metadata();
}

// Without a store nothing is queued and no thread is started. The worker starts with the first
// non-empty batch and lives until destruction.
void MobStateSaver::queue_saves(std::vector<MobStateSaveRequest> requests) {
    if (requests.empty() || store_ == nullptr) {
        return;
    }
    if (!worker_.joinable()) {
        worker_ = std::thread([this] { run_saver_thread(); });
    }
    save_queue_.put(std::move(requests));
}

// This runs on the caller's thread: the worker calls it for each batch and flush for the final
// write. All of a batch's snapshots go to the store in one call.
void MobStateSaver::save_now(const std::vector<MobStateSaveRequest>& requests) {
    if (requests.empty() || store_ == nullptr) {
        return;
    }
    std::vector<MobStatePageSnapshot> snapshots;
    snapshots.reserve(requests.size());
    for (const MobStateSaveRequest& request : requests) {
        snapshots.push_back(request.snapshot);
    }
    store_->save_mob_state_pages(snapshots);
}

// Never blocks; it takes only the results already queued.
std::vector<MobStateSaveResult> MobStateSaver::drain_results() {
    std::vector<MobStateSaveResult> results;
    while (auto result = result_queue_.try_pop()) {
        results.push_back(std::move(*result));
    }
    return results;
}

void MobStateSaver::wait_for_queued_saves() { save_queue_.wait_until_done(); }

void MobStateSaver::run_saver_thread() {
    set_current_thread_name("MobSaver");
    // A batch succeeds or fails as a whole. On success each page gets its own result with its
    // revision, and on failure the entire batch returns with the error. task_done comes after the
    // results are queued, so once wait_for_queued_saves returns, every result is drainable.
    while (auto batch = save_queue_.pop()) {
        std::exception_ptr error;
        try {
            save_now(*batch);
        } catch (...) {
            error = std::current_exception();
        }
        // Outside the handler, and moved: the error is destroyed by the thread that drains it.
        if (error) {
            result_queue_.put(MobStateSaveFailure{std::move(*batch), std::move(error)});
        } else {
            for (const MobStateSaveRequest& request : *batch) {
                result_queue_.put(MobStateSaveSuccess{request.page_id, request.revision});
            }
        }
        save_queue_.task_done();
    }
}

// --- MobPageSaveTracker ---

void MobPageSaveTracker::mark_page_dirty(MobPageId page_id) { ++dirty_revisions_[page_id]; }

// After a failure the in-flight mark is cleared only if it still holds the failed revision, and
// the page stays dirty for the next attempt. After a success the dirty entry is cleared only if no
// mark came since the snapshot. For example, revision 3 written while the page is at 4 stays
// dirty.
std::vector<std::exception_ptr> MobPageSaveTracker::apply_results() {
    std::vector<std::exception_ptr> errors;
    for (MobStateSaveResult& result : saver_.drain_results()) {
        if (auto* failure = std::get_if<MobStateSaveFailure>(&result)) {
            for (const MobStateSaveRequest& request : failure->requests) {
                const auto in_flight = in_flight_revisions_.find(request.page_id);
                if (in_flight != in_flight_revisions_.end() && in_flight->second == request.revision) {
                    in_flight_revisions_.erase(in_flight);
                }
            }
            errors.push_back(failure->error);
            continue;
        }
        const auto& success = std::get<MobStateSaveSuccess>(result);
        const auto in_flight = in_flight_revisions_.find(success.page_id);
        if (in_flight != in_flight_revisions_.end() && in_flight->second == success.revision) {
            in_flight_revisions_.erase(in_flight);
        }
        const auto dirty = dirty_revisions_.find(success.page_id);
        if (dirty != dirty_revisions_.end() && dirty->second == success.revision) {
            dirty_revisions_.erase(dirty);
        }
    }
    return errors;
}

void MobPageSaveTracker::reconcile() {
    // Throws only the first error; the rest are dropped, though their in-flight marks were already
    // cleared.
    if (const std::vector<std::exception_ptr> errors = apply_results(); !errors.empty()) {
        std::rethrow_exception(errors.front());
    }
}

// A page whose current revision is already in flight is skipped, so repeated autosaves do not
// queue the same snapshot twice. A page dirtied again, say at revision 5 while 4 is in flight, is
// queued anew, and a late success for 4 then clears neither map.
std::size_t MobPageSaveTracker::queue_dirty_pages(const PageSnapshotSource& snapshot_for_page) {
    reconcile();
    std::vector<MobStateSaveRequest> requests;
    for (const auto& [page_id, revision] : dirty_revisions_) {
        const auto in_flight = in_flight_revisions_.find(page_id);
        if (in_flight != in_flight_revisions_.end() && in_flight->second == revision) {
            continue;
        }
        requests.push_back(MobStateSaveRequest{page_id, revision, snapshot_for_page(page_id)});
    }
    // Marks are set only after every snapshot is taken, so a throwing snapshot source leaves no
    // page marked in flight.
    for (const MobStateSaveRequest& request : requests) {
        in_flight_revisions_[request.page_id] = request.revision;
    }
    const std::size_t queued = requests.size();
    saver_.queue_saves(std::move(requests));
    return queued;
}

void MobPageSaveTracker::flush(const PageSnapshotSource& snapshot_for_page) {
    // Results are drained before and after the wait, so every background save has reported. The
    // pages still dirty, including any whose background write failed, are then written on this
    // thread.
    std::vector<std::exception_ptr> earlier_failures = apply_results();
    saver_.wait_for_queued_saves();
    for (std::exception_ptr& error : apply_results()) {
        earlier_failures.push_back(std::move(error));
    }
    std::vector<MobStateSaveRequest> requests;
    std::exception_ptr final_error;
    try {
        for (const auto& [page_id, revision] : dirty_revisions_) {
            requests.push_back(MobStateSaveRequest{page_id, revision, snapshot_for_page(page_id)});
        }
        saver_.save_now(requests);
    } catch (...) {
        final_error = std::current_exception();
    }
    // If the final write fails, no page is cleared from the dirty set.
    if (!final_error) {
        for (const MobStateSaveRequest& request : requests) {
            dirty_revisions_.erase(request.page_id);
        }
    }
    // Background failures are only logged, before the final write's error is rethrown.
    for (const std::exception_ptr& error : earlier_failures) {
        log_to_channel(LogLevel::Warning, "Background mob page save failed: " + describe_exception(error));
    }
    if (final_error) {
        std::rethrow_exception(final_error);
    }
}

void MobPageSaveTracker::reset() {
    // Forgets every dirty and in-flight revision without touching the saver's queues.
    dirty_revisions_.clear();
    in_flight_revisions_.clear();
}

// These are pages with a revision not yet confirmed written, including pages in flight.
std::vector<MobPageId> MobPageSaveTracker::dirty_pages() const {
    std::vector<MobPageId> pages;
    for (const auto& [page_id, revision] : dirty_revisions_) {
        pages.push_back(page_id);
    }
    return pages;
}

}  // namespace voxmire
