// The program-binary cache's files without a driver: keys, metadata bytes, every miss reason,
// the pair write with refused moves and old temporaries, pruning and the legacy migration. The
// driver round trip is in shader_binary_cache_gl_test.cpp.
#include "core/shader_compiler/shader_binary_cache.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>

#include "support/error_message.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The variant, source hash and driver key together select a single pair. Every test here uses
// these three constants.
constexpr const char* CACHED_VARIANT = "raytracer.final.uniform.normal";
constexpr const char* SHADER_BINARY_CACHE_SOURCE = "abc";
// The test below checks that this is shader_source_hash of the source text.
constexpr const char* SOURCE_HASH = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// Vendor, renderer and version joined with '|', exactly as driver_string answers them.
constexpr const char* DRIVER_KEY = "Mesa|llvmpipe (LLVM 15.0.6, 256 bits)|4.5 (Compatibility Profile) Mesa 22.3.6";

// Answers glGetString for the vendor and the renderer. Any other name, including the version, gets
// the version string.
const raw_gl::Ubyte* VOXMIRE_GL_APIENTRY driver_string(raw_gl::Enum name) {
    const char* text = name == raw_gl::VENDOR     ? "Mesa"
                       : name == raw_gl::RENDERER ? "llvmpipe (LLVM 15.0.6, 256 bits)"
                                                  : "4.5 (Compatibility Profile) Mesa 22.3.6";
    return reinterpret_cast<const raw_gl::Ubyte*>(text);
}
// Every other entry point resolves here and records a test failure, so a preflight that reached
// the driver would show up.
void VOXMIRE_GL_APIENTRY never_called() { ADD_FAILURE() << "a driver call in a file-only test"; }

// A table whose only answering entry point is glGetString, with the driver strings above.
std::shared_ptr<RawOpenGL> strings_only_gl() {
    // Resolves entry points by name: only glGetString maps to a real answer.
    auto lookup = [](const char* name) {
        return std::string_view(name) == "glGetString" ? reinterpret_cast<void*>(&driver_string)
                                                        : reinterpret_cast<void*>(&never_called);
    };
    return std::make_shared<RawOpenGL>(std::make_shared<OpenGLFunctionLoader>(lookup, nullptr));
}

// Creates missing parent folders and truncates, so a case can overwrite a file left by an earlier
// write.
void write_bytes(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string shader_binary_cache_read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names are sorted, so comparisons do not depend on the order in which the directory is
// listed.
std::vector<std::string> file_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

constexpr std::string_view BINARY = "driver binary bytes";
// The binary checksum uses the same hash function as the source hash.
const std::string BINARY_SHA256 = shader_source_hash(BINARY);

// Builds metadata that preflight accepts for the constants above (format 36385, and the size and
// checksum of BINARY), then applies edit to the text.
std::string metadata_with(const std::function<void(std::string&)>& edit) {
    std::string text = shader_binary_cache_metadata_text(
        ShaderBinaryCacheEntry{{}, {}, 36385, SOURCE_HASH, DRIVER_KEY, CACHED_VARIANT}, BINARY.size(), BINARY_SHA256);
    edit(text);
    return text;
}

// Skips the key plus four characters (two quotes, the colon and the space) to reach the value, and
// ends before the newline, stepping back over a trailing comma. For example, in `"binary_size":
// 19,` replacing 19 with 0 keeps the comma.
void replace_value(std::string& text, std::string_view key, std::string_view value) {
    const std::size_t start = text.find(fmt::format("\"{}\": ", key)) + key.size() + 4;
    std::size_t end = text.find('\n', start);
    end -= text[end - 1] == ',' ? 1 : 0;
    text.replace(start, end - start, value);
}

// Erases the key's whole line including its newline. If that was the last key, the line before it
// keeps a comma before "}", so the comma at size − 4 of ",\n}\n" is removed.
void remove_key(std::string& text, std::string_view key) {
    const std::size_t start = text.find(fmt::format("  \"{}\": ", key));
    text.erase(start, text.find('\n', start) + 1 - start);
    if (text.ends_with(",\n}\n")) {
        text.erase(text.size() - 4, 1);
    }
}

TEST(ShaderBinaryCacheTest, KeysAndMetadataAreExact) {
    EXPECT_EQ(shader_source_hash(SHADER_BINARY_CACHE_SOURCE), SOURCE_HASH);
    EXPECT_EQ(current_driver_key(*strings_only_gl()), DRIVER_KEY);
    // printf '1\n{variant}\n{source hash}\n{driver key}' | sha256sum
    const std::string key = "c35c1aa9e4dc40e8da5adca5cbab9b1501d75c57db2e764ba4fa1b4ae27fff1e";
    // The key is a fixed-length hex digest, which is why the file names elsewhere in these tests
    // use 64 characters.
    EXPECT_EQ(shader_binary_cache_key(CACHED_VARIANT, SOURCE_HASH, DRIVER_KEY), key);
    // The pair's file names are the key with .json and .bin, placed directly in the given folder.
    const auto [metadata, binary] = shader_binary_cache_paths(CACHED_VARIANT, SOURCE_HASH, DRIVER_KEY, fs::path("/cache"));
    EXPECT_EQ(metadata, fs::path("/cache") / (key + ".json"));
    EXPECT_EQ(binary, fs::path("/cache") / (key + ".bin"));
    // Changing only the variant, or only the driver, yields a different key.
    for (const auto& [variant, driver] : std::vector<std::pair<std::string, std::string>>{
             {"raytracer.final.uniform.sky", DRIVER_KEY}, {CACHED_VARIANT, "Mesa|llvmpipe|4.6"}}) {
        EXPECT_NE(shader_binary_cache_key(variant, SOURCE_HASH, driver), key);
    }

    // The largest 32-bit format, a non-ASCII driver key with an emoji outside the Basic
    // Multilingual Plane, and embedded quotes test the serialisation limits.
    const ShaderBinaryCacheEntry entry{{}, {}, 4294967295u, "ab", "Caf\xc3\xa9|\xf0\x9f\x98\x80|\"4.3\"", "adaptive_edge"};
    EXPECT_EQ(shader_binary_cache_metadata_text(entry, 12, "00ff"),
              "{\n"
              "  \"binary_format\": 4294967295,\n"
              "  \"binary_sha256\": \"00ff\",\n"
              "  \"binary_size\": 12,\n"
              "  \"cache_version\": 1,\n"
              "  \"driver_key\": \"Caf\\u00e9|\\ud83d\\ude00|\\\"4.3\\\"\",\n"
              "  \"source_hash\": \"ab\",\n"
              "  \"variant_name\": \"adaptive_edge\"\n"
              "}\n");
}

TEST(ShaderBinaryCacheTest, EveryFileProblemIsAMissReasonInOrder) {
    // In a Case, a nullopt file is not created and "<folder>" makes a directory at that path. A
    // nullopt miss means a candidate is expected. error_part must appear in the error text; the
    // empty default matches any text.
    struct Case {
        std::string description;
        std::optional<std::string> metadata;
        std::optional<std::string> binary;
        std::optional<std::string> miss;
        bool error = false;
        std::string error_part = {};
    };
    const std::string binary(BINARY);
    const auto with = [](std::string_view key, std::string_view value) {
        return metadata_with([&](std::string& text) { replace_value(text, key, value); });
    };
    const auto without = [](std::string_view key) {
        return metadata_with([&](std::string& text) { remove_key(text, key); });
    };
    // An uppercase copy of the valid checksum. It is rejected as invalid, so checksums must be
    // lowercase hex.
    std::string upper_checksum = BINARY_SHA256;
    std::transform(upper_checksum.begin(), upper_checksum.end(), upper_checksum.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Each case changes one thing from valid metadata. A byte-order mark makes the JSON invalid,
    // and 1e400 overflows a double and is named in the error. Versions 1.0 and true are invalid,
    // as are format 0 and 2^32, while 2^32 − 1 is accepted. A size that is one byte too long
    // reports a size mismatch, while same-length wrong bytes report a checksum mismatch.
    const Case cases[] = {
        {"valid", metadata_with([](std::string&) {}), binary, std::nullopt},
        {"no metadata", std::nullopt, binary, "metadata_missing"},
        {"invalid UTF-8", "{\"a\": \"\xff\"}", binary, "metadata_invalid_utf8", true},
        {"metadata is a folder", "<folder>", binary, "metadata_unreadable", true},
        {"truncated JSON", "{\"cache_version\": 1", binary, "metadata_invalid_json", true},
        {"byte-order mark", "\xEF\xBB\xBF" + metadata_with([](std::string&) {}), binary, "metadata_invalid_json", true},
        {"version beyond double range", "{\"cache_version\": 1e400}", binary, "metadata_invalid_json", true,
         "number overflow parsing '1e400'"},
        {"an array", "[1, 2]", binary, "metadata_not_object"},
        {"version true", with("cache_version", "true"), binary, "cache_version_invalid"},
        {"version 1.0", with("cache_version", "1.0"), binary, "cache_version_invalid"},
        {"no version", without("cache_version"), binary, "cache_version_invalid"},
        {"version 2", with("cache_version", "2"), binary, "cache_version_mismatch"},
        {"variant a number", with("variant_name", "5"), binary, "variant_name_invalid"},
        {"other variant", with("variant_name", "\"adaptive_edge\""), binary, "variant_name_mismatch"},
        {"source hash null", with("source_hash", "null"), binary, "source_hash_invalid"},
        {"other source", with("source_hash", "\"00\""), binary, "source_hash_mismatch"},
        {"no driver key", without("driver_key"), binary, "driver_key_invalid"},
        {"other driver", with("driver_key", "\"Mesa|llvmpipe|4.6\""), binary, "driver_key_mismatch"},
        {"format 0", with("binary_format", "0"), binary, "binary_format_invalid"},
        {"format 2^32", with("binary_format", "4294967296"), binary, "binary_format_invalid"},
        {"format 2^32 - 1", with("binary_format", "4294967295"), binary, std::nullopt},
        {"format a text", with("binary_format", "\"1\""), binary, "binary_format_invalid"},
        {"size 0", with("binary_size", "0"), binary, "binary_size_invalid"},
        {"size true", with("binary_size", "true"), binary, "binary_size_invalid"},
        {"checksum null", with("binary_sha256", "null"), binary, "binary_checksum_invalid"},
        {"checksum upper case", with("binary_sha256", "\"" + upper_checksum + "\""), binary, "binary_checksum_invalid"},
        {"legacy", without("binary_sha256"), binary, std::nullopt},
        {"no binary", metadata_with([](std::string&) {}), std::nullopt, "binary_missing"},
        {"binary is a folder", metadata_with([](std::string&) {}), "<folder>", "binary_unreadable", true},
        {"binary one byte longer", metadata_with([](std::string&) {}), binary + "!", "binary_size_mismatch"},
        {"other bytes", metadata_with([](std::string&) {}), std::string(binary.size(), 'x'), "binary_checksum_mismatch"},
    };
    const auto gl = strings_only_gl();
    for (const Case& entry : cases) {
        // A fresh folder for each case, so files from one case never reach the next.
        const testing::TempDir temp;
        const auto [metadata_path, binary_path] = shader_binary_cache_paths(CACHED_VARIANT, SOURCE_HASH, DRIVER_KEY, temp.path());
        // Treats the metadata and the binary alike: skip, make a folder or write bytes.
        for (const auto& [content, path] : {std::pair{entry.metadata, metadata_path}, std::pair{entry.binary, binary_path}}) {
            if (content == "<folder>") {
                fs::create_directories(path);
            } else if (content) {
                write_bytes(path, *content);
            }
        }
        // The source "abc" hashes to SOURCE_HASH, so preflight looks for exactly the paths written
        // above.
        const ShaderBinaryCachePreflightResult result = preflight_compute_program_binary_cache(CACHED_VARIANT, SHADER_BINARY_CACHE_SOURCE, gl, temp.path());
        EXPECT_EQ(result.miss_reason, entry.miss) << entry.description;
        EXPECT_EQ(result.error.has_value(), entry.error) << entry.description << ": " << result.error.value_or("");
        EXPECT_NE(result.error.value_or("").find(entry.error_part), std::string::npos) << entry.description;
        // A result is a structural candidate exactly when it has no miss reason.
        EXPECT_EQ(result.structural_candidate(), !entry.miss.has_value()) << entry.description;
        // The paths, hashes and timing are reported even for a miss, so callers can log them.
        EXPECT_EQ(result.metadata_path, metadata_path);
        EXPECT_EQ(result.source_hash, SOURCE_HASH);
        EXPECT_EQ(result.driver_key, DRIVER_KEY);
        EXPECT_GE(result.elapsed_ms, 0.0);
        // In the legacy case the candidate still carries BINARY_SHA256, so the checksum is
        // computed from the bytes read and not only copied from the metadata.
        if (result.candidate) {
            EXPECT_EQ(std::string(result.candidate->binary_data.begin(), result.candidate->binary_data.end()), binary);
            EXPECT_EQ(result.candidate->binary_sha256, BINARY_SHA256);
            EXPECT_EQ(result.legacy_metadata(), entry.description == "legacy");
        }
    }
}

TEST(ShaderBinaryCacheTest, APairWriteLeavesNoTemporaryAndNoHalfPair) {
    const testing::TempDir temp;
    const auto [metadata_path, binary_path] = shader_binary_cache_paths(CACHED_VARIANT, SOURCE_HASH, DRIVER_KEY, temp.path());
    const std::string old_metadata = metadata_with([](std::string&) {});
    write_shader_binary_cache_pair(metadata_path, binary_path, BINARY, old_metadata);
    EXPECT_EQ(shader_binary_cache_read_bytes(binary_path), BINARY);
    EXPECT_EQ(shader_binary_cache_read_bytes(metadata_path), old_metadata);
    // The binary ends up readable and writable by its owner only.
    EXPECT_EQ(fs::status(binary_path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Exactly the two pair files remain, with no temporary left behind.
    EXPECT_EQ(file_names(temp.path()).size(), 2u);

    // A refused move of the binary: the old metadata is already gone, so readers see a miss.
    struct Case {
        std::string refused;
        bool binary_replaced;
    };
    // Refusing the .bin move leaves the old binary in place, while refusing the .json move leaves
    // the new binary. So the old metadata is removed first, then the binary is moved, then the
    // metadata.
    for (const Case& entry : {Case{".bin", false}, Case{".json", true}}) {
        write_shader_binary_cache_pair(metadata_path, binary_path, BINARY, old_metadata);
        AtomicReplaceHooks hooks = default_atomic_replace_hooks();
        // Keeps the default rename so that every move not refused still takes place.
        const auto rename = hooks.rename;
        hooks.rename = [&](const fs::path& from, const fs::path& to) {
            return to.extension() == entry.refused ? std::make_error_code(std::errc::io_error) : rename(from, to);
        };
        // The refused move's error code propagates as std::system_error.
        EXPECT_THROW(write_shader_binary_cache_pair(metadata_path, binary_path, "new bytes", "{}\n", true, hooks),
                     std::system_error);
        EXPECT_FALSE(fs::exists(metadata_path)) << entry.refused;
        EXPECT_EQ(shader_binary_cache_read_bytes(binary_path), entry.binary_replaced ? "new bytes" : BINARY) << entry.refused;
        // After the failure only the binary is left: the pending temporaries have been removed.
        EXPECT_EQ(file_names(temp.path()), std::vector<std::string>{binary_path.filename().string()}) << entry.refused;
        // A binary without its metadata reads as metadata_missing, never as a half pair.
        EXPECT_EQ(preflight_compute_program_binary_cache(CACHED_VARIANT, SHADER_BINARY_CACHE_SOURCE, strings_only_gl(), temp.path()).miss_reason,
                  "metadata_missing");
    }
}

// Names are "." + a 64-character lowercase key + ".bin" or ".json" + a suffix + ".tmp". Files aged
// 23 hours survive and those aged 24 hours are swept. An uppercase key, a non-key name or another
// extension survives at any age.
TEST(ShaderBinaryCacheTest, OnlyCacheTemporariesADayOldAreSwept) {
    const testing::TempDir temp;
    const std::string key(64, 'a');
    const std::map<std::string, std::pair<std::chrono::hours, bool>> files = {
        {"." + key + ".bin.1234.tmp", {23h, true}},
        {"." + key + ".json.5678.tmp", {24h, false}},
        {"." + key + ".bin.old.tmp", {48h, false}},
        {"." + std::string(64, 'A') + ".bin.1.tmp", {48h, true}},
        {".notes.bin.1.tmp", {48h, true}},
        {"." + key + ".png.1.tmp", {48h, true}},
    };
    // All ages are taken from one instant, so 23 and 24 hours stay on the intended sides of the
    // one-day limit.
    const auto now = fs::file_time_type::clock::now();
    for (const auto& [name, age_and_survives] : files) {
        write_bytes(temp / name, "x");
        // Back-dates each file by its age, relative to now.
        fs::last_write_time(temp / name, now - age_and_survives.first);
    }
    const auto [metadata_path, binary_path] = shader_binary_cache_paths(CACHED_VARIANT, SOURCE_HASH, DRIVER_KEY, temp.path());
    // The sweep of old temporaries runs as part of writing a pair.
    write_shader_binary_cache_pair(metadata_path, binary_path, BINARY, "{}\n");
    for (const auto& [name, age_and_survives] : files) {
        EXPECT_EQ(fs::exists(temp / name), age_and_survives.second) << name;
    }
}

TEST(ShaderBinaryCacheTest, PruneRemovesOnlyKeyNamedFilesOutsideTheKeepSet) {
    const testing::TempDir temp;
    const fs::path folder = temp / "cache";
    const std::string kept(64, 'a');
    const std::string stale(64, 'b');
    const std::string upper(64, 'C');
    // Alongside the key-named files are an uppercase key, a non-key name, a temporary and a folder
    // with a key name. Pruning leaves all of these alone.
    for (const std::string& name : std::vector<std::string>{kept + ".json", stale + ".bin", stale + ".json", upper + ".bin",
                                                            "notes.json", "." + stale + ".bin.1.tmp"}) {
        write_bytes(folder / name, "12345");
    }
    fs::create_directories(folder / (std::string(64, 'd') + ".bin"));

    struct Case {
        std::vector<fs::path> keep;
        ShaderBinaryCachePruneResult expected;
    };
    // The prune result reports the folder as weakly_canonical resolves it.
    const fs::path resolved = fs::weakly_canonical(folder);
    // The first three cases remove nothing: an empty keep list, keep paths in other folders, and a
    // .txt keep path. The last keep path resolves into the folder through "sub/..", and keeping
    // kept's .bin also spares its .json. Only stale's .bin and .json, of 5 bytes each, are
    // removed, giving 2 files and 10 bytes.
    const Case cases[] = {
        {{}, {resolved, 0, 0, 0}},
        {{temp / "elsewhere" / (kept + ".bin"), temp / (kept + ".json")}, {resolved, 0, 0, 0}},
        {{folder / (kept + ".txt")}, {resolved, 0, 0, 0}},
        {{folder / "sub" / ".." / (kept + ".bin")}, {resolved, 2, 10, 1}},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(prune_shader_binary_cache(entry.keep, folder), entry.expected);
    }
    EXPECT_EQ(file_names(folder),
              (std::vector<std::string>{"." + stale + ".bin.1.tmp", upper + ".bin", kept + ".json",
                                        std::string(64, 'd') + ".bin", "notes.json"}));
    // A folder that does not exist yields an all-zero result, still with the resolved path.
    EXPECT_EQ(prune_shader_binary_cache({folder / (kept + ".bin")}, temp / "absent"),
              (ShaderBinaryCachePruneResult{fs::weakly_canonical(temp / "absent"), 0, 0, 0}));
}

TEST(ShaderBinaryCacheTest, MigrationCopiesCompletePairsIntoAnEmptyFolderOnly) {
    const testing::TempDir temp;
    const fs::path legacy = temp / "legacy";
    const fs::path cache = temp / "cache";
    const std::string first(64, '1');
    const std::string second(64, '2');
    const std::string lonely(64, '3');
    write_bytes(legacy / (first + ".json"), "m1");
    write_bytes(legacy / (first + ".bin"), "b1");
    write_bytes(legacy / (second + ".json"), "m2");
    write_bytes(legacy / (second + ".bin"), "b2");
    write_bytes(legacy / (lonely + ".json"), "m3");
    write_bytes(legacy / "notes.json", "n");

    fs::create_directories(cache);
    write_bytes(cache / "something", "x");
    // A target that already holds any file gets nothing copied.
    EXPECT_EQ(migrate_legacy_shader_binary_cache(legacy, cache), 0);
    fs::remove(cache / "something");

    // Only the two complete pairs are copied. The .json without a .bin and notes.json are skipped.
    migrate_legacy_shader_binary_cache(legacy, cache) == 2 ? void() : ADD_FAILURE() << "two pairs were not copied";
    EXPECT_EQ(file_names(cache), (std::vector<std::string>{first + ".bin", first + ".json", second + ".bin",
                                                           second + ".json"}));
    EXPECT_EQ(shader_binary_cache_read_bytes(cache / (second + ".bin")), "b2");
    // Migration copies rather than moves: all six legacy files remain.
    EXPECT_EQ(file_names(legacy).size(), 6u);
    // Once filled, the target is no longer empty, so a second migration copies nothing.
    EXPECT_EQ(migrate_legacy_shader_binary_cache(legacy, cache), 0);
    // Migrating a folder into itself copies nothing.
    EXPECT_EQ(migrate_legacy_shader_binary_cache(legacy, legacy), 0);
}

TEST(ShaderBinaryCacheTest, InvalidationRemovesMetadataThenBinaryAndCountsThem) {
    const testing::TempDir temp;
    const auto [metadata_path, binary_path] = shader_binary_cache_paths(CACHED_VARIANT, SOURCE_HASH, DRIVER_KEY, temp.path());
    write_shader_binary_cache_pair(metadata_path, binary_path, BINARY, metadata_with([](std::string&) {}));
    const auto result = preflight_compute_program_binary_cache(CACHED_VARIANT, SHADER_BINARY_CACHE_SOURCE, strings_only_gl(), temp.path());
    ASSERT_TRUE(result.candidate);
    // The first call removes both files and counts 2. The second finds nothing left and counts 0.
    EXPECT_EQ(invalidate_compute_program_binary_cache_candidate(*result.candidate), 2);
    EXPECT_EQ(invalidate_compute_program_binary_cache_candidate(*result.candidate), 0);
    EXPECT_TRUE(file_names(temp.path()).empty());
}

}  // namespace
}  // namespace voxmire
