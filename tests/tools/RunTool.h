#pragma once

// Runs a tool as a person would from a shell and keeps what it printed.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qvz::test {

struct ToolRun {
    int status = -1; // the exit status; -1 when the tool did not exit on its own
    std::string out; // standard output
    std::string err; // standard error
};

inline std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `commandLine` is given to the shell as it stands; `scratch` holds the two captures.
inline ToolRun RunTool(const std::string& commandLine, const std::filesystem::path& scratch) {
    const std::filesystem::path out = scratch / "stdout.txt";
    const std::filesystem::path err = scratch / "stderr.txt";
    const std::string command =
        commandLine + " </dev/null >\"" + out.string() + "\" 2>\"" + err.string() + "\"";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWhole(out), ReadWhole(err)};
}

} // namespace qvz::test
