// Every entry under a folder with its kind and content, so that a test can tell that an
// operation changed nothing there: links are shown, never followed, and FIFOs are not opened.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "utils/sha256.hpp"

namespace voxmire::testing {

// A file by its size and its bytes' SHA-256 (a failure prints them readably), a link by its
// target, anything else by its kind. The subtrees `left_out` are not listed.
inline std::map<std::string, std::string> folder_entries(const std::filesystem::path& root,
                                                         const std::vector<std::filesystem::path>& left_out = {}) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (std::find(left_out.begin(), left_out.end(), it->path()) != left_out.end()) {
            it.disable_recursion_pending();
            continue;
        }
        std::string& shown = entries[it->path().lexically_relative(root).generic_string()];
        switch (it->symlink_status().type()) {
        case fs::file_type::regular: {
            std::ifstream stream(it->path(), std::ios::binary);
            const std::string bytes(std::istreambuf_iterator<char>(stream), {});
            shown = "file of " + std::to_string(bytes.size()) + " bytes, sha256 " + sha256_hex(bytes);
            break;
        }
        case fs::file_type::directory:
            shown = "folder";
            break;
        case fs::file_type::symlink:
            shown = "link to " + fs::read_symlink(it->path()).string();
            break;
        default:
            shown = "other";
        }
    }
    return entries;
}

}  // namespace voxmire::testing
