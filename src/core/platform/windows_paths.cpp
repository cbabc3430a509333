/*
 * Finds the user's home folder and the running executable's path on Windows.
 */
#if defined(_WIN32)
#include "core/platform/windows_paths.hpp"

#include <cstdlib>
#include <string>

#include <windows.h>

namespace voxmire {

std::filesystem::path windows_home_folder() {
    // An unset or empty USERPROFILE falls back to the working folder.
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile != nullptr && *profile != L'\0') {
        return std::filesystem::path(profile);
    }
    return std::filesystem::current_path();
}

std::filesystem::path windows_executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // 0 means the call failed, answered with an empty path.
        if (length == 0) {
            return {};
        }
        // A result that fills the whole buffer may be truncated, so the buffer doubles and the
        // call repeats. Example: 260, then 520, until the length fits with room to spare.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace voxmire
#endif
