// The game's command line: six options, a standard help option, and usage errors in the form
// users know from conventional argument parsers (usage and "prog: error: ..." on standard error,
// exit status 2).
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/runtime_options.hpp"

namespace voxmire {

inline constexpr std::string_view COMMAND_LINE_DESCRIPTION = "Run Voxmire.";

// The process must end with `status`, after writing the two texts to their streams.
struct CommandLineExit {
    int status = 0;
    std::string standard_output;
    std::string standard_error;
    bool operator==(const CommandLineExit&) const = default;
};

using CommandLineResult = std::variant<RuntimeOptions, CommandLineExit>;

// `program` names the program in usage and errors; `arguments` excludes it.
CommandLineResult parse_command_line_arguments(std::string_view program, const std::vector<std::string>& arguments);

// "usage: voxmire [-h] ..." with a final line break, wrapped at 78 columns.
std::string command_line_usage(std::string_view program);
// The usage, the description and every option with its help text.
std::string command_line_help(std::string_view program);

// The process arguments as options; prints help or a usage error and ends the process when the
// arguments ask for it. Called once by the entry point, before anything else is set up.
RuntimeOptions parse_command_line(int argc, char** argv);

}  // namespace voxmire
