// Every entry under a folder with its kind and content, so that a test can tell that an
// operation changed nothing there: links are shown, never followed, and FIFOs are not opened.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace voxmire::testing {

inline std::map<std::string, std::string> folder_entries(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string& shown = entries[entry.path().lexically_relative(root).generic_string()];
        switch (entry.symlink_status().type()) {
        case fs::file_type::regular: {
            std::ifstream stream(entry.path(), std::ios::binary);
            shown = "file " + std::string(std::istreambuf_iterator<char>(stream), {});
            break;
        }
        case fs::file_type::directory:
            shown = "folder";
            break;
        case fs::file_type::symlink:
            shown = "link to " + fs::read_symlink(entry.path()).string();
            break;
        default:
            shown = "other";
        }
    }
    return entries;
}

}  // namespace voxmire::testing
