/*
 * Checks how shader text is produced before compilation: include expansion with #line markers and
 * per-file ids, the errors for include cycles, missing includes and invalid UTF-8, and the choice
 * between a generated source table and the files on disk. Further tests cover asset names taken
 * from paths, define insertion after #version, the benchmark nonce define, comment stripping and
 * its switch, size metrics, and the diagnostic lines logged per compile. Environment switches are
 * set for the scope of each case through ScopedEnv, so every call sees only the value its case
 * chose.
 */
#include "core/shader_compiler/shader_source.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/logger.hpp"
#include "core/shader_compiler/shader_compile_diagnostic.hpp"
#include "core/shader_compiler/shader_include_expansion.hpp"
#include "support/error_message.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "utils/errors.hpp"

namespace voxmire {

// The table the build generates over the fixture tree, the way it generates the game's.
const ShaderSourceTable* fixture_shader_table();

namespace {

namespace fs = std::filesystem;

// Fixture shader root under the test data directory; table entries and asset names are relative to
// it.
const fs::path FIXTURE_SHADERS = fs::path(VOXMIRE_TEST_DATA_DIR) / "shader_tree" / "assets" / "shaders";

// Creates missing parent folders, then writes the bytes in binary mode so no newline translation
// alters them.
void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Written by hand from the expansion rules: ids by first meeting (entry 1, a 2, shared 3, b 4).
constexpr std::string_view FIRST_COMP_EXPANDED =
    "#version 430 core\n"
    "// fixture entry\n"
    "// begin include \"raytracer/common/a.glsl\"\n"
    "#line 1 2\n"
    "// a\n"
    "// begin include \"shared.glsl\"\n"
    "#line 1 3\n"
    "float shared_value() { return 1.0; }\n"
    "// end include \"shared.glsl\"\n"
    "#line 3 2\n"
    "float a_value() { return shared_value(); }\n"
    "// end include \"raytracer/common/a.glsl\"\n"
    "#line 4 1\n"
    "#include\"raytracer/common/b.glsl\"\n"
    "layout(local_size_x = 1) in;\n"
    "\n"
    "// begin include \"raytracer/common/b.glsl\"\n"
    "#line 1 4\n"
    "// begin include \"shared.glsl\"\n"
    "#line 1 3\n"
    "float shared_value() { return 1.0; }\n"
    "// end include \"shared.glsl\"\n"
    "#line 2 4\n"
    "float b_value() { return 2.0; }\n"
    "// end include \"raytracer/common/b.glsl\"\n"
    "#line 8 1\n"
    "void main() {}\n";

TEST(ShaderSourceTest, ExpansionFollowsTheIncludeFormat) {
    EXPECT_EQ(load_expanded_shader_file(FIXTURE_SHADERS / "first.comp"), FIRST_COMP_EXPANDED);
    // Two spellings of one file are one file with one id (b 2, shared 3 in both blocks).
    const std::string twice = expand_shader_includes(
        "#include \"raytracer/common/b.glsl\"\n#include \"raytracer/../raytracer/common/b.glsl\"\n",
        FIXTURE_SHADERS / "raytracer" / ".." / "entry.comp");
    // Counts occurrences, stepping one past each match so none is skipped.
    const auto count = [&](std::string_view needle) {
        std::size_t found = 0;
        for (std::size_t at = twice.find(needle); at != std::string::npos; at = twice.find(needle, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_EQ(count("#line 1 2\n"), 2u) << twice;
    EXPECT_EQ(count("#line 1 3\n"), 2u) << twice;
    EXPECT_EQ(count("#line 2 1\n"), 1u) << twice;
    EXPECT_EQ(count("#line 3 1\n"), 1u) << twice;
}

TEST(ShaderSourceTest, CyclesAndMissingIncludesNameTheFiles) {
    const testing::TempDir temp;
    // The root is resolved with weakly_canonical and the expected messages join plain names onto
    // it, so the cycle through raytracer/../a.comp must be reported as root/a.comp.
    const fs::path root = fs::weakly_canonical(temp.path()) / "assets" / "shaders";
    write_file(root / "self.comp", "#version 430\n#include \"self.comp\"\n");
    write_file(root / "a.comp", "#include \"raytracer/b.glsl\"\n");
    write_file(root / "raytracer" / "b.glsl", "#include \"../a.comp\"\n");
    write_file(root / "missing.comp", "\n#include \"raytracer/none.glsl\"\n");
    write_file(root / "latin1.comp", "// caf\xe9\n");
    write_file(root / "bad_include.comp", "#include \"raytracer/latin1.glsl\"\n");
    write_file(root / "raytracer" / "latin1.glsl", "\xff");

    // Include cycles and invalid UTF-8 both surface as ArgumentError, so one helper reads either
    // message.
    const auto cycle = [](const fs::path& path) {
        return testing::error_message_of<ArgumentError>([&] { load_expanded_shader_file(path); });
    };
    // A cycle message lists the chain from the first file back to the file met again.
    EXPECT_EQ(cycle(root / "self.comp"),
              "Shader include cycle detected: " + (root / "self.comp").string() + " -> " + (root / "self.comp").string());
    EXPECT_EQ(cycle(root / "a.comp"), "Shader include cycle detected: " + (root / "a.comp").string() + " -> " +
                                          (root / "raytracer" / "b.glsl").string() + " -> " +
                                          (root / "a.comp").string());
    EXPECT_EQ(testing::error_message_of<LookupError>([&] { load_expanded_shader_file(root / "missing.comp"); }),
              "Shader include 'raytracer/none.glsl' not found from " + (root / "missing.comp").string());
    // The offset counts from the start of the file: "// caf" is six bytes, so the bad byte is byte
    // 6; for an include, offset and path refer to the included file.
    EXPECT_EQ(cycle(root / "latin1.comp"),
              "Shader file is not valid UTF-8 (byte 6): " + (root / "latin1.comp").string());
    EXPECT_EQ(cycle(root / "bad_include.comp"),
              "Shader file is not valid UTF-8 (byte 0): " + (root / "raytracer" / "latin1.glsl").string());
    // A missing top-level file throws filesystem_error, unlike a missing include, which throws
    // LookupError.
    EXPECT_THROW(load_expanded_shader_file(root / "absent.comp"), fs::filesystem_error);
}

TEST(ShaderSourceTest, TheGeneratedTableHoldsTheFileExpansionOfEveryEntry) {
    const ShaderSourceTable* table = fixture_shader_table();
    ASSERT_NE(table, nullptr);
    std::vector<std::string> names;
    // Each table entry must equal the expansion of the matching file on disk.
    for (const auto& [name, text] : *table) {
        names.push_back(name);
        EXPECT_EQ(text, load_expanded_shader_file(FIXTURE_SHADERS / name)) << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"first.comp", "macos/raytracer.frag"}));

    // With the override unset, a packaged load from the table and an unpackaged load from files
    // give identical text.
    const testing::ScopedEnv source_switch(SHADER_SOURCE_OVERRIDE_ENV, std::nullopt);
    for (const std::string& name : names) {
        const fs::path path = FIXTURE_SHADERS / name;
        EXPECT_EQ(load_shader_source(path, table, true), load_shader_source(path, nullptr, false)) << name;
    }
}

TEST(ShaderSourceTest, TheSourceSwitchChoosesTableOrFiles) {
    ShaderSourceTable table = {{"first.comp", "from the table"}};
    const fs::path path = FIXTURE_SHADERS / "first.comp";
    struct Case {
        std::optional<std::string> value;
        bool packaged;
        bool table_present;
        std::string expected;
    };
    // Unset, the table is used only for a packaged load with a table present; trimmed,
    // case-insensitive words such as "embedded", "embed" and "1" force the table and "files" or
    // "no" force files whatever the packaging, while "ON" is none of these and follows the
    // packaged default; forcing the table when none exists throws.
    const Case cases[] = {
        {std::nullopt, true, true, "from the table"},
        {std::nullopt, false, true, "files"},
        {std::nullopt, true, false, "files"},
        {" Embedded ", false, true, "from the table"},
        {"1", false, true, "from the table"},
        {"FILES", true, true, "files"},
        {"no", true, true, "files"},
        {"ON", true, true, "from the table"},
        {"ON", false, true, "files"},
        {"embed", false, false, "Embedded shader sources are enabled, but generated shader sources are not bundled."},
    };
    for (const Case& entry : cases) {
        const testing::ScopedEnv source_switch(SHADER_SOURCE_OVERRIDE_ENV, entry.value);
        std::string result;
        try {
            result = load_shader_source(path, entry.table_present ? &table : nullptr, entry.packaged);
        } catch (const std::runtime_error& error) {
            result = error.what();
        }
        // A result equal to the file expansion is reported as "files", keeping it apart from table
        // text and error messages.
        EXPECT_EQ(result == FIRST_COMP_EXPANDED ? "files" : result, entry.expected) << entry.value.value_or("unset");
    }
    // Forced embedding with a table that lacks the name throws LookupError naming the asset.
    const testing::ScopedEnv embedded(SHADER_SOURCE_OVERRIDE_ENV, "embed");
    EXPECT_EQ(testing::error_message_of<LookupError>(
                  [&] { load_shader_source(FIXTURE_SHADERS / "macos" / "raytracer.frag", &table, true); }),
              "Embedded shader 'macos/raytracer.frag' was not generated.");
}

TEST(ShaderSourceTest, AssetNamesComeAfterTheLastAssetsShadersPair) {
    // The name is whatever follows the last adjacent assets/shaders pair, so earlier "shaders" or
    // "assets/shaders" folders in an install path do not matter.
    EXPECT_EQ(shader_asset_name("/game/assets/shaders/macos/raytracer.frag"), "macos/raytracer.frag");
    EXPECT_EQ(shader_asset_name("assets/shaders/quad.vert"), "quad.vert");
    // An installation below folders named "shaders" (and even "assets/shaders") still finds its programs.
    EXPECT_EQ(shader_asset_name("/opt/shaders/voxmire/resources/assets/shaders/raytracer_startup_basic.comp"),
              "raytracer_startup_basic.comp");
    EXPECT_EQ(shader_asset_name("/home/u/assets/shaders/copy/resources/assets/shaders/adaptive_edge.comp"),
              "adaptive_edge.comp");
    // A path with only a shaders folder, or with assets and shaders not adjacent, is refused with
    // ArgumentError.
    EXPECT_EQ(testing::error_message_of<ArgumentError>([] { shader_asset_name("/opt/shaders/quad.frag"); }),
              "Shader path does not contain an assets/shaders file: /opt/shaders/quad.frag");
    EXPECT_THROW(shader_asset_name("/opt/assets/x/shaders/quad.frag"), ArgumentError);
}

TEST(ShaderSourceTest, DefinesGoRightAfterTheVersionLine) {
    struct Case {
        std::string source;
        ShaderDefines defines;
        std::string expected;
    };
    // Booleans become 1 or 0 and integers print as decimal, each define on its own \n line right
    // after #version; the version line keeps its indentation, trailing comment and \r\n, and gains
    // a newline if it had none; a source without #version passes through only when there are no
    // defines.
    const Case cases[] = {
        {"#version 410\nvoid main() {}\n", {{"A", true}, {"B", std::int64_t{-12}}, {"C", false}},
         "#version 410\n#define A 1\n#define B -12\n#define C 0\nvoid main() {}\n"},
        {"   #version 430 core // comment\r\nx\n", {{"SKY", true}}, "   #version 430 core // comment\r\n#define SKY 1\nx\n"},
        {"#version 430", {{"A", std::int64_t{3}}}, "#version 430\n#define A 3\n"},
        {"no version at all", {}, "no version at all"},
        {"", {}, ""},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(build_shader_variant_source(entry.source, entry.defines), entry.expected);
    }
    // With any define, #version must open the source: an empty source, a later #version or a
    // leading blank line is refused, though leading spaces are allowed.
    for (const std::string source : {"", "void main() {}\n#version 430\n", "\n#version 430\n"}) {
        EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { build_shader_variant_source(source, {{"A", true}}); }),
                  "GLSL shader source must start with a #version directive.")
            << source;
    }
}

TEST(ShaderSourceTest, TheNonceIsAPlainDecimalDefine) {
    const std::string source = "#version 430\nvoid main() {}\n";
    const auto with = [&](std::string_view number) {
        return "#version 430\n#define VOXMIRE_SHADER_PRECOMPILE_BENCHMARK_NONCE " + std::string(number) +
               "\nvoid main() {}\n";
    };
    struct Case {
        std::optional<std::string> environment;
        std::optional<std::string> given;
        std::string expected;
    };
    // A given value wins over the environment even when blank, which then means no nonce ("9"
    // against "  "); empty or blank values add no define, others are trimmed and lose a plus sign
    // and leading zeros, "-000" becomes 0, and the 30-digit case shows there is no fixed integer
    // width.
    const Case cases[] = {
        {std::nullopt, std::nullopt, source},
        {"", std::nullopt, source},
        {"   ", std::nullopt, source},
        {" 007 ", std::nullopt, with("7")},
        {"+5", std::nullopt, with("5")},
        {"-0042", std::nullopt, with("-42")},
        {"-000", std::nullopt, with("0")},
        {"123456789012345678901234567890", std::nullopt, with("123456789012345678901234567890")},
        {"9", "  ", source},
        {"9", "12", with("12")},
    };
    for (const Case& entry : cases) {
        const testing::ScopedEnv nonce(SHADER_BENCHMARK_SOURCE_NONCE_ENV, entry.environment);
        const auto given = entry.given ? std::optional<std::string_view>(*entry.given) : std::nullopt;
        EXPECT_EQ(apply_shader_benchmark_source_nonce(source, given), entry.expected)
            << entry.environment.value_or("unset");
    }
    // An int64 nonce is written in decimal too.
    EXPECT_EQ(apply_shader_benchmark_source_nonce(source, std::int64_t{-3}), with("-3"));
    // Letters, fractions, a bare sign, inner spaces and hex are rejected with the value quoted.
    for (const char* bad : {"abc", "1.5", "+", "1 2", "0x10"}) {
        EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { apply_shader_benchmark_source_nonce(source, bad); }),
                  "The shader benchmark source nonce must be a whole number, got '" + std::string(bad) + "'.");
    }
}

TEST(ShaderSourceTest, CompactionDropsCommentsAndBlankLinesByteExactly) {
    struct Case {
        std::string source;
        std::string expected;
    };
    // A block comment between tokens becomes one space, or nothing beside existing whitespace or
    // at line start; one spanning lines leaves a single break whatever mix of \r\n, \r and \n it
    // held; markers inside string and char literals, escapes included, are kept; lines lose
    // trailing whitespace, blank lines go, the last line gains \n, and an unclosed comment drops
    // the rest.
    const Case cases[] = {
        {"a/*x*/b\n", "a b\n"},
        {"a /*x*/b\n", "a b\n"},
        {"/* start */x\n", "x\n"},
        {"x /* one\r\ntwo\rthree\n*/ y\n", "x\n y\n"},
        {"s = \"// kept\"; // dropped\n", "s = \"// kept\";\n"},
        {"c = '\\'' /* gone */;\n", "c = '\\'' ;\n"},
        {"t = \"a\\\"/*b*/\";\n", "t = \"a\\\"/*b*/\";\n"},
        {"  indented   \r\n\t\n\n#line 7 2   \nlast", "  indented\n#line 7 2\nlast\n"},
        {"// only a comment\n   \n", ""},
        {"", ""},
        {"x /* never closed\n\ny", "x\n"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(strip_shader_compile_source(entry.source), entry.expected) << entry.source;
    }
}

TEST(ShaderSourceTest, ThePreparedCompileSourceIsTheNonceSourceCompactedOnRequest) {
    const testing::TempDir temp;
    write_file(temp.path() / "assets" / "shaders" / "entry.comp", "#version 430\n// note\n\nvoid main() {}  \n");
    const testing::ScopedEnv environment_nonce(SHADER_BENCHMARK_SOURCE_NONCE_ENV, "9");
    // The expected text uses the environment nonce 9, which the readable preparation below also
    // reads.
    const std::string with_nonce = apply_shader_benchmark_source_nonce(load_shader_source(temp.path() / "assets" / "shaders" / "entry.comp"));

    // Without compaction both texts are the nonce source and no compaction time is recorded.
    const PreparedShaderSource readable = prepare_shader_compile_source(temp.path() / "assets" / "shaders" / "entry.comp", false);
    EXPECT_EQ(readable.readable_source, with_nonce);
    EXPECT_EQ(readable.compile_source, with_nonce);
    EXPECT_FALSE(readable.compacted);
    EXPECT_EQ(readable.compaction_ms, 0.0);

    // The explicit nonce "12" overrides the environment's 9, and the compile text is exactly the
    // stripped readable text.
    const PreparedShaderSource compact = prepare_shader_compile_source(temp.path() / "assets" / "shaders" / "entry.comp", true, "12");
    EXPECT_EQ(compact.readable_source,
              apply_shader_benchmark_source_nonce(load_shader_source(temp.path() / "assets" / "shaders" / "entry.comp"), "12"));
    EXPECT_EQ(compact.compile_source, strip_shader_compile_source(compact.readable_source));
    EXPECT_TRUE(compact.compacted);
}

TEST(ShaderSourceTest, TheCompactionSwitchHasItsOwnWords) {
    struct Case {
        std::optional<std::string> value;
        bool default_value;
        bool expected;
    };
    // Trimmed, case-insensitive "on", "compact" and "1" enable compaction and "readable" and "off"
    // disable it; any other word, including "embed", "file", "maybe" and the empty string, falls
    // back to the default passed in.
    const Case cases[] = {
        {std::nullopt, true, true}, {std::nullopt, false, false}, {"on", false, true},     {" Compact ", false, true},
        {"1", false, true},         {" Readable ", true, false},  {"OFF", true, false},    {"embed", false, false},
        {"file", true, true},       {"maybe", true, true},        {"", false, false},
    };
    for (const Case& entry : cases) {
        const testing::ScopedEnv compaction(SHADER_COMPILE_SOURCE_COMPACTION_ENV, entry.value);
        EXPECT_EQ(should_compact_shader_compile_source(entry.default_value), entry.expected)
            << entry.value.value_or("unset");
    }
    const testing::ScopedEnv unset(SHADER_COMPILE_SOURCE_COMPACTION_ENV, std::nullopt);
    // Unset and called with no argument, the switch defaults to compacting.
    EXPECT_TRUE(should_compact_shader_compile_source());
}

TEST(ShaderSourceTest, MetricsCountBytesAndLines) {
    struct Case {
        std::string text;
        ShaderSourceMetrics metrics;
    };
    // Bytes count raw UTF-8 bytes; lines count \n breaks plus a final unterminated line, so a lone
    // trailing \r starts no line ("a\r\nb\r" is 5 bytes, 2 lines).
    const Case cases[] = {
        {"a\nb\n", {4, 2}}, {"\xc3\xa9", {2, 1}}, {"", {0, 0}}, {"a\nb", {3, 2}}, {"\n\n", {2, 2}}, {"a\r\nb\r", {5, 2}},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(measure_shader_source(entry.text), entry.metrics) << entry.text;
    }
}

TEST(ShaderSourceTest, DiagnosticsFormatAndLogOneLineEach) {
    // Readable "a\nbc\n" measures 5 B/2 lines and compile "a\n" 2 B/1 line; stage times print with
    // two decimals (1.005 ms shows as 1.00, the double lying just below 1.005) and the driver time
    // with one (1234.56 to 1234.6).
    const ShaderCompileDiagnostic diagnostic = make_shader_compile_diagnostic(
        "raytracer.final.uniform.normal", "compute", "a\nbc\n", "a\n", 1234.56,
        {.include_expansion_ms = 1.005, .define_insertion_ms = 0.0, .comment_stripping_ms = 2.5,
         .stripping_enabled = true, .modules = {"raytracer_final_uniform_normal.comp", "x.glsl"}});
    const std::string line =
        "name=raytracer.final.uniform.normal, stage=compute, readable=5 B/2 lines, compile=2 B/1 lines, "
        "include=1.00 ms, defines=0.00 ms, strip=2.50 ms, driver=1234.6 ms, stripped=1, "
        "modules=raytracer_final_uniform_normal.comp,x.glsl";
    EXPECT_EQ(format_shader_compile_diagnostic(diagnostic), line);
    // Without timing details every stage time is 0.00, stripped is 0, and an empty module list
    // prints as "-".
    const ShaderCompileDiagnostic quad = make_shader_compile_diagnostic("quad", "vertex+fragment", "", "", 0.04);
    EXPECT_EQ(format_shader_compile_diagnostic(quad),
              "name=quad, stage=vertex+fragment, readable=0 B/0 lines, compile=0 B/0 lines, include=0.00 ms, "
              "defines=0.00 ms, strip=0.00 ms, driver=0.0 ms, stripped=0, modules=-");

    const testing::TempDir temp;
    Logger logger(temp / "game.log", LogLevel::Debug, stderr);
    const std::string output = testing::capture_log_output([&] {
        const ShaderCompileDiagnostic both[] = {diagnostic, quad};
        log_shader_compile_diagnostics(logger, "Renderer", both, 2048.25);
        logger.flush();
    });
    // The summary gives the diagnostic count and the total with one decimal, 2048.25 printed as
    // 2048.2; each diagnostic then gets its own line in array order.
    EXPECT_NE(output.find("] [INFO] [Renderer] Shader compile diagnostics: variants=2, total=2048.2 ms\n"),
              std::string::npos)
        << output;
    const std::size_t first = output.find("] [INFO] [Renderer] Shader compile diagnostic: " + line + "\n");
    const std::size_t second = output.find("] [INFO] [Renderer] Shader compile diagnostic: name=quad,");
    EXPECT_NE(first, std::string::npos) << output;
    EXPECT_NE(second, std::string::npos) << output;
    EXPECT_LT(first, second);
}

}  // namespace
}  // namespace voxmire
