// Runs Debian's /usr/bin/python3 (with numpy) on a script, so that files of the ".npy"/".npz"
// layout are checked against a real reader and writer of the format.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace voxmire::testing {

struct PythonResult {
    int exit_code = -1;
    std::string output;  // standard output and standard error together
};

inline PythonResult run_python(const std::filesystem::path& work_dir, const std::string& script,
                               const std::vector<std::string>& args = {}) {
    const auto script_path = work_dir / "check.py";
    std::ofstream(script_path) << script;
    std::string command = "/usr/bin/python3 '" + script_path.string() + "'";
    for (const std::string& arg : args) {
        command += " '" + arg + "'";
    }
    command += " 2>&1";
    PythonResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace voxmire::testing
