/*
 * Parses the game's command-line arguments into RuntimeOptions, or into a CommandLineExit that
 * carries an exit status and the text for standard output and standard error. The OPTIONS table
 * drives flag lookup, value handling, the usage line and the help page. CommandLineParser walks
 * the arguments once, with a shared index that value options advance to consume the next argument,
 * and stops at the first help request or error. Unknown arguments are collected and reported
 * together at the end, and parse_command_line prints an exit's text and ends the process.
 */
#include "app/command_line.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "utils/text_format.hpp"
#include "utils/value_conversion.hpp"

namespace voxmire {
namespace {

// Line width of usage and help text. Help descriptions start at HELP_COLUMN, so they wrap at 78 -
// 24 = 54 characters, and option lines are indented by OPTION_INDENT.
constexpr std::size_t TEXT_WIDTH = 78;
constexpr std::size_t HELP_COLUMN = 24;
constexpr std::size_t OPTION_INDENT = 2;

enum class OptionKind { Help, ShowPerf, ShowRenderProfile, DisableHud, ProfileOutput, ProfileSpikeMs, ProfileSampleInterval };

struct OptionDefinition {
    OptionKind kind;
    std::string_view short_flag;
    std::string_view long_flag;
    // Empty for options without a value.
    std::string_view metavar;
    std::string_view help;
};

// The order here is the order of the usage line and the help page; a long-flag prefix is matched
// against every entry.
constexpr std::array<OptionDefinition, 7> OPTIONS{{
    {OptionKind::Help, "-h", "--help", "", "show this help message and exit"},
    {OptionKind::ShowPerf, "", "--show-perf", "", "Print periodic render and physics timing summaries."},
    {OptionKind::ShowRenderProfile, "", "--show-render-profile", "", "Print periodic renderer CPU/GPU timing summaries."},
    {OptionKind::DisableHud, "", "--disable-hud", "", "Skip HUD updates and HUD rendering for local profiling."},
    {OptionKind::ProfileOutput, "", "--profile-output", "PROFILE_OUTPUT",
     "Write real gameplay frame timing samples as JSON lines."},
    {OptionKind::ProfileSpikeMs, "", "--profile-spike-ms", "PROFILE_SPIKE_MS",
     "Always record frames whose measured loop time is at least this many milliseconds."},
    {OptionKind::ProfileSampleInterval, "", "--profile-sample-interval", "PROFILE_SAMPLE_INTERVAL",
     "Record one non-spike gameplay frame sample after this many seconds."},
}};

// "[-h]" or "[--profile-output PROFILE_OUTPUT]".
std::string usage_part(const OptionDefinition& option) {
    // The short flag is preferred, so usage shows "[-h]" rather than "[--help]".
    const std::string_view flag = option.short_flag.empty() ? option.long_flag : option.short_flag;
    return option.metavar.empty() ? fmt::format("[{}]", flag) : fmt::format("[{} {}]", flag, option.metavar);
}

// "-h, --help" or "--profile-output PROFILE_OUTPUT".
std::string invocation(const OptionDefinition& option) {
    std::string text = option.short_flag.empty() ? std::string(option.long_flag)
                                                 : fmt::format("{}, {}", option.short_flag, option.long_flag);
    if (!option.metavar.empty()) {
        text += fmt::format(" {}", option.metavar);
    }
    return text;
}

// "-h/--help", the option's name in error messages.
std::string error_name(const OptionDefinition& option) {
    return option.short_flag.empty() ? std::string(option.long_flag)
                                     : fmt::format("{}/{}", option.short_flag, option.long_flag);
}

// Words of `text` in lines of at most `width` characters (a longer word stands alone).
std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        // Words are split on single spaces: with width 4, "a bb ccc" gives "a bb" (1 + 1 + 2 = 4
        // fits) and "ccc" (4 + 1 + 3 = 8 does not). Runs of spaces yield empty words, which are
        // skipped.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(std::move(line));
            line.clear();
        }
        if (!word.empty()) {
            line += line.empty() ? std::string(word) : fmt::format(" {}", word);
        }
        start = end + 1;
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

// "-5" and "-.5" are values, not options.
bool looks_like_negative_number(std::string_view text) {
    if (text.size() < 2 || text[0] != '-') {
        return false;
    }
    const std::string_view rest = text.substr(1);
    const std::size_t dot = rest.find('.');
    const auto all_digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    if (dot == std::string_view::npos) {
        return all_digits(rest);
    }
    // "-.5" passes because all_of over the empty part before the dot is true. "-5." and "-." fail
    // because the dot must be followed by at least one character, and "-1.2.3" fails on its second
    // dot.
    return dot + 1 < rest.size() && all_digits(rest.substr(0, dot)) && all_digits(rest.substr(dot + 1));
}

bool looks_like_option(std::string_view text) {
    // A lone "-" is a value, not an option.
    return text.size() > 1 && text[0] == '-' && !looks_like_negative_number(text);
}

class CommandLineParser {
public:
    // arguments_ is held by reference, so the vector must outlive the parser;
    // parse_command_line_arguments uses the parser only within one call.
    CommandLineParser(std::string_view program, const std::vector<std::string>& arguments)
        : program_(program), arguments_(arguments) {}

    CommandLineResult parse() {
        std::vector<std::string> unrecognized;
        bool only_values = false;
        // index_ is a member so that apply can advance it past a consumed value.
        for (index_ = 0; index_ < arguments_.size(); ++index_) {
            const std::string& argument = arguments_[index_];
            // After "--", or for anything not shaped like an option, the argument is kept as
            // unrecognized; no option here takes positional arguments, so all such arguments end
            // in the error below.
            if (only_values || !looks_like_option(argument)) {
                unrecognized.push_back(argument);
                continue;
            }
            if (argument == "--") {
                only_values = true;
                continue;
            }
            // Only long forms split, at the first '=': "--profile-output=a=b" gives name
            // "--profile-output" and value "a=b", while "-h=x" stays whole and ends up
            // unrecognized.
            const std::size_t equals = argument.rfind("--", 0) == 0 ? argument.find('=') : std::string::npos;
            const std::string name = argument.substr(0, equals);
            std::optional<std::string> explicit_value;
            if (equals != std::string::npos) {
                explicit_value = argument.substr(equals + 1);
            }
            const auto match = find_option(name);
            if (auto* exit = std::get_if<CommandLineExit>(&match)) {
                return *exit;
            }
            const OptionDefinition* option = std::get<const OptionDefinition*>(match);
            if (option == nullptr) {
                unrecognized.push_back(argument);
                continue;
            }
            // The first help request or error returns at once. Unrecognized arguments are reported
            // only at the end, so --help wins over them wherever they stand, but not over an
            // earlier invalid option or value.
            if (auto exit = apply(*option, explicit_value)) {
                return *exit;
            }
        }
        // Example: "x --show-perf y" applies --show-perf and then reports "unrecognized arguments:
        // x y".
        if (!unrecognized.empty()) {
            std::string joined;
            for (const std::string& argument : unrecognized) {
                joined += joined.empty() ? argument : " " + argument;
            }
            return error("unrecognized arguments: " + joined);
        }
        // An option given more than once keeps its last value.
        return options_;
    }

private:
    // The option named exactly, or the only long option that starts with the name; null when
    // none does; a usage error when several do.
    std::variant<const OptionDefinition*, CommandLineExit> find_option(const std::string& name) const {
        for (const OptionDefinition& option : OPTIONS) {
            // An exact match wins before any prefix matching, and a short flag matches only
            // exactly.
            if (name == option.long_flag || (!option.short_flag.empty() && name == option.short_flag)) {
                return &option;
            }
        }
        if (name.rfind("--", 0) != 0) {
            return static_cast<const OptionDefinition*>(nullptr);
        }
        std::vector<const OptionDefinition*> candidates;
        for (const OptionDefinition& option : OPTIONS) {
            // Example: "--show" matches both --show-perf and --show-render-profile and is an
            // error, while "--profile-o" matches only --profile-output.
            if (option.long_flag.rfind(name, 0) == 0) {
                candidates.push_back(&option);
            }
        }
        if (candidates.size() <= 1) {
            return candidates.empty() ? nullptr : candidates.front();
        }
        std::string names;
        for (const OptionDefinition* option : candidates) {
            names += fmt::format("{}{}", names.empty() ? "" : ", ", option->long_flag);
        }
        return error(fmt::format("ambiguous option: {} could match {}", name, names));
    }

    std::optional<CommandLineExit> apply(const OptionDefinition& option, const std::optional<std::string>& explicit_value) {
        // Switches refuse an explicit value such as "--show-perf=1".
        if (option.metavar.empty()) {
            if (explicit_value) {
                return error(fmt::format("argument {}: ignored explicit argument {}", error_name(option),
                                         repr_text(*explicit_value)));
            }
            return apply_switch(option.kind);
        }
        std::string value;
        if (explicit_value) {
            value = *explicit_value;
        } else if (index_ + 1 < arguments_.size() && !looks_like_option(arguments_[index_ + 1])) {
            value = arguments_[++index_];
        } else {
            return error(fmt::format("argument {}: expected one argument", error_name(option)));
        }
        if (option.kind == OptionKind::ProfileOutput) {
            // Any text becomes the path, including the empty text from "--profile-output=".
            options_.profile_output = std::filesystem::path(value);
            return std::nullopt;
        }
        // Only finite numbers are thresholds and intervals.
        const std::optional<double> number = float_from_text(value);
        if (!number) {
            return error(fmt::format("argument {}: invalid float value: {}", error_name(option), repr_text(value)));
        }
        (option.kind == OptionKind::ProfileSpikeMs ? options_.profile_spike_threshold_ms
                                                   : options_.profile_sample_interval_seconds) = *number;
        return std::nullopt;
    }

    std::optional<CommandLineExit> apply_switch(OptionKind kind) {
        switch (kind) {
            case OptionKind::Help:
                // Help goes to standard output with status 0.
                return CommandLineExit{0, command_line_help(program_), ""};
            case OptionKind::ShowPerf:
                options_.show_perf = true;
                break;
            case OptionKind::ShowRenderProfile:
                options_.show_render_profile = true;
                break;
            case OptionKind::DisableHud:
                options_.hud_enabled = false;
                break;
            // Value options never reach this switch; apply handles them itself.
            default:
                break;
        }
        return std::nullopt;
    }

    CommandLineExit error(const std::string& message) const {
        // Errors put the usage, then "program: error: message", on standard error with status 2.
        return CommandLineExit{2, "", command_line_usage(program_) + fmt::format("{}: error: {}\n", program_, message)};
    }

    std::string_view program_;
    const std::vector<std::string>& arguments_;
    std::size_t index_ = 0;
    // Starts from the RuntimeOptions defaults; each option changes only the field it names.
    RuntimeOptions options_;
};

}  // namespace

std::string command_line_usage(std::string_view program) {
    const std::string prefix = fmt::format("usage: {} ", program);
    const std::string indent(prefix.size(), ' ');
    std::string text = prefix;
    std::size_t line_length = prefix.size();
    bool line_has_part = false;
    for (const OptionDefinition& option : OPTIONS) {
        const std::string part = usage_part(option);
        // A part moves to a new line, indented to the width of "usage: program ", only when the
        // current line already has a part. An overlong part therefore sits alone on its line
        // instead of leaving an empty one behind.
        if (line_has_part && line_length + 1 + part.size() > TEXT_WIDTH) {
            text += "\n" + indent;
            line_length = indent.size();
            line_has_part = false;
        }
        if (line_has_part) {
            text += ' ';
            ++line_length;
        }
        text += part;
        line_length += part.size();
        line_has_part = true;
    }
    return text + "\n";
}

std::string command_line_help(std::string_view program) {
    std::string text = command_line_usage(program);
    text += fmt::format("\n{}\n\noptions:\n", COMMAND_LINE_DESCRIPTION);
    const std::string help_indent(HELP_COLUMN, ' ');
    for (const OptionDefinition& option : OPTIONS) {
        const std::string header = std::string(OPTION_INDENT, ' ') + invocation(option);
        const std::vector<std::string> help_lines = wrap_words(option.help, TEXT_WIDTH - HELP_COLUMN);
        std::size_t first_help_line = 0;
        // The help starts on the option's own line when two spaces still fit before its column.
        if (header.size() + 2 <= HELP_COLUMN) {
            // "  -h, --help" is 12 characters and 12 + 2 fits in 24, so its help follows, padded
            // to column 24. "  --profile-output PROFILE_OUTPUT" is 33 characters, so its help
            // starts on the next line.
            text += fmt::format("{:<{}}{}\n", header, HELP_COLUMN, help_lines.front());
            first_help_line = 1;
        } else {
            text += header + "\n";
        }
        for (std::size_t line = first_help_line; line < help_lines.size(); ++line) {
            text += help_indent + help_lines[line] + "\n";
        }
    }
    return text;
}

CommandLineResult parse_command_line_arguments(std::string_view program, const std::vector<std::string>& arguments) {
    return CommandLineParser(program, arguments).parse();
}

RuntimeOptions parse_command_line(int argc, char** argv) {
    // The program name is the file name of argv[0], with the fallback when argv[0] is absent or
    // empty.
    const std::string program = argc > 0 && argv[0] != nullptr && argv[0][0] != '\0'
                                    ? std::filesystem::path(argv[0]).filename().string()
                                    : std::string("voxmire");
    // std::min(argc, 1) skips argv[0] when there is one and gives an empty list when argc is 0.
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    CommandLineResult result = parse_command_line_arguments(program, arguments);
    if (auto* options = std::get_if<RuntimeOptions>(&result)) {
        return *options;
    }
    const auto& exit = std::get<CommandLineExit>(result);
    // For the exits built here only one of the two texts is non-empty. Both are written and
    // flushed before std::exit, which does not return.
    std::fputs(exit.standard_output.c_str(), stdout);
    std::fputs(exit.standard_error.c_str(), stderr);
    std::fflush(stdout);
    std::exit(exit.status);
}

}  // namespace voxmire
