/*
 * Tests the game's command-line parsing. `parse` passes argument lists to
 * parse_command_line_arguments under the program name "voxmire". It gets back either
 * RuntimeOptions or a CommandLineExit that holds an exit status and the text for standard output
 * and standard error. The in-process tests cover the defaults, every option, the value spellings,
 * unique-prefix abbreviation, usage errors with status 2 and the exact help text. Two more tests
 * run the built executable through the shell and expect the same error and help output from the
 * real program.
 */
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

// The usage block that opens both the help text and every error message; wrapped lines are
// indented to line up under the first option after "usage: voxmire ".
const char* const EXPECTED_USAGE =
    "usage: voxmire [-h] [--show-perf] [--show-render-profile] [--disable-hud]\n"
    "               [--profile-output PROFILE_OUTPUT]\n"
    "               [--profile-spike-ms PROFILE_SPIKE_MS]\n"
    "               [--profile-sample-interval PROFILE_SAMPLE_INTERVAL]\n";

// Printed after EXPECTED_USAGE in the help text; a long option name takes a line of its own, and
// descriptions wrap onto lines indented 24 spaces.
const char* const EXPECTED_OPTIONS =
    "\n"
    "Run Voxmire.\n"
    "\n"
    "options:\n"
    "  -h, --help            show this help message and exit\n"
    "  --show-perf           Print periodic render and physics timing summaries.\n"
    "  --show-render-profile\n"
    "                        Print periodic renderer CPU/GPU timing summaries.\n"
    "  --disable-hud         Skip HUD updates and HUD rendering for local\n"
    "                        profiling.\n"
    "  --profile-output PROFILE_OUTPUT\n"
    "                        Write real gameplay frame timing samples as JSON\n"
    "                        lines.\n"
    "  --profile-spike-ms PROFILE_SPIKE_MS\n"
    "                        Always record frames whose measured loop time is at\n"
    "                        least this many milliseconds.\n"
    "  --profile-sample-interval PROFILE_SAMPLE_INTERVAL\n"
    "                        Record one non-spike gameplay frame sample after this\n"
    "                        many seconds.\n";

// Every test parses under the same program name, which is why the expected usage and error
// prefixes read "voxmire".
CommandLineResult parse(const std::vector<std::string>& arguments) {
    return parse_command_line_arguments("voxmire", arguments);
}

TEST(CommandLineTest, DefaultsAndEveryOption) {
    // An empty argument list must give exactly a default-constructed RuntimeOptions, so this line
    // also checks the default of any new field through the struct's equality.
    EXPECT_EQ(std::get<RuntimeOptions>(parse({})), RuntimeOptions{});

    RuntimeOptions expected;
    expected.show_perf = true;
    expected.show_render_profile = true;
    expected.hud_enabled = false;
    expected.profile_output = std::filesystem::path("out/profile.jsonl");
    expected.profile_spike_threshold_ms = 12.5;
    expected.profile_sample_interval_seconds = 0.25;
    // Mixes both value spellings, a separate argument and "--option=value", in one call.
    EXPECT_EQ(std::get<RuntimeOptions>(parse({"--show-perf", "--show-render-profile", "--disable-hud",
                                              "--profile-output", "out/profile.jsonl", "--profile-spike-ms", "12.5",
                                              "--profile-sample-interval=0.25"})),
              expected);
}

TEST(CommandLineTest, ValueForms) {
    struct Case {
        std::vector<std::string> arguments;
        double spike_ms;
    };
    // Values are read as floats: an exponent, a minus sign and surrounding spaces are all
    // accepted, and a repeated option keeps its last value, so "1" then "2" gives 2.0.
    const std::vector<Case> cases = {
        {{"--profile-spike-ms", "40"}, 40.0},
        {{"--profile-spike-ms=1e2"}, 100.0},
        {{"--profile-spike-ms", "-5"}, -5.0},
        {{"--profile-spike-ms", " 7.5 "}, 7.5},
        {{"--profile-spike-ms", "1", "--profile-spike-ms", "2"}, 2.0},
        // A unique prefix names its option.
        {{"--profile-sp", "3"}, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        // std::get throws if parsing returned CommandLineExit instead, which fails the test with
        // an exception rather than a comparison.
        EXPECT_EQ(std::get<RuntimeOptions>(parse(c.arguments)).profile_spike_threshold_ms, c.spike_ms);
    }
    // Abbreviation also works for flags without a value: "--show-p" matches only --show-perf.
    EXPECT_TRUE(std::get<RuntimeOptions>(parse({"--show-p"})).show_perf);
}

TEST(CommandLineTest, UsageErrorsExitWithStatus2) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // "nan" and "inf" are refused as invalid floats, so only finite values get through. An option
    // that needs a value treats a following option as a missing value. A flag refuses "=value".
    // "--show" is ambiguous because two options start with it. Stray words and unknown options go
    // into one message in argument order, so "extra" and "-x" are reported while --show-perf is
    // accepted.
    const std::vector<Case> cases = {
        {{"--bogus"}, "unrecognized arguments: --bogus"},
        {{"extra", "--show-perf", "-x"}, "unrecognized arguments: extra -x"},
        {{"--profile-spike-ms", "fast"}, "argument --profile-spike-ms: invalid float value: 'fast'"},
        {{"--profile-sample-interval=nan"}, "argument --profile-sample-interval: invalid float value: 'nan'"},
        {{"--profile-spike-ms", "inf"}, "argument --profile-spike-ms: invalid float value: 'inf'"},
        {{"--profile-output"}, "argument --profile-output: expected one argument"},
        {{"--profile-output", "--show-perf"}, "argument --profile-output: expected one argument"},
        {{"--show-perf=yes"}, "argument --show-perf: ignored explicit argument 'yes'"},
        {{"--show"}, "ambiguous option: --show could match --show-perf, --show-render-profile"},
        // A bad value stops the parse before later unknown arguments are reported.
        {{"--profile-spike-ms", "x", "--bogus"}, "argument --profile-spike-ms: invalid float value: 'x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const CommandLineResult result = parse(c.arguments);
        // ASSERT rather than EXPECT, because the std::get that follows would throw if the parse
        // had succeeded.
        ASSERT_TRUE(std::holds_alternative<CommandLineExit>(result));
        const CommandLineExit& exit = std::get<CommandLineExit>(result);
        EXPECT_EQ(exit.status, 2);
        EXPECT_EQ(exit.standard_output, "");
        // Errors go only to standard error: the usage block, then "voxmire: error: ", the message
        // and a newline.
        EXPECT_EQ(exit.standard_error, std::string(EXPECTED_USAGE) + "voxmire: error: " + c.error + "\n");
    }
}

TEST(CommandLineTest, HelpPrintsUsageDescriptionAndEveryOption) {
    const std::string help = std::string(EXPECTED_USAGE) + EXPECTED_OPTIONS;
    EXPECT_EQ(command_line_help("voxmire"), help);
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"--he"}, {"--bogus", "--help"}}) {
        EXPECT_EQ(std::get<CommandLineExit>(parse(arguments)), (CommandLineExit{0, help, ""}));
    }
}

// The game's executable lies beside the test runner's folder.
struct ProcessOutput {
    // Stays -1 when the process did not end through a normal exit, for example when a signal
    // killed it.
    int status = -1;
    std::string standard_output;
    std::string standard_error;
};

std::string read_text(const std::filesystem::path& path) {
    // Binary mode keeps the bytes unchanged, so the exact expected text, newlines included, can be
    // compared.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

ProcessOutput run_game_executable(const std::string& arguments) {
    // The game binary is looked for one folder above the test runner's own folder.
    const std::filesystem::path executable = executable_path().parent_path().parent_path() / "voxmire";
    // EXPECT, not ASSERT, so a missing executable still runs the command, and the test also
    // reports the output comparisons that fail.
    EXPECT_TRUE(std::filesystem::exists(executable)) << executable;
    const testing::TempDir folder;
    // The executable and output paths are single-quoted for the shell, but `arguments` is inserted
    // as is, so callers must pass shell-safe words; standard output and standard error go to
    // separate files in a temporary folder.
    const std::string command = "'" + executable.string() + "' " + arguments + " >'" + (folder / "out").string() +
                                "' 2>'" + (folder / "err").string() + "'";
    const int raw_status = std::system(command.c_str());
    ProcessOutput output;
    // std::system returns a POSIX wait status; WIFEXITED and WEXITSTATUS pull out the exit code.
    output.status = WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : -1;
    output.standard_output = read_text(folder / "out");
    output.standard_error = read_text(folder / "err");
    return output;
}

TEST(CommandLineTest, ExecutableRefusesUnknownOptions) {
    const ProcessOutput output = run_game_executable("--bogus");
    // Expects the same status 2 and text as the in-process error tests, but produced by the real
    // program.
    EXPECT_EQ(output.status, 2);
    EXPECT_EQ(output.standard_output, "");
    EXPECT_EQ(output.standard_error, std::string(EXPECTED_USAGE) + "voxmire: error: unrecognized arguments: --bogus\n");
}

TEST(CommandLineTest, ExecutablePrintsHelp) {
    const ProcessOutput output = run_game_executable("--help");
    // Help exits with 0 and writes only to standard output.
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.standard_output, std::string(EXPECTED_USAGE) + EXPECTED_OPTIONS);
    EXPECT_EQ(output.standard_error, "");
}

}  // namespace
}  // namespace voxmire
