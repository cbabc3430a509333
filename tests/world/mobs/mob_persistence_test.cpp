/*
 * Tests mob persistence: how mob ids map to pages of 256, how WorldSaveManager writes, validates
 * and reads page files, how opening a world sets refused pages aside, and how MobStateSaver and
 * MobPageSaveTracker hand page snapshots to a store in the background. The file tests use a
 * temporary save folder and write raw page text beside saved pages to reach each error. The saver
 * tests use RecordingPageStore, whose call gate can hold, release or fail store calls so that
 * in-flight and failed batches can be staged. The tracker marks pages dirty, queues snapshots
 * taken from a source callback, and learns each outcome through reconcile or flush.
 */
#include "world/mobs/mob_persistence.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <fstream>
#include <optional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "utils/errors.hpp"
#include "utils/json_nesting.hpp"
#include "support/call_gate.hpp"
#include "support/folder_entries.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "world/mobs/mob_kind.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire {
namespace fs = std::filesystem;
namespace {

using Json = nlohmann::ordered_json;

// A valid record whose position, size and colour are given as integers, so the tests can check
// that they come back as floats.
Json mob(std::int64_t id, const char* kind = "pig") {
    return Json{{"id", id}, {"kind", std::string(kind)}, {"position", {1, 2.5, -3}}, {"size", 1}, {"color", {0.5, 0.25, 1}}};
}

// Takes the record by value and returns the copy with one key set or replaced.
Json with(Json record, const std::string& key, Json value) {
    record[key] = std::move(value);
    return record;
}

class MobPagesTest : public ::testing::Test {
protected:
    void write_page(const std::string& name, const std::string& text) {
        // Writes the text as it is into the mobs folder, bypassing every check of the writer.
        std::ofstream(manager_.mobs_dir() / name) << text;
    }
    std::string page_text(MobPageId page_id) { return read_file_bytes(manager_.mob_state_page_path(page_id)); }

    testing::TempDir dir_;
    WorldSaveManager manager_{"World", CHUNK_SIZE, dir_.path()};
};

// The concept holds only when mob_page_id_for_mob_id accepts the argument type, so the asserts
// below prove at compile time that a bool or a double id does not compile.
template <typename T>
concept MobIdArgument = requires(T id) { mob_page_id_for_mob_id(id); };
static_assert(MobIdArgument<std::int64_t> && MobIdArgument<int>);
static_assert(!MobIdArgument<bool> && !MobIdArgument<double>, "a boolean or a fraction is no mob id");

TEST(MobPageIdTest, PagesOf256Ids) {
    // Page p holds ids 256 × p to 256 × p + 255: 255 is still on page 0 and 256 starts page 1.
    EXPECT_EQ(mob_page_id_for_mob_id(0), 0);
    EXPECT_EQ(mob_page_id_for_mob_id(255), 0);
    EXPECT_EQ(mob_page_id_for_mob_id(256), 1);
    try {
        mob_page_id_for_mob_id(-1);
        FAIL();
    } catch (const ArgumentError& error) {
        EXPECT_STREQ(error.what(), "Mob ID must not be negative: -1");
    }
}

TEST_F(MobPagesTest, PageFileContent) {
    // Page 1 carries an unknown "extra" key, page 2 is empty and page 3 holds a chicken.
    const std::vector<MobStatePageSnapshot> pages{
        {1, {with(mob(300), "extra", 5)}}, {2, {}}, {3, {mob(800, "chicken")}}};
    manager_.save_mob_state_pages(pages);
    // The writer indents by two spaces, writes every integer number as a float and drops the
    // unknown key.
    EXPECT_EQ(page_text(1),
              "{\n"
              "  \"format_version\": 1,\n"
              "  \"page_id\": 1,\n"
              "  \"mobs\": [\n"
              "    {\n"
              "      \"id\": 300,\n"
              "      \"kind\": \"pig\",\n"
              "      \"position\": [\n"
              "        1.0,\n"
              "        2.5,\n"
              "        -3.0\n"
              "      ],\n"
              "      \"size\": 1.0,\n"
              "      \"color\": [\n"
              "        0.5,\n"
              "        0.25,\n"
              "        1.0\n"
              "      ]\n"
              "    }\n"
              "  ]\n"
              "}\n");
    // An empty page is still written, with an empty mob list.
    EXPECT_EQ(page_text(2), "{\n  \"format_version\": 1,\n  \"page_id\": 2,\n  \"mobs\": []\n}\n");
    // Loaded back in ascending id order.
    const auto records = manager_.load_mob_state_metadata();
    ASSERT_EQ(records.size(), 2u);
    // Page 2 adds nothing, so the two records are 300 then 800.
    EXPECT_EQ(records[0]["id"], 300);
    EXPECT_FALSE(records[0].contains("extra"));
    // A loaded record equals the validator's normalized form of the same input.
    EXPECT_EQ(records[1], validate_mob_metadata_record(mob(800, "chicken"), 3, "test"));
}

// The longest page the writer takes (every id of the last page, the longest kind, every float at
// its longest text) is written under the reader's cap and read back whole, so no play fills one.
TEST_F(MobPagesTest, TheLongestPageTheWriterTakesIsReadBackUnderTheCap) {
    // INT64_MAX divided by 256 rounds down, so the last id, last_page × 256 + 255, is exactly
    // INT64_MAX and no id built below overflows.
    const MobPageId last_page = std::numeric_limits<std::int64_t>::max() / MOB_STATES_PER_PAGE;
    // The page uses the longest persisted kind name in the kind map.
    const std::string_view kind =
        std::ranges::max(MOB_KINDS_BY_PERSISTED_NAME, {}, [](const auto& entry) { return entry.first.size(); }).first;
    const double longest = -2.2250738585072014e-308;
    MobStatePageSnapshot page{last_page, {}};
    for (std::int64_t offset = 0; offset < MOB_STATES_PER_PAGE; ++offset) {
        // Size must be positive, so it takes the negated value while every other number keeps the
        // negative one.
        page.mobs.push_back(Json{{"id", last_page * MOB_STATES_PER_PAGE + offset},
                                 {"kind", std::string(kind)},
                                 {"position", {longest, longest, longest}},
                                 {"size", -longest},
                                 {"color", {longest, longest, longest}}});
    }
    manager_.save_mob_state_pages(std::vector{page});
    const std::uintmax_t size = fs::file_size(manager_.mob_state_page_path(last_page));
    // The file must fit within MOB_PAGE_MAX_BYTES and load back equal to what was saved; its byte
    // count is recorded in the test output.
    EXPECT_LE(size, MOB_PAGE_MAX_BYTES);
    RecordProperty("longest_page_bytes", std::to_string(size));
    EXPECT_TRUE(manager_.load_mob_state_metadata() == page.mobs);
}

TEST_F(MobPagesTest, RecordValidation) {
    // This name is appended to each message below as the record's source.
    const std::string source = "mob page snapshot";
    // Each case breaks one rule of a record: it must be an object, have a non-negative integer id
    // that is not a boolean and belongs to the page, a kind name matching exactly, position and
    // colour of three finite non-boolean numbers, and a positive numeric size.
    const std::vector<std::pair<Json, std::string>> cases{
        {Json::array({1}), "Mob record must be an object in mob page snapshot."},
        {with(mob(5), "id", 5.0), "Mob record has an invalid ID in mob page snapshot."},
        {with(mob(5), "id", true), "Mob record has an invalid ID in mob page snapshot."},
        {with(mob(5), "id", -1), "Mob record has an invalid ID in mob page snapshot."},
        {Json{{"kind", "pig"}}, "Mob record has an invalid ID in mob page snapshot."},
        {mob(300), "Mob 300 does not belong to page 0 in mob page snapshot."},
        {mob(5, "Pig"), "Mob 5 has an invalid kind in mob page snapshot."},
        {mob(5, "grobnolt"), "Mob 5 has an invalid kind in mob page snapshot."},
        {with(mob(5), "position", {1, 2}), "Mob 5 has an invalid position in mob page snapshot."},
        {with(mob(5), "position", {1, 2, "3"}), "Mob 5 has an invalid position in mob page snapshot."},
        {with(mob(5), "position", {1, 2, true}), "Mob 5 has an invalid position in mob page snapshot."},
        {with(mob(5), "position", "123"), "Mob 5 has an invalid position in mob page snapshot."},
        {with(mob(5), "position", {1, 2, INFINITY}), "Mob 5 has an invalid position in mob page snapshot."},
        {with(mob(5), "color", {1, NAN, 2}), "Mob 5 has an invalid color in mob page snapshot."},
        {with(mob(5), "size", 0), "Mob 5 has an invalid size in mob page snapshot."},
        {with(mob(5), "size", true), "Mob 5 has an invalid size in mob page snapshot."},
        {with(mob(5), "size", -2.5), "Mob 5 has an invalid size in mob page snapshot."},
    };
    for (const auto& [record, message] : cases) {
        try {
            validate_mob_metadata_record(record, 0, source);
            ADD_FAILURE() << record.dump();
        } catch (const SaveLoadError& error) {
            EXPECT_EQ(error.what(), message) << record.dump();
        }
    }
    // A valid record comes back with its integer position turned into floats.
    EXPECT_EQ(validate_mob_metadata_record(mob(5), 0, source)["position"], Json::parse("[1.0, 2.5, -3.0]"));
}

TEST_F(MobPagesTest, SaveErrors) {
    // A negative page id, two snapshots of one page, and one mob id twice on a page are each
    // refused.
    const std::vector<std::pair<std::vector<MobStatePageSnapshot>, std::string>> cases{
        {{{-1, {}}}, "Mob page ID must not be negative: -1"},
        {{{0, {}}, {0, {}}}, "Duplicate mob page snapshot: 0"},
        {{{0, {mob(4), mob(4)}}}, "Duplicate persistent mob ID: 4"},
    };
    for (const auto& [pages, message] : cases) {
        try {
            manager_.save_mob_state_pages(pages);
            ADD_FAILURE() << message;
        } catch (const SaveLoadError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
    // Pages are written one at a time: the page before the failure stays written.
    EXPECT_TRUE(fs::exists(manager_.mob_state_page_path(0)));
}

TEST_F(MobPagesTest, LoadErrors) {
    // Page 7 here is valid, so each case below breaks one thing about the file.
    const std::string valid_page = R"({"format_version": 1, "page_id": 7, "mobs": []})";
    const auto path_of = [&](const std::string& name) { return (manager_.mobs_dir() / name).string(); };
    // A missing format_version reads as an unsupported format, a page_id that is not an integer is
    // named by its value, and 8.json holding page 7 is refused for the mismatch.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"7.json", "{", "Mob page is not valid JSON: " + path_of("7.json")},
        {"7.json", "[]", "Mob page must be a JSON object: " + path_of("7.json")},
        {"7.json", R"({"page_id": 7, "mobs": []})", "Unsupported mob page format: " + path_of("7.json")},
        {"7.json", R"({"format_version": 2, "page_id": 7, "mobs": []})",
         "Unsupported mob page format: " + path_of("7.json")},
        {"7.json", R"({"format_version": 1, "page_id": "7", "mobs": []})", "Mob page ID must be an integer: 7"},
        {"7.json", R"({"format_version": 1, "page_id": true, "mobs": []})", "Mob page ID must be an integer: True"},
        {"8.json", valid_page, "Mob page filename does not match its page ID: " + path_of("8.json")},
        {"7.json", R"({"format_version": 1, "page_id": 7, "mobs": {}})",
         "Mob page must contain a mob list: " + path_of("7.json")},
        {"7.json", R"({"format_version": 1, "page_id": 7, "mobs": [{"id": 5}]})",
         "Mob 5 does not belong to page 7 in " + path_of("7.json") + "."},
    };
    for (const auto& [name, text, message] : cases) {
        // Each case starts from an empty mobs folder holding only its one file.
        fs::remove_all(manager_.mobs_dir());
        fs::create_directories(manager_.mobs_dir());
        write_page(name, text);
        try {
            manager_.load_mob_state_metadata();
            ADD_FAILURE() << name << " " << text;
        } catch (const SaveLoadError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
    // With the broken page replaced by a valid empty one, the load succeeds and returns no
    // records.
    fs::remove(manager_.mobs_dir() / "7.json");
    write_page("7.json", valid_page);
    EXPECT_TRUE(manager_.load_mob_state_metadata().empty());
}

// The opening keeps every page the load would refuse aside, as damaged regions are, so that
// the world opens and loads the rest; a name the game does not write as a page ("00.json",
// "..json") is never read and stays as it is, with a warning.
TEST(MobPageOpeningTest, PagesTheLoadWouldRefuseAreKeptAsideAndTheRestLoads) {
    // Outside holds the target of a symbolic link placed in the mobs folder.
    testing::TempDir saves;
    testing::TempDir outside;
    const fs::path mobs = saves / "World" / "mobs";
    const std::string page_zero = R"({"format_version": 1, "page_id": 0, "mobs": [)" + mob(3).dump() + "]}";
    const auto page = [](MobPageId page_id, std::int64_t id) {
        return Json{{"format_version", 1}, {"page_id", page_id}, {"mobs", {mob(id)}}}.dump();
    };
    std::ofstream(outside / "1.json") << page(1, 256);
    {
        // A first manager writes valid pages 0 and 9 and is closed before the folder is tampered
        // with.
        WorldSaveManager manager("World", CHUNK_SIZE, saves.path());
        manager.save_mob_state_pages(std::vector<MobStatePageSnapshot>{{0, {mob(3)}}, {9, {mob(9 * 256)}}});
    }
    // The entries 1.json to 5.json are each refused a different way: a link, a named pipe, broken
    // JSON, a folder and a record on the wrong page.
    fs::create_symlink(outside / "1.json", mobs / "1.json");
    ASSERT_EQ(::mkfifo((mobs / "2.json").c_str(), 0644), 0);
    std::ofstream(mobs / "3.json") << "{";
    fs::create_directories(mobs / "4.json" / "inside");
    std::ofstream(mobs / "5.json") << page(5, 3);
    // Names the game does not write as pages, holding a page that would otherwise load.
    std::ofstream(mobs / "00.json") << page_zero;
    std::ofstream(mobs / "..json") << page_zero;
    // This aside name is already taken, so page 9's copy must pick another.
    std::ofstream(mobs / "9.json.corrupt") << "set aside before";
    // Page 9 is overwritten with a record whose id is on its page but which has no kind.
    std::ofstream(mobs / "9.json", std::ios::trunc) << R"({"format_version": 1, "page_id": 9, "mobs": [{"id": 2304}]})";
    const auto before = testing::folder_entries(mobs);
    const auto outside_before = testing::folder_entries(outside.path());
    std::optional<WorldSaveManager> opened;
    // The world opening is what sets pages aside, so the log is captured around the constructor.
    const std::string log = testing::capture_log_output([&] { opened.emplace("World", CHUNK_SIZE, saves.path()); });
    const auto after = testing::folder_entries(mobs);
    // Each {page} mark in a reason stands for that page's full path.
    const struct {
        const char* page;
        const char* aside;
        std::string reason;
    } kept_aside[] = {
        {"1.json", "1.json.corrupt", "Could not read mob page: {page}: {page} is not a regular file"},
        {"2.json", "2.json.corrupt", "Could not read mob page: {page}: {page} is not a regular file"},
        {"3.json", "3.json.corrupt", "Mob page is not valid JSON: {page}: [json.exception.parse_error.101]"},
        {"4.json", "4.json.corrupt", "Could not read mob page: {page}: {page} is not a regular file"},
        {"5.json", "5.json.corrupt", "Mob 3 does not belong to page 5 in {page}."},
        {"9.json", "9.json.corrupt.1", "Mob 2304 has an invalid kind in {page}."},
    };
    for (const auto& row : kept_aside) {
        SCOPED_TRACE(row.page);
        const std::string page_path = (mobs / row.page).string();
        std::string reason = row.reason;
        // Every {page} mark is replaced by the page path; 6 is the mark's length.
        for (auto at = reason.find("{page}"); at != std::string::npos; at = reason.find("{page}")) {
            reason.replace(at, 6, page_path);
        }
        EXPECT_NE(log.find("Mob page " + page_path + " could not be loaded (" + reason), std::string::npos)
            << log;
        // Since 9.json.corrupt was taken, page 9 goes to 9.json.corrupt.1.
        EXPECT_NE(log.find("moved it to " + (mobs / row.aside).string() + "."), std::string::npos) << log;
        EXPECT_FALSE(after.contains(row.page));
        // The aside entry equals the entry the page had before, so a link or folder is moved as it
        // is, not read or rewritten.
        EXPECT_EQ(after.at(row.aside), before.at(row.page));
    }
    for (const char* name : {"00.json", "..json"}) {
        EXPECT_NE(log.find("Mob folder entry " + (mobs / name).string() +
                           " is not named as a mob page; it is not loaded."),
                  std::string::npos)
            << log;
        EXPECT_EQ(after.at(name), before.at(name));
    }
    EXPECT_EQ(after.at("0.json"), before.at("0.json"));
    EXPECT_EQ(after.at("9.json.corrupt"), before.at("9.json.corrupt"));
    // Moving the link leaves its target outside the mobs folder untouched.
    EXPECT_EQ(testing::folder_entries(outside.path()), outside_before);
    // Only page 0 loads, with mob 3.
    const auto records = opened->load_mob_state_metadata();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("id"), 3);
    // The pages set aside are the game's to write again.
    opened->save_mob_state_pages(std::vector<MobStatePageSnapshot>{{1, {mob(256)}}, {2, {mob(512)}}});
    EXPECT_EQ(opened->load_mob_state_metadata().size(), 3u);
}

// A page nested deeper than the limit fails the load as a malformed page does, the depth in its
// cause; the same page at the limit loads.
TEST_F(MobPagesTest, PageNestedDeeperThanTheLimitIsNotValidJson) {
    // The root, "mobs" and a record take three levels.
    const auto page_with_note = [](std::size_t depth) {
        // The dumped record loses its closing brace so a "note" key can follow before the page
        // text closes it again.
        std::string record = mob(5).dump();
        record.pop_back();
        return R"({"format_version": 1, "page_id": 0, "mobs": [)" + record + R"(, "note": )" +
               std::string(depth, '[') + std::string(depth, ']') + "}]}";
    };
    const std::string path = (manager_.mobs_dir() / "0.json").string();
    // With the three outer levels, a note of JSON_MAX_NESTING_DEPTH - 2 arrays nests one level
    // past the limit; 50000 is far past it.
    for (const std::size_t depth : {std::size_t{50000}, std::size_t(JSON_MAX_NESTING_DEPTH - 2)}) {
        SCOPED_TRACE(depth);
        write_page("0.json", page_with_note(depth));
        try {
            manager_.load_mob_state_metadata();
            ADD_FAILURE() << "loaded";
        } catch (const SaveLoadError& error) {
            EXPECT_STREQ(error.what(), ("Mob page is not valid JSON: " + path).c_str());
            // The page's own error wraps the reader's, which holds the depth.
            std::string cause;
            // Walks the chain of nested exceptions until a JsonNestingError turns up or the chain
            // ends.
            std::exception_ptr level = std::current_exception();
            while (level && cause.empty()) {
                try {
                    std::rethrow_exception(level);
                } catch (const JsonNestingError& nesting) {
                    cause = nesting.what();
                } catch (const std::nested_exception& nested) {
                    level = nested.nested_ptr();
                } catch (...) {
                    level = nullptr;
                }
            }
            // The cause must start with the depth message.
            EXPECT_EQ(cause.find("arrays and objects nest deeper than " + std::to_string(JSON_MAX_NESTING_DEPTH) +
                                 " levels"),
                      0u)
                << cause;
        }
    }
    // JSON_MAX_NESTING_DEPTH - 3 arrays plus the three outer levels is exactly the limit, which
    // loads.
    write_page("0.json", page_with_note(JSON_MAX_NESTING_DEPTH - 3));
    const std::vector<Json> loaded = manager_.load_mob_state_metadata();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]["id"], 5);
}

// An id decides its page, so one id on a second page fails that page's check; within the
// pages read, a repeated id fails the whole load.
TEST_F(MobPagesTest, RepeatedIdsFailTheLoad) {
    // The writer refuses repeated ids, so the repeats below are written as raw page text.
    manager_.save_mob_state_pages(std::vector<MobStatePageSnapshot>{{0, {mob(3)}}});
    write_page("1.json", R"({"format_version": 1, "page_id": 1, "mobs": [)" + mob(3).dump() + "]}");
    try {
        manager_.load_mob_state_metadata();
        FAIL();
    } catch (const SaveLoadError& error) {
        EXPECT_EQ(error.what(), "Mob 3 does not belong to page 1 in " + (manager_.mobs_dir() / "1.json").string() + ".");
    }
    fs::remove(manager_.mobs_dir() / "1.json");
    // Both copies of id 3 sit on their right page, so only the duplicate check can catch them.
    write_page("0.json", R"({"format_version": 1, "page_id": 0, "mobs": [)" + mob(3).dump() + "," + mob(3).dump() + "]}");
    try {
        manager_.load_mob_state_metadata();
        FAIL();
    } catch (const SaveLoadError& error) {
        EXPECT_STREQ(error.what(), "Duplicate persistent mob ID: 3");
    }
}

// --- the saver ---

// A store that keeps the pages written, under the test's control.
class RecordingPageStore : public MobStatePageStore {
public:
    // The gate decides per call whether it fails; the throw comes before anything is recorded, so
    // a failed batch leaves no pages.
    void save_mob_state_pages(std::span<const MobStatePageSnapshot> snapshots) override {
        if (gate.enter()) {
            throw SaveLoadError("Could not write JSON file: page");
        }
        // Writes may come from the saver's worker while the test reads written(), so both take the
        // mutex.
        std::lock_guard lock(mutex_);
        for (const MobStatePageSnapshot& snapshot : snapshots) {
            // A later write of a page replaces its earlier contents.
            written_[snapshot.page_id] = snapshot.mobs;
        }
    }
    // Always one record, so the saver's load_metadata can be seen passing the store's result
    // through.
    std::vector<Json> load_mob_state_metadata() override { return {mob(1)}; }
    std::map<MobPageId, std::vector<Json>> written() {
        std::lock_guard lock(mutex_);
        // Returns a copy taken under the lock.
        return written_;
    }

    testing::CallGate gate;

private:
    std::mutex mutex_;
    std::map<MobPageId, std::vector<Json>> written_;
};

// A request for one page at the given revision, holding one record with the given id.
MobStateSaveRequest mob_persistence_request(MobPageId page, std::int64_t revision, std::int64_t mob_id) {
    return {page, revision, MobStatePageSnapshot{page, {mob(mob_id)}}};
}

TEST(MobStateSaverTest, WithoutStoreOrBatchNothingHappens) {
    // A saver with no store cannot save and loads nothing; queuing and waiting still return
    // without error.
    MobStateSaver no_store;
    EXPECT_FALSE(no_store.can_save());
    EXPECT_TRUE(no_store.load_metadata().empty());
    no_store.queue_saves({mob_persistence_request(0, 1, 1)});
    no_store.wait_for_queued_saves();
    RecordingPageStore store;
    MobStateSaver saver(&store);
    // An empty batch yields no result at all.
    saver.queue_saves({});
    saver.wait_for_queued_saves();
    EXPECT_TRUE(saver.drain_results().empty());
    EXPECT_EQ(saver.load_metadata().size(), 1u);
}

TEST(MobStateSaverTest, ResultsPerRequestAndOneFailurePerBatch) {
    RecordingPageStore store;
    MobStateSaver saver(&store);
    // Both requests of this batch succeed, each with its own result.
    saver.queue_saves({mob_persistence_request(0, 1, 1), mob_persistence_request(1, 4, 300)});
    saver.wait_for_queued_saves();
    // One failed store call fails the whole second batch, so it yields a single failure listing
    // both requests and holding the thrown error.
    store.gate.fail_next_calls(1);
    saver.queue_saves({mob_persistence_request(2, 2, 600), mob_persistence_request(3, 1, 800)});
    saver.wait_for_queued_saves();
    const auto results = saver.drain_results();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(std::get<MobStateSaveSuccess>(results[0]).page_id, 0);
    EXPECT_EQ(std::get<MobStateSaveSuccess>(results[1]).revision, 4);
    const auto& failure = std::get<MobStateSaveFailure>(results[2]);
    ASSERT_EQ(failure.requests.size(), 2u);
    EXPECT_EQ(failure.requests[1].page_id, 3);
    EXPECT_THROW(std::rethrow_exception(failure.error), SaveLoadError);
    // Only pages 0 and 1 reach the store.
    EXPECT_EQ(store.written().size(), 2u);
}

TEST(MobStateSaverTest, DestructionWritesQueuedBatchesAndJoins) {
    RecordingPageStore store;
    {
        MobStateSaver saver(&store);
        // While the gate holds, both batches stay queued; destroying the saver after release must
        // still write both before it returns.
        store.gate.hold();
        saver.queue_saves({mob_persistence_request(0, 1, 1)});
        saver.queue_saves({mob_persistence_request(1, 1, 300)});
        store.gate.release();
    }
    EXPECT_EQ(store.written().size(), 2u);
}

class MobPageSaveTrackerTest : public ::testing::Test {
protected:
    // Each page holds one record whose id is the page's first id plus its entry in contents_, so
    // changing contents_ changes what the next snapshot holds.
    MobStatePageSnapshot snapshot(MobPageId page) { return {page, {mob(page * 256 + contents_[page])}}; }
    MobPageSaveTracker::PageSnapshotSource source() {
        return [this](MobPageId page) { return snapshot(page); };
    }

    // Members are destroyed in reverse order, so the tracker goes first and the store outlives the
    // saver that writes to it.
    std::map<MobPageId, std::int64_t> contents_{{0, 1}, {1, 2}, {2, 3}};
    RecordingPageStore store_;
    MobStateSaver saver_{&store_};
    MobPageSaveTracker tracker_{saver_};
};

TEST_F(MobPageSaveTrackerTest, AutosaveQueuesDirtyPagesOnce) {
    tracker_.mark_page_dirty(0);
    tracker_.mark_page_dirty(1);
    store_.gate.hold();
    // Held in the store, both pages are in flight; a second queue finds nothing new to send.
    EXPECT_EQ(tracker_.queue_dirty_pages(source()), 2u);
    EXPECT_EQ(tracker_.queue_dirty_pages(source()), 0u) << "already in flight";
    tracker_.mark_page_dirty(1);  // changed while its save is in flight
    store_.gate.release();
    saver_.wait_for_queued_saves();
    // reconcile takes the results: page 0 is clean, while page 1 stays dirty since it was marked
    // again after its snapshot was taken.
    tracker_.reconcile();
    EXPECT_EQ(tracker_.dirty_pages(), std::vector<MobPageId>{1});
    EXPECT_EQ(tracker_.queue_dirty_pages(source()), 1u);
    saver_.wait_for_queued_saves();
    tracker_.reconcile();
    EXPECT_TRUE(tracker_.dirty_pages().empty());
}

TEST_F(MobPageSaveTrackerTest, FailedBackgroundSaveIsRaisedAndRequeued) {
    tracker_.mark_page_dirty(2);
    store_.gate.fail_next_calls(1);
    tracker_.queue_dirty_pages(source());
    saver_.wait_for_queued_saves();
    // reconcile raises the failed save and leaves page 2 dirty, so the next queue sends it again.
    EXPECT_THROW(tracker_.reconcile(), SaveLoadError);
    EXPECT_EQ(tracker_.queue_dirty_pages(source()), 1u);
    saver_.wait_for_queued_saves();
    tracker_.reconcile();
    EXPECT_EQ(store_.written().count(2), 1u);
}

// At exit, a page whose background save failed is written by the final flush before the
// earlier failure is reported, and that report does not stop the save that follows.
TEST_F(MobPageSaveTrackerTest, FlushRewritesFailedPagesBeforeReportingTheFailure) {
    tracker_.mark_page_dirty(0);
    tracker_.mark_page_dirty(1);
    store_.gate.fail_next_calls(1);
    // The batch with pages 0 and 1 fails in the background; page 1's contents then change and it
    // is marked again.
    tracker_.queue_dirty_pages(source());
    contents_[1] = 9;
    tracker_.mark_page_dirty(1);
    // flush writes both pages from fresh snapshots, then logs the earlier failure instead of
    // throwing it.
    const std::string log = testing::capture_log_output([&] { EXPECT_NO_THROW(tracker_.flush(source())); });
    EXPECT_NE(log.find("Background mob page save failed: SaveLoadError('Could not write JSON file: page')"),
              std::string::npos)
        << log;
    EXPECT_TRUE(tracker_.dirty_pages().empty());
    const auto written = store_.written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written.at(0)[0]["id"], 1);
    // Page 1 is written with its new contents: 256 + 9 = 265.
    EXPECT_EQ(written.at(1)[0]["id"], 256 + 9);

    // A failing final write is raised, and its pages stay dirty.
    tracker_.mark_page_dirty(2);
    store_.gate.fail_next_calls(1);
    EXPECT_THROW(tracker_.flush(source()), SaveLoadError);
    EXPECT_EQ(tracker_.dirty_pages(), std::vector<MobPageId>{2});
}

// Every background failure is reported, also when taking a page's snapshot fails.
TEST_F(MobPageSaveTrackerTest, FlushReportsEveryEarlierFailure) {
    tracker_.mark_page_dirty(0);
    // The next two store calls fail, one for each batch queued below.
    store_.gate.fail_next_calls(2);
    store_.gate.hold();  // no result before the second batch is queued
    tracker_.queue_dirty_pages(source());
    tracker_.mark_page_dirty(1);
    // Page 0 is already in flight, so page 1 goes out as a second batch.
    tracker_.queue_dirty_pages(source());
    store_.gate.release();
    saver_.wait_for_queued_saves();  // both failures in one drain
    // A source whose snapshots always throw, so the final write never reaches the store.
    const auto failing = [](MobPageId) -> MobStatePageSnapshot { throw StateError("no page"); };
    const std::string log = testing::capture_log_output([&] { EXPECT_THROW(tracker_.flush(failing), StateError); });
    std::size_t reports = 0;
    for (auto at = log.find("Background mob page save failed"); at != std::string::npos;
         at = log.find("Background mob page save failed", at + 1)) {
        ++reports;
    }
    // Both earlier failures are logged before the snapshot error is thrown, and both pages stay
    // dirty.
    EXPECT_EQ(reports, 2u) << log;
    EXPECT_EQ(tracker_.dirty_pages(), (std::vector<MobPageId>{0, 1}));
}

// The saver writing real page files through the save manager.
TEST(MobStateSaverTest, WritesPageFiles) {
    testing::TempDir dir;
    WorldSaveManager manager("World", CHUNK_SIZE, dir.path());
    // The save manager itself serves as the saver's store.
    MobStateSaver saver(&manager);
    saver.queue_saves({mob_persistence_request(0, 1, 4), mob_persistence_request(1, 1, 256)});
    saver.wait_for_queued_saves();
    ASSERT_EQ(saver.drain_results().size(), 2u);
    const auto records = saver.load_metadata();
    ASSERT_EQ(records.size(), 2u);
    // The load sorts by id, so 256 follows 4.
    EXPECT_EQ(records[1]["id"], 256);
}

}  // namespace
}  // namespace voxmire
