// Writes the C++ source of a shader source table: every entry program below a shader folder
// (files of a shader stage outside the "raytracer" include folders), expanded by the game's own
// include expansion, keyed by asset name in sorted order. A folder without entry programs gives
// a table function that returns nullptr, so the game then reads the files.
//
// Usage: voxmire_shader_table_generator <shader folder> <output .cpp> <function name>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/shader_compiler/shader_include_expansion.hpp"

namespace {

namespace fs = std::filesystem;

// Long texts are cut into pieces that every compiler accepts as one string literal.
constexpr std::size_t PIECE_BYTES = 4096;

bool is_entry_program(const fs::path& relative) {
    static const std::set<std::string> stages = {".comp", ".vert", ".frag", ".geom", ".tesc", ".tese"};
    if (!stages.contains(relative.extension().string())) {
        return false;
    }
    return std::none_of(relative.begin(), relative.end(), [](const fs::path& part) { return part == "raytracer"; });
}

// Asset name and file of every entry program, sorted by asset name.
std::vector<std::pair<std::string, fs::path>> entry_programs(const fs::path& folder) {
    std::vector<std::pair<std::string, fs::path>> programs;
    if (!fs::is_directory(folder)) {
        return programs;
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const fs::path relative = fs::relative(entry.path(), folder);
        if (entry.is_regular_file() && is_entry_program(relative)) {
            programs.emplace_back(relative.generic_string(), entry.path());
        }
    }
    std::sort(programs.begin(), programs.end());
    return programs;
}

// One C++ string literal; every byte outside printable ASCII as a three-digit octal escape.
std::string literal(std::string_view bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte >= 0x20 && byte < 0x7F && c != '?') {
            text += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            text += escape;
        }
    }
    return text + "\"";
}

void write_table(std::ostream& out, const fs::path& folder, const std::string& function,
                 const std::vector<std::pair<std::string, fs::path>>& programs) {
    out << "// Generated from " << folder.generic_string() << " by voxmire_shader_table_generator. Do not edit.\n"
        << "#include <iterator>\n#include <string>\n#include <string_view>\n\n#include \"core/shader_compiler/shader_source_table.hpp\"\n\n"
        << "namespace voxmire {\n";
    if (programs.empty()) {
        out << "\nconst ShaderSourceTable* " << function << "() { return nullptr; }\n\n}  // namespace voxmire\n";
        return;
    }
    out << "namespace {\n\nstruct Program {\n    std::string_view name;\n    const std::string_view* pieces;\n"
        << "    std::size_t count;\n};\n\n";
    for (std::size_t index = 0; index < programs.size(); ++index) {
        const std::string text = voxmire::load_expanded_shader_file(programs[index].second);
        out << "constexpr std::string_view PROGRAM_" << index << "[] = {\n";
        for (std::size_t at = 0; at < text.size() || at == 0; at += PIECE_BYTES) {
            out << "    std::string_view(" << literal(std::string_view(text).substr(at, PIECE_BYTES)) << ", "
                << std::min(PIECE_BYTES, text.size() - at) << "),\n";
        }
        out << "};\n";
    }
    out << "\nconstexpr Program PROGRAMS[] = {\n";
    for (std::size_t index = 0; index < programs.size(); ++index) {
        out << "    {" << literal(programs[index].first) << ", PROGRAM_" << index << ", std::size(PROGRAM_" << index
            << ")},\n";
    }
    out << "};\n\n}  // namespace\n\n"
        << "const ShaderSourceTable* " << function << "() {\n"
        << "    static const ShaderSourceTable table = [] {\n"
        << "        ShaderSourceTable built;\n"
        << "        for (const Program& program : PROGRAMS) {\n"
        << "            std::string& text = built[std::string(program.name)];\n"
        << "            for (std::size_t piece = 0; piece < program.count; ++piece) {\n"
        << "                text += program.pieces[piece];\n"
        << "            }\n"
        << "        }\n"
        << "        return built;\n"
        << "    }();\n"
        << "    return &table;\n"
        << "}\n\n}  // namespace voxmire\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "Usage: " << argv[0] << " <shader folder> <output .cpp> <function name>\n";
        return 2;
    }
    try {
        const fs::path folder = argv[1];
        const fs::path output = argv[2];
        const auto programs = entry_programs(folder);
        const fs::path temporary = output.string() + ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            write_table(out, folder, argv[3], programs);
            if (!out.flush()) {
                throw std::runtime_error("cannot write " + temporary.string());
            }
        }
        fs::rename(temporary, output);
    } catch (const std::exception& error) {
        std::cerr << "voxmire_shader_table_generator: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
